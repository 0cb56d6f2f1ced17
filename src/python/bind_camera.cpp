// The camera and the files: Camera, read_camera, write_camera, read_points,
// correct_distortion.

#include "python/arguments.h"

#include "data/camera_formats.h"
#include "numeric/text_file.h"
#include "workbench/messages.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

// The eight values of a field model's camera are its pinhole, made from its
// own parameters: set those instead.
CameraParameters& OwnModel(ModuleCamera& k, const char* name) {
  if (IsFieldCamera(k.p)) {
    Refuse(std::string("Chyba - kamera modelu ") + ModelNameOf(k.p) + " nemá hodnotu " + name +
               " modelu programu; změňte parametry jejího modelu",
           std::string("a camera of the model ") + ModelNameOf(k.p) + " has no " + name +
               " of Stelvar's model: change its model's parameters");
  }
  return k.p;
}

// A field model's camera from its model's name and parameters.
ModuleCamera CameraOfModel(const std::string& model, const py::dict& parameters, long double width,
                           long double height) {
  std::optional<CameraModel> found;
  for (CameraModel candidate : FieldModels()) {
    if (model == ModelDisplayName(candidate)) {
      found = candidate;
    }
  }
  if (!found) {
    std::string names;
    for (CameraModel candidate : FieldModels()) {
      names += (names.empty() ? "" : ", ") + ModelDisplayName(candidate);
    }
    Refuse("Chyba - neznámý model kamery " + model + " (známé: " + names + ")",
           "unknown camera model " + model + " (known: " + names + ")");
  }
  FieldLens lens{*found, {}, width, height};
  std::size_t used = 0;
  for (const char* name : ModelInfo(*found).parameters) {
    long double value = 0;
    if (parameters.contains(name)) {
      value = RealOf(name, parameters[name]);
      ++used;
    }
    lens.values.push_back(value);
  }
  if (used != parameters.size()) {
    Refuse("Chyba - model kamery " + model + " takové parametry nemá", "the model " + model + " has other parameters");
  }
  if (const std::optional<std::string> field = ImplausibleParameter(lens)) {
    Refuse("Chyba - parametr " + *field + " kamery modelu " + model + " není přípustný",
           "the parameter " + *field + " of a " + model + " camera is not admissible");
  }
  return ModuleCamera{FieldCamera(lens)};
}

// Camera: the eight values, each checked as it is set.
void AddCameraClass(py::module_& m) {
  py::class_<ModuleCamera> camera(m, "Camera",
                                  "Interior orientation: camera constant c, principal point x0, y0 [px]\n"
                                  "and the distortion coefficients k1, k2, k3, p1, p2 of the program.\n"
                                  "A float is taken as the decimal its repr shows (as a file's text is\n"
                                  "read, at 80 bits), a numpy.longdouble as it is. Cameras compare equal\n"
                                  "when their values are the same bits, and pickle to such a camera.");
  camera
      .def(py::init([](const RealArg& c, const RealArg& x0, const RealArg& y0, const RealArg& k1, const RealArg& k2,
                       const RealArg& k3, const RealArg& p1, const RealArg& p2) {
             return ModuleCamera{CameraParameters{RealOf("x0", x0.object),
                                                  RealOf("y0", y0.object),
                                                  RealOf("c", c.object),
                                                  RealOf("k1", k1.object),
                                                  RealOf("k2", k2.object),
                                                  RealOf("k3", k3.object),
                                                  RealOf("p1", p1.object),
                                                  RealOf("p2", p2.object),
                                                  {}}};
           }),
           "c"_a, "x0"_a = 0.0, "y0"_a = 0.0, "k1"_a = 0.0, "k2"_a = 0.0, "k3"_a = 0.0, "p1"_a = 0.0, "p2"_a = 0.0)
      .def_property(
          "c", [](const ModuleCamera& k) { return static_cast<double>(k.p.c); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "c").c = RealOf("c", v.object); }, "camera constant [px]")
      .def_property(
          "x0", [](const ModuleCamera& k) { return static_cast<double>(k.p.x0); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "x0").x0 = RealOf("x0", v.object); },
          "principal point x [px]")
      .def_property(
          "y0", [](const ModuleCamera& k) { return static_cast<double>(k.p.y0); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "y0").y0 = RealOf("y0", v.object); },
          "principal point y [px]")
      .def_property(
          "k1", [](const ModuleCamera& k) { return static_cast<double>(k.p.k1); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "k1").k1 = RealOf("k1", v.object); },
          "radial distortion k1")
      .def_property(
          "k2", [](const ModuleCamera& k) { return static_cast<double>(k.p.k2); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "k2").k2 = RealOf("k2", v.object); },
          "radial distortion k2")
      .def_property(
          "k3", [](const ModuleCamera& k) { return static_cast<double>(k.p.k3); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "k3").k3 = RealOf("k3", v.object); },
          "radial distortion k3")
      .def_property(
          "p1", [](const ModuleCamera& k) { return static_cast<double>(k.p.p1); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "p1").p1 = RealOf("p1", v.object); },
          "tangential distortion p1")
      .def_property(
          "p2", [](const ModuleCamera& k) { return static_cast<double>(k.p.p2); },
          [](ModuleCamera& k, const RealArg& v) { OwnModel(k, "p2").p2 = RealOf("p2", v.object); },
          "tangential distortion p2")
      .def_static("of_model", &CameraOfModel, "model"_a, "parameters"_a, "width"_a = 0.0, "height"_a = 0.0,
                  "A camera of a field model, by its name as `model` gives it (\"OpenCV pinhole\",\n"
                  "\"COLMAP SIMPLE_RADIAL\", \"Metashape frame\", \"OpenSfM brown\" ...) and its parameters\n"
                  "by their names; a parameter not given is 0. width, height: the frame [px].")
      .def_property_readonly(
          "model", [](const ModuleCamera& k) { return ModelNameOf(k.p); },
          "the camera model: \"stelvar\" (the eight values) or a field model's name")
      .def_property_readonly(
          "parameters",
          [](const ModuleCamera& k) {
            py::dict values;
            const CameraModelInfo& info = ModelInfo(k.p.lens.model);
            if (!IsFieldCamera(k.p)) {
              const long double own[] = {k.p.c, k.p.x0, k.p.y0, k.p.k1, k.p.k2, k.p.k3, k.p.p1, k.p.p2};
              for (std::size_t i = 0; i < 8; ++i) values[info.parameters[i]] = static_cast<double>(own[i]);
            } else {
              for (std::size_t i = 0; i < k.p.lens.values.size(); ++i) {
                values[info.parameters[i]] = static_cast<double>(k.p.lens.values[i]);
              }
            }
            return values;
          },
          "the model's own parameters by name, in its program's units")
      .def_property_readonly(
          "width", [](const ModuleCamera& k) { return static_cast<double>(k.p.lens.width); },
          "the frame's width [px] of a field model's camera; 0 when not known")
      .def_property_readonly(
          "height", [](const ModuleCamera& k) { return static_cast<double>(k.p.lens.height); },
          "the frame's height [px] of a field model's camera; 0 when not known")
      .def("__repr__", [](const ModuleCamera& k) {
        const CameraParameters& p = k.p;
        if (IsFieldCamera(p)) {
          const CameraModelInfo& info = ModelInfo(p.lens.model);
          std::string text = "Camera.of_model(\"" + ModelNameOf(p) + "\", {";
          for (std::size_t i = 0; i < p.lens.values.size(); ++i) {
            text +=
                std::string(i == 0 ? "" : ", ") + "\"" + info.parameters[i] + "\": " + ShortestText(p.lens.values[i]);
          }
          return text + "}, width=" + ShortestText(p.lens.width) + ", height=" + ShortestText(p.lens.height) + ")";
        }
        return "Camera(c=" + ShortestText(p.c) + ", x0=" + ShortestText(p.x0) + ", y0=" + ShortestText(p.y0) +
               ", k1=" + ShortestText(p.k1) + ", k2=" + ShortestText(p.k2) + ", k3=" + ShortestText(p.k3) +
               ", p1=" + ShortestText(p.p1) + ", p2=" + ShortestText(p.p2) + ")";
      });
  AddPickle(camera);
}

// read_camera and write_camera.
void AddCameraFiles(py::module_& m) {
  m.def(
      "read_camera", [](const PathArg& file) { return ModuleCamera{ReadCamera(PathOf(file))}; }, "path"_a,
      "Reads a camera file (c, x0, y0, k1, k2, k3, p1, p2, one a line, or the camera\n"
      "file of OpenCV, COLMAP (FILE#ID picks a camera), Metashape or OpenSfM) as\n"
      "\"Načíst kameru\" does. The values are those the window and stelvar-cli\n"
      "compute with: each as its field shows it, to 15 significant digits.");

  m.def(
      "write_camera",
      [](const PathArg& file, const CameraArg& camera) {
        const std::string path = PathOf(file);
        const CameraParameters& p = CameraOf("camera", camera.object).p;
        std::vector<std::string> lines;
        const CameraFormat format = FormatForSaving(path, p);
        if (format == CameraFormat::Stelvar && !IsFieldCamera(p)) {
          // Every digit the 80-bit values need, so nothing given is lost.
          lines = CameraFileLines({ShortestText(p.c), ShortestText(p.x0), ShortestText(p.y0), ShortestText(p.k1),
                                   ShortestText(p.k2), ShortestText(p.k3), ShortestText(p.p1), ShortestText(p.p2)});
        } else {
          CameraFormatProblem problem;
          std::optional<std::vector<std::string>> written = CameraFormatLines(p, format, problem);
          if (!written) {
            Refuse("Chyba - kameru nelze zapsat do " + path + ": " + problem.reason,
                   "the camera cannot be written to " + path + " without a loss: " + problem.reason);
          }
          lines = std::move(*written);
        }
        try {
          WriteTextFileAtomically(path, lines);
        } catch (const std::exception& error) {
          Refuse(messages::kCameraNotWritten + std::string(error.what()),
                 "the camera file could not be written: " + path + " - " + error.what());
        }
      },
      "path"_a, "camera"_a,
      "Writes a camera file as \"Uložit kameru\" does, each value in the shortest\n"
      "decimals that read back to it; read_camera() gives the same camera when\n"
      "every value has at most 15 significant digits. The format follows the name\n"
      "(.yml/.yaml, .xml, .json, cameras.txt), else the camera model's own; a camera\n"
      "its format cannot hold exactly is refused.");
}

// read_points and correct_distortion.
void AddPointFiles(py::module_& m) {
  m.def(
      "read_points",
      [](const PathArg& file, const DtypeArg& dtype) {
        const std::string path = PathOf(file);
        py::dtype type = py::dtype::of<double>();
        if (!dtype.object.is_none()) {
          try {
            type = py::dtype::from_args(dtype.object);
          } catch (const py::error_already_set&) {
            type = py::dtype::of<bool>();  // refused below
          }
        }
        // Compared by value: a dtype that came through pickle is equal to
        // numpy's own but not the same object.
        const bool extended = type.equal(py::dtype::of<long double>());
        if (!extended && !type.equal(py::dtype::of<double>())) {
          RefuseArgument("dtype", dtype.object, "musí být numpy.float64 nebo numpy.longdouble",
                         "must be numpy.float64 or numpy.longdouble");
        }
        const std::vector<ControlPoint> read = ReadPoints(path);
        const auto n = static_cast<py::ssize_t>(read.size());
        std::vector<long double> numbers;
        for (const ControlPoint& point : read) numbers.push_back(point.number);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
          if (!IsPointNumber(numbers[i])) {
            Refuse("Chyba - " + std::to_string(i + 1) + ". bod souboru " + path + " má číslo " +
                       ShortestText(numbers[i]) + ", které není celé\n" + messages::kPointsNotLoaded,
                   "point " + std::to_string(i + 1) + " of " + path + " has the number " + ShortestText(numbers[i]) +
                       ", not a whole number");
          }
        }
        py::array points = extended ? py::array(py::array_t<long double>({n, py::ssize_t{5}}))
                                    : py::array(py::array_t<double>({n, py::ssize_t{5}}));
        for (py::ssize_t i = 0; i < n; ++i) {
          const ControlPoint& point = read[static_cast<std::size_t>(i)];
          const long double values[5] = {point.X, point.Y, point.Z, point.image->x, point.image->y};
          for (py::ssize_t j = 0; j < 5; ++j) {
            const long double value = values[j];
            void* at = points.mutable_data(i, j);
            if (extended) {
              *static_cast<long double*>(at) = value;
            } else {
              *static_cast<double*>(at) = static_cast<double>(value);
            }
          }
        }
        return std::make_pair(Numbers(numbers), points);
      },
      "path"_a, "dtype"_a = py::none(),
      "Reads a control-point file of one photograph as \"Načíst orientaci\" does,\n"
      "with its checks and messages. Returns (numbers, points): (n,) int64 point\n"
      "numbers and (n, 5) X, Y, Z [m], x, y [px]. dtype=numpy.longdouble keeps the\n"
      "values exactly as read (float64, the default, rounds them once).");

  m.def(
      "correct_distortion",
      [](const CameraArg& camera, const XyArg& xy) {
        const ModuleCamera& k = CameraOf("camera", camera.object);
        std::size_t n = 0;
        const std::vector<long double> values = Values(xy.object, "xy", 2, n);
        std::vector<ImagePoint> measured;
        for (std::size_t i = 0; i < n; ++i) measured.push_back(ImagePoint{values[2 * i], values[2 * i + 1]});
        CheckedMatrixSize(n);  // as the table it becomes
        std::vector<double> out;
        for (const ImagePoint& point : CorrectPoints(k.p, measured)) {
          out.push_back(static_cast<double>(point.x));
          out.push_back(static_cast<double>(point.y));
        }
        return Matrix(out, static_cast<py::ssize_t>(n), 2);
      },
      "camera"_a, "xy"_a,
      "The program's distortion correction of measured image coordinates (n, 2) [px].\n"
      "Returns (n, 2) as the corrected table holds them: x, and y with its sign\n"
      "reversed (pointing up); the principal point is not subtracted.");
}

}  // namespace

void BindCamera(py::module_& m) {
  AddCameraClass(m);
  AddCameraFiles(m);
  AddPointFiles(m);
}

}  // namespace stelvar::python
