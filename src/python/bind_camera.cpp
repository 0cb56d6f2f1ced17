// The camera and the files: Camera, read_camera, write_camera, read_points,
// correct_distortion.

#include "python/arguments.h"

#include "numeric/text_file.h"
#include "workbench/messages.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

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
             return ModuleCamera{CameraParameters{
                 RealOf("x0", x0.object), RealOf("y0", y0.object), RealOf("c", c.object), RealOf("k1", k1.object),
                 RealOf("k2", k2.object), RealOf("k3", k3.object), RealOf("p1", p1.object), RealOf("p2", p2.object), {}}};
           }),
           "c"_a, "x0"_a = 0.0, "y0"_a = 0.0, "k1"_a = 0.0, "k2"_a = 0.0, "k3"_a = 0.0, "p1"_a = 0.0, "p2"_a = 0.0)
      .def_property(
          "c", [](const ModuleCamera& k) { return static_cast<double>(k.p.c); },
          [](ModuleCamera& k, const RealArg& v) { k.p.c = RealOf("c", v.object); }, "camera constant [px]")
      .def_property(
          "x0", [](const ModuleCamera& k) { return static_cast<double>(k.p.x0); },
          [](ModuleCamera& k, const RealArg& v) { k.p.x0 = RealOf("x0", v.object); }, "principal point x [px]")
      .def_property(
          "y0", [](const ModuleCamera& k) { return static_cast<double>(k.p.y0); },
          [](ModuleCamera& k, const RealArg& v) { k.p.y0 = RealOf("y0", v.object); }, "principal point y [px]")
      .def_property(
          "k1", [](const ModuleCamera& k) { return static_cast<double>(k.p.k1); },
          [](ModuleCamera& k, const RealArg& v) { k.p.k1 = RealOf("k1", v.object); }, "radial distortion k1")
      .def_property(
          "k2", [](const ModuleCamera& k) { return static_cast<double>(k.p.k2); },
          [](ModuleCamera& k, const RealArg& v) { k.p.k2 = RealOf("k2", v.object); }, "radial distortion k2")
      .def_property(
          "k3", [](const ModuleCamera& k) { return static_cast<double>(k.p.k3); },
          [](ModuleCamera& k, const RealArg& v) { k.p.k3 = RealOf("k3", v.object); }, "radial distortion k3")
      .def_property(
          "p1", [](const ModuleCamera& k) { return static_cast<double>(k.p.p1); },
          [](ModuleCamera& k, const RealArg& v) { k.p.p1 = RealOf("p1", v.object); }, "tangential distortion p1")
      .def_property(
          "p2", [](const ModuleCamera& k) { return static_cast<double>(k.p.p2); },
          [](ModuleCamera& k, const RealArg& v) { k.p.p2 = RealOf("p2", v.object); }, "tangential distortion p2")
      .def("__repr__", [](const ModuleCamera& k) {
        const CameraParameters& p = k.p;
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
      "Reads a camera file (c, x0, y0, k1, k2, k3, p1, p2, one a line) as\n"
      "\"Načíst kameru\" does. The values are those the window and stelvar-cli\n"
      "compute with: each as its field shows it, to 15 significant digits.");

  m.def(
      "write_camera",
      [](const PathArg& file, const CameraArg& camera) {
        const std::string path = PathOf(file);
        const CameraParameters& p = CameraOf("camera", camera.object).p;
        // Every digit the 80-bit values need, so nothing given is lost.
        const CameraFieldTexts fields{ShortestText(p.c),  ShortestText(p.x0), ShortestText(p.y0), ShortestText(p.k1),
                                      ShortestText(p.k2), ShortestText(p.k3), ShortestText(p.p1), ShortestText(p.p2)};
        try {
          WriteTextFileAtomically(path, CameraFileLines(fields));
        } catch (const std::exception& error) {
          Refuse(messages::kCameraNotWritten + std::string(error.what()),
                 "the camera file could not be written: " + path + " - " + error.what());
        }
      },
      "path"_a, "camera"_a,
      "Writes a camera file as \"Uložit kameru\" does, each value in the shortest\n"
      "decimals that read back to it; read_camera() gives the same camera when\n"
      "every value has at most 15 significant digits.");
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
