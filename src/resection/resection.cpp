#include "resection/resection.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/fp.h"
#include "geometry/rotation_angles.h"
#include "resection/faults.h"
#include "resection/p3p.h"
#include "resection/pose.h"
#include "resection/quality.h"
#include "resection/quantiles.h"
#include "resection/resection_adjustment.h"
#include "resection/resection_internal.h"
#include "resection/robust.h"

namespace stelvar {

using resection::AdjustmentOutcome;
using resection::AdjustmentStatistics;
using resection::Observations;
using resection::Pose;
using resection::detail::CriticalValue;
using resection::detail::DegenerateObjects;
using resection::detail::FailedResult;
using resection::detail::FiniteValue;
using resection::detail::ReducedPoints;
using resection::detail::ReducePoints;
using resection::detail::SetResultOrientation;
using resection::detail::StartRowPoses;
using resection::detail::UsedPointsFailure;

namespace {

// Coordinates beyond this [m or px] are no measurement of a photograph; they
// would only turn the squares of the adjustment into overflows.
constexpr long double kLargestValue = 1e9L;
// Reclassification rounds after the adjustment; the inlier set settles in
// two or three, a cap keeps an oscillating set from looping.
constexpr int kMaxReclassifications = 10;
// A residual whose redundancy number is below this is hardly checked by the
// other observations: its standardised value would be noise over noise.
constexpr double kLeastRedundancy = 1e-6;
// No image is measured to a millionth of a pixel: residuals below that are
// rounding, and standardising them by their own scatter would test noise.
constexpr double kSmallestSigma0 = 1e-6;
// A used point with a redundancy number below this is checked by the others
// too little for the test (or the threshold) to see an error on it: an
// error shows in its residual only by this share, and most of it moves the
// orientation instead.
constexpr double kCheckedRedundancy = 0.1;
// An error just below the test's reach on a point whose centre shift
// exceeds this share of the camera's distance from its points would move
// the camera noticeably without a word: a gross error may remain.
constexpr double kCentreShiftShare = 0.01;
// A standardised residual (sigma0 from all residuals) cannot exceed the
// square root of the degrees of freedom. A critical value this close to
// that bound leaves the test nothing to detect (with 4 or 5 points it is
// the bound to a few digits).
constexpr double kHopelessCritical = 0.99;

bool PointFinite(const ResectionPoint& p) {
  return FiniteValue(p.X) && FiniteValue(p.Y) && FiniteValue(p.Z) && FiniteValue(p.x) && FiniteValue(p.y);
}

// A national grid puts control points a million metres from the origin. The
// collinearity equations use P - O, a difference of two such numbers, and
// the normal equations square it: in double precision that costs about six
// of the sixteen digits before the adjustment starts. Reducing the points to
// their centroid once, in extended precision, leaves only differences of the
// size of the object, so a scene far from the origin adjusts exactly like
// the same scene near it; the centroid is added back to the centre at the end.
Eigen::Vector3d ReducedObject(const ResectionPoint& p, const long double (&centroid)[3]) {
  return Eigen::Vector3d(static_cast<double>(p.X - centroid[0]), static_cast<double>(p.Y - centroid[1]),
                         static_cast<double>(p.Z - centroid[2]));
}

Eigen::Vector2d ImageOffset(const ResectionPoint& p, long double x0, long double y0) {
  return Eigen::Vector2d(static_cast<double>(p.x - x0), static_cast<double>(p.y + y0));
}

}  // namespace

namespace resection::detail {

bool FiniteValue(long double v) { return std::isfinite(v) && std::fabs(v) <= kLargestValue; }

ReducedPoints ReducePoints(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0) {
  ReducedPoints r;
  r.obs.c = static_cast<double>(c);
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    if (points[i].use) r.index.push_back(i);
  }
  for (int i : r.index) {
    r.centroid[0] += points[i].X;
    r.centroid[1] += points[i].Y;
    r.centroid[2] += points[i].Z;
  }
  for (long double& v : r.centroid) v /= static_cast<long double>(r.index.size());
  for (int i : r.index) {
    const Eigen::Vector2d m = ImageOffset(points[i], x0, y0);
    r.obs.object.push_back(ReducedObject(points[i], r.centroid));
    r.obs.image.push_back(m);
    r.obs.ray.push_back(Eigen::Vector3d(m.x(), m.y(), -r.obs.c).normalized());
  }
  return r;
}

// Coincident or collinear object points: the scatter about the centroid has
// less than two directions.
bool DegenerateObjects(const Observations& obs) {
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const auto& p : obs.object) scatter.noalias() += p * p.transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter, Eigen::EigenvaluesOnly);
  const Eigen::Vector3d values = eigen.eigenvalues();  // ascending
  return !(values(2) > 0.0) || !(values(1) > 1e-18 * values(2));
}

// The non-zero rows of an OrientationSolutions matrix that are rotations,
// as poses in the reduced frame.
std::vector<Pose> StartRowPoses(const Matice* rows, const long double (&centroid)[3]) {
  std::vector<Pose> poses;
  if (rows == nullptr || rows->s() < 12) return poses;
  for (int i = 1; i <= rows->r(); ++i) {
    bool zero = true, finite = true;
    for (int j = 1; j <= 12; ++j) {
      const long double v = rows->GetPrvek(i, j);
      if (v != 0) zero = false;
      if (!FiniteValue(v)) finite = false;
    }
    if (zero || !finite) continue;
    Pose pose;
    for (int j = 0; j < 9; ++j) pose.R(j / 3, j % 3) = static_cast<double>(rows->GetPrvek(i, j + 1));
    if (!((pose.R.transpose() * pose.R - Eigen::Matrix3d::Identity()).norm() < 1e-3) || !(pose.R.determinant() > 0))
      continue;
    pose.R = resection::NearestRotation(pose.R);
    for (int k = 0; k < 3; ++k) pose.O(k) = static_cast<double>(rows->GetPrvek(i, 10 + k) - centroid[k]);
    poses.push_back(pose);
  }
  return poses;
}

ResectionResult FailedResult(ResectionFailure failure) {
  ResectionResult result;
  result.ok = false;
  result.failure = failure;
  result.failureText = ResectionFailureText(failure);
  return result;
}

// Orientation fields of the result from a pose in the reduced frame.
void SetResultOrientation(ResectionResult& result, const Pose& pose, const long double (&centroid)[3]) {
  result.rotation = pose.R;
  for (int k = 0; k < 3; ++k) result.centre[k] = centroid[k] + static_cast<long double>(pose.O(k));
  const geometry::Angles<double> a = geometry::AnglesFromRotation(pose.R);
  result.omega = a.omega;
  result.phi = a.phi;
  result.kappa = a.kappa;
  for (int j = 0; j < 9; ++j) result.row[j] = pose.R(j / 3, j % 3);
  for (int k = 0; k < 3; ++k) result.row[9 + k] = result.centre[k];
}

// Critical value of the standardised residual v / (sigma0 sqrt(qvv)) with
// sigma0 from all residuals. That residual, with sigma0 from the others
// only, follows Student's t with dof - 1 degrees of freedom; the two are
// tied by t = w sqrt((f - 1) / (f - w^2)), so the t quantile converts into
// the critical w. `tests` residuals share the significance (Bonferroni).
// With one degree of freedom no w exceeds sqrt(f) = 1 (the residuals' whole
// sum is f sigma0^2) and the others leave none to estimate sigma0 from: the
// bound itself, which the test never passes, is the critical value.
// The quantile's series cost more than a small photograph's adjustment, and
// one orientation asks for the same two values again and again (the test's
// in each of its rounds, the interval's, both in either pass of an estimated
// threshold): the last two are kept.
double StudentQuantile(double upper, int dof) {
  struct Entry {
    double upper = -1;
    int dof = 0;
    double value = 0;
  };
  thread_local Entry kept[2];
  thread_local int next = 0;
  for (const Entry& e : kept) {
    if (e.upper == upper && e.dof == dof) return e.value;
  }
  Entry& e = kept[next];
  next = 1 - next;
  e = Entry{upper, dof, resection::StudentUpperQuantile(upper, dof)};
  return e.value;
}

double CriticalValue(int dof, int tests, double significance) {
  if (dof <= 1) return std::sqrt(static_cast<double>(std::max(dof, 0)));
  const double t = StudentQuantile(significance / (2.0 * tests), dof - 1);
  return t * std::sqrt(dof / (dof - 1.0 + t * t));
}

// The first failure the points marked for use show, counting them.
ResectionFailure UsedPointsFailure(const std::vector<ResectionPoint>& points, int& used) {
  used = 0;
  for (const ResectionPoint& p : points) {
    if (!p.use) continue;
    if (!FiniteValue(p.X) || !FiniteValue(p.Y) || !FiniteValue(p.Z)) return ResectionFailure::NonFiniteValue;
    if (!FiniteValue(p.x) || !FiniteValue(p.y)) return ResectionFailure::BadImageCoordinates;
    ++used;
  }
  if (used < 3) return ResectionFailure::TooFewPoints;
  return ResectionFailure::None;
}

}  // namespace resection::detail

namespace {

// Residuals of every given point at the final pose; roles as set by the caller.
void FillResiduals(ResectionResult& result, const std::vector<ResectionPoint>& points, const Pose& pose, long double c,
                   long double x0, long double y0, const long double (&centroid)[3]) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    PointResidual& r = result.points[i];
    r.number = points[i].number;
    if (!PointFinite(points[i])) continue;
    Eigen::Vector2d m;
    if (!resection::Project(pose, static_cast<double>(c), ReducedObject(points[i], centroid), m)) continue;
    const Eigen::Vector2d v = m - ImageOffset(points[i], x0, y0);
    r.hasResidual = true;
    r.vx = v.x();
    r.vy = v.y();
  }
}

ResectionResult ThreePoints(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                            const ReducedPoints& reduced, const std::vector<Pose>& starts) {
  std::array<Eigen::Vector3d, 3> rays, objects;
  for (int i = 0; i < 3; ++i) {
    rays[i] = reduced.obs.ray[i];
    objects[i] = reduced.obs.object[i];
  }
  std::array<Pose, 4> poses;
  int count = resection::SolveP3P(rays, objects, poses);
  if (resection::FaultRaised()) {
    resection::ClearFaults();
    count = 0;
  }
  if (count == 0) return FailedResult(ResectionFailure::BehindCamera);

  struct Candidate {
    Pose pose;
    RankedSolution ranked;
  };
  std::vector<Candidate> candidates;
  for (int s = 0; s < count; ++s) {
    Candidate cand{poses[s], {}};
    cand.pose.R = resection::NearestRotation(cand.pose.R);
    double sum = 0;
    int inFront = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (!PointFinite(points[i])) continue;
      Eigen::Vector2d m;
      if (!resection::Project(cand.pose, static_cast<double>(c), ReducedObject(points[i], reduced.centroid), m)) {
        ++cand.ranked.behind;
        continue;
      }
      if (points[i].use) continue;
      sum += (m - ImageOffset(points[i], x0, y0)).squaredNorm();
      ++inFront;
    }
    if (inFront > 0) {
      cand.ranked.hasRms = true;
      cand.ranked.rmsPx = std::sqrt(sum / inFront);
    }
    for (const Pose& start : starts) {
      const double d = (start.O - cand.pose.O).norm();
      if (!cand.ranked.hasStartDistance || d < cand.ranked.startDistance) cand.ranked.startDistance = d;
      cand.ranked.hasStartDistance = true;
    }
    ResectionResult scratch;
    SetResultOrientation(scratch, cand.pose, reduced.centroid);
    cand.ranked.row = scratch.row;
    candidates.push_back(cand);
  }
  // Points behind the camera rule a solution out first; then the points not
  // used say which of the rest is right, and last the approximate methods'
  // rows do.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.ranked.behind != b.ranked.behind) return a.ranked.behind < b.ranked.behind;
    if (a.ranked.hasRms && b.ranked.hasRms && a.ranked.rmsPx != b.ranked.rmsPx) return a.ranked.rmsPx < b.ranked.rmsPx;
    if (a.ranked.hasStartDistance && b.ranked.hasStartDistance) return a.ranked.startDistance < b.ranked.startDistance;
    return false;
  });

  ResectionResult result;
  result.ok = true;
  SetResultOrientation(result, candidates.front().pose, reduced.centroid);
  for (const Candidate& cand : candidates) result.solutions.push_back(cand.ranked);
  result.points.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    result.points[i].role = points[i].use ? PointRole::Used : PointRole::NotUsed;
  }
  FillResiduals(result, points, candidates.front().pose, c, x0, y0, reduced.centroid);
  result.usedCount = 3;
  result.notUsedCount = static_cast<int>(points.size()) - 3;
  // Nothing checks three points: an error on one of them only moves the camera.
  result.testCannotFire = true;
  result.grossErrorMayRemain = true;
  return result;
}

double Standardised(const AdjustmentStatistics& stats, std::size_t i, int r) {
  return std::fabs(stats.v[i](r)) / (std::max(stats.sigma0, kSmallestSigma0) * std::sqrt(stats.qvv[i](r)));
}

// Worst standardised residual of the used points (index into `use`), or -1
// when no residual is checked by the others.
int WorstStandardised(const AdjustmentStatistics& stats, double& worst) {
  int at = -1;
  worst = 0.0;
  for (std::size_t i = 0; i < stats.v.size(); ++i) {
    for (int r = 0; r < 2; ++r) {
      if (!(stats.qvv[i](r) > kLeastRedundancy)) continue;
      const double w = Standardised(stats, i, r);
      if (w > worst) {
        worst = w;
        at = static_cast<int>(i);
      }
    }
  }
  return at;
}

// The inliers at an adjusted pose, judged the same way for every point: by
// its residual as predicted from the other inliers, against the threshold
// widened by the uncertainty of that prediction. For a point outside the
// adjustment the prediction is its residual v with cofactor I + Q, Q =
// A Qxx A^T; for a point inside it the prediction from the others is
// Qvv^-1 v with cofactor Qvv^-1 (Qvv = I - Q, its 2 x 2 block), which puts
// it at v^T Qvv^-1 v. Either way: an inlier when that is below t^2.
//
// This matters twice. A good point far from few or clustered inliers may
// miss the plain threshold by pixels and is taken in; and a gross error on
// a point of high leverage, which pulls the pose onto itself and leaves
// itself a small residual, shows its true size once it is looked at from
// the others, and goes.
std::vector<int> Classify(const Observations& obs, const Pose& pose, const AdjustmentStatistics& stats,
                          const std::vector<int>& current, const std::vector<bool>& excluded, double thresholdPx) {
  return resection::detail::ClassifyPoints(obs.size(), current, excluded, thresholdPx, kLeastRedundancy,
                                           [&](int k, Eigen::Vector2d& v, Eigen::Matrix2d& cofactor) {
                                             return resection::PredictedResidual(obs, k, pose, stats.qxx, v, cofactor);
                                           });
}

// One adjusted inlier set: the points, the pose adjusted on them and its statistics.
struct Fit {
  std::vector<int> inliers;
  Pose pose;
  AdjustmentOutcome adjusted;
  AdjustmentStatistics stats;
};

// Adjusts on the inliers and classifies every point anew at the adjusted
// pose, again and again until the set stands still (or would drop below
// four points, or the rounds run out). Points in `excluded` never join.
ResectionFailure Settle(const Observations& obs, const std::vector<bool>& excluded, const ResectionSettings& settings,
                        Fit& fit, int& rounds) {
  for (int round = 0;; ++round) {
    ++rounds;
    fit.adjusted = resection::AdjustPose(obs, fit.inliers, fit.pose, settings.maxIterations);
    if (!fit.adjusted.converged) return ResectionFailure::NoConvergence;
    fit.pose = fit.adjusted.pose;
    if (!resection::ComputeStatistics(obs, fit.inliers, fit.pose, fit.stats)) {
      return ResectionFailure::DegenerateGeometry;
    }
    std::vector<int> next = Classify(obs, fit.pose, fit.stats, fit.inliers, excluded, settings.thresholdPx);
    if (next == fit.inliers || next.size() < 4 || round + 1 >= kMaxReclassifications) break;
    fit.inliers = std::move(next);
  }
  return ResectionFailure::None;
}

// Adjusts from one start: its inliers settle as above. The strict inliers of
// a pose from few points may be too few; those within twice the threshold
// then start.
ResectionFailure SettleFrom(const Observations& obs, const Pose& start, const ResectionSettings& settings, Fit& fit,
                            int& rounds) {
  fit.pose = start;
  fit.inliers = resection::InlierIndices(obs, start, settings.thresholdPx);
  if (fit.inliers.size() < 4) fit.inliers = resection::InlierIndices(obs, start, 2.0 * settings.thresholdPx);
  if (fit.inliers.size() < 4) return ResectionFailure::TooFewInliers;
  const std::vector<bool> excluded(obs.size(), false);
  return Settle(obs, excluded, settings, fit, rounds);
}

// The share of each unknown's variance that the others do not explain,
// 1 / (C^-1)_ii of the correlation matrix C (one over the variance inflation
// factor), at its smallest. Ordinary photographs keep it above 8e-5; a
// narrow lens over flat ground, where turning the camera and shifting it
// look alike, brings it below 1e-5, and there the sum of squares may have
// several minima.
constexpr double kWeakGeometry = 2e-5;
// Further starts tried there.
constexpr int kAlternativeStarts = 3;

bool WeakGeometry(const AdjustmentStatistics& stats) {
  UnknownVector scale;
  for (int i = 0; i < kUnknownCount; ++i) {
    if (!(stats.qxx(i, i) > 0.0)) return true;
    scale(i) = 1.0 / std::sqrt(stats.qxx(i, i));
  }
  const UnknownMatrix correlation = scale.asDiagonal() * stats.qxx * scale.asDiagonal();
  const Eigen::LLT<UnknownMatrix> llt(correlation);
  if (llt.info() != Eigen::Success) return true;
  // (C^-1)_ii is the squared length of column i of L^-1 (C = L L^T).
  const UnknownMatrix inverseL = llt.matrixL().solve(UnknownMatrix::Identity());
  return !(inverseL.colwise().squaredNorm().maxCoeff() * kWeakGeometry < 1.0);
}

// Truncated quadratic of every point's reprojection error, as the search scores.
double Score(const Observations& obs, const Pose& pose, double thresholdPx) {
  const double t2 = thresholdPx * thresholdPx;
  double sum = 0.0;
  for (int k = 0; k < obs.size(); ++k) {
    double e2;
    sum += resection::SquaredError(pose, obs, k, e2) ? std::min(e2, t2) : t2;
  }
  return sum;
}

// A gross error on a point of high leverage (redundancy near zero) pulls the
// pose onto itself: it leaves itself a small residual, no test can see it
// (its smallest detectable error grows as 1 / sqrt(redundancy)), and it may
// push a good point beyond the threshold in its place. Such points are tried
// without: when the set that settles without one of them scores better over
// all points (by a clear margin), it was a gross error. A good point of high leverage costs the
// score more when left out than it saves, and stays.
constexpr double kLeverageRedundancy = 0.2;
constexpr int kLeverageTrials = 3;

int SetAsideLeveragedErrors(const Observations& obs, const ResectionSettings& settings, std::vector<bool>& excluded,
                            Fit& fit, int& rounds) {
  int setAside = 0;
  std::vector<bool> tried(obs.size(), false);
  for (int trial = 0; trial < kLeverageTrials; ++trial) {
    int candidate = -1;
    double least = kLeverageRedundancy;
    for (std::size_t j = 0; j < fit.inliers.size(); ++j) {
      const double redundancy = fit.stats.qvv[j].minCoeff();
      if (!tried[fit.inliers[j]] && redundancy < least) {
        least = redundancy;
        candidate = static_cast<int>(j);
      }
    }
    if (candidate < 0 || fit.inliers.size() <= 4) break;
    const int k = fit.inliers[candidate];
    tried[k] = true;
    Fit without = fit;
    without.inliers.erase(without.inliers.begin() + candidate);
    std::vector<bool> excludedWithout = excluded;
    excludedWithout[k] = true;
    int trialRounds = 0;
    if (Settle(obs, excludedWithout, settings, without, trialRounds) != ResectionFailure::None) continue;
    rounds += trialRounds;
    // Better by a tenth of one outlier's cost at least, not by rounding.
    const double margin = 0.1 * settings.thresholdPx * settings.thresholdPx;
    if (without.inliers.size() >= 4 &&
        Score(obs, without.pose, settings.thresholdPx) < Score(obs, fit.pose, settings.thresholdPx) - margin) {
      fit = std::move(without);
      excluded = std::move(excludedWithout);
      ++setAside;
    }
  }
  return setAside;
}

// Whether setting a point aside is supported by the points that remain.
// Its residual predicted from them, v with cofactor I + A Qxx A^T, against
// their own scatter: T = v^T (I + A Qxx A^T)^-1 v over Omega = sum of their
// squared residuals (f degrees of freedom). For a good point (T / 2) /
// (Omega / f) is F-distributed with 2 and f degrees of freedom, whose tail
// is (1 + T / Omega)^(-f / 2); the same number is the probability of
// Omega falling as far as it did (to Omega / (Omega + T)) when the point is
// dropped: sigma0 against its expected spread. Removing the worst of many
// residuals picks a point, so the tail is held against the significance
// shared by the points of the photograph. Returns the point whose removal
// is least supported, or -1 when every removal holds.
//
// With `estimatedThresholdPx` (a threshold taken from the photograph, 0
// for one the user fixed) every point outside the adjustment is judged so,
// the ones the threshold cut as well: the threshold only estimated the
// noise, and a good point beyond it by chance is the test's to judge. But
// only where the test can tell: where it would reject this point's
// prediction twice as far out as the threshold (along its least certain
// direction). With few points it cannot (with four, sigma0 rests on two
// degrees of freedom and nothing fails), nor for a point far from the
// others, whose prediction is uncertain; there the threshold stands. A
// threshold the user fixed means what it says: only the points the test or
// the leverage trial set aside are judged.
int LeastSupportedRemoval(const Observations& obs, const Fit& fit, const std::vector<bool>& excluded,
                          const std::vector<bool>& setAsideByTest, const std::vector<bool>& keep, double significance,
                          double estimatedThresholdPx) {
  const int dof = fit.stats.dof;
  const double sigma0 = std::max(fit.stats.sigma0, kSmallestSigma0);
  if (dof <= 0) return -1;
  const double omega = sigma0 * sigma0 * dof;
  std::vector<bool> judged(obs.size(), false);
  if (estimatedThresholdPx > 0.0) {
    const double twice2 = 4.0 * estimatedThresholdPx * estimatedThresholdPx;
    const double level = significance / obs.size();
    std::vector<bool> member(obs.size(), false);
    for (int k : fit.inliers) member[k] = true;
    for (int k = 0; k < obs.size(); ++k) {
      if (member[k] || keep[k]) continue;
      if (excluded[k] || setAsideByTest[k]) {
        judged[k] = true;
        continue;
      }
      Eigen::Vector2d v;
      Eigen::Matrix2d cofactor;
      if (!resection::PredictedResidual(obs, k, fit.pose, fit.stats.qxx, v, cofactor)) continue;
      const double widest =
          1.0 +
          Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(cofactor, Eigen::EigenvaluesOnly).eigenvalues().maxCoeff();
      judged[k] = std::pow(1.0 + twice2 / (widest * omega), -0.5 * dof) < level;
    }
  } else {
    for (int k = 0; k < obs.size(); ++k) judged[k] = (excluded[k] || setAsideByTest[k]) && !keep[k];
  }
  int candidates = static_cast<int>(fit.inliers.size());
  for (int k = 0; k < obs.size(); ++k) {
    if (judged[k]) ++candidates;
  }
  const double level = significance / candidates;
  int least = -1;
  double largestTail = level;
  for (int k = 0; k < obs.size(); ++k) {
    if (!judged[k]) continue;
    Eigen::Vector2d v;
    Eigen::Matrix2d cofactor;
    if (!resection::PredictedResidual(obs, k, fit.pose, fit.stats.qxx, v, cofactor)) continue;
    const double t = v.dot((Eigen::Matrix2d::Identity() + cofactor).inverse() * v);
    const double tail = std::pow(1.0 + t / omega, -0.5 * dof);
    if (tail >= largestTail) {
      largestTail = tail;
      least = k;
    }
  }
  return least;
}

// Data snooping: the worst standardised residual beyond the critical value
// goes, and the adjustment runs again without it. Below five points the
// test can only warn: three points leave no redundancy to check anything.
// Then every point set aside after the first adjustment (by the test or as
// a leveraged error; with a threshold from the photograph, every point
// outside) is looked at again from the final one, and goes back when its
// removal is not supported. Starts, as settling leaves it, and ends with
// `fit.stats` at `fit.pose`.
ResectionFailure Snoop(const Observations& obs, const ResectionSettings& settings, const std::vector<bool>& excluded,
                       Fit& fit, std::vector<bool>& setAsideByTest, double& critical, ResectionResult& result) {
  std::vector<bool> keep(obs.size(), false);  // put back: the test does not take it again
  // Settling leaves the statistics at the pose; each adjustment here moves it.
  bool current = true;
  for (;;) {
    for (;;) {
      if (!current && !resection::ComputeStatistics(obs, fit.inliers, fit.pose, fit.stats)) {
        return ResectionFailure::DegenerateGeometry;
      }
      current = true;
      critical = CriticalValue(fit.stats.dof, 2 * static_cast<int>(fit.inliers.size()), settings.significance);
      double worst;
      const int at = WorstStandardised(fit.stats, worst);
      if (at < 0 || !(worst > critical) || keep[fit.inliers[at]]) break;
      if (fit.inliers.size() <= 4) {
        result.testCannotSetAside = true;
        break;
      }
      ++result.rounds;
      setAsideByTest[fit.inliers[at]] = true;
      fit.inliers.erase(fit.inliers.begin() + at);
      fit.adjusted = resection::AdjustPose(obs, fit.inliers, fit.pose, settings.maxIterations);
      if (!fit.adjusted.converged) return ResectionFailure::NoConvergence;
      fit.pose = fit.adjusted.pose;
      current = false;
    }
    const int back = LeastSupportedRemoval(obs, fit, excluded, setAsideByTest, keep, settings.significance,
                                           settings.thresholdAuto ? settings.thresholdPx : 0.0);
    if (back < 0) return ResectionFailure::None;
    ++result.rounds;
    ++result.putBack;
    keep[back] = true;
    setAsideByTest[back] = false;
    fit.inliers.insert(std::lower_bound(fit.inliers.begin(), fit.inliers.end(), back), back);
    fit.adjusted = resection::AdjustPose(obs, fit.inliers, fit.pose, settings.maxIterations);
    if (!fit.adjusted.converged) return ResectionFailure::NoConvergence;
    fit.pose = fit.adjusted.pose;
    current = false;
  }
}

// The reliability of the final adjustment, per used point, and whether a
// gross error may hide in it. The minimal detectable error is given for the
// test as it runs (each residual at significance / 2n) with the power
// kTestPower, in units of the adjustment's own sigma0.
bool SetReliability(const Observations& obs, const Fit& fit, const std::vector<int>& index,
                    const ResectionSettings& settings, ResectionResult& result) {
  const int tests = 2 * static_cast<int>(fit.inliers.size());
  const double delta0 = resection::NonCentrality(settings.significance / tests, resection::kTestPower);
  std::vector<resection::Reliability> reliability;
  if (!resection::PointReliability(obs, fit.inliers, fit.pose, std::max(fit.stats.sigma0, kSmallestSigma0), delta0,
                                   kLeastRedundancy, reliability)) {
    return false;
  }
  result.testPower = resection::kTestPower;
  result.redundancyLimit = kCheckedRedundancy;
  for (std::size_t j = 0; j < fit.inliers.size(); ++j) {
    PointResidual& r = result.points[index[fit.inliers[j]]];
    r.hasReliability = reliability[j].detectable;
    r.minimalErrorPx = reliability[j].minimalErrorPx.maxCoeff();
    r.centreShiftM = reliability[j].centreShiftM.maxCoeff();
    if (reliability[j].redundancy.minCoeff() < kCheckedRedundancy) ++result.weaklyCheckedPoints;
  }
  // The camera's mean distance from its points, the scale of the centre shifts.
  double distance = 0.0;
  for (int k : fit.inliers) distance += (obs.object[k] - fit.pose.O).norm();
  distance /= static_cast<double>(fit.inliers.size());
  result.centreShiftLimitM = kCentreShiftShare * distance;
  for (std::size_t j = 0; j < fit.inliers.size(); ++j) {
    if (reliability[j].centreShiftM.maxCoeff() > result.centreShiftLimitM) ++result.weightyPoints;
  }
  result.testCannotFire = result.criticalStandardised >= kHopelessCritical * std::sqrt(fit.stats.dof);
  result.grossErrorMayRemain =
      result.testCannotSetAside || result.testCannotFire || result.weaklyCheckedPoints > 0 || result.weightyPoints > 0;
  return true;
}

// The first failure the input shows, counting the points to use.
ResectionFailure CheckInput(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                            const ResectionSettings& settings, int& used) {
  if (!settings.Check()) return ResectionFailure::BadSettings;
  if (!FiniteValue(c) || !(c > 0)) return ResectionFailure::BadCamera;
  if (!FiniteValue(x0) || !FiniteValue(y0)) return ResectionFailure::BadPrincipalPoint;
  return UsedPointsFailure(points, used);
}

// Where settling does not converge, or the points barely tell the unknowns
// apart, the sum of squares may have another, lower minimum: the best
// distinct hypotheses of every triple start as well, and the lowest
// truncated sum of squares over all points wins (the first start on a tie).
ResectionFailure SettleFromAlternatives(const Observations& obs, const std::vector<Pose>& starts,
                                        const ResectionSettings& settings, resection::RobustSettings robustSettings,
                                        ResectionFailure settled, Fit& fit, ResectionResult& result) {
  robustSettings.alternatives = kAlternativeStarts;
  const resection::RobustOutcome more = resection::RobustPose(obs, starts, robustSettings);
  result.samples += more.samples;
  result.confidenceReached = result.confidenceReached || more.confidenceReached;
  std::vector<Pose> others = more.alternatives;
  if (more.found) others.insert(others.begin(), more.pose);
  double least = settled == ResectionFailure::None ? Score(obs, fit.pose, settings.thresholdPx)
                                                   : std::numeric_limits<double>::infinity();
  for (const Pose& start : others) {
    Fit trial;
    int trialRounds = 0;
    if (SettleFrom(obs, start, settings, trial, trialRounds) != ResectionFailure::None) continue;
    const double value = Score(obs, trial.pose, settings.thresholdPx);
    if (value < least) {
      least = value;
      fit = std::move(trial);
      result.rounds = trialRounds;
      settled = ResectionFailure::None;
    }
  }
  return settled;
}

// The orientation and its precision from the final adjustment.
void SetPrecision(const Fit& fit, const ReducedPoints& reduced, const ResectionSettings& settings, double critical,
                  ResectionResult& result) {
  const Pose& pose = fit.pose;
  const AdjustmentStatistics& stats = fit.stats;
  result.ok = true;
  result.iterations = fit.adjusted.iterations;
  SetResultOrientation(result, pose, reduced.centroid);
  result.hasPrecision = true;
  result.sigma0Px = stats.sigma0;
  result.degreesOfFreedom = stats.dof;
  result.significance = settings.significance;
  result.criticalStandardised = critical;
  result.intervalFactor997 = resection::detail::StudentQuantile(0.0015, stats.dof);

  // Covariance of (theta, O), carried to (omega, phi, kappa, O).
  UnknownMatrix transform = UnknownMatrix::Identity();
  transform.topLeftCorner<3, 3>() = geometry::AngleJacobian(pose.R);
  const double variance = stats.sigma0 * stats.sigma0;
  result.covariance = transform * (variance * stats.qxx) * transform.transpose();
  for (int k = 0; k < kUnknownCount; ++k) result.stdDev[k] = std::sqrt(std::max(0.0, result.covariance(k, k)));
}

// Every point's role and residual; the used ones with their redundancy and
// standardised residual.
void SetPointResults(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                     const ReducedPoints& reduced, const Fit& fit, const std::vector<bool>& setAsideByTest, int used,
                     ResectionResult& result) {
  const std::vector<int>& inliers = fit.inliers;
  const AdjustmentStatistics& stats = fit.stats;
  result.points.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    result.points[i].role = points[i].use ? PointRole::GrossError : PointRole::NotUsed;
  }
  FillResiduals(result, points, fit.pose, c, x0, y0, reduced.centroid);
  for (std::size_t j = 0; j < inliers.size(); ++j) {
    PointResidual& r = result.points[reduced.index[inliers[j]]];
    r.role = PointRole::Used;
    r.hasResidual = true;
    r.vx = stats.v[j].x();
    r.vy = stats.v[j].y();
    r.redundancy = stats.qvv[j].minCoeff();
    if (r.redundancy > kLeastRedundancy) {
      r.hasStandardised = true;
      for (int k = 0; k < 2; ++k) r.standardised = std::max(r.standardised, Standardised(stats, j, k));
    }
  }
  for (int k = 0; k < reduced.obs.size(); ++k) {
    if (setAsideByTest[k]) ++result.grossByTest;
  }
  result.usedCount = static_cast<int>(inliers.size());
  result.notUsedCount = static_cast<int>(points.size()) - used;
  result.grossCount = used - result.usedCount;
}

// The orientation settled from the robust search at the threshold of
// `settings`, its leveraged errors set aside: everything before the test,
// which reads no setting but the threshold.
struct Settled {
  ResectionFailure failure = ResectionFailure::None;
  ResectionResult result;  // the samples and rounds so far
  Fit fit;
  std::vector<bool> excluded;
};

Settled SettleOrientation(const ReducedPoints& reduced, const std::vector<Pose>& starts,
                          const resection::RobustOutcome& robust, const ResectionSettings& settings,
                          const resection::RobustSettings& robustSettings) {
  const Observations& obs = reduced.obs;
  Settled out;
  ResectionResult& result = out.result;
  result.samples = robust.samples;
  result.confidenceReached = robust.confidenceReached;
  result.thresholdPx = settings.thresholdPx;

  // Adjust on the inliers, classify every point anew at the adjusted pose,
  // and again, until the set stands still.
  Fit& fit = out.fit;
  ResectionFailure settled = SettleFrom(obs, robust.pose, settings, fit, result.rounds);
  if (settled == ResectionFailure::NoConvergence || (settled == ResectionFailure::None && WeakGeometry(fit.stats))) {
    settled = SettleFromAlternatives(obs, starts, settings, robustSettings, settled, fit, result);
  }
  out.failure = settled;
  if (settled != ResectionFailure::None) return out;
  out.excluded.assign(obs.size(), false);
  SetAsideLeveragedErrors(obs, settings, out.excluded, fit, result.rounds);
  return out;
}

// The rest: data snooping, precision and reliability.
ResectionResult FinishOrientation(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                  long double y0, const ReducedPoints& reduced, Settled settled,
                                  const ResectionSettings& settings, int used, Fit* finalFit = nullptr) {
  if (settled.failure != ResectionFailure::None) return FailedResult(settled.failure);
  const Observations& obs = reduced.obs;
  ResectionResult& result = settled.result;
  Fit& fit = settled.fit;
  std::vector<bool> setAsideByTest(obs.size(), false);
  double critical = 0.0;
  const ResectionFailure snooped = Snoop(obs, settings, settled.excluded, fit, setAsideByTest, critical, result);
  if (snooped != ResectionFailure::None) return FailedResult(snooped);

  SetPrecision(fit, reduced, settings, critical, result);
  SetPointResults(points, c, x0, y0, reduced, fit, setAsideByTest, used, result);
  if (!SetReliability(obs, fit, reduced.index, settings, result))
    return FailedResult(ResectionFailure::DegenerateGeometry);
  if (finalFit != nullptr) *finalFit = std::move(fit);
  return std::move(result);
}

ResectionResult Compute(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                        const ResectionSettings& settings, const Matice* startRows) {
  int used = 0;
  const ResectionFailure bad = CheckInput(points, c, x0, y0, settings, used);
  if (bad != ResectionFailure::None) return FailedResult(bad);

  const ReducedPoints reduced = ReducePoints(points, c, x0, y0);
  const Observations& obs = reduced.obs;
  if (DegenerateObjects(obs)) return FailedResult(ResectionFailure::DegenerateGeometry);
  const std::vector<Pose> starts = StartRowPoses(startRows, reduced.centroid);
  // Whatever went wrong so far must surface now: the search below clears
  // the flags of its discarded samples.
  FpCheck();
  if (used == 3) return ThreePoints(points, c, x0, y0, reduced, starts);

  resection::RobustSettings robustSettings;
  robustSettings.thresholdPx = settings.thresholdPx;
  robustSettings.confidence = settings.confidence;
  robustSettings.seed = settings.seed;
  robustSettings.maxSamples = settings.maxSamples;
  const resection::RobustOutcome robust = resection::RobustPose(obs, starts, robustSettings);
  if (!robust.found) return FailedResult(ResectionFailure::BehindCamera);
  if (robust.inliers < 4) return FailedResult(ResectionFailure::TooFewInliers);

  if (!settings.thresholdAuto) {
    return FinishOrientation(points, c, x0, y0, reduced,
                             SettleOrientation(reduced, starts, robust, settings, robustSettings), settings, used);
  }

  // A threshold from the photograph: the orientation at the given one (the
  // lower bound) first, exactly as with that threshold fixed; its final
  // adjustment tells the noise, by each point's residual as predicted from
  // the others (for a good point sigma^2 times a chi-square of two degrees
  // of freedom, in the adjustment or not, and a gross error shows its true
  // size). Then the orientation again from the same hypothesis at the
  // threshold that noise asks for. The search itself ran at the given
  // threshold, which finds the right hypothesis at any noise a threshold a
  // few times larger would keep.
  ResectionSettings lower = settings;
  lower.thresholdAuto = false;
  const Settled atLowerSettled = SettleOrientation(reduced, starts, robust, lower, robustSettings);
  ResectionSettings adapted = settings;
  {
    Fit first;
    const ResectionResult atLower = FinishOrientation(points, c, x0, y0, reduced, atLowerSettled, lower, used, &first);
    if (atLower.ok && obs.size() >= resection::kNoiseThresholdPoints) {
      adapted.thresholdPx = resection::NoiseThreshold(
          resection::detail::PredictedMeasures(obs.size(), first.inliers, kLeastRedundancy,
                                               [&](int k, Eigen::Vector2d& v, Eigen::Matrix2d& cofactor) {
                                                 return resection::PredictedResidual(obs, k, first.pose,
                                                                                     first.stats.qxx, v, cofactor);
                                               }),
          settings.thresholdPx, 0);
    }
  }
  // Where the noise keeps the given threshold (most photographs, and every
  // one of fewer than kNoiseThresholdPoints), the orientation settles
  // exactly as it did: only the test, which treats an estimated threshold
  // differently, runs again.
  if (adapted.thresholdPx == settings.thresholdPx) {
    return FinishOrientation(points, c, x0, y0, reduced, atLowerSettled, adapted, used);
  }
  robustSettings.thresholdPx = adapted.thresholdPx;
  return FinishOrientation(points, c, x0, y0, reduced,
                           SettleOrientation(reduced, starts, robust, adapted, robustSettings), adapted, used);
}

bool NoPoseFound(ResectionFailure failure) {
  return failure == ResectionFailure::BehindCamera || failure == ResectionFailure::TooFewInliers ||
         failure == ResectionFailure::NoConvergence;
}

// Points surveyed on a line and written to millimetres are off it by the
// rounding: not collinear to the precheck, yet no camera is determined by
// them and the search finds nothing. When it does find nothing and the
// points' spread across their main direction is below this share of the
// spread along it, the line is what is wrong.
constexpr long double kCollinearSpread = 1e-4L;

bool PointsNearlyCollinear(const std::vector<ResectionPoint>& points) {
  long double centroid[3] = {0, 0, 0};
  int used = 0;
  for (const ResectionPoint& p : points) {
    if (!p.use) continue;
    centroid[0] += p.X;
    centroid[1] += p.Y;
    centroid[2] += p.Z;
    ++used;
  }
  if (used < 3) return false;
  for (long double& v : centroid) v /= used;
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const ResectionPoint& p : points) {
    if (!p.use) continue;
    const Eigen::Vector3d d(static_cast<double>(p.X - centroid[0]), static_cast<double>(p.Y - centroid[1]),
                            static_cast<double>(p.Z - centroid[2]));
    scatter.noalias() += d * d.transpose();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter, Eigen::EigenvaluesOnly);
  const Eigen::Vector3d values = eigen.eigenvalues();  // ascending
  const double share = static_cast<double>(kCollinearSpread);
  return values(2) > 0.0 && values(1) <= share * share * values(2);
}

bool FiniteResult(const ResectionResult& r) {
  bool finite = r.rotation.allFinite() && r.covariance.allFinite() && std::isfinite(r.omega) && std::isfinite(r.phi) &&
                std::isfinite(r.kappa) && std::isfinite(r.sigma0Px) && std::isfinite(r.intervalFactor997) &&
                std::isfinite(r.criticalStandardised);
  for (long double v : r.row) finite = finite && std::isfinite(v);
  for (double v : r.stdDev) finite = finite && std::isfinite(v);
  for (const PointResidual& p : r.points) {
    finite = finite && std::isfinite(p.vx) && std::isfinite(p.vy) && std::isfinite(p.standardised) &&
             std::isfinite(p.redundancy) && std::isfinite(p.minimalErrorPx) && std::isfinite(p.centreShiftM);
  }
  for (const RankedSolution& s : r.solutions) {
    for (long double v : s.row) finite = finite && std::isfinite(v);
    finite = finite && std::isfinite(s.rmsPx) && std::isfinite(s.startDistance);
  }
  const InteriorResult& in = r.interior;
  finite = finite && in.correlation.allFinite();
  for (int i = 0; i < kInteriorCount; ++i) finite = finite && std::isfinite(in.value[i]) && std::isfinite(in.stdDev[i]);
  return finite;
}

}  // namespace

namespace resection::detail {

ResectionResult CheckedResult(const std::vector<ResectionPoint>& points, const ResectionSettings& settings,
                              ResectionResult result) {
  if (NoPoseFound(result.failure) && PointsNearlyCollinear(points)) {
    return FailedResult(ResectionFailure::DegenerateGeometry);
  }
  if (!FiniteResult(result)) return FailedResult(ResectionFailure::NumericalFault);
  // The threshold the orientation used (three points use none: the given one).
  if (!(result.thresholdPx > 0)) result.thresholdPx = settings.thresholdPx;
  result.thresholdAuto = settings.thresholdAuto;
  result.confidence = settings.confidence;
  result.seed = settings.seed;
  return result;
}

}  // namespace resection::detail

bool ResectionSettings::Check() const {
  // Finiteness first: an ordered comparison with a NaN raises the invalid flag.
  // The threshold's upper bound is allowed here: a typed value just under it
  // (which the table accepts) may round to it as a double.
  return std::isfinite(thresholdPx) && std::isfinite(confidence) && std::isfinite(significance) &&
         thresholdPx > kThresholdRangePx[0] && thresholdPx <= kThresholdRangePx[1] &&
         confidence > kConfidenceRange[0] && confidence < kConfidenceRange[1] && significance >= 1e-12 &&
         significance < 0.5 && maxSamples >= 1 && maxIterations >= 1;
}

std::string ResectionFailureText(ResectionFailure failure) {
  switch (failure) {
    case ResectionFailure::None:
      return "";
    case ResectionFailure::BadSettings:
      return "Chyba - hranice hrubé chyby musí být kladná a spolehlivost mezi 0 a 1";
    case ResectionFailure::BadCamera:
      return "Chyba - konstanta komory musí být kladné číslo";
    case ResectionFailure::BadPrincipalPoint:
      return "Chyba - souřadnice hlavního bodu x0, y0 musí být konečná čísla nejvýše 10^9 pix";
    case ResectionFailure::NonFiniteValue:
      return "Chyba - souřadnice použitého bodu nejsou platná čísla";
    case ResectionFailure::BadImageCoordinates:
      return "Chyba - oprava distorze dala nepoužitelné snímkové souřadnice bodu";
    case ResectionFailure::TooFewPoints:
      return "Chyba - k vyrovnání jsou potřeba alespoň 3 použité body";
    case ResectionFailure::DegenerateGeometry:
      return "Chyba - použité vlícovací body splývají nebo leží na přímce";
    case ResectionFailure::BehindCamera:
      return "Chyba - žádné řešení nemá vlícovací body před komorou";
    case ResectionFailure::TooFewInliers:
      return "Chyba - žádná orientace nesouhlasí alespoň se 4 body v mezích hranice hrubé chyby";
    case ResectionFailure::NoConvergence:
      return "Chyba - vyrovnání vnější orientace nekonverguje";
    case ResectionFailure::NumericalFault:
      return "Chyba výpočtu - vyrovnání vnější orientace nelze provést";
    case ResectionFailure::TooFewPointsForUnknowns:
      return "Chyba - k určení zvolených prvků vnitřní orientace je příliš málo použitých bodů";
  }
  return "Chyba výpočtu - vyrovnání vnější orientace nelze provést";
}

ResectionResult ComputeResection(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                 long double y0, const ResectionSettings& settings, const Matice* startRows) {
  return resection::detail::FinishedResection(points, settings,
                                              [&] { return Compute(points, c, x0, y0, settings, startRows); });
}

std::vector<ResectionPoint> PointsFromCorrectedTable(const Matice& table, const Matice* rowRanges) {
  std::vector<ResectionPoint> points;
  if (table.s() < 6) return points;
  int first = 1, last = table.r();
  if (rowRanges != nullptr && rowRanges->r() >= 1 && rowRanges->s() >= 2) {
    const long double f = rowRanges->GetPrvek(1, 1), l = rowRanges->GetPrvek(1, 2);
    if (std::isfinite(f) && std::isfinite(l)) {
      first = static_cast<int>(std::max<long double>(1, std::min<long double>(f, table.r() + 1)));
      last = static_cast<int>(std::max<long double>(0, std::min<long double>(l, table.r())));
    }
  }
  for (int i = first; i <= last; ++i) {
    ResectionPoint p;
    p.number = table.GetPrvek(i, 1);
    p.X = table.GetPrvek(i, 2);
    p.Y = table.GetPrvek(i, 3);
    p.Z = table.GetPrvek(i, 4);
    p.x = table.GetPrvek(i, 5);
    p.y = table.GetPrvek(i, 6);
    points.push_back(p);
  }
  return points;
}

}  // namespace stelvar
