#pragma once
// The final orientation of one photograph: a robust resection over all
// control points marked for use (P3P samples, local optimisation), the
// adjustment of the six exterior-orientation unknowns on the collinearity
// equations of the inliers, its precision, and data snooping for the gross
// errors the threshold let through. One result type, read by the protocol,
// the JSON and the pictures alike.
//
// Image coordinates as in the corrected point table: x [px] and y [px] with
// its sign reversed (pointing up), principal point not subtracted; camera
// vector w = (x - x0, y + y0, -c). R turns camera directions into object
// directions, R w / |w| = (P - O) / |P - O|, R = Rx(omega) Ry(phi) Rz(kappa).
// Residuals are v = computed - measured [px].

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/object_frame.h"
#include "matrix/matice.h"
#include "resection/interior.h"
#include "resection/unknowns.h"

namespace stelvar {

struct ResectionSettings {
  // The ranges of the two settings a user gives, both bounds excluded: the
  // method table's rows take them for their check of a typed value, and
  // Check() holds the whole struct to them (see there for the threshold's
  // upper bound).
  static constexpr double kThresholdRangePx[2] = {0, 1e6};
  static constexpr double kConfidenceRange[2] = {0, 1};
  // Every value finite and in its range. A threshold of a million pixels or
  // a significance below 1e-12 means nothing for a photograph and would only
  // overflow the squares or the tails.
  bool Check() const;

  // Reprojection error above which a point is a gross error [px]; see the
  // range. With `thresholdAuto` the robust stage takes the threshold from
  // the photograph's own noise (robust.h, NoiseThreshold) and this is its
  // lower bound; every point beyond it is then judged again by the test
  // that puts points back. Without, it is the threshold exactly, and a point
  // beyond it stays a gross error.
  double thresholdPx = 3;
  bool thresholdAuto = true;
  double confidence = 0.99;       // of having drawn one sample of inliers only; see the range
  std::uint64_t seed = 20240611;  // the same input and seed give the same result bit for bit
  // Family-wise significance of one round of data snooping: each of the 2n
  // residuals is tested at significance / 2n (two-sided), so a photograph
  // without gross errors loses a point to the test with this probability.
  double significance = 0.001;  // in [1e-12, 0.5)
  int maxSamples = 10000;       // hard cap on samples of three points (the work is bounded too)
  int maxIterations = 50;       // linearisations of one adjustment
  // Interior parameters estimated with the orientation (interior.h); none:
  // the camera as given, the orientation of ComputeResection.
  InteriorMask calibrate = 0;
};

struct ResectionPoint {
  long double number = 0;
  long double X = 0, Y = 0, Z = 0;  // [m]
  long double x = 0, y = 0;         // [px], columns 5 and 6 of the corrected table
  bool use = true;
};

enum class PointRole {
  Used,        // in the final adjustment
  GrossError,  // marked for use, set aside (beyond the threshold or failed the test)
  NotUsed,     // not marked for use
};

struct PointResidual {
  long double number = 0;
  PointRole role = PointRole::NotUsed;
  bool hasResidual = false;      // false when the point lies behind the final camera
  double vx = 0, vy = 0;         // computed - measured [px]
  bool hasStandardised = false;  // only for used points checked by the others
  double standardised = 0;       // the larger |v| / (sigma0 sqrt(qvv)) of vx, vy
  double redundancy = 0;         // the smaller redundancy number qvv of vx, vy
  // Reliability of a used point whose residuals the others check (Baarda):
  // the smallest gross error the test finds with the power `testPower` [px],
  // the larger of x's and y's, and the largest shift of the projection
  // centre such an error causes when it goes undetected [m].
  bool hasReliability = false;
  double minimalErrorPx = 0;
  double centreShiftM = 0;
};

enum class ResectionFailure {
  None,
  BadSettings,              // threshold <= 0, confidence outside (0, 1), ...
  BadCamera,                // camera constant not positive, or not finite
  BadPrincipalPoint,        // principal point not finite or absurdly large
  NonFiniteValue,           // an object coordinate is not finite or absurdly large
  BadImageCoordinates,      // an image coordinate (as corrected for distortion) is not finite or absurdly large
  TooFewPoints,             // fewer than 3 points marked for use
  DegenerateGeometry,       // coincident or collinear object points; unknowns not determined
  BehindCamera,             // every hypothesis leaves some of its points behind the camera
  TooFewInliers,            // no orientation agrees with at least 4 points within the threshold
  NoConvergence,            // the adjustment did not converge
  NumericalFault,           // a floating-point fault or an unexpected error
  TooFewPointsForUnknowns,  // fewer used points than the interior unknowns need (the text says how many)
};

// The Czech text the faces show for a failure.
std::string ResectionFailureText(ResectionFailure failure);

// One ranked P3P solution of the three-point case.
struct RankedSolution {
  std::array<long double, 12> row{};  // r11 .. r33, X0, Y0, Z0
  int behind = 0;                     // points of the whole table behind this camera
  double rmsPx = 0;                   // over the points not used, when there are any in front
  bool hasRms = false;
  double startDistance = 0;  // to the nearest start row's centre [m], when start rows were given
  bool hasStartDistance = false;
};

struct ResectionResult {
  bool ok = false;
  ResectionFailure failure = ResectionFailure::None;
  std::string failureText;

  // Orientation. `row` is the OrientationSolutions-style 12-value row. The
  // resection computes in a right-handed frame; the final orientation hands
  // the result back in the control points' `frame` (data/object_frame.h):
  // `row`, `centre`, the centre's covariance and standard deviations and the
  // P3P rows in the user's frame, `rotation` and the angles in the
  // right-handed frame they belong to.
  ObjectFrame frame{};
  // The camera model of a field camera the residuals and the orientation
  // belong to ("OpenCV pinhole"); empty for Stelvar's own.
  std::string cameraModel;
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  std::array<long double, 3> centre{};
  double omega = 0, phi = 0, kappa = 0;  // [rad]
  std::array<long double, 12> row{};

  // The settings the result was computed with, for its readers: the
  // threshold used, and whether it was taken from the photograph (then at
  // least the settings' value).
  double thresholdPx = 0;
  bool thresholdAuto = false;
  double confidence = 0;
  std::uint64_t seed = 0;

  // Precision; only with at least 4 used points (hasPrecision).
  bool hasPrecision = false;
  double sigma0Px = 0;
  int degreesOfFreedom = 0;
  // Covariance sigma0^2 Qxx in the order omega, phi, kappa [rad], X0, Y0, Z0 [m].
  UnknownMatrix covariance = UnknownMatrix::Zero();
  std::array<double, kUnknownCount> stdDev{};  // same order
  double intervalFactor997 = 0;                // Student t factor of the 99.7 % interval (two-sided)
  double criticalStandardised = 0;             // the test's critical value for `standardised`
  double significance = 0;                     // of the test, as set

  std::vector<PointResidual> points;  // every given point, in the given order
  int usedCount = 0, grossCount = 0, notUsedCount = 0;
  int grossByTest = 0;  // of grossCount, set aside by data snooping
  // A gross error may be in the adjustment unseen: set when any of the three
  // reasons below holds.
  bool grossErrorMayRemain = false;
  // Four points remained and one of them still failed the test: it cannot be
  // set aside (three points leave nothing to check).
  bool testCannotSetAside = false;
  // Too few degrees of freedom: the test's critical value is (nearly) the
  // largest value a standardised residual can take, so it cannot fire.
  bool testCannotFire = false;
  // Used points with a redundancy number below `redundancyLimit`: the others
  // check them too little for an error on them to show.
  int weaklyCheckedPoints = 0;
  double redundancyLimit = 0;
  // Used points whose minimal detectable error, undetected, would shift the
  // centre by more than `centreShiftLimitM` (a share of the camera's distance).
  int weightyPoints = 0;
  double centreShiftLimitM = 0;
  double testPower = 0;  // of the minimal detectable errors
  int putBack = 0;       // points set aside and put back: their removal was not supported

  int samples = 0;  // samples of three points tried
  // The sampling stopped because it reached the asked confidence (or tried
  // every triple); false when the cap on samples or work stopped it first,
  // and the orientation may then rest on a wrong sample.
  bool confidenceReached = true;
  int iterations = 0;  // linearisations of the final adjustment
  int rounds = 0;      // reclassification and snooping rounds

  // Exactly three usable points: the P3P solutions, best first; `row` and
  // the orientation above hold the first of them.
  std::vector<RankedSolution> solutions;

  // With interior unknowns: their estimates and precision (interior.h).
  InteriorResult interior;
};

// `startRows`, when given, is an OrientationSolutions matrix (12 columns):
// every non-zero row is scored and refined as a candidate; rows that are not
// rotations (or hold non-finite values) are skipped. Never throws.
ResectionResult ComputeResection(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                 long double y0, const ResectionSettings& settings, const Matice* startRows = nullptr);

// The points of image 1 of a corrected point table (rows 1 .. rowRanges(1,2)
// when `rowRanges` is given, else every row), all marked for use.
std::vector<ResectionPoint> PointsFromCorrectedTable(const Matice& table, const Matice* rowRanges = nullptr);

}  // namespace stelvar
