// The Python module `stelvar`: numpy arrays in and out over the program's own
// routines (see orient.h). Numbers cross the boundary as float64; 80-bit
// values are rounded once, when they are handed out. Arrays of numpy's
// longdouble are taken as they are, so that a photograph read with
// read_points(..., dtype=numpy.longdouble) computes bit for bit as stelvar-cli.

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "python/orient.h"
#include "workbench/workbench.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace stelvar::python {
namespace {

// ---- errors -----------------------------------------------------------------

// A handle that owns one reference for the life of the process: a static
// py::object would give its reference back after the interpreter is gone.
py::handle& ErrorType() {
  static py::handle type;
  return type;
}

// Raised through the translator; bad arguments are refused with the same type.
[[noreturn]] void Refuse(const std::string& czech, const std::string& english) { throw OrientError(czech, english); }

// ---- the faces of the file commands ----------------------------------------

// The Workbench's file commands, answered with one path; every status line
// and message is kept for the exception.
class ModuleFace : public WorkbenchFace {
 public:
  explicit ModuleFace(std::string path) : path_(std::move(path)) {}
  void WriteStatus(const std::string& text) override { said_.push_back(text); }
  void AppendProtocolLine(const std::string&) override {}
  void ClearProtocol() override {}
  std::vector<std::string> ProtocolLines() const override { return {}; }
  void ShowMessage(const std::string& text) override { said_.push_back(text); }
  std::optional<std::string> ChooseOpenFile(FileDialog) override { return path_; }
  std::optional<std::string> ChooseSaveFile(FileDialog) override { return path_; }
  char DecimalSeparator() const override { return '.'; }

  std::string Said() const {
    std::string text;
    for (const std::string& line : said_) {
      if (line.rfind("Chyba", 0) != 0) continue;  // "Načten soubor: ..." is no error
      if (!text.empty()) text += '\n';
      text += line;
    }
    return text;
  }

 private:
  std::string path_;
  std::vector<std::string> said_;
};

// ---- arrays in --------------------------------------------------------------

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(a.shape(i));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The values of an (n, columns) array (columns 0: an (n,) array), row-major,
// as long double: float64 and integer arrays exactly, longdouble arrays as
// they are. Refuses other shapes, non-numbers and values that are not finite.
std::vector<long double> Values(const py::handle& object, const char* name, int columns, std::size_t& rows) {
  const std::string shapeWanted = columns == 0 ? "(n,)" : "(n, " + std::to_string(columns) + ")";
  py::array any;
  try {
    any = py::array::ensure(object);
  } catch (const py::error_already_set&) {
  }
  if (!any || any.dtype().kind() == 'O' || any.dtype().kind() == 'U' || any.dtype().kind() == 'S' ||
      any.dtype().kind() == 'c' || any.dtype().kind() == 'V' || any.dtype().kind() == 'M' ||
      any.dtype().kind() == 'm') {
    Refuse(std::string("Chyba - ") + name + " není pole čísel",
           std::string(name) + " must be an array of real numbers");
  }
  const bool shapeOk = columns == 0 ? any.ndim() == 1 : any.ndim() == 2 && any.shape(1) == columns;
  if (!shapeOk) {
    Refuse(std::string("Chyba - pole ") + name + " musí mít tvar " + shapeWanted + ", má " + ShapeText(any),
           std::string(name) + " must have shape " + shapeWanted + ", got " + ShapeText(any));
  }
  std::vector<long double> values;
  rows = static_cast<std::size_t>(any.shape(0));
  if (any.dtype().is(py::dtype::of<long double>())) {
    const auto a = py::array_t<long double, py::array::c_style | py::array::forcecast>::ensure(any);
    values.assign(a.data(), a.data() + a.size());
  } else {
    const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(any);
    if (!a) throw py::error_already_set();
    values.assign(a.data(), a.data() + a.size());
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      const std::size_t row = columns == 0 ? i : i / static_cast<std::size_t>(columns);
      Refuse(std::string("Chyba - pole ") + name + " má v řádku " + std::to_string(row) +
                 " hodnotu, která není konečné číslo",
             std::string(name) + " holds a value that is not finite (NaN or infinity) in row " + std::to_string(row));
    }
  }
  return values;
}

Photo PhotoOf(const py::handle& numbers, const py::handle& xyz, const py::handle& xy) {
  Photo photo;
  std::size_t n = 0, nXyz = 0, nXy = 0;
  photo.numbers = Values(numbers, "numbers", 0, n);
  photo.xyz = Values(xyz, "xyz", 3, nXyz);
  photo.xy = Values(xy, "xy", 2, nXy);
  if (nXyz != n || nXy != n) {
    Refuse("Chyba - pole numbers, xyz a xy nemají stejný počet řádků (" + std::to_string(n) + ", " +
               std::to_string(nXyz) + ", " + std::to_string(nXy) + ")",
           "numbers, xyz and xy must have the same number of rows");
  }
  if (n < kMinimumPointsPerImage) {
    Refuse("Chyba v minimálním počtu vlícovacích bodů - snímek 1",
           "a photograph needs at least 3 points, got " + std::to_string(n));
  }
  return photo;
}

struct Camera {
  CameraParameters p;
};

const char kCameraValuesWrong[] = "Chyba - Špatné hodnoty parametrů kamery";

void CheckCamera(const Camera& camera) {
  const CameraParameters& p = camera.p;
  for (long double v : {p.c, p.x0, p.y0, p.k1, p.k2, p.k3, p.p1, p.p2}) {
    if (!std::isfinite(v)) Refuse(kCameraValuesWrong, "a camera value is not finite");
  }
}

// A setting as the dialog's text: str as it stands, an integer in decimal, a
// float in the shortest form that reads back as the same float (the text a
// user types), so `tolerance=0.0001` is the dialog's "0,0001".
std::optional<std::string> SettingText(const py::handle& value) {
  if (value.is_none()) return std::nullopt;
  if (py::isinstance<py::bool_>(value)) return std::string(py::str(value));  // refused as not a number
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__")) {
    return std::string(py::str(py::int_(py::reinterpret_borrow<py::object>(value))));
  }
  return std::string(py::repr(py::float_(py::reinterpret_borrow<py::object>(value))));
}

// The method's settings from keyword values, in the table's order.
std::vector<long double> SettingsOf(const MethodInfo& method, const std::vector<py::object>& values) {
  std::vector<std::optional<std::string>> texts;
  for (const py::object& value : values) texts.push_back(SettingText(value));
  return MethodSettings(method, texts);
}

std::optional<std::uint64_t> SeedOf(const py::object& seed) {
  if (seed.is_none()) return std::nullopt;
  const py::int_ value(seed);
  if (value < py::int_(0) || value > py::int_(std::numeric_limits<std::uint64_t>::max())) {
    Refuse("Chyba - seed musí být celé číslo od 0 do 18446744073709551615",
           "seed must be a whole number from 0 to 2**64 - 1");
  }
  return value.cast<std::uint64_t>();
}

std::vector<long double> UseNumbers(const py::object& use) {
  if (use.is_none()) return {};
  std::size_t n = 0;
  std::vector<long double> numbers = Values(use, "use", 0, n);
  return numbers;
}

std::vector<bool> UseMask(const py::object& use, const Photo& photo) {
  std::vector<bool> mask;
  if (use.is_none()) return mask;
  const py::array array = py::array::ensure(use);
  if (array && array.dtype().kind() == 'b') {
    const auto flags = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(array);
    if (flags.ndim() != 1 || static_cast<std::size_t>(flags.shape(0)) != photo.Count()) {
      Refuse("Chyba - maska use musí mít jeden prvek na bod", "a boolean use mask needs one flag per point");
    }
    mask.assign(flags.data(), flags.data() + flags.size());
    return mask;
  }
  const std::vector<long double> numbers = UseNumbers(use);
  for (long double number : photo.numbers) {
    mask.push_back(std::find(numbers.begin(), numbers.end(), number) != numbers.end());
  }
  return mask;
}

std::unique_ptr<Matice> StartRows(const py::object& start) {
  if (start.is_none()) return nullptr;
  std::size_t rows = 0;
  const std::vector<long double> values = Values(start, "start", 12, rows);
  auto matrix = NewMatrix(rows, 12);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < 12; ++j) {
      matrix->SetPrvek(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), values[12 * i + j]);
    }
  }
  return matrix;
}

// ---- results out ------------------------------------------------------------

py::array_t<double> Vector(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

py::array_t<double> Matrix(const std::vector<double>& values, py::ssize_t rows, py::ssize_t columns) {
  py::array_t<double> out({rows, columns});
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Resection {
  ResectionResult r;
};

struct Solutions {
  std::string method;
  std::vector<double> rows;  // k x 12
  std::vector<RowQuality> quality;
  std::vector<std::string> protocol;
  py::ssize_t Count() const { return static_cast<py::ssize_t>(rows.size() / 12); }
};

Solutions SolutionsOf(const MethodInfo& method, ApproximateOutcome&& outcome) {
  Solutions s;
  s.method = method.name;
  const Matice& m = *outcome.solutions;
  for (std::int32_t i = 1; i <= m.r(); ++i) {
    for (std::int32_t j = 1; j <= 12; ++j) s.rows.push_back(j <= m.s() ? static_cast<double>(m.GetPrvek(i, j)) : 0.0);
  }
  s.quality = std::move(outcome.quality);
  s.protocol = std::move(outcome.protocol);
  return s;
}

py::object RunApproximateMethod(OrientationMethod which, const Camera& camera, const py::object& numbers,
                                const py::object& xyz, const py::object& xy, const py::object& use,
                                const std::vector<py::object>& settings, const py::object& seed) {
  const MethodInfo& method = MethodOf(which);
  CheckCamera(camera);
  const Photo photo = PhotoOf(numbers, xyz, xy);
  const std::vector<long double> values = SettingsOf(method, settings);
  const std::vector<bool> marks = UseMask(use, photo);
  const std::optional<std::uint64_t> seedValue = SeedOf(seed);
  ApproximateOutcome outcome;
  {
    py::gil_scoped_release release;
    outcome = RunApproximate(method, camera.p, photo, marks, values, seedValue, '.');
  }
  return py::cast(SolutionsOf(method, std::move(outcome)));
}

// ---- docstrings -------------------------------------------------------------

const char kPhotoArgs[] =
    "numbers: (n,) point numbers; xyz: (n, 3) object coordinates X, Y, Z [m];\n"
    "xy: (n, 2) measured image coordinates x, y [px] (y pointing down), as in a\n"
    "control-point file. Arrays of numpy.longdouble are used without rounding.";

std::string ApproximateDoc(const MethodInfo& method, const char* what) {
  std::string doc = std::string(what) + "\n\n" + kPhotoArgs + "\n";
  doc += "use: the point numbers to mark (exactly " + std::to_string(method.marks) +
         ") or a boolean mask; None marks the first rows, as the dialog does.\n";
  doc += "Keyword settings (the dialog's boxes, defaults their initial texts):\n";
  for (const MethodSetting& s : method.settings) {
    doc += "  " + std::string(s.option) + ": " + s.label + " (initial " + s.initial + ")\n";
  }
  doc += "Returns Solutions: the rows of OrientationSolutions and how each fits all points.\n";
  doc += "Raises StelvarError with the program's message when the method fails.";
  return doc;
}

py::object SettingDefault(const MethodInfo& method, std::size_t index) {
  const long double value = InitialSettings(method).at(index);
  if (method.settings.at(index).kind == SettingKind::Integer) return py::int_(static_cast<long long>(value));
  return py::float_(static_cast<double>(value));
}

std::string FullText(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

}  // namespace
}  // namespace stelvar::python

PYBIND11_MODULE(stelvar, m) {
  using namespace stelvar;
  using namespace stelvar::python;
  m.doc() =
      "Stelvar: the exterior orientation of one photograph, over the same core as\n"
      "the window and stelvar-cli. Numbers are float64 numpy arrays; errors raise\n"
      "StelvarError carrying the program's Czech message and an English summary.";

  // One exception type: the Czech text as the program words it, and a summary.
  py::dict scope;
  scope["__name__"] = "stelvar";
  py::exec(R"(
class StelvarError(Exception):
    """A refusal or failure of Stelvar.

    message: the program's own (Czech) text, as the window shows it;
    summary: the same in one English line.
    """
    def __init__(self, message, summary=""):
        super().__init__(message, summary)
        self.message = message
        self.summary = summary

    def __str__(self):
        return f"{self.message} [{self.summary}]" if self.summary else self.message
)",
           scope);
  ErrorType() = py::object(scope["StelvarError"]).release();
  m.attr("StelvarError") = ErrorType();
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const OrientError& error) {
      py::object instance = ErrorType()(error.what(), error.Summary());
      PyErr_SetObject(ErrorType().ptr(), instance.ptr());
    } catch (const MatrixSizeError& error) {
      py::object instance = ErrorType()("Chyba - " + std::string(error.what()), "a table would be too large");
      PyErr_SetObject(ErrorType().ptr(), instance.ptr());
    }
  });

  py::class_<Camera>(m, "Camera",
                     "Interior orientation: camera constant c, principal point x0, y0 [px]\n"
                     "and the distortion coefficients k1, k2, k3, p1, p2 of the program.")
      .def(py::init([](double c, double x0, double y0, double k1, double k2, double k3, double p1, double p2) {
             return Camera{CameraParameters{x0, y0, c, k1, k2, k3, p1, p2}};
           }),
           "c"_a, "x0"_a = 0.0, "y0"_a = 0.0, "k1"_a = 0.0, "k2"_a = 0.0, "k3"_a = 0.0, "p1"_a = 0.0,
           "p2"_a = 0.0)
      .def_property("c", [](const Camera& k) { return static_cast<double>(k.p.c); },
                    [](Camera& k, double v) { k.p.c = v; }, "camera constant [px]")
      .def_property("x0", [](const Camera& k) { return static_cast<double>(k.p.x0); },
                    [](Camera& k, double v) { k.p.x0 = v; }, "principal point x [px]")
      .def_property("y0", [](const Camera& k) { return static_cast<double>(k.p.y0); },
                    [](Camera& k, double v) { k.p.y0 = v; }, "principal point y [px]")
      .def_property("k1", [](const Camera& k) { return static_cast<double>(k.p.k1); },
                    [](Camera& k, double v) { k.p.k1 = v; }, "radial distortion k1")
      .def_property("k2", [](const Camera& k) { return static_cast<double>(k.p.k2); },
                    [](Camera& k, double v) { k.p.k2 = v; }, "radial distortion k2")
      .def_property("k3", [](const Camera& k) { return static_cast<double>(k.p.k3); },
                    [](Camera& k, double v) { k.p.k3 = v; }, "radial distortion k3")
      .def_property("p1", [](const Camera& k) { return static_cast<double>(k.p.p1); },
                    [](Camera& k, double v) { k.p.p1 = v; }, "tangential distortion p1")
      .def_property("p2", [](const Camera& k) { return static_cast<double>(k.p.p2); },
                    [](Camera& k, double v) { k.p.p2 = v; }, "tangential distortion p2")
      .def("__repr__", [](const Camera& k) {
        const CameraParameters& p = k.p;
        return "Camera(c=" + FullText(p.c) + ", x0=" + FullText(p.x0) + ", y0=" + FullText(p.y0) +
               ", k1=" + FullText(p.k1) + ", k2=" + FullText(p.k2) + ", k3=" + FullText(p.k3) +
               ", p1=" + FullText(p.p1) + ", p2=" + FullText(p.p2) + ")";
      });

  m.def(
      "read_camera",
      [](const std::string& path) {
        ModuleFace face(path);
        Workbench bench(face);
        if (!bench.LoadCamera()) Refuse(face.Said(), "the camera file could not be read: " + path);
        return Camera{bench.Camera()};
      },
      "path"_a,
      "Reads a camera file (c, x0, y0, k1, k2, k3, p1, p2, one a line) as\n"
      "\"Načíst kameru\" does. The values are kept exactly as read.");

  m.def(
      "write_camera",
      [](const std::string& path, const Camera& camera) {
        CheckCamera(camera);
        ModuleFace face(path);
        Workbench bench(face);
        const CameraParameters& p = camera.p;
        // Every digit of the 64-bit mantissa, so the file reads back to the same camera.
        bench.SetCameraFields({FullText(p.c), FullText(p.x0), FullText(p.y0), FullText(p.k1), FullText(p.k2),
                               FullText(p.k3), FullText(p.p1), FullText(p.p2)});
        if (!bench.SaveCamera()) Refuse(face.Said(), "the camera file could not be written: " + path);
      },
      "path"_a, "camera"_a, "Writes a camera file as \"Uložit kameru\" does, reading back to the same values.");

  m.def(
      "read_points",
      [](const std::string& path, const py::object& dtype) {
        ModuleFace face(path);
        Workbench bench(face);
        if (!bench.LoadControlPoints()) Refuse(face.Said(), "the control-point file could not be read: " + path);
        const Matice& table = *bench.ControlPointTable();
        const ImageRowSpan rows = bench.ImageOneRows();
        const py::dtype type = dtype.is_none() ? py::dtype::of<double>() : py::dtype::from_args(dtype);
        const bool extended = type.is(py::dtype::of<long double>());
        if (!extended && !type.is(py::dtype::of<double>())) {
          Refuse("Chyba - dtype musí být float64 nebo longdouble", "dtype must be numpy.float64 or numpy.longdouble");
        }
        const auto n = static_cast<py::ssize_t>(rows.Count());
        if (extended) {
          py::array_t<long double> numbers(n), points({n, py::ssize_t{5}});
          for (py::ssize_t i = 0; i < n; ++i) {
            const auto row = static_cast<std::int32_t>(rows.first + i);
            numbers.mutable_at(i) = table.GetPrvek(row, 1);
            for (py::ssize_t j = 0; j < 5; ++j) points.mutable_at(i, j) = table.GetPrvek(row, static_cast<std::int32_t>(j + 2));
          }
          return py::make_tuple(numbers, points);
        }
        py::array_t<double> numbers(n), points({n, py::ssize_t{5}});
        for (py::ssize_t i = 0; i < n; ++i) {
          const auto row = static_cast<std::int32_t>(rows.first + i);
          numbers.mutable_at(i) = static_cast<double>(table.GetPrvek(row, 1));
          for (py::ssize_t j = 0; j < 5; ++j) {
            points.mutable_at(i, j) = static_cast<double>(table.GetPrvek(row, static_cast<std::int32_t>(j + 2)));
          }
        }
        return py::make_tuple(numbers, points);
      },
      "path"_a, "dtype"_a = py::none(),
      "Reads a control-point file of one photograph as \"Načíst orientaci\" does,\n"
      "with its checks and messages. Returns (numbers, points): (n,) point numbers\n"
      "and (n, 5) X, Y, Z [m], x, y [px]. dtype=numpy.longdouble keeps the values\n"
      "exactly as read (float64, the default, rounds them once).");

  m.def(
      "correct_distortion",
      [](const Camera& camera, const py::object& xy) {
        CheckCamera(camera);
        std::size_t n = 0;
        const std::vector<long double> values = Values(xy, "xy", 2, n);
        auto table = NewMatrix(n, 6);
        for (std::size_t i = 0; i < n; ++i) {
          table->SetPrvek(static_cast<std::int32_t>(i + 1), 5, values[2 * i]);
          table->SetPrvek(static_cast<std::int32_t>(i + 1), 6, values[2 * i + 1]);
        }
        std::vector<double> out;
        if (n > 0) {
          const std::unique_ptr<Matice> corrected = CorrectedTable(*table, camera.p);
          for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<double>(corrected->GetPrvek(static_cast<std::int32_t>(i + 1), 5)));
            out.push_back(static_cast<double>(corrected->GetPrvek(static_cast<std::int32_t>(i + 1), 6)));
          }
        }
        return Matrix(out, static_cast<py::ssize_t>(n), 2);
      },
      "camera"_a, "xy"_a,
      "The program's distortion correction of measured image coordinates (n, 2) [px].\n"
      "Returns (n, 2) as the corrected table holds them: x, and y with its sign\n"
      "reversed (pointing up); the principal point is not subtracted.");

  py::class_<Solutions>(m, "Solutions",
                        "Rows of an approximate method (OrientationSolutions) and how each fits\n"
                        "all points of the photograph.")
      .def_property_readonly("method", [](const Solutions& s) { return s.method; }, "stelvar-cli's name of the method")
      .def_property_readonly(
          "rows", [](const Solutions& s) { return Matrix(s.rows, s.Count(), 12); },
          "(k, 12): r11 .. r33, X0, Y0, Z0; an all-zero row is no solution. Pass as resection(start=...).")
      .def_property_readonly(
          "R",
          [](const Solutions& s) {
            py::array_t<double> out({s.Count(), py::ssize_t{3}, py::ssize_t{3}});
            for (py::ssize_t i = 0; i < s.Count(); ++i)
              for (py::ssize_t j = 0; j < 9; ++j) out.mutable_at(i, j / 3, j % 3) = s.rows[static_cast<std::size_t>(12 * i + j)];
            return out;
          },
          "(k, 3, 3) rotations, camera directions to object directions")
      .def_property_readonly(
          "centres",
          [](const Solutions& s) {
            py::array_t<double> out({s.Count(), py::ssize_t{3}});
            for (py::ssize_t i = 0; i < s.Count(); ++i)
              for (py::ssize_t j = 0; j < 3; ++j) out.mutable_at(i, j) = s.rows[static_cast<std::size_t>(12 * i + 9 + j)];
            return out;
          },
          "(k, 3) projection centres X0, Y0, Z0 [m]")
      .def_property_readonly(
          "present",
          [](const Solutions& s) {
            py::array_t<bool> out(s.Count());
            for (py::ssize_t i = 0; i < s.Count(); ++i) out.mutable_at(i) = s.quality.at(static_cast<std::size_t>(i)).present;
            return out;
          },
          "(k,) False for an all-zero row")
      .def_property_readonly(
          "rms_px",
          [](const Solutions& s) {
            std::vector<double> v;
            for (const RowQuality& q : s.quality) v.push_back(q.present && q.valid && q.inFront > 0 ? q.rmsPx : kNaN);
            return Vector(v);
          },
          "(k,) RMS reprojection error over the points in front [px]; NaN when not rated")
      .def_property_readonly(
          "all_in_front",
          [](const Solutions& s) {
            py::array_t<bool> out(s.Count());
            for (py::ssize_t i = 0; i < s.Count(); ++i) {
              const RowQuality& q = s.quality.at(static_cast<std::size_t>(i));
              out.mutable_at(i) = q.present && q.valid && q.allInFront;
            }
            return out;
          },
          "(k,) every point in front of the camera (a mirror row of the voxel method is not)")
      .def_property_readonly("protocol", [](const Solutions& s) { return s.protocol; },
                             "the method's protocol lines, '.' as decimal mark")
      .def("__len__", [](const Solutions& s) { return s.Count(); })
      .def("__repr__", [](const Solutions& s) {
        return "<stelvar.Solutions " + s.method + ": " + std::to_string(s.Count()) + " rows>";
      });

  const auto& voxel = MethodOf(OrientationMethod::Voxel);
  m.def(
      "voxel",
      [](const Camera& camera, const py::object& numbers, const py::object& xyz, const py::object& xy,
         const py::object& use, const py::object& distance, const py::object& decimals) {
        return RunApproximateMethod(OrientationMethod::Voxel, camera, numbers, xyz, xy, use, {distance, decimals},
                                    py::none());
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(voxel.settings.at(0).option) = SettingDefault(voxel, 0),
      py::arg(voxel.settings.at(1).option) = SettingDefault(voxel, 1),
      ApproximateDoc(voxel, "The voxel method: three points, four solutions.").c_str());

  const auto& genetic = MethodOf(OrientationMethod::Genetic);
  m.def(
      "genetic",
      [](const Camera& camera, const py::object& numbers, const py::object& xyz, const py::object& xy,
         const py::object& use, const py::object& failures, const py::object& distance,
         const py::object& tolerance, const py::object& seed) {
        return RunApproximateMethod(OrientationMethod::Genetic, camera, numbers, xyz, xy, use,
                                    {failures, distance, tolerance}, seed);
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(genetic.settings.at(0).option) = SettingDefault(genetic, 0),
      py::arg(genetic.settings.at(1).option) = SettingDefault(genetic, 1),
      py::arg(genetic.settings.at(2).option) = SettingDefault(genetic, 2), "seed"_a = py::none(),
      (ApproximateDoc(genetic, "The genetic method: four points, two solutions.") +
       "\nseed: of its random numbers (None: from the clock).")
          .c_str());

  const auto& minimal = MethodOf(OrientationMethod::MinimalSet);
  m.def(
      "minimal_set",
      [](const Camera& camera, const py::object& numbers, const py::object& xyz, const py::object& xy,
         const py::object& use, const py::object& tolerance) {
        return RunApproximateMethod(OrientationMethod::MinimalSet, camera, numbers, xyz, xy, use, {tolerance},
                                    py::none());
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(minimal.settings.at(0).option) = SettingDefault(minimal, 0),
      ApproximateDoc(minimal, "Least squares on four points (the minimal set): one solution.").c_str());

  py::class_<Resection>(m, "Resection", "The final orientation of one photograph and its precision.")
      .def_property_readonly(
          "R",
          [](const Resection& s) {
            std::vector<double> v;
            for (int i = 0; i < 9; ++i) v.push_back(static_cast<double>(s.r.row[static_cast<std::size_t>(i)]));
            return Matrix(v, 3, 3);
          },
          "(3, 3) rotation, camera directions to object directions; R = Rx(omega) Ry(phi) Rz(kappa)")
      .def_property_readonly(
          "centre",
          [](const Resection& s) {
            return Vector({static_cast<double>(s.r.centre[0]), static_cast<double>(s.r.centre[1]),
                           static_cast<double>(s.r.centre[2])});
          },
          "(3,) projection centre X0, Y0, Z0 [m]")
      .def_property_readonly(
          "row",
          [](const Resection& s) {
            std::vector<double> v;
            for (long double x : s.r.row) v.push_back(static_cast<double>(x));
            return Vector(v);
          },
          "(12,) the OrientationSolutions-style row r11 .. r33, X0, Y0, Z0")
      .def_property_readonly("omega", [](const Resection& s) { return s.r.omega; }, "[rad]")
      .def_property_readonly("phi", [](const Resection& s) { return s.r.phi; }, "[rad]")
      .def_property_readonly("kappa", [](const Resection& s) { return s.r.kappa; }, "[rad]")
      .def_property_readonly("has_precision", [](const Resection& s) { return s.r.hasPrecision; },
                             "precision exists with at least 4 used points")
      .def_property_readonly(
          "sigma0", [](const Resection& s) -> py::object { if (!s.r.hasPrecision) return py::none();
            return py::float_(s.r.sigma0Px); },
          "a-posteriori sigma0 [px]; None without precision")
      .def_property_readonly("dof", [](const Resection& s) { return s.r.degreesOfFreedom; }, "degrees of freedom")
      .def_property_readonly(
          "covariance",
          [](const Resection& s) -> py::object {
            if (!s.r.hasPrecision) return py::none();
            std::vector<double> v;
            for (int i = 0; i < 6; ++i)
              for (int j = 0; j < 6; ++j) v.push_back(s.r.covariance(i, j));
            return Matrix(v, 6, 6);
          },
          "(6, 6) in the order omega, phi, kappa [rad], X0, Y0, Z0 [m]; None without precision")
      .def_property_readonly(
          "std_dev",
          [](const Resection& s) -> py::object {
            if (!s.r.hasPrecision) return py::none();
            return Vector(std::vector<double>(s.r.stdDev.begin(), s.r.stdDev.end()));
          },
          "(6,) standard deviations, same order; None without precision")
      .def_property_readonly(
          "numbers",
          [](const Resection& s) {
            std::vector<double> v;
            for (const PointResidual& p : s.r.points) v.push_back(static_cast<double>(p.number));
            return Vector(v);
          },
          "(n,) point numbers, in the given order")
      .def_property_readonly(
          "residuals",
          [](const Resection& s) {
            std::vector<double> v;
            for (const PointResidual& p : s.r.points) {
              v.push_back(p.hasResidual ? p.vx : kNaN);
              v.push_back(p.hasResidual ? p.vy : kNaN);
            }
            return Matrix(v, static_cast<py::ssize_t>(s.r.points.size()), 2);
          },
          "(n, 2) vx, vy = computed - measured [px] in the corrected frame (y up); NaN behind the camera")
      .def_property_readonly(
          "standardised",
          [](const Resection& s) {
            std::vector<double> v;
            for (const PointResidual& p : s.r.points) v.push_back(p.hasStandardised ? p.standardised : kNaN);
            return Vector(v);
          },
          "(n,) the larger |v| / (sigma0 sqrt(qvv)); NaN where not tested")
      .def_property_readonly(
          "inliers",
          [](const Resection& s) {
            py::array_t<bool> out(static_cast<py::ssize_t>(s.r.points.size()));
            for (std::size_t i = 0; i < s.r.points.size(); ++i) {
              out.mutable_at(static_cast<py::ssize_t>(i)) = s.r.points[i].role == PointRole::Used;
            }
            return out;
          },
          "(n,) True for the points of the final adjustment")
      .def_property_readonly(
          "roles",
          [](const Resection& s) {
            std::vector<std::string> roles;
            for (const PointResidual& p : s.r.points) {
              roles.emplace_back(p.role == PointRole::Used         ? "used"
                                 : p.role == PointRole::GrossError ? "grossError"
                                                                   : "notUsed");
            }
            return roles;
          },
          "per point: 'used', 'grossError' or 'notUsed'")
      .def_property_readonly("gross_errors", [](const Resection& s) { return s.r.grossCount; },
                             "points marked for use and set aside as gross errors")
      .def_property_readonly("gross_error_may_remain", [](const Resection& s) { return s.r.grossErrorMayRemain; },
                             "four points remained and one failed the test: it could not be set aside")
      .def_property_readonly("confidence_reached", [](const Resection& s) { return s.r.confidenceReached; },
                             "False when the sampling stopped at its cap before the asked confidence")
      .def_property_readonly("critical_standardised", [](const Resection& s) { return s.r.criticalStandardised; },
                             "the data-snooping test's critical value for `standardised`")
      .def_property_readonly("threshold", [](const Resection& s) { return s.r.thresholdPx; },
                             "the gross-error threshold it was computed with [px]")
      .def_property_readonly("confidence", [](const Resection& s) { return s.r.confidence; },
                             "the sampling confidence it was computed with")
      .def_property_readonly("seed", [](const Resection& s) { return s.r.seed; }, "the seed of its random samples")
      .def_property_readonly("samples", [](const Resection& s) { return s.r.samples; }, "random samples drawn")
      .def_property_readonly("iterations", [](const Resection& s) { return s.r.iterations; },
                             "linearisations of the final adjustment")
      .def_property_readonly(
          "p3p_rows",
          [](const Resection& s) {
            std::vector<double> v;
            for (const RankedSolution& p : s.r.solutions)
              for (long double x : p.row) v.push_back(static_cast<double>(x));
            return Matrix(v, static_cast<py::ssize_t>(s.r.solutions.size()), 12);
          },
          "(k, 12) with exactly three usable points: the P3P solutions, best first (else (0, 12))")
      .def_property_readonly(
          "p3p_rms_px",
          [](const Resection& s) {
            std::vector<double> v;
            for (const RankedSolution& p : s.r.solutions) v.push_back(p.hasRms ? p.rmsPx : kNaN);
            return Vector(v);
          },
          "(k,) RMS over the points not used [px]; NaN when there are none in front")
      .def_property_readonly(
          "p3p_behind",
          [](const Resection& s) {
            py::array_t<int> out(static_cast<py::ssize_t>(s.r.solutions.size()));
            for (std::size_t i = 0; i < s.r.solutions.size(); ++i) out.mutable_at(static_cast<py::ssize_t>(i)) = s.r.solutions[i].behind;
            return out;
          },
          "(k,) points of the photograph behind each P3P camera")
      .def(
          "protocol",
          [](const Resection& s, char separator) { return ResectionProtocol(s.r, separator); },
          "decimal_separator"_a = '.', "The protocol lines the window writes for this orientation.")
      .def("__repr__", [](const Resection& s) {
        char text[160];
        std::snprintf(text, sizeof text, "<stelvar.Resection centre=(%.3f, %.3f, %.3f) used=%d gross=%d>",
                      static_cast<double>(s.r.centre[0]), static_cast<double>(s.r.centre[1]),
                      static_cast<double>(s.r.centre[2]), s.r.usedCount, s.r.grossCount);
        return std::string(text);
      });

  const auto& final = MethodOf(OrientationMethod::Resection);
  m.def(
      "resection",
      [](const Camera& camera, const py::object& numbers, const py::object& xyz, const py::object& xy,
         const py::object& use, const py::object& threshold, const py::object& confidence, const py::object& seed,
         const py::object& start) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        CheckCamera(camera);
        const Photo photo = PhotoOf(numbers, xyz, xy);
        const std::vector<bool> mask = UseMask(use, photo);
        const std::vector<long double> settings = SettingsOf(method, {threshold, confidence});
        const std::optional<std::uint64_t> seedValue = SeedOf(seed);
        const std::unique_ptr<Matice> startRows = StartRows(start);
        Resection out;
        {
          py::gil_scoped_release release;
          out.r = RunResection(camera.p, photo, mask, settings, seedValue, startRows.get());
        }
        return out;
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(final.settings.at(0).option) = SettingDefault(final, 0),
      py::arg(final.settings.at(1).option) = SettingDefault(final, 1), "seed"_a = py::none(),
      "start"_a = py::none(),
      (std::string("The final orientation over every marked point: a robust resection, the\n"
                   "adjustment, its precision and the gross errors set aside.\n\n") +
       kPhotoArgs +
       "\nuse: point numbers to mark, or a boolean mask (None: every point).\n"
       "threshold: gross-error threshold [px]; confidence: of the random sampling;\n"
       "seed: of the samples (None: the program's fixed seed); start: (k, 12) rows\n"
       "of an approximate method (Solutions.rows) as extra candidates.\n"
       "Returns Resection; raises StelvarError with the program's message.")
          .c_str());

  m.def(
      "orient_many",
      [](const py::object& cameras, const py::list& photos, const py::object& threshold,
         const py::object& confidence, const py::object& seed, const py::object& threads, const std::string& errors) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        if (errors != "raise" && errors != "none") {
          Refuse("Chyba - errors musí být 'raise' nebo 'none'", "errors must be 'raise' or 'none'");
        }
        const std::size_t count = photos.size();
        std::vector<Camera> cameraOf;
        if (py::isinstance<Camera>(cameras)) {
          cameraOf.assign(count, cameras.cast<Camera>());
        } else {
          for (const py::handle& camera : cameras) cameraOf.push_back(camera.cast<Camera>());
          if (cameraOf.size() != count) {
            Refuse("Chyba - počet kamer neodpovídá počtu snímků", "give one camera, or one camera a photograph");
          }
        }
        // Every argument is read and checked before any computation starts.
        std::vector<Photo> photoOf;
        for (std::size_t i = 0; i < count; ++i) {
          CheckCamera(cameraOf[i]);
          const py::object item = py::reinterpret_borrow<py::object>(photos[i]);
          if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) != 3) {
            Refuse("Chyba - snímek " + std::to_string(i) + " musí být trojice (numbers, xyz, xy)",
                   "photograph " + std::to_string(i) + " must be a tuple (numbers, xyz, xy)");
          }
          const py::sequence photo = item.cast<py::sequence>();
          photoOf.push_back(PhotoOf(photo[0], photo[1], photo[2]));
        }
        const std::vector<long double> settings = SettingsOf(method, {threshold, confidence});
        const std::optional<std::uint64_t> seedValue = SeedOf(seed);
        if (!threads.is_none() && threads.cast<long long>() < 0) {
          Refuse("Chyba - počet vláken nesmí být záporný", "threads must not be negative");
        }
        std::size_t workers = threads.is_none() ? std::max(1u, std::thread::hardware_concurrency())
                                                : threads.cast<std::size_t>();
        workers = std::max<std::size_t>(1, std::min(workers, count));

        std::vector<std::optional<ResectionResult>> results(count);
        std::vector<std::optional<OrientError>> failures(count);
        {
          py::gil_scoped_release release;
          std::atomic<std::size_t> next{0};
          const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++) {
              try {
                results[i] = RunResection(cameraOf[i].p, photoOf[i], {}, settings, seedValue, nullptr);
              } catch (const OrientError& error) {
                failures[i] = error;
              } catch (const std::exception& error) {
                failures[i] = OrientError("Chyba - " + std::string(error.what()), "an unexpected error");
              }
            }
          };
          std::vector<std::thread> pool;
          for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
          work();
          for (std::thread& thread : pool) thread.join();
        }
        py::list out;
        for (std::size_t i = 0; i < count; ++i) {
          if (failures[i]) {
            if (errors == "raise") {
              Refuse("Snímek " + std::to_string(i) + ": " + failures[i]->what(),
                     "photograph " + std::to_string(i) + ": " + failures[i]->Summary());
            }
            out.append(py::none());
            continue;
          }
          out.append(py::cast(Resection{std::move(*results[i])}));
        }
        return out;
      },
      "cameras"_a, "photos"_a, py::kw_only(), py::arg(final.settings.at(0).option) = SettingDefault(final, 0),
      py::arg(final.settings.at(1).option) = SettingDefault(final, 1), "seed"_a = py::none(),
      "threads"_a = py::none(), "errors"_a = "raise",
      "resection() of many photographs on a pool of threads, the GIL released while\n"
      "they compute. cameras: one Camera or one a photograph; photos: a list of\n"
      "(numbers, xyz, xy) tuples, every point marked. threads: None uses every core.\n"
      "errors='raise' raises StelvarError for the first failed photograph (by index)\n"
      "after all are computed; errors='none' puts None in its place. The results\n"
      "equal a loop of resection() calls.");
}
