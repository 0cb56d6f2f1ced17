// The final orientation: Resection and resection().

#include "python/arguments.h"

#include <cstdio>

#include "core/reference.h"
#include "crs/proj_service.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

// The orientation and its precision.
void AddOrientation(py::class_<Resection>& resection) {
  resection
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
            std::optional<std::array<long double, 3>> centre = s.r.centre;
            if (IsLocalFrame(s.r.frame)) {
              ProjService service;
              centre = FromLocalFrame(service, s.r.frame, s.r.centre);
              if (!centre)
                throw OrientError("Chyba - střed nelze převést do souřadnicového systému " + s.r.frame.crs->code,
                                  "the centre cannot be converted back");
            }
            return Vector({static_cast<double>((*centre)[0]), static_cast<double>((*centre)[1]),
                           static_cast<double>((*centre)[2])});
          },
          "(3,) projection centre X0, Y0, Z0 [m], in the points' own coordinates (with a geographic\n"
          "crs: longitude, latitude [deg], height [m])")
      .def_property_readonly(
          "centre_local",
          [](const Resection& s) {
            return Vector({static_cast<double>(s.r.centre[0]), static_cast<double>(s.r.centre[1]),
                           static_cast<double>(s.r.centre[2])});
          },
          "(3,) the centre in the frame R and the covariance refer to: the points' own, or with a\n"
          "geographic or geocentric crs the local east-north-up frame")
      .def_property_readonly(
          "crs",
          [](const Resection& s) -> std::optional<std::string> {
            if (!s.r.frame.crs) return std::nullopt;
            return s.r.frame.crs->code;
          },
          "the declared reference system's code, or None")
      .def_property_readonly(
          "row",
          [](const Resection& s) {
            std::vector<double> v;
            for (long double x : s.r.row) v.push_back(static_cast<double>(x));
            return Vector(v);
          },
          "(12,) the OrientationSolutions-style row r11 .. r33, X0, Y0, Z0")
      .def_property_readonly(
          "object_frame", [](const Resection& s) { return std::string(FrameName(s.r.frame.handedness)); },
          "the points' frame, \"right\" or \"left\": centre, covariance and R (the camera-to-object\n"
          "map) are in it; for \"left\", omega, phi, kappa belong to the right-handed frame (Y, X, Z),\n"
          "whose rotation is R with its first two rows exchanged")
      .def_property_readonly(
          "omega", [](const Resection& s) { return s.r.omega; }, "rotation about X [rad]")
      .def_property_readonly(
          "phi", [](const Resection& s) { return s.r.phi; }, "rotation about Y [rad]")
      .def_property_readonly(
          "kappa", [](const Resection& s) { return s.r.kappa; }, "rotation about Z [rad]")
      .def_property_readonly(
          "has_precision", [](const Resection& s) { return s.r.hasPrecision; },
          "precision exists with at least 4 used points")
      .def_property_readonly(
          "sigma0",
          [](const Resection& s) -> std::optional<double> {
            if (!s.r.hasPrecision) return std::nullopt;
            return s.r.sigma0Px;
          },
          "a-posteriori sigma0 [px]; None without precision")
      .def_property_readonly(
          "dof", [](const Resection& s) { return s.r.degreesOfFreedom; }, "degrees of freedom")
      .def_property_readonly(
          "covariance",
          [](const Resection& s) -> std::optional<py::array_t<double>> {
            if (!s.r.hasPrecision) return std::nullopt;
            std::vector<double> v;
            for (int i = 0; i < kUnknownCount; ++i)
              for (int j = 0; j < kUnknownCount; ++j) v.push_back(s.r.covariance(i, j));
            return Matrix(v, kUnknownCount, kUnknownCount);
          },
          "(6, 6) in the order omega, phi, kappa [rad], X0, Y0, Z0 [m]; None without precision")
      .def_property_readonly(
          "std_dev",
          [](const Resection& s) -> std::optional<py::array_t<double>> {
            if (!s.r.hasPrecision) return std::nullopt;
            return Vector(std::vector<double>(s.r.stdDev.begin(), s.r.stdDev.end()));
          },
          "(6,) standard deviations, same order and units (omega, phi, kappa [rad],\n"
          "X0, Y0, Z0 [m]); None without precision");
}

// Every point: its number, residuals, reliability and role.
void AddPoints(py::class_<Resection>& resection) {
  resection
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
          "per point: 'used', 'grossError' or 'notUsed'");
}

// How the search and the test went, and the P3P rows of three points.
void AddSearch(py::class_<Resection>& resection) {
  resection
      .def_property_readonly(
          "gross_errors", [](const Resection& s) { return s.r.grossCount; },
          "points marked for use and set aside as gross errors")
      .def_property_readonly(
          "gross_error_may_remain", [](const Resection& s) { return s.r.grossErrorMayRemain; },
          "a gross error may be in the adjustment unseen (few degrees of freedom, a point of low "
          "redundancy, or four points left and one failed the test)")
      .def_property_readonly(
          "confidence_reached", [](const Resection& s) { return s.r.confidenceReached; },
          "False when the sampling stopped at its cap before the asked confidence")
      .def_property_readonly(
          "critical_standardised", [](const Resection& s) { return s.r.criticalStandardised; },
          "the data-snooping test's critical value for `standardised`")
      .def_property_readonly(
          "threshold", [](const Resection& s) { return s.r.thresholdPx; },
          "the gross-error threshold it was computed with [px]")
      .def_property_readonly(
          "threshold_auto", [](const Resection& s) { return s.r.thresholdAuto; },
          "True when that threshold was taken from the photograph's noise (threshold=\"auto\")")
      .def_property_readonly(
          "confidence", [](const Resection& s) { return s.r.confidence; },
          "the sampling confidence it was computed with")
      .def_property_readonly(
          "seed", [](const Resection& s) { return s.r.seed; }, "the seed of its random samples")
      .def_property_readonly(
          "samples", [](const Resection& s) { return s.r.samples; }, "random samples drawn")
      .def_property_readonly(
          "iterations", [](const Resection& s) { return s.r.iterations; }, "linearisations of the final adjustment")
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
            for (std::size_t i = 0; i < s.r.solutions.size(); ++i)
              out.mutable_at(static_cast<py::ssize_t>(i)) = s.r.solutions[i].behind;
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
}

}  // namespace

void BindResection(py::module_& m) {
  py::class_<Resection> resection(m, "Resection",
                                  "The final orientation of one photograph and its precision. Equal (and\n"
                                  "hashed alike) when every value is the same bits; pickles to such a Resection.");
  AddOrientation(resection);
  AddPoints(resection);
  AddSearch(resection);
  AddInterior(resection);
  AddPickle(resection);

  const auto& final = MethodOf(OrientationMethod::Resection);
  m.def(
      "resection",
      [](const CameraArg& camera, const NumbersArg& numbers, const XyzArg& xyz, const XyArg& xy, const UseArg& use,
         const RealArg& threshold, const RealArg& confidence, const OptionalIntegerArg& seed, const StartArg& start,
         const CalibrateArg& calibrate, const FrameArg& frame, const CrsArg& crs) {
        const MethodInfo& method = MethodOf(OrientationMethod::Resection);
        const ModuleCamera& k = CameraOf("camera", camera.object);
        Photo photo = PhotoOf(numbers.object, xyz.object, xy.object);
        const std::vector<bool> mask = UseMask(use, photo);
        const ObjectFrame objectFrame = PhotoFrame(frame, crs, photo);
        ResectionSettings settings =
            std::get<ResectionSettings>(SettingsOf(method, {threshold.object, confidence.object}));
        if (const std::optional<std::uint64_t> seedValue = SeedOf(seed)) settings.seed = *seedValue;
        const std::optional<std::vector<Solution>> startRows = StartRows(start);
        settings.calibrate = CalibrateOf(calibrate);
        Resection out;
        {
          py::gil_scoped_release release;
          out.r = RunResection(k.p, photo, mask, settings, startRows ? &*startRows : nullptr, objectFrame);
        }
        return out;
      },
      "camera"_a, "numbers"_a, "xyz"_a, "xy"_a, "use"_a = py::none(), py::kw_only(),
      py::arg(final.settings.at(0).option) = SettingDefault(final, 0),
      py::arg(final.settings.at(1).option) = SettingDefault(final, 1), "seed"_a = py::none(), "start"_a = py::none(),
      "calibrate"_a = py::none(), "frame"_a = py::none(), "crs"_a = py::none(),
      (std::string("The final orientation over every marked point: a robust resection, the\n"
                   "adjustment, its precision and the gross errors set aside.\n\n") +
       kPhotoArgs +
       "\nuse: point numbers to mark, or a boolean mask (None: every point).\n"
       "threshold: gross-error threshold [px], exactly, or \"auto\" (or None): from the\n"
       "photograph's own noise, at least 3 px; confidence: of the random sampling;\n"
       "seed: of the samples, 0 .. 2**64 - 1 (None: the program's fixed seed);\n"
       "start: (k, 12) rows of an approximate method (Solutions.rows) as extra\n"
       "candidates; calibrate: interior parameters to estimate with the orientation,\n"
       "from \"c\", \"x0\", \"y0\", \"k1\", \"k2\", \"p1\", \"p2\" (the camera's values start them;\n"
       "a field model's camera: its own names, such as \"f\", \"cx\", \"cy\", \"k1\");\n"
       "frame: \"right\" (None) or \"left\", a left-handed grid such as S-JTSK (X south, Y west):\n"
       "computed in its right-handed counterpart, centre and covariance in the points' frame;\n"
       "crs: the points' reference system by its code (\"EPSG:4326\": xyz are longitude, latitude\n"
       "[deg], height [m]), converted by PROJ into a local east-north-up frame and back.\n"
       "Returns Resection; raises StelvarError with the program's message.")
          .c_str());
}

}  // namespace stelvar::python
