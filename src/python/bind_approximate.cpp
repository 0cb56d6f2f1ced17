// The approximate methods: Solutions, and one function for each approximate
// method of the table (voxel, genetic, minimal_set).

#include <stdexcept>
#include <string>
#include <utility>

#include "python/arguments.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

// Solutions: the rows of an approximate method and how each fits.
void AddSolutionsClass(py::module_& m) {
  py::class_<Solutions> solutions(m, "Solutions",
                                  "Rows of an approximate method (OrientationSolutions) and how each fits\n"
                                  "all points of the photograph. Equal (and hashed alike) when every value is\n"
                                  "the same bits; pickles to such an object.");
  solutions
      .def_property_readonly(
          "method", [](const Solutions& s) { return s.method; }, "stelvar-cli's name of the method")
      .def_property_readonly(
          "rows", [](const Solutions& s) { return Matrix(s.rows, s.Count(), 12); },
          "(k, 12): r11 .. r33, X0, Y0, Z0; an all-zero row is no solution. Pass as resection(start=...).")
      .def_property_readonly(
          "R",
          [](const Solutions& s) {
            py::array_t<double> out({s.Count(), py::ssize_t{3}, py::ssize_t{3}});
            for (py::ssize_t i = 0; i < s.Count(); ++i)
              for (py::ssize_t j = 0; j < 9; ++j)
                out.mutable_at(i, j / 3, j % 3) = s.rows[static_cast<std::size_t>(12 * i + j)];
            return out;
          },
          "(k, 3, 3) rotations, camera directions to object directions")
      .def_property_readonly(
          "centres",
          [](const Solutions& s) {
            py::array_t<double> out({s.Count(), py::ssize_t{3}});
            for (py::ssize_t i = 0; i < s.Count(); ++i)
              for (py::ssize_t j = 0; j < 3; ++j)
                out.mutable_at(i, j) = s.rows[static_cast<std::size_t>(12 * i + 9 + j)];
            return out;
          },
          "(k, 3) projection centres X0, Y0, Z0 [m]")
      .def_property_readonly(
          "present",
          [](const Solutions& s) {
            py::array_t<bool> out(s.Count());
            for (py::ssize_t i = 0; i < s.Count(); ++i)
              out.mutable_at(i) = s.quality.at(static_cast<std::size_t>(i)).present;
            return out;
          },
          "(k,) False for an all-zero row")
      .def_property_readonly(
          "rms_px",
          [](const Solutions& s) {
            std::vector<double> v;
            for (const SolutionRating& q : s.quality)
              v.push_back(q.present && q.valid && q.inFront > 0 ? q.rmsPx : kNaN);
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
      .def_property_readonly(
          "object_frame", [](const Solutions& s) { return std::string(FrameName(s.frame.handedness)); },
          "the points' frame, \"right\" or \"left\": rows and centres are in it (for \"left\" the rotations\n"
          "map camera directions to its axes; exchange their first two rows for the right-handed rotation)")
      .def_property_readonly(
          "protocol", [](const Solutions& s) { return s.protocol; }, "the method's protocol lines, '.' as decimal mark")
      .def("__len__", [](const Solutions& s) { return s.Count(); })
      .def("__repr__", [](const Solutions& s) {
        return "<stelvar.Solutions " + s.method + ": " + std::to_string(s.Count()) + " rows>";
      });
  AddPickle(solutions);
}

// The most settings an approximate method's function takes: each box is a
// keyword argument of its own type, so every count up to this one is built.
constexpr std::size_t kMostSettings = 4;

const char kSeedDoc[] = "\nseed: of its random numbers, 0 .. 2**64 - 1 (None: from the clock).";

// The function of one row, its settings of the types Settings (IntegerArg or
// RealArg, in the row's order), named and defaulted as the row's boxes.
template <class... Settings, std::size_t... I>
void DefineMethod(py::module_& m, const MethodInfo& row, std::index_sequence<I...> /*indices*/) {
  const OrientationMethod which = row.method;
  std::string doc = ApproximateDoc(row, row.pythonSummary);
  if (row.seeded) {
    doc += kSeedDoc;
    m.def(
        row.pythonName,
        [which](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy,
                const UseArg& use, const Settings&... settings, const OptionalIntegerArg& seed, const FrameArg& frame,
                const CrsArg& crs) {
          return RunApproximateMethod(which, camera, numbers, xyz, xy, use, {settings.object...}, seed, frame, crs);
        },
        "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
        py::arg_v(row.settings.at(I).option, SettingDefault(row, I))..., "seed"_a = py::none(), "frame"_a = py::none(),
        "crs"_a = py::none(), doc.c_str());
  } else {
    m.def(
        row.pythonName,
        [which](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy,
                const UseArg& use, const Settings&... settings, const FrameArg& frame, const CrsArg& crs) {
          return RunApproximateMethod(which, camera, numbers, xyz, xy, use, {settings.object...},
                                      OptionalIntegerArg{py::none()}, frame, crs);
        },
        "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
        py::arg_v(row.settings.at(I).option, SettingDefault(row, I))..., "frame"_a = py::none(), "crs"_a = py::none(),
        doc.c_str());
  }
}

// Chooses the argument type of each setting by its kind, one at a time.
template <class... Chosen>
void BindMethod(py::module_& m, const MethodInfo& row) {
  constexpr std::size_t chosen = sizeof...(Chosen);
  if (row.settings.size() == chosen) {
    DefineMethod<Chosen...>(m, row, std::index_sequence_for<Chosen...>{});
  } else if constexpr (chosen < kMostSettings) {
    if (row.settings[chosen].kind == SettingKind::Integer) {
      BindMethod<Chosen..., IntegerArg>(m, row);
    } else {
      BindMethod<Chosen..., RealArg>(m, row);
    }
  } else {
    throw std::logic_error(std::string("the method ") + row.name +
                           " has more settings than its Python function is built for (kMostSettings)");
  }
}

// One function for each approximate method of the table (voxel, genetic,
// minimal_set), in its order.
void AddMethods(py::module_& m) {
  for (const MethodInfo& row : Methods()) {
    if (row.pythonName != nullptr) BindMethod<>(m, row);
  }
}

}  // namespace

void BindApproximate(py::module_& m) {
  AddSolutionsClass(m);
  AddMethods(m);
}

}  // namespace stelvar::python
