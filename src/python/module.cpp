// The Python module `stelvar`: numpy arrays in and out over the program's own
// routines (see orient.h). Numbers cross the boundary as float64; 80-bit
// values are rounded once, when they are handed out. Arrays of numpy's
// longdouble are taken as they are, so that a photograph read with
// read_points(..., dtype=numpy.longdouble) computes bit for bit as stelvar-cli.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "numeric/number_text.h"
#include "numeric/text_file.h"
#include "data/control_points.h"
#include "python/face.h"
#include "workbench/messages.h"

namespace py = pybind11;
using namespace pybind11::literals;

// ---- arguments as Python gives them -----------------------------------------

namespace stelvar::python {

// Every argument is taken as the object Python passed, so that a wrong one is
// refused with StelvarError naming it (pybind11's own conversions would raise
// TypeError or RuntimeError without the name). The tag is the type help() and
// the signatures show.
template <typename Tag>
struct Arg {
  py::object object;
};

#define STELVAR_ARGUMENT_TYPE(Tag, shown) \
  struct Tag {                            \
    static constexpr char kShown[] = shown; \
  }
STELVAR_ARGUMENT_TYPE(CameraType, "stelvar.Camera");
STELVAR_ARGUMENT_TYPE(CamerasType, "Union[stelvar.Camera, Sequence[stelvar.Camera]]");
STELVAR_ARGUMENT_TYPE(PathType, "Union[str, os.PathLike]");
STELVAR_ARGUMENT_TYPE(RealType, "float");
STELVAR_ARGUMENT_TYPE(IntegerType, "int");
STELVAR_ARGUMENT_TYPE(OptionalIntegerType, "Optional[int]");
STELVAR_ARGUMENT_TYPE(TextType, "str");
STELVAR_ARGUMENT_TYPE(DtypeType, "Optional[numpy.dtype]");
STELVAR_ARGUMENT_TYPE(NumbersType, "numpy.ndarray[numpy.int64[n]]");
STELVAR_ARGUMENT_TYPE(XyzType, "numpy.ndarray[numpy.float64[n, 3]]");
STELVAR_ARGUMENT_TYPE(XyType, "numpy.ndarray[numpy.float64[n, 2]]");
STELVAR_ARGUMENT_TYPE(UseType, "Optional[Union[Sequence[int], numpy.ndarray[numpy.bool_[n]]]]");
STELVAR_ARGUMENT_TYPE(StartType, "Optional[numpy.ndarray[numpy.float64[k, 12]]]");
STELVAR_ARGUMENT_TYPE(PhotosType,
                      "Sequence[Tuple[numpy.ndarray[numpy.int64[n]], numpy.ndarray[numpy.float64[n, 3]], "
                      "numpy.ndarray[numpy.float64[n, 2]]]]");
#undef STELVAR_ARGUMENT_TYPE

}  // namespace stelvar::python

namespace pybind11::detail {
template <typename Tag>
struct type_caster<stelvar::python::Arg<Tag>> {
  PYBIND11_TYPE_CASTER(stelvar::python::Arg<Tag>, const_name(Tag::kShown));
  bool load(handle source, bool) {
    value.object = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const stelvar::python::Arg<Tag>& argument, return_value_policy, handle) {
    return argument.object.inc_ref();
  }
};
}  // namespace pybind11::detail

namespace stelvar::python {
namespace {

using CameraArg = Arg<CameraType>;
using CamerasArg = Arg<CamerasType>;
using PathArg = Arg<PathType>;
using RealArg = Arg<RealType>;
using IntegerArg = Arg<IntegerType>;
using OptionalIntegerArg = Arg<OptionalIntegerType>;
using TextArg = Arg<TextType>;
using DtypeArg = Arg<DtypeType>;
using NumbersArg = Arg<NumbersType>;
using XyzArg = Arg<XyzType>;
using XyArg = Arg<XyType>;
using UseArg = Arg<UseType>;
using StartArg = Arg<StartType>;
using PhotosArg = Arg<PhotosType>;

// ---- errors -----------------------------------------------------------------

// A handle that owns one reference for the life of the process: a static
// py::object would give its reference back after the interpreter is gone.
py::handle& ErrorType() {
  static py::handle type;
  return type;
}

// Raised through the translator; bad arguments are refused with the same type.
[[noreturn]] void Refuse(const std::string& czech, const std::string& english) { throw OrientError(czech, english); }

// A value as a message quotes it: its repr, cut short.
std::string Shown(const py::handle& value) {
  try {
    std::string text = py::repr(value);
    if (text.size() > 40) text.replace(37, std::string::npos, "...");
    return text;
  } catch (const py::error_already_set&) {
    return "?";
  }
}

// A bad argument: the message names it and quotes what was given.
[[noreturn]] void RefuseArgument(const char* name, const py::handle& given, const std::string& czech,
                                 const std::string& english) {
  Refuse(std::string("Chyba - ") + name + ": " + czech + ", ne " + Shown(given),
         std::string(name) + " " + english + ", got " + Shown(given));
}

// A path: str or os.PathLike.
std::string PathOf(const PathArg& path) {
  py::object text;
  try {
    text = py::module_::import("os").attr("fspath")(path.object);
  } catch (const py::error_already_set&) {
  }
  if (!text || !py::isinstance<py::str>(text)) {
    RefuseArgument("path", path.object, "musí být jméno souboru (str)", "must be a file name (str or os.PathLike)");
  }
  return text.cast<std::string>();
}

// ---- numbers in -------------------------------------------------------------

// The shortest decimal text that reads back to the same 80-bit value, in
// fixed notation where %g would write a whole number with an exponent
// ("3000", not "3e+03"); whole numbers below 1e19 are exact in 80 bits, so
// the added digits are zeros.
std::string ShortestText(long double value) {
  char text[64];
  if (!std::isfinite(value)) {
    std::snprintf(text, sizeof text, "%Lg", value);
    return text;
  }
  int digits = 1;
  for (; digits < 21; ++digits) {
    std::snprintf(text, sizeof text, "%.*Le", digits - 1, value);
    long double back = 0;
    if (ParseFileNumber(text, back) && back == value) break;
  }
  const int exponent = std::atoi(std::strchr(text, 'e') + 1);
  if (exponent >= 0 && exponent < 19) digits = std::max(digits, exponent + 1);
  std::snprintf(text, sizeof text, "%.*Lg", digits, value);
  return text;
}

bool IsLongDoubleScalar(const py::handle& value) {
  static const py::handle type = py::object(py::module_::import("numpy").attr("longdouble")).release();
  return py::isinstance(value, type);
}

// A real number given to the module: a float as the decimal its repr shows
// (the text a user types, read at 80 bits as a file value is), an integer
// exactly, a numpy.longdouble as it is. Refuses anything else and values that
// are not finite, naming the argument.
long double RealOf(const char* name, const py::handle& value) {
  long double result = 0;
  bool ok = false;
  if (py::isinstance<py::bool_>(value) || py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
      py::isinstance<py::array>(value)) {
    ok = false;
  } else if (IsLongDoubleScalar(value)) {
    const py::array scalar = py::array::ensure(value);
    result = *static_cast<const long double*>(scalar.data());
    ok = true;
  } else if (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__")) {
    ok = ParseFileNumber(std::string(py::str(py::int_(py::reinterpret_borrow<py::object>(value)))), result);
  } else if (py::hasattr(value, "__float__")) {
    try {
      ok = ParseFileNumber(std::string(py::repr(py::float_(py::reinterpret_borrow<py::object>(value)))), result);
    } catch (const py::error_already_set&) {
      ok = false;
    }
  }
  if (!ok || !std::isfinite(result)) {
    RefuseArgument(name, value, "musí být konečné reálné číslo", "must be a finite real number");
  }
  return result;
}

// A whole number argument within [low, high]; bools, floats and texts are refused.
std::uint64_t WholeOf(const char* name, const py::handle& value, std::uint64_t low, std::uint64_t high) {
  const std::string range = std::to_string(low) + " .. " + std::to_string(high);
  if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::hasattr(value, "__index__"))) {
    RefuseArgument(name, value, "musí být celé číslo " + range, "must be a whole number (int) " + range);
  }
  py::int_ number;
  try {
    number = py::int_(py::reinterpret_borrow<py::object>(value));
  } catch (const py::error_already_set&) {
    RefuseArgument(name, value, "musí být celé číslo " + range, "must be a whole number (int) " + range);
  }
  if (number < py::int_(low) || number > py::int_(high)) {
    RefuseArgument(name, value, "musí být celé číslo " + range, "must be a whole number (int) " + range);
  }
  return number.cast<std::uint64_t>();
}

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
  // A default py::array is an empty array, not a null one: a text must not pass as one.
  const bool text = py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object);
  const py::array any = text ? py::array() : py::array::ensure(object);
  if (text || !any || any.dtype().kind() == 'O' || any.dtype().kind() == 'U' || any.dtype().kind() == 'S' ||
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
  } else if (any.dtype().kind() == 'i') {
    // Point numbers beyond 2**53 keep every digit: a long double holds 64 bits.
    const auto a = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(any);
    values.assign(a.data(), a.data() + a.size());
  } else if (any.dtype().kind() == 'u') {
    const auto a = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(any);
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

// The largest point number handed out: numbers come back as int64.
constexpr long double kLargestPointNumber = 9223372036854775807.0L;

// Point numbers are whole numbers (the control-point file's first column);
// they come back as Python integers, so a fraction is refused, not rounded.
void CheckPointNumbers(const std::vector<long double>& numbers, const char* name) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const long double number = numbers[i];
    if (std::trunc(number) != number || std::fabs(number) > kLargestPointNumber) {
      Refuse(std::string("Chyba - pole ") + name + " má v řádku " + std::to_string(i) + " hodnotu " +
                 ShortestText(number) + ", která není celé číslo bodu",
             std::string(name) + " holds " + ShortestText(number) + " in row " + std::to_string(i) +
                 ", not a whole point number");
    }
  }
}

// A point number as the messages write it.
std::string NumberText(long double number) { return ShortestText(number); }

// `image`: the photograph's place in its call, counted from 1, for the
// program's minimum-count message.
Photo PhotoOf(const py::handle& numbers, const py::handle& xyz, const py::handle& xy, std::size_t image = 1) {
  std::size_t n = 0, nXyz = 0, nXy = 0;
  const std::vector<long double> numberValues = Values(numbers, "numbers", 0, n);
  CheckPointNumbers(numberValues, "numbers");
  const std::vector<long double> xyzValues = Values(xyz, "xyz", 3, nXyz);
  const std::vector<long double> xyValues = Values(xy, "xy", 2, nXy);
  if (nXyz != n || nXy != n) {
    Refuse("Chyba - pole numbers, xyz a xy nemají stejný počet řádků (" + std::to_string(n) + ", " +
               std::to_string(nXyz) + ", " + std::to_string(nXy) + ")",
           "numbers, xyz and xy must have the same number of rows");
  }
  if (n < kMinimumPointsPerImage) {
    Refuse("Chyba v minimálním počtu vlícovacích bodů - snímek " + std::to_string(image),
           "a photograph needs at least 3 points, got " + std::to_string(n));
  }
  // A number twice would make every result by number ambiguous (which row
  // `use` marks, which residual is whose).
  std::vector<long double> sorted = numberValues;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) {
    const auto times = std::count(sorted.begin(), sorted.end(), *twice);
    Refuse("Chyba - bod " + NumberText(*twice) + " je v poli numbers " + std::to_string(times) + "krát",
           "point " + NumberText(*twice) + " occurs " + std::to_string(times) + " times in numbers");
  }
  Photo photo(n);
  for (std::size_t i = 0; i < n; ++i) {
    photo[i].number = numberValues[i];
    photo[i].X = xyzValues[3 * i];
    photo[i].Y = xyzValues[3 * i + 1];
    photo[i].Z = xyzValues[3 * i + 2];
    photo[i].image = ImagePoint{xyValues[2 * i], xyValues[2 * i + 1]};
  }
  return photo;
}

struct ModuleCamera {
  CameraParameters p;
};

const char kCameraValuesWrong[] = "Chyba - Špatné hodnoty parametrů kamery";

// Its values are finite: the constructor, the setters and the file refuse others.
const ModuleCamera& CameraOf(const char* name, const py::handle& camera) {
  if (!py::isinstance<ModuleCamera>(camera)) RefuseArgument(name, camera, "musí být stelvar.Camera", "must be a stelvar.Camera");
  return camera.cast<const ModuleCamera&>();
}

// A setting as the dialog's text: str as it stands, an integer in decimal, a
// float in the shortest form that reads back as the same float (the text a
// user types), so `tolerance=0.0001` is the dialog's "0,0001". Other objects
// are refused, naming the setting.
std::optional<std::string> SettingText(const char* name, const py::handle& value) {
  if (value.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  const bool number = !py::isinstance<py::bool_>(value) && !py::isinstance<py::bytes>(value) &&
                      !py::isinstance<py::array>(value) &&
                      (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__") ||
                       py::hasattr(value, "__float__"));
  if (!number) RefuseArgument(name, value, "musí být číslo", "must be a number");
  if (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__")) {
    return std::string(py::str(py::int_(py::reinterpret_borrow<py::object>(value))));
  }
  try {
    return std::string(py::repr(py::float_(py::reinterpret_borrow<py::object>(value))));
  } catch (const py::error_already_set&) {
    RefuseArgument(name, value, "musí být číslo", "must be a number");
  }
}

// The method's settings from keyword values, in the table's order.
std::vector<long double> SettingsOf(const MethodInfo& method, const std::vector<py::object>& values) {
  std::vector<std::optional<std::string>> texts;
  for (std::size_t i = 0; i < values.size(); ++i) {
    texts.push_back(SettingText(method.settings.at(i).option, values[i]));
  }
  return SettingsFromTexts(method, texts);
}

std::optional<std::uint64_t> SeedOf(const OptionalIntegerArg& seed) {
  if (seed.object.is_none()) return std::nullopt;
  return WholeOf("seed", seed.object, 0, std::numeric_limits<std::uint64_t>::max());
}

// The marks: a boolean mask of one flag a point, or point numbers, each of
// which must be a point of the photograph, and named once.
std::vector<bool> UseMask(const UseArg& use, const Photo& photo) {
  std::vector<bool> mask;
  if (use.object.is_none()) return mask;
  const bool text = py::isinstance<py::str>(use.object) || py::isinstance<py::bytes>(use.object);
  const py::array array = text ? py::array() : py::array::ensure(use.object);
  if (!text && array && array.dtype().kind() == 'b') {
    const auto flags = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(array);
    if (flags.ndim() != 1 || static_cast<std::size_t>(flags.shape(0)) != photo.size()) {
      Refuse("Chyba - maska use musí mít jeden prvek na bod", "a boolean use mask needs one flag per point");
    }
    mask.assign(flags.data(), flags.data() + flags.size());
    return mask;
  }
  std::size_t n = 0;
  const std::vector<long double> numbers = Values(use.object, "use", 0, n);
  CheckPointNumbers(numbers, "use");
  std::vector<long double> seen;
  for (long double number : numbers) {
    if (std::find(seen.begin(), seen.end(), number) != seen.end()) {
      Refuse("Chyba - use: bod " + NumberText(number) + " je uveden dvakrát",
             "use: point " + NumberText(number) + " is listed twice");
    }
    seen.push_back(number);
    if (std::none_of(photo.begin(), photo.end(), [&](const ControlPoint& point) { return point.number == number; })) {
      Refuse("Chyba - use: bod " + NumberText(number) + " není v poli numbers",
             "use: point " + NumberText(number) + " is not in numbers");
    }
  }
  for (const ControlPoint& point : photo) {
    mask.push_back(std::find(numbers.begin(), numbers.end(), point.number) != numbers.end());
  }
  return mask;
}

std::optional<std::vector<Solution>> StartRows(const StartArg& start) {
  if (start.object.is_none()) return std::nullopt;
  std::size_t rows = 0;
  const std::vector<long double> values = Values(start.object, "start", 12, rows);
  CheckedMatrixSize(rows);  // as the table it becomes
  std::vector<Solution> solutions;
  for (std::size_t i = 0; i < rows; ++i) {
    std::array<long double, 12> row{};
    std::copy(values.begin() + static_cast<std::ptrdiff_t>(12 * i), values.begin() + static_cast<std::ptrdiff_t>(12 * i + 12),
              row.begin());
    solutions.push_back(Solution::FromRow(row));
  }
  return solutions;
}

// The decimal mark of a protocol: the program knows '.' and ','.
char SeparatorOf(const TextArg& separator) {
  if (!py::isinstance<py::str>(separator.object) ||
      (separator.object.cast<std::string>() != "." && separator.object.cast<std::string>() != ",")) {
    RefuseArgument("decimal_separator", separator.object, "musí být '.' nebo ','", "must be '.' or ','");
  }
  return separator.object.cast<std::string>()[0];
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

// Point numbers are whole numbers (checked on the way in, or a file's).
py::array_t<std::int64_t> Numbers(const std::vector<long double>& values) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    out.mutable_at(static_cast<py::ssize_t>(i)) = static_cast<std::int64_t>(values[i]);
  }
  return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Resection {
  ResectionResult r;
};

struct Solutions {
  std::string method;
  std::vector<double> rows;  // k x 12
  std::vector<SolutionRating> quality;
  std::vector<std::string> protocol;
  py::ssize_t Count() const { return static_cast<py::ssize_t>(rows.size() / 12); }
};

Solutions SolutionsOf(const MethodInfo& method, Approximation&& outcome) {
  Solutions s;
  s.method = method.name;
  for (const Solution& solution : outcome.solutions) {
    for (long double value : solution.Row()) s.rows.push_back(static_cast<double>(value));
    s.quality.push_back(solution.rating.value_or(SolutionRating{}));
  }
  s.protocol = std::move(outcome.protocol);
  return s;
}

Solutions RunApproximateMethod(OrientationMethod which, const CameraArg& camera, const NumbersArg& numbers,
                               const XyzArg& xyz, const XyArg& xy, const UseArg& use,
                               const std::vector<py::object>& settings, const OptionalIntegerArg& seed) {
  const MethodInfo& method = MethodOf(which);
  const ModuleCamera& k = CameraOf("camera", camera.object);
  const Photo photo = PhotoOf(numbers.object, xyz.object, xy.object);
  const std::vector<long double> values = SettingsOf(method, settings);
  const std::vector<bool> marks = UseMask(use, photo);
  const std::optional<std::uint64_t> seedValue = SeedOf(seed);
  Approximation outcome;
  {
    py::gil_scoped_release release;
    outcome = RunApproximate(method, k.p, photo, marks, values, seedValue, '.');
  }
  return SolutionsOf(method, std::move(outcome));
}

// ---- docstrings -------------------------------------------------------------

const char kPhotoArgs[] =
    "numbers: (n,) whole point numbers; xyz: (n, 3) object coordinates X, Y, Z [m];\n"
    "xy: (n, 2) measured image coordinates x, y [px] (y pointing down), as in a\n"
    "control-point file. Arrays of numpy.longdouble are used without rounding.";

std::string ApproximateDoc(const MethodInfo& method, const char* what) {
  std::string doc = std::string(what) + "\n\n" + kPhotoArgs + "\n";
  doc += "use: the point numbers to mark (exactly " + std::to_string(method.marks) +
         ") or a boolean mask; None marks the first rows, as the dialog does.\n";
  doc += "Keyword settings (the dialog's boxes, defaults their initial texts; a str is\n"
         "taken as the box's text with '.' as decimal mark):\n";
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

}  // namespace
}  // namespace stelvar::python

PYBIND11_MODULE(stelvar, m) {
  using namespace stelvar;
  using namespace stelvar::python;
  m.doc() =
      "Stelvar: the exterior orientation of one photograph, over the same core as\n"
      "the window and stelvar-cli. Numbers are float64 numpy arrays, point numbers\n"
      "int64, angles radians; every refusal and failure, bad arguments included,\n"
      "raises StelvarError carrying the program's Czech message and an English summary.";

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

  py::class_<ModuleCamera>(m, "Camera",
                     "Interior orientation: camera constant c, principal point x0, y0 [px]\n"
                     "and the distortion coefficients k1, k2, k3, p1, p2 of the program.\n"
                     "A float is taken as the decimal its repr shows (as a file's text is\n"
                     "read, at 80 bits), a numpy.longdouble as it is.")
      .def(py::init([](const RealArg& c, const RealArg& x0, const RealArg& y0, const RealArg& k1, const RealArg& k2,
                       const RealArg& k3, const RealArg& p1, const RealArg& p2) {
             return ModuleCamera{CameraParameters{RealOf("x0", x0.object), RealOf("y0", y0.object), RealOf("c", c.object),
                                            RealOf("k1", k1.object), RealOf("k2", k2.object), RealOf("k3", k3.object),
                                            RealOf("p1", p1.object), RealOf("p2", p2.object)}};
           }),
           "c"_a, "x0"_a = 0.0, "y0"_a = 0.0, "k1"_a = 0.0, "k2"_a = 0.0, "k3"_a = 0.0, "p1"_a = 0.0,
           "p2"_a = 0.0)
      .def_property("c", [](const ModuleCamera& k) { return static_cast<double>(k.p.c); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.c = RealOf("c", v.object); }, "camera constant [px]")
      .def_property("x0", [](const ModuleCamera& k) { return static_cast<double>(k.p.x0); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.x0 = RealOf("x0", v.object); }, "principal point x [px]")
      .def_property("y0", [](const ModuleCamera& k) { return static_cast<double>(k.p.y0); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.y0 = RealOf("y0", v.object); }, "principal point y [px]")
      .def_property("k1", [](const ModuleCamera& k) { return static_cast<double>(k.p.k1); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.k1 = RealOf("k1", v.object); }, "radial distortion k1")
      .def_property("k2", [](const ModuleCamera& k) { return static_cast<double>(k.p.k2); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.k2 = RealOf("k2", v.object); }, "radial distortion k2")
      .def_property("k3", [](const ModuleCamera& k) { return static_cast<double>(k.p.k3); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.k3 = RealOf("k3", v.object); }, "radial distortion k3")
      .def_property("p1", [](const ModuleCamera& k) { return static_cast<double>(k.p.p1); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.p1 = RealOf("p1", v.object); }, "tangential distortion p1")
      .def_property("p2", [](const ModuleCamera& k) { return static_cast<double>(k.p.p2); },
                    [](ModuleCamera& k, const RealArg& v) { k.p.p2 = RealOf("p2", v.object); }, "tangential distortion p2")
      .def("__repr__", [](const ModuleCamera& k) {
        const CameraParameters& p = k.p;
        return "Camera(c=" + ShortestText(p.c) + ", x0=" + ShortestText(p.x0) + ", y0=" + ShortestText(p.y0) +
               ", k1=" + ShortestText(p.k1) + ", k2=" + ShortestText(p.k2) + ", k3=" + ShortestText(p.k3) +
               ", p1=" + ShortestText(p.p1) + ", p2=" + ShortestText(p.p2) + ")";
      });

  m.def(
      "read_camera",
      [](const PathArg& file) { return ModuleCamera{ReadCamera(PathOf(file))}; },
      "path"_a,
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
        } catch (const std::exception&) {
          Refuse(messages::kCameraFieldsWrong, "the camera file could not be written: " + path);
        }
      },
      "path"_a, "camera"_a,
      "Writes a camera file as \"Uložit kameru\" does, each value in the shortest\n"
      "decimals that read back to it; read_camera() gives the same camera when\n"
      "every value has at most 15 significant digits.");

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
        const bool extended = type.is(py::dtype::of<long double>());
        if (!extended && !type.is(py::dtype::of<double>())) {
          RefuseArgument("dtype", dtype.object, "musí být numpy.float64 nebo numpy.longdouble",
                         "must be numpy.float64 or numpy.longdouble");
        }
        const std::vector<ControlPoint> read = ReadPoints(path);
        const auto n = static_cast<py::ssize_t>(read.size());
        std::vector<long double> numbers;
        for (const ControlPoint& point : read) numbers.push_back(point.number);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
          if (std::trunc(numbers[i]) != numbers[i] || std::fabs(numbers[i]) > kLargestPointNumber) {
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
            for (const SolutionRating& q : s.quality) v.push_back(q.present && q.valid && q.inFront > 0 ? q.rmsPx : kNaN);
            return Vector(v);
          },
          "(k,) RMS reprojection error over the points in front [px]; NaN when not rated")
      .def_property_readonly(
          "all_in_front",
          [](const Solutions& s) {
            py::array_t<bool> out(s.Count());
            for (py::ssize_t i = 0; i < s.Count(); ++i) {
              const SolutionRating& q = s.quality.at(static_cast<std::size_t>(i));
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
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const IntegerArg& distance, const IntegerArg& decimals) {
        return RunApproximateMethod(OrientationMethod::Voxel, camera, numbers, xyz, xy, use,
                                    {distance.object, decimals.object}, OptionalIntegerArg{py::none()});
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(voxel.settings.at(0).option) = SettingDefault(voxel, 0),
      py::arg(voxel.settings.at(1).option) = SettingDefault(voxel, 1),
      ApproximateDoc(voxel, "The voxel method: three points, four solutions.").c_str());

  const auto& genetic = MethodOf(OrientationMethod::Genetic);
  m.def(
      "genetic",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const IntegerArg& failures, const IntegerArg& distance, const RealArg& tolerance,
         const OptionalIntegerArg& seed) {
        return RunApproximateMethod(OrientationMethod::Genetic, camera, numbers, xyz, xy, use,
                                    {failures.object, distance.object, tolerance.object}, seed);
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(genetic.settings.at(0).option) = SettingDefault(genetic, 0),
      py::arg(genetic.settings.at(1).option) = SettingDefault(genetic, 1),
      py::arg(genetic.settings.at(2).option) = SettingDefault(genetic, 2), "seed"_a = py::none(),
      (ApproximateDoc(genetic, "The genetic method: four points, two solutions.") +
       "\nseed: of its random numbers, 0 .. 2**64 - 1 (None: from the clock).")
          .c_str());

  const auto& minimal = MethodOf(OrientationMethod::MinimalSet);
  m.def(
      "minimal_set",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const RealArg& tolerance) {
        return RunApproximateMethod(OrientationMethod::MinimalSet, camera, numbers, xyz, xy, use, {tolerance.object},
                                    OptionalIntegerArg{py::none()});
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
      .def_property_readonly("omega", [](const Resection& s) { return s.r.omega; }, "rotation about X [rad]")
      .def_property_readonly("phi", [](const Resection& s) { return s.r.phi; }, "rotation about Y [rad]")
      .def_property_readonly("kappa", [](const Resection& s) { return s.r.kappa; }, "rotation about Z [rad]")
      .def_property_readonly("has_precision", [](const Resection& s) { return s.r.hasPrecision; },
                             "precision exists with at least 4 used points")
      .def_property_readonly(
          "sigma0", [](const Resection& s) -> std::optional<double> { if (!s.r.hasPrecision) return std::nullopt;
            return s.r.sigma0Px; },
          "a-posteriori sigma0 [px]; None without precision")
      .def_property_readonly("dof", [](const Resection& s) { return s.r.degreesOfFreedom; }, "degrees of freedom")
      .def_property_readonly(
          "covariance",
          [](const Resection& s) -> std::optional<py::array_t<double>> {
            if (!s.r.hasPrecision) return std::nullopt;
            std::vector<double> v;
            for (int i = 0; i < 6; ++i)
              for (int j = 0; j < 6; ++j) v.push_back(s.r.covariance(i, j));
            return Matrix(v, 6, 6);
          },
          "(6, 6) in the order omega, phi, kappa [rad], X0, Y0, Z0 [m]; None without precision")
      .def_property_readonly(
          "std_dev",
          [](const Resection& s) -> std::optional<py::array_t<double>> {
            if (!s.r.hasPrecision) return std::nullopt;
            return Vector(std::vector<double>(s.r.stdDev.begin(), s.r.stdDev.end()));
          },
          "(6,) standard deviations, same order and units (omega, phi, kappa [rad],\n"
          "X0, Y0, Z0 [m]); None without precision")
      .def_property_readonly(
          "numbers",
          [](const Resection& s) {
            std::vector<long double> v;
            for (const PointResidual& p : s.r.points) v.push_back(p.number);
            return Numbers(v);
          },
          "(n,) int64 point numbers, in the given order")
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
          "reliability",
          [](const Resection& s) {
            std::vector<double> v;
            for (const PointResidual& p : s.r.points) {
              const bool used = p.role == PointRole::Used && s.r.hasPrecision;
              v.push_back(used ? p.redundancy : kNaN);
              v.push_back(p.hasReliability ? p.minimalErrorPx : kNaN);
              v.push_back(p.hasReliability ? p.centreShiftM : kNaN);
            }
            return Matrix(v, static_cast<py::ssize_t>(s.r.points.size()), 3);
          },
          "(n, 3) per point: redundancy number (the smaller of x, y), the smallest gross error the test finds "
          "with power 0.80 [px], the centre shift that error causes undetected [m]; NaN where not defined")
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
                             "a gross error may be in the adjustment unseen (few degrees of freedom, a point of low "
                             "redundancy, or four points left and one failed the test)")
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
          [](const Resection& s, const TextArg& separator) { return ResectionProtocol(s.r, SeparatorOf(separator)); },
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
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const RealArg& threshold, const RealArg& confidence, const OptionalIntegerArg& seed, const StartArg& start) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        const ModuleCamera& k = CameraOf("camera", camera.object);
        const Photo photo = PhotoOf(numbers.object, xyz.object, xy.object);
        const std::vector<bool> mask = UseMask(use, photo);
        const std::vector<long double> settings = SettingsOf(method, {threshold.object, confidence.object});
        const std::optional<std::uint64_t> seedValue = SeedOf(seed);
        const std::optional<std::vector<Solution>> startRows = StartRows(start);
        Resection out;
        {
          py::gil_scoped_release release;
          out.r = RunResection(k.p, photo, mask, settings, seedValue, startRows ? &*startRows : nullptr);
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
       "seed: of the samples, 0 .. 2**64 - 1 (None: the program's fixed seed);\n"
       "start: (k, 12) rows of an approximate method (Solutions.rows) as extra\n"
       "candidates. Returns Resection; raises StelvarError with the program's message.")
          .c_str());

  m.def(
      "orient_many",
      [](const CamerasArg& cameras, const PhotosArg& photos, const RealArg& threshold, const RealArg& confidence,
         const OptionalIntegerArg& seed, const OptionalIntegerArg& threads, const TextArg& errors) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        if (!py::isinstance<py::str>(errors.object) ||
            (errors.object.cast<std::string>() != "raise" && errors.object.cast<std::string>() != "none")) {
          RefuseArgument("errors", errors.object, "musí být 'raise' nebo 'none'", "must be 'raise' or 'none'");
        }
        const bool raise = errors.object.cast<std::string>() == "raise";
        const std::vector<long double> settings = SettingsOf(method, {threshold.object, confidence.object});
        const std::optional<std::uint64_t> seedValue = SeedOf(seed);
        // As stelvar-cli's --jobs.
        const std::size_t threadCount = threads.object.is_none() ? 0 : WholeOf("threads", threads.object, 1, 1024);

        std::vector<py::object> items;
        if (!py::isinstance<py::str>(photos.object) && !py::isinstance<py::bytes>(photos.object) &&
            py::isinstance<py::iterable>(photos.object)) {
          for (const py::handle& item : photos.object) items.push_back(py::reinterpret_borrow<py::object>(item));
        } else {
          RefuseArgument("photos", photos.object, "musí být seznam trojic (numbers, xyz, xy)",
                         "must be a sequence of (numbers, xyz, xy) tuples");
        }
        const std::size_t count = items.size();
        std::vector<ModuleCamera> cameraOf;
        if (py::isinstance<ModuleCamera>(cameras.object)) {
          cameraOf.assign(count, CameraOf("cameras", cameras.object));
        } else {
          if (py::isinstance<py::str>(cameras.object) || !py::isinstance<py::iterable>(cameras.object)) {
            RefuseArgument("cameras", cameras.object, "musí být stelvar.Camera nebo jedna na snímek",
                           "must be a stelvar.Camera or a sequence of them");
          }
          for (const py::handle& camera : cameras.object) {
            if (!py::isinstance<ModuleCamera>(camera)) {
              const std::string place = std::to_string(cameraOf.size() + 1);
              Refuse("Chyba - cameras: kamera " + place + " musí být stelvar.Camera, ne " + Shown(camera),
                     "cameras: camera " + place + " must be a stelvar.Camera, got " + Shown(camera));
            }
            cameraOf.push_back(CameraOf("cameras", camera));
          }
          if (cameraOf.size() != count) {
            Refuse("Chyba - počet kamer neodpovídá počtu snímků", "give one camera, or one camera a photograph");
          }
        }

        // Photographs are named by their place in `photos`, counted from 1,
        // in every message. Each is read and checked before any computation
        // starts; one that is refused is a failure of its own.
        const auto named = [](std::size_t i, const OrientError& error) {
          const std::string place = std::to_string(i + 1);
          return OrientError("Snímek " + place + ": " + error.what(), "photograph " + place + ": " + error.Summary());
        };
        std::vector<std::optional<Photo>> photoOf(count);
        std::vector<std::optional<OrientError>> failures(count);
        for (std::size_t i = 0; i < count; ++i) {
          try {
            const py::object& item = items[i];
            if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) != 3) {
              Refuse("Chyba - snímek musí být trojice (numbers, xyz, xy)", "it must be a tuple (numbers, xyz, xy)");
            }
            const py::sequence photo = item.cast<py::sequence>();
            photoOf[i] = PhotoOf(photo[0], photo[1], photo[2], i + 1);
          } catch (const OrientError& error) {
            if (raise) throw named(i, error);
            failures[i] = named(i, error);
          }
        }

        std::size_t workers = threadCount == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threadCount;
        workers = std::max<std::size_t>(1, std::min(workers, count));
        std::vector<std::optional<ResectionResult>> results(count);
        {
          py::gil_scoped_release release;
          std::atomic<std::size_t> next{0};
          const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++) {
              if (!photoOf[i]) continue;
              try {
                results[i] = RunResection(cameraOf[i].p, *photoOf[i], {}, settings, seedValue, nullptr);
              } catch (const OrientError& error) {
                failures[i] = named(i, error);
              } catch (const std::exception& error) {
                failures[i] = named(i, OrientError("Chyba - " + std::string(error.what()), "an unexpected error"));
              }
            }
          };
          std::vector<std::thread> pool;
          for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
          work();
          for (std::thread& thread : pool) thread.join();
        }
        std::vector<std::optional<Resection>> out(count);
        for (std::size_t i = 0; i < count; ++i) {
          if (failures[i]) {
            if (raise) throw *failures[i];
            continue;
          }
          out[i] = Resection{std::move(*results[i])};
        }
        return out;
      },
      "cameras"_a, "photos"_a, py::kw_only(), py::arg(final.settings.at(0).option) = SettingDefault(final, 0),
      py::arg(final.settings.at(1).option) = SettingDefault(final, 1), "seed"_a = py::none(),
      "threads"_a = py::none(), "errors"_a = "raise",
      "resection() of many photographs on a pool of threads, the GIL released while\n"
      "they compute. cameras: one Camera or one a photograph; photos: a sequence of\n"
      "(numbers, xyz, xy) tuples, every point marked. threads: 1 .. 1024 (None: one\n"
      "per core). Photographs are named by their place in photos, counted from 1:\n"
      "errors='raise' raises StelvarError (\"Snímek 4: ...\") for the first refused\n"
      "photograph before anything is computed, else for the first failed one after\n"
      "all are computed; errors='none' puts None in the place of a refused or\n"
      "failed photograph. The results equal a loop of resection() calls.");
}
