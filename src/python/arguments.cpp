// The arguments of the module's functions as Python gives them, checked and
// converted, and the results handed back.

#include "python/arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reference.h"
#include "crs/proj_service.h"
#include "data/control_points.h"
#include "workbench/messages.h"
#include "numeric/number_text.h"

namespace stelvar::python {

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
  // Extended precision by its kind and size, not by the identity of numpy's
  // dtype object: an array that came through pickle (from a process pool or a
  // Dask worker) has a dtype equal to numpy.longdouble but not the same
  // object, and must not be rounded to float64 on its way in.
  if (any.dtype().kind() == 'f' && any.dtype().itemsize() > static_cast<py::ssize_t>(sizeof(double))) {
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

// Point numbers are whole numbers (the control-point file's first column);
// they come back as Python integers, so a fraction is refused, not rounded.
void CheckPointNumbers(const std::vector<long double>& numbers, const char* name) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const long double number = numbers[i];
    if (!IsPointNumber(number)) {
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
Photo PhotoOf(const py::handle& numbers, const py::handle& xyz, const py::handle& xy, std::size_t image) {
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

const char kCameraValuesWrong[] = "Chyba - Špatné hodnoty parametrů kamery";

// Its values are finite: the constructor, the setters and the file refuse others.
const ModuleCamera& CameraOf(const char* name, const py::handle& camera) {
  if (!py::isinstance<ModuleCamera>(camera))
    RefuseArgument(name, camera, "musí být stelvar.Camera", "must be a stelvar.Camera");
  return camera.cast<const ModuleCamera&>();
}

// A setting as the dialog's text: str as it stands, an integer in decimal, a
// float in the shortest form that reads back as the same float (the text a
// user types), so `tolerance=0.0001` is the dialog's "0,0001". Other objects
// are refused, naming the setting.
std::optional<std::string> SettingText(const char* name, const py::handle& value) {
  if (value.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  const bool number =
      !py::isinstance<py::bool_>(value) && !py::isinstance<py::bytes>(value) && !py::isinstance<py::array>(value) &&
      (py::isinstance<py::int_>(value) || py::hasattr(value, "__index__") || py::hasattr(value, "__float__"));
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
OrientationSettings SettingsOf(const MethodInfo& method, const std::vector<py::object>& values) {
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
    std::copy(values.begin() + static_cast<std::ptrdiff_t>(12 * i),
              values.begin() + static_cast<std::ptrdiff_t>(12 * i + 12), row.begin());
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

ObjectFrame FrameOf(const FrameArg& arg) {
  ObjectFrame out;
  const py::object& frame = arg.object;
  if (frame.is_none()) return out;
  if (!py::isinstance<py::str>(frame) || !ParseFrameName(frame.cast<std::string>(), out.handedness)) {
    RefuseArgument("frame", frame, "musí být \"right\" nebo \"left\"", "must be \"right\" or \"left\"");
  }
  return out;
}

ObjectFrame PhotoFrame(const FrameArg& frameArg, const CrsArg& crsArg, Photo& photo) {
  ObjectFrame frame = FrameOf(frameArg);
  const py::object& crs = crsArg.object;
  if (crs.is_none()) return frame;
  if (!py::isinstance<py::str>(crs) || !IsCrsCode(crs.cast<std::string>())) {
    RefuseArgument("crs", crs, "musí být kód systému, např. \"EPSG:4326\"", "must be a code such as \"EPSG:4326\"");
  }
  ProjService service;
  const std::optional<Handedness> given =
      frameArg.object.is_none() ? std::nullopt : std::optional<Handedness>(frame.handedness);
  Expected<ObjectFrame> declared = DeclareCrs(service, crs.cast<std::string>(), given);
  if (!declared) throw OrientError(messages::CrsFailureLine(declared.failure()), "the reference system is refused");
  Expected<std::vector<ControlPoint>> local = PointsInLocalFrame(service, *declared, std::move(photo));
  if (!local) throw OrientError(messages::CrsFailureLine(local.failure()), "the points cannot be converted");
  photo = std::move(*local);
  return *declared;
}

Solutions SolutionsOf(const MethodInfo& method, Approximation&& outcome, const ObjectFrame& frame) {
  Solutions s;
  s.method = method.name;
  s.frame = frame;
  for (const Solution& solution : outcome.solutions) {
    for (long double value : solution.Row()) s.rows.push_back(static_cast<double>(value));
    s.quality.push_back(solution.rating.value_or(SolutionRating{}));
  }
  s.protocol = std::move(outcome.protocol);
  return s;
}

Solutions RunApproximateMethod(OrientationMethod which, const CameraArg& camera, const NumbersArg& numbers,
                               const XyzArg& xyz, const XyArg& xy, const UseArg& use,
                               const std::vector<py::object>& settings, const OptionalIntegerArg& seed,
                               const FrameArg& frame, const CrsArg& crs) {
  const MethodInfo& method = MethodOf(which);
  const ModuleCamera& k = CameraOf("camera", camera.object);
  Photo photo = PhotoOf(numbers.object, xyz.object, xy.object);
  const ObjectFrame objectFrame = PhotoFrame(frame, crs, photo);
  const OrientationSettings values = SettingsOf(method, settings);
  const std::vector<bool> marks = UseMask(use, photo);
  const std::optional<std::uint64_t> seedValue = SeedOf(seed);
  Approximation outcome;
  {
    py::gil_scoped_release release;
    outcome = RunApproximate(k.p, photo, marks, values, seedValue, '.', objectFrame);
  }
  return SolutionsOf(method, std::move(outcome), objectFrame);
}

// ---- docstrings -------------------------------------------------------------

extern const char kPhotoArgs[];
const char kPhotoArgs[] =
    "numbers: (n,) whole point numbers; xyz: (n, 3) object coordinates X, Y, Z [m];\n"
    "xy: (n, 2) measured image coordinates x, y [px] (y pointing down), as in a\n"
    "control-point file. Arrays of numpy.longdouble are used without rounding.";

std::string ApproximateDoc(const MethodInfo& method, const char* what) {
  std::string doc = std::string(what) + "\n\n" + kPhotoArgs + "\n";
  doc += "use: the point numbers to mark (exactly " + std::to_string(method.marks) +
         ") or a boolean mask; None marks the first rows, as the dialog does.\n";
  doc +=
      "Keyword settings (the dialog's boxes, defaults their initial texts; a str is\n"
      "taken as the box's text with '.' as decimal mark):\n";
  for (const MethodSetting& s : method.settings) {
    doc += "  " + std::string(s.option) + ": " + s.label + " (initial " + s.initial + ")\n";
  }
  doc += "frame: \"right\" (None) or \"left\", a left-handed grid such as S-JTSK (X south, Y west).\n";
  doc += "Returns Solutions: the rows of OrientationSolutions and how each fits all points.\n";
  doc += "Raises StelvarError with the program's message when the method fails.";
  return doc;
}

py::object SettingDefault(const MethodInfo& method, std::size_t index) {
  const MethodSetting& setting = method.settings.at(index);
  // "auto", as the dialog's box starts.
  if (setting.automatic != nullptr && std::string_view(setting.initial) == setting.automatic) {
    return py::str(setting.automatic);
  }
  const long double value = InitialSettingValues(method).at(index);
  if (method.settings.at(index).kind == SettingKind::Integer) return py::int_(static_cast<long long>(value));
  return py::float_(static_cast<double>(value));
}

}  // namespace stelvar::python
