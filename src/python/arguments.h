#pragma once
// What the topics of the Python module share: every argument taken as the
// object Python passed and checked here, the module's value types and the
// routines that hand results back.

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

#define STELVAR_ARGUMENT_TYPE(Tag, shown)   \
  struct Tag {                              \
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
STELVAR_ARGUMENT_TYPE(CalibrateType, "Optional[Sequence[str]]");
STELVAR_ARGUMENT_TYPE(FrameType, "Optional[str]");
STELVAR_ARGUMENT_TYPE(CrsType, "Optional[str]");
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
using CalibrateArg = Arg<CalibrateType>;
using FrameArg = Arg<FrameType>;
using CrsArg = Arg<CrsType>;
using PhotosArg = Arg<PhotosType>;

// ---- what every topic of the module shares (arguments.cpp) -------------------

py::handle& ErrorType();
[[noreturn]] void Refuse(const std::string& czech, const std::string& english);
std::string Shown(const py::handle& value);
[[noreturn]] void RefuseArgument(const char* name, const py::handle& given, const std::string& czech,
                                 const std::string& english);
std::string PathOf(const PathArg& path);
std::string ShortestText(long double value);
long double RealOf(const char* name, const py::handle& value);
std::uint64_t WholeOf(const char* name, const py::handle& value, std::uint64_t low, std::uint64_t high);
std::vector<long double> Values(const py::handle& object, const char* name, int columns, std::size_t& rows);
// "(2, 3)": an array's shape as the messages write it.
std::string ShapeText(const py::array& a);
// Point numbers: IsPointNumber (data/number_stream.h), as every file and
// the window take them.
void CheckPointNumbers(const std::vector<long double>& numbers, const char* name);
// `image`: the photograph's place in its call, counted from 1, for the
// program's minimum-count message.
Photo PhotoOf(const py::handle& numbers, const py::handle& xyz, const py::handle& xy, std::size_t image = 1);

struct ModuleCamera {
  CameraParameters p;
};

const ModuleCamera& CameraOf(const char* name, const py::handle& camera);
OrientationSettings SettingsOf(const MethodInfo& method, const std::vector<py::object>& values);
std::optional<std::uint64_t> SeedOf(const OptionalIntegerArg& seed);
std::vector<bool> UseMask(const UseArg& use, const Photo& photo);
std::optional<std::vector<Solution>> StartRows(const StartArg& start);
char SeparatorOf(const TextArg& separator);

py::array_t<double> Vector(const std::vector<double>& values);
py::array_t<double> Matrix(const std::vector<double>& values, py::ssize_t rows, py::ssize_t columns);
py::array_t<std::int64_t> Numbers(const std::vector<long double>& values);
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Resection {
  ResectionResult r;
};

struct Solutions {
  std::string method;
  std::vector<double> rows;  // k x 12
  std::vector<SolutionRating> quality;
  std::vector<std::string> protocol;
  ObjectFrame frame;
  py::ssize_t Count() const { return static_cast<py::ssize_t>(rows.size() / 12); }
};

Solutions SolutionsOf(const MethodInfo& method, Approximation&& outcome, const ObjectFrame& frame = {});
Solutions RunApproximateMethod(OrientationMethod which, const CameraArg& camera, const NumbersArg& numbers,
                               const XyzArg& xyz, const XyArg& xy, const UseArg& use,
                               const std::vector<py::object>& settings, const OptionalIntegerArg& seed,
                               const FrameArg& frame, const CrsArg& crs);
// frame=: None or "right", or "left"; anything else is refused.
ObjectFrame FrameOf(const FrameArg& frame);
// frame= and crs= of one photograph: with a reference system (a code such
// as "EPSG:4326"), resolved by PROJ and the points converted into its
// frame; a refusal raises StelvarError with the program's line.
ObjectFrame PhotoFrame(const FrameArg& frame, const CrsArg& crs, Photo& photo);

extern const char kPhotoArgs[];
std::string ApproximateDoc(const MethodInfo& method, const char* what);
py::object SettingDefault(const MethodInfo& method, std::size_t index);

// The topics, each adding its functions and classes to the module.
void BindCamera(py::module_& m);
void BindApproximate(py::module_& m);
void BindResection(py::module_& m);
void BindOrientMany(py::module_& m);
void BindProject(py::module_& m);
void BindTargets(py::module_& m);
void BindMapping(py::module_& m);
void BindRectify(py::module_& m);

// The interior unknowns of resection() (bind_interior.cpp).
InteriorMask CalibrateOf(const CalibrateArg& calibrate);
void AddInterior(py::class_<Resection>& resection);

// pickle and == of the module's types, their states versioned (bind_pickle.cpp).
void AddPickle(py::class_<ModuleCamera>& camera);
void AddPickle(py::class_<Solutions>& solutions);
void AddPickle(py::class_<Resection>& resection);

}  // namespace stelvar::python
