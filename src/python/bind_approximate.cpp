// The approximate methods: Solutions, voxel, genetic, minimal_set.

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

// voxel, genetic and minimal_set.
void AddMethods(py::module_& m) {
  const auto& voxel = MethodOf(OrientationMethod::Voxel);
  m.def(
      "voxel",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const IntegerArg& distance, const IntegerArg& decimals, const FrameArg& frame, const CrsArg& crs) {
        return RunApproximateMethod(OrientationMethod::Voxel, camera, numbers, xyz, xy, use,
                                    {distance.object, decimals.object}, OptionalIntegerArg{py::none()}, frame, crs);
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(voxel.settings.at(0).option) = SettingDefault(voxel, 0),
      py::arg(voxel.settings.at(1).option) = SettingDefault(voxel, 1), "frame"_a = py::none(), "crs"_a = py::none(),
      ApproximateDoc(voxel, "The voxel method: three points, four solutions.").c_str());

  const auto& genetic = MethodOf(OrientationMethod::Genetic);
  m.def(
      "genetic",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const IntegerArg& failures, const IntegerArg& distance, const RealArg& tolerance,
         const OptionalIntegerArg& seed, const FrameArg& frame, const CrsArg& crs) {
        return RunApproximateMethod(OrientationMethod::Genetic, camera, numbers, xyz, xy, use,
                                    {failures.object, distance.object, tolerance.object}, seed, frame, crs);
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(genetic.settings.at(0).option) = SettingDefault(genetic, 0),
      py::arg(genetic.settings.at(1).option) = SettingDefault(genetic, 1),
      py::arg(genetic.settings.at(2).option) = SettingDefault(genetic, 2), "seed"_a = py::none(),
      "frame"_a = py::none(), "crs"_a = py::none(),
      (ApproximateDoc(genetic, "The genetic method: four points, two solutions.") +
       "\nseed: of its random numbers, 0 .. 2**64 - 1 (None: from the clock).")
          .c_str());

  const auto& minimal = MethodOf(OrientationMethod::MinimalSet);
  m.def(
      "minimal_set",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const RealArg& tolerance, const FrameArg& frame, const CrsArg& crs) {
        return RunApproximateMethod(OrientationMethod::MinimalSet, camera, numbers, xyz, xy, use, {tolerance.object},
                                    OptionalIntegerArg{py::none()}, frame, crs);
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(minimal.settings.at(0).option) = SettingDefault(minimal, 0), "frame"_a = py::none(), "crs"_a = py::none(),
      ApproximateDoc(minimal, "Least squares on four points (the minimal set): one solution.").c_str());
}

}  // namespace

void BindApproximate(py::module_& m) {
  AddSolutionsClass(m);
  AddMethods(m);
}

}  // namespace stelvar::python
