#include "resection/calibration.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "numeric/fp.h"
#include "geometry/rotation_angles.h"
#include "resection/calibration_adjustment.h"
#include "resection/dlt.h"
#include "resection/faults.h"
#include "resection/p4pf.h"
#include "resection/quality.h"
#include "resection/quantiles.h"
#include "resection/resection_internal.h"
#include "resection/robust.h"
#include "resection/robust_search.h"

namespace stelvar {

using resection::CalibrationObservations;
using resection::CalibrationStatistics;
using resection::CameraState;
using resection::DynamicMatrix;
using resection::Observations;
using resection::Pose;
using resection::detail::FailedResult;

namespace {

// One P4Pf costs as much as some thirty P3P solves: its samples are capped
// below the fixed camera's. With two fifths of the points wrong, 100 samples
// of four reach a confidence of 0.999 of one clean sample.
constexpr int kP4PfSampleCap = 100;
// Up to this many sets of four (seven points) every one is taken once, in a
// fixed order.
constexpr long kEveryFour = 40;
// Samples of three points with the given camera constant, when c is estimated.
constexpr int kGivenCSampleCap = 200;
// Linearisations that refine the DLT's camera as a start.
constexpr int kDltRefinement = 8;
// Refits of a winning P4Pf camera on its inliers, and the linearisations of
// each (never as many as the adjustment itself may take).
constexpr int kLocalRounds = 2;
constexpr int kLocalIterations = 4;
// Reclassification rounds (the inlier set settles in two or three), plus one
// for each parameter that may turn out not to be determined.
constexpr int kMaxRounds = 10 + kInteriorCount;
// A parameter the points cannot determine: the scaled normal matrix is
// singular in it, its standard deviation exceeds this share of the camera
// constant (c, x0, y0; a tenth of c is a wild guess of a camera), or
// (the distortion coefficients) its correlation with another unknown is
// above kLargestCorrelation.
constexpr double kSingular = 1e-10;
// A non-converging adjustment whose normal matrix is this near singular in
// an interior parameter: that parameter is the reason.
constexpr double kBarelyDetermined = 1e-6;
constexpr double kLargestShare = 0.1;
constexpr double kLargestCorrelation = 0.98;
// A used point the others check less than this: an error on it moves the camera.
constexpr double kCheckedRedundancy = 0.1;
constexpr double kLeastRedundancy = 1e-6;
constexpr double kSmallestSigma0 = 1e-6;
constexpr double kHopelessCritical = 0.99;

// A start of pose and c: from P4Pf (its sample kept for the polish), the
// DLT or the fixed camera's search.
struct FocalHypothesis {
  resection::PoseWithFocal camera;
  std::array<int, 4> sample{};
  bool polished = true;
  bool sampled = false;  // from P4Pf, not yet refitted
};

// P4Pf as the robust search's estimator: hypotheses of pose and c from four
// points, scored by the truncated quadratic over every point without
// allocation, one division a point, and given up once they can no longer
// beat the best. The closed form's roots are scored roughly polished; one
// that would win is first polished on its four points (the least-squares
// fit of all eight coordinates) and scored again, so every start kept is a
// fit of its sample, and the polish costs only the few hypotheses that win.
// Where every set of four is tried (up to seven points) the few sets are
// each polished before they are scored: there a near miss matters most.
class FocalEstimator {
 public:
  using Hypothesis = FocalHypothesis;
  static constexpr int kSampleSize = 4;
  static constexpr int kMaxHypotheses = resection::kMaxP4PfSolutions;

  FocalEstimator(const Observations& obs, const CalibrationObservations& cobs, const InteriorValues& given,
                 const ResectionSettings& settings, bool polishEvery)
      : obs_(obs),
        cobs_(cobs),
        given_(given),
        t2_(settings.thresholdPx * settings.thresholdPx),
        localIterations_(std::min(kLocalIterations, settings.maxIterations - 1)),
        polishEvery_(polishEvery) {}

  int Generate(const std::array<int, 4>& pick, std::array<Hypothesis, kMaxHypotheses>& out) const {
    std::array<Eigen::Vector2d, 4> image;
    std::array<Eigen::Vector3d, 4> object;
    Four(pick, image, object);
    resection::P4PfSettings solve;
    solve.polish = polishEvery_;
    const resection::P4PfResult r = resection::SolveP4Pf(image, object, solve);
    for (int s = 0; s < r.count; ++s) {
      out[s].camera = r.solutions[s];
      out[s].sample = pick;
      out[s].polished = polishEvery_;
      out[s].sampled = true;
    }
    return r.count;
  }

  double Score(const Hypothesis& hypothesis, double bound, const resection::SearchBest<Hypothesis>&,
               int& inliers) const {
    inliers = 0;
    const resection::PoseWithFocal& h = hypothesis.camera;
    if (!(h.c > 0.0) || !std::isfinite(h.c) || !h.pose.R.allFinite() || !h.pose.O.allFinite()) {
      return std::numeric_limits<double>::infinity();
    }
    const Eigen::Matrix3d rt = h.pose.R.transpose();
    const Eigen::Vector3d shift = -(rt * h.pose.O);
    double score = 0.0;
    for (int k = 0; k < obs_.size() && score < bound; ++k) {
      const Eigen::Vector3d u = rt * obs_.object[k] + shift;
      double e2 = t2_;
      if (resection::InFront(u)) {
        const double scale = -h.c / u.z();
        const double ex = scale * u.x() - obs_.image[k].x(), ey = scale * u.y() - obs_.image[k].y();
        e2 = ex * ex + ey * ey;
      }
      if (e2 < t2_) ++inliers;
      score += std::min(e2, t2_);
    }
    return score;
  }

  bool Rescue(const Hypothesis&, const resection::SearchBest<Hypothesis>&) const { return false; }

  // A root that would win is polished on its sample and scored again; one
  // the points do not determine (c against the distance) is no start. Four
  // noisy points fix c only roughly, so that a clean sample's camera may
  // miss good points by more than the threshold: the polished camera is
  // then refitted, pose and c, on the points it takes as inliers (more than
  // its four), while that lowers its score.
  void Refine(Hypothesis& hypothesis, double& score, int& inliers,
              const resection::SearchBest<Hypothesis>& best) const {
    if (!hypothesis.sampled) return;
    hypothesis.sampled = false;
    const double unbounded = std::numeric_limits<double>::infinity();
    if (!hypothesis.polished) {
      std::array<Eigen::Vector2d, 4> image;
      std::array<Eigen::Vector3d, 4> object;
      Four(hypothesis.sample, image, object);
      hypothesis.polished = true;
      if (!resection::PolishP4Pf(image, object, hypothesis.camera)) {
        score = unbounded;
        return;
      }
      score = Score(hypothesis, unbounded, best, inliers);
    }
    for (int round = 0; round < kLocalRounds && localIterations_ > 0; ++round) {
      use_.clear();
      for (int k = 0; k < obs_.size(); ++k) {
        if (Residual2(hypothesis.camera, k) < t2_) use_.push_back(k);
      }
      if (use_.size() <= 4) break;
      CameraState state{hypothesis.camera.pose, given_};
      state.interior[kInteriorC] = hypothesis.camera.c;
      const resection::CalibrationOutcome refit =
          resection::AdjustCalibrated(cobs_, use_, state, InteriorBit(kInteriorC), localIterations_);
      Hypothesis next = hypothesis;
      next.camera.pose = refit.state.pose;
      next.camera.c = refit.state.interior[kInteriorC];
      int nextInliers = 0;
      const double nextScore = Score(next, unbounded, best, nextInliers);
      if (!(nextScore < score)) break;
      hypothesis = next;
      score = nextScore;
      inliers = nextInliers;
    }
  }

  void Keep(const Hypothesis&, double) const {}
  double Threshold2() const { return t2_; }
  bool Exhausted() const { return false; }

 private:
  void Four(const std::array<int, 4>& pick, std::array<Eigen::Vector2d, 4>& image,
            std::array<Eigen::Vector3d, 4>& object) const {
    for (int j = 0; j < 4; ++j) {
      image[j] = obs_.image[pick[j]];
      object[j] = obs_.object[pick[j]];
    }
  }

  // One point's squared reprojection error, t2 for a point behind the camera.
  double Residual2(const resection::PoseWithFocal& h, int k) const {
    const Eigen::Vector3d u = h.pose.R.transpose() * (obs_.object[k] - h.pose.O);
    if (!resection::InFront(u)) return t2_;
    const double scale = -h.c / u.z();
    const double ex = scale * u.x() - obs_.image[k].x(), ey = scale * u.y() - obs_.image[k].y();
    return ex * ex + ey * ey;
  }

  const Observations& obs_;
  const CalibrationObservations& cobs_;
  InteriorValues given_;
  double t2_;
  int localIterations_;
  bool polishEvery_;
  mutable std::vector<int> use_;
};

using FocalSearch = resection::RobustSearch<FocalEstimator>;
using Candidate = resection::SearchBest<FocalHypothesis>;

FocalHypothesis Hypothesis(const Pose& pose, double c) {
  FocalHypothesis h;
  h.camera.pose = pose;
  h.camera.c = c;
  return h;
}

long Quadruples(long n) { return n * (n - 1) * (n - 2) * (n - 3) / 24; }

// Where the cap covers every set of four (up to seven points).
bool TakesEveryFour(int n, const ResectionSettings& settings) {
  return Quadruples(n) <= std::min<long>(kEveryFour, settings.maxSamples);
}

// Samples of four points through P4Pf, until the best start so far is
// confirmed with the asked confidence or the cap is reached. Where the cap
// covers every set of four (up to seven points), the sets are taken in a
// fixed order, each once, as the fixed camera takes its triples: no set is
// drawn twice while another is never drawn, and the seed plays no part.
int SampleP4Pf(const Observations& obs, const ResectionSettings& settings, FocalSearch& search, bool& reached) {
  const int n = obs.size();
  resection::SearchRule rule;
  rule.points = n;
  rule.confidence = settings.confidence;
  rule.cap = std::min(kP4PfSampleCap, settings.maxSamples);
  resection::SearchEnd end;
  if (TakesEveryFour(n, settings)) {
    std::vector<std::array<int, 4>> sets;
    for (int d = 3; d < n; ++d) {
      for (int c = 2; c < d; ++c) {
        for (int b = 1; b < c; ++b) {
          for (int a = 0; a < b; ++a) sets.push_back({a, b, c, d});
        }
      }
    }
    const long count = static_cast<long>(sets.size());
    // A stride near the golden section of the count and prime to it
    // scatters the sets over the points.
    long stride = std::max<long>(1, std::lround(0.6180339887498949 * static_cast<double>(count)));
    while (std::gcd(stride, count) != 1) ++stride;
    rule.ordered = count;
    // No guard: where errors are many the confidence asks for every set
    // anyway, and where they are few its own count is enough, as the
    // random sets showed.
    rule.guard = false;
    // A start that fits every point, but more loosely than one outlier's
    // cost, may have spread a gross error over all of them: every set of
    // four is tried, and the lowest score wins.
    const auto& best = search.Best();
    rule.gathering = best.found && best.inliers == n && !(best.score < settings.thresholdPx * settings.thresholdPx);
    auto sampler = [&](long i, std::array<int, 4>& pick) { pick = sets[static_cast<std::size_t>(i * stride % count)]; };
    end = search.Run(sampler, rule);
  } else {
    std::mt19937_64 rng(settings.seed);
    auto sampler = [&](long, std::array<int, 4>& pick) {
      for (int j = 0; j < 4; ++j) {
        bool repeated = true;
        while (repeated) {
          pick[j] = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
          repeated = std::find(pick.begin(), pick.begin() + j, pick[j]) != pick.begin() + j;
        }
      }
    };
    end = search.Run(sampler, rule);
  }
  if (resection::FaultRaised()) resection::ClearFaults();
  reached = end.confidenceReached;
  return static_cast<int>(end.samples);
}

// A start that fits every point within the threshold needs no search. Up to
// seven points a gross error spreads over the fit of all of them and each
// can come within the threshold: there the fit must also be closer than one
// outlier's cost (which a start that sets a point aside pays at least).
bool AgreesWithEvery(const Candidate& best, int n, const ResectionSettings& settings, const FocalEstimator& estimator) {
  return best.inliers == n && (!TakesEveryFour(n, settings) || best.score < estimator.Threshold2());
}

// The best start of the three kinds, each only while no start agrees with
// every point: the DLT, then the fixed camera's search with the given c and
// P4Pf samples. With c among the unknowns the given c may be far off, and
// that search would draw samples to its cap in vain: they are capped as
// P4Pf's are. From eight points on, where the sets of four are drawn at
// random, P4Pf goes first: when it reaches its confidence the start is
// confirmed whatever the given c, and the fixed camera's search runs only
// where it did not (or start rows are given, which that search checks).
// Up to seven points every set of four is tried anyway, and the fixed
// camera's cheaper search goes first. Without c among the unknowns it is all
// there is. `samples` counts the draws of both searches.
Candidate FindStart(const Observations& obs, const CalibrationObservations& cobs, const std::vector<Pose>& starts,
                    const InteriorValues& given, const ResectionSettings& settings, int& samples, bool& reached) {
  FocalEstimator estimator(obs, cobs, given, settings, TakesEveryFour(obs.size(), settings));
  FocalSearch search(estimator);
  const Candidate& best = search.Best();
  const bool cKnown = !(settings.calibrate & InteriorBit(kInteriorC));
  samples = 0;
  reached = true;
  if (!cKnown && obs.size() >= 6) {
    const resection::DltResult dlt = resection::SolveDlt(obs.object, obs.image);
    if (dlt.status == resection::DltStatus::Solved) {
      search.Consider(Hypothesis(dlt.camera.pose, dlt.camera.c));
      // The DLT's own principal point and skew are not the camera's: a few
      // steps of pose and c with the given principal point on all points
      // bring a clean photograph within the threshold.
      CameraState state{dlt.camera.pose, given};
      state.interior[kInteriorC] = dlt.camera.c;
      std::vector<int> all(static_cast<std::size_t>(obs.size()));
      for (int k = 0; k < obs.size(); ++k) all[static_cast<std::size_t>(k)] = k;
      const resection::CalibrationOutcome refined =
          resection::AdjustCalibrated(cobs, all, state, InteriorBit(kInteriorC), kDltRefinement);
      search.Consider(Hypothesis(refined.state.pose, refined.state.interior[kInteriorC]));
    }
    if (AgreesWithEvery(best, obs.size(), settings, estimator)) return best;
  }
  const bool focalFirst = !cKnown && starts.empty() && !TakesEveryFour(obs.size(), settings);
  int givenCCap = cKnown ? settings.maxSamples : std::min(settings.maxSamples, kGivenCSampleCap);
  if (focalFirst) {
    samples = SampleP4Pf(obs, settings, search, reached);
    // Confirmed, the start still meets the given c: where that c is right,
    // or the points cannot tell c (flat ground seen straight down, where
    // P4Pf's c is anything and a far camera with a long lens fits as well),
    // the fixed camera's search finds a start with as many inliers within
    // the samples of three that the confidence asks for at the share found,
    // and that start is kept.
    if (reached) {
      givenCCap = static_cast<int>(std::max<long>(
          1, resection::SamplesNeeded(best.inliers, obs.size(), 3, settings.confidence, 1.0, givenCCap)));
      givenCCap = std::min(givenCCap, std::min(settings.maxSamples, kGivenCSampleCap));
    }
  }
  resection::RobustSettings robust;
  robust.thresholdPx = settings.thresholdPx;
  robust.confidence = settings.confidence;
  robust.seed = settings.seed;
  robust.maxSamples = givenCCap;
  const resection::RobustOutcome fixed = resection::RobustPose(obs, starts, robust);
  samples += fixed.samples;
  if (focalFirst && fixed.found) {
    Candidate withGiven;
    withGiven.found = true;
    withGiven.hypothesis = Hypothesis(fixed.pose, given[kInteriorC]);
    withGiven.score =
        estimator.Score(withGiven.hypothesis, std::numeric_limits<double>::infinity(), best, withGiven.inliers);
    if (withGiven.inliers >= best.inliers && withGiven.inliers > 0) return withGiven;
  }
  if (fixed.found) search.Consider(Hypothesis(fixed.pose, given[kInteriorC]));
  if (cKnown) reached = fixed.confidenceReached;
  if (cKnown || focalFirst || AgreesWithEvery(best, obs.size(), settings, estimator)) return best;
  samples += SampleP4Pf(obs, settings, search, reached);
  return best;
}

struct CalibratedFit {
  std::vector<int> inliers;
  CameraState state;
  InteriorMask active = 0;
  InteriorMask notDeterminable = 0;
  CalibrationStatistics stats;
  int iterations = 0;
};

// Keeps a parameter at its given value from now on. A camera constant
// changed that way would change the scale of the picture: the centre moves
// towards or away from the points (their centroid is the origin of the
// reduced frame) by the same ratio, which keeps the scale where c and the
// distance trade off, as they do where c cannot be determined.
void Fix(CalibratedFit& fit, int index, const InteriorValues& given) {
  if (index == kInteriorC) fit.state.pose.O *= given[kInteriorC] / fit.state.interior[kInteriorC];
  fit.active &= ~InteriorBit(index);
  fit.notDeterminable |= InteriorBit(index);
  fit.state.interior[index] = given[index];
}

// Position of interior parameter `index` among the unknowns of `active`.
int Column(InteriorMask active, int index) {
  int column = 6;
  for (int i = 0; i < index; ++i) column += (active & InteriorBit(i)) ? 1 : 0;
  return column;
}

// When the smallest eigenvalue of the scaled normal matrix is below `limit`
// times its largest, the interior parameter that carries most of that
// direction is fixed. 1: one was fixed; 0: none needed it; -1: the matrix
// cannot be formed, or the weak direction lies in the exterior orientation
// alone (the points determine no camera).
int FixWeakest(const CalibrationObservations& obs, CalibratedFit& fit, const InteriorValues& given, double limit) {
  DynamicMatrix scaled;
  if (!resection::ScaledNormalMatrix(obs, fit.inliers, fit.state, fit.active, scaled)) return -1;
  const Eigen::SelfAdjointEigenSolver<DynamicMatrix> eigen(scaled);
  if (eigen.info() != Eigen::Success) return -1;
  if (eigen.eigenvalues()(0) > limit * eigen.eigenvalues().maxCoeff()) return 0;
  const auto direction = eigen.eigenvectors().col(0);
  int worst = -1;
  double largest = 0.1;  // an interior share of the weak direction that matters
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(fit.active & InteriorBit(i))) continue;
    const double share = std::fabs(direction(Column(fit.active, i)));
    if (share > largest) {
      largest = share;
      worst = i;
    }
  }
  if (worst < 0) return -1;
  Fix(fit, worst, given);
  return 1;
}

// Fixes parameters while the normal matrix is singular in them; false as -1 above.
bool FixSingular(const CalibrationObservations& obs, CalibratedFit& fit, const InteriorValues& given) {
  for (int guard = 0; guard <= kInteriorCount; ++guard) {
    const int fixed = FixWeakest(obs, fit, given, kSingular);
    if (fixed <= 0) return fixed == 0;
  }
  return false;
}

// The estimated parameter least determined by the points, by the rules of
// kLargestShare and kLargestCorrelation; -1 when every one is determined.
int Undetermined(const CalibratedFit& fit) {
  const DynamicMatrix& q = fit.stats.qxx;
  const double sigma = std::max(fit.stats.sigma0, kSmallestSigma0);
  const double c = fit.state.interior[kInteriorC];
  int worst = -1;
  double worstExcess = 1.0;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(fit.active & InteriorBit(i))) continue;
    const int a = Column(fit.active, i);
    const double sd = sigma * std::sqrt(std::max(0.0, q(a, a)));
    double excess = sd / (kLargestShare * c);
    if (i >= kInteriorK1) {
      excess = 0.0;
      for (int b = 0; b < q.rows(); ++b) {
        if (b == a) continue;
        const double r = std::fabs(q(a, b)) / std::sqrt(q(a, a) * q(b, b));
        excess = std::max(excess, r / kLargestCorrelation);
      }
    }
    if (excess > worstExcess) {
      worstExcess = excess;
      worst = i;
    }
  }
  return worst;
}

// The inliers at the adjusted camera, judged as the fixed camera judges them.
std::vector<int> Classify(const CalibrationObservations& obs, const CalibratedFit& fit, double thresholdPx) {
  const std::vector<bool> excluded(obs.size(), false);
  return resection::detail::ClassifyPoints(obs.size(), fit.inliers, excluded, thresholdPx, kLeastRedundancy,
                                           [&](int k, Eigen::Vector2d& v, Eigen::Matrix2d& cofactor) {
                                             return resection::PredictedCalibratedResidual(
                                                 obs, k, fit.state, fit.active, fit.stats.qxx, v, cofactor);
                                           });
}

// One adjustment and its statistics, fixing what the points cannot determine
// on the way (each fix adjusts again, so at most kInteriorCount of them).
ResectionFailure Adjust(const CalibrationObservations& obs, const ResectionSettings& settings,
                        const InteriorValues& given, CalibratedFit& fit) {
  for (int guard = 0; guard <= kInteriorCount; ++guard) {
    if (!FixSingular(obs, fit, given)) return ResectionFailure::DegenerateGeometry;
    const resection::CalibrationOutcome outcome =
        resection::AdjustCalibrated(obs, fit.inliers, fit.state, fit.active, settings.maxIterations);
    fit.iterations = outcome.iterations;
    if (!outcome.converged) {
      // A parameter barely determined (nearly flat ground seen nearly
      // straight down) lets the steps wander along its valley: fixed, the
      // adjustment starts again.
      if (FixWeakest(obs, fit, given, kBarelyDetermined) > 0) continue;
      return ResectionFailure::NoConvergence;
    }
    fit.state = outcome.state;
    if (!resection::ComputeCalibrationStatistics(obs, fit.inliers, fit.state, fit.active, fit.stats)) {
      return ResectionFailure::DegenerateGeometry;
    }
    const int undetermined = Undetermined(fit);
    if (undetermined < 0) return ResectionFailure::None;
    Fix(fit, undetermined, given);
  }
  return ResectionFailure::NoConvergence;
}

// Adjusts and reclassifies until the inlier set stands still.
ResectionFailure Settle(const CalibrationObservations& obs, const ResectionSettings& settings,
                        const InteriorValues& given, int needed, CalibratedFit& fit, int& rounds) {
  for (int round = 0; round < kMaxRounds; ++round) {
    ++rounds;
    const ResectionFailure adjusted = Adjust(obs, settings, given, fit);
    if (adjusted != ResectionFailure::None) return adjusted;
    std::vector<int> next = Classify(obs, fit, settings.thresholdPx);
    if (next == fit.inliers || static_cast<int>(next.size()) < needed) break;
    fit.inliers = std::move(next);
  }
  return ResectionFailure::None;
}

double Standardised(const CalibrationStatistics& stats, std::size_t i, int r) {
  return std::fabs(stats.v[i](r)) / (std::max(stats.sigma0, kSmallestSigma0) * std::sqrt(stats.qvv[i](r)));
}

// Data snooping: the worst standardised residual beyond the critical value
// goes and the adjustment runs again, while more points than the unknowns
// need remain.
ResectionFailure Snoop(const CalibrationObservations& obs, const ResectionSettings& settings,
                       const InteriorValues& given, int needed, CalibratedFit& fit, std::vector<bool>& setAside,
                       double& critical, ResectionResult& result) {
  for (;;) {
    critical = resection::detail::CriticalValue(fit.stats.dof, 2 * static_cast<int>(fit.inliers.size()),
                                                settings.significance);
    // With one degree of freedom every standardised residual is 1, the
    // critical value itself, up to rounding: the test cannot tell one point
    // from another, which the result says (testCannotFire).
    if (fit.stats.dof <= 1) return ResectionFailure::None;
    int at = -1;
    double worst = 0.0;
    for (std::size_t i = 0; i < fit.stats.v.size(); ++i) {
      for (int r = 0; r < 2; ++r) {
        if (fit.stats.qvv[i](r) > kLeastRedundancy && Standardised(fit.stats, i, r) > worst) {
          worst = Standardised(fit.stats, i, r);
          at = static_cast<int>(i);
        }
      }
    }
    if (at < 0 || !(worst > critical)) return ResectionFailure::None;
    if (static_cast<int>(fit.inliers.size()) <= needed) {
      result.testCannotSetAside = true;
      return ResectionFailure::None;
    }
    ++result.rounds;
    setAside[fit.inliers[at]] = true;
    fit.inliers.erase(fit.inliers.begin() + at);
    const ResectionFailure adjusted = Adjust(obs, settings, given, fit);
    if (adjusted != ResectionFailure::None) return adjusted;
  }
}

std::string Plural(int count, const char* few, const char* many) {
  return std::to_string(count) + (count >= 2 && count <= 4 ? few : many);
}

ResectionResult TooFewPoints(InteriorMask mask, CameraModel model) {
  ResectionResult r = FailedResult(ResectionFailure::TooFewPointsForUnknowns);
  const int unknowns = 6 + InteriorUnknownCount(mask);
  r.failureText = "Chyba - k určení " + std::to_string(unknowns) + " neznámých (" + InteriorListText(mask, model) +
                  " a vnější orientace) jsou potřeba alespoň " +
                  Plural(PointsNeeded(mask), " použité body", " použitých bodů");
  return r;
}

// The Czech warning of parameters kept at their given values.
std::string Warning(InteriorMask notDeterminable, CameraModel model) {
  if (notDeterminable == 0) return "";
  return "Upozornění - rozmístění bodů neurčuje prvky vnitřní orientace: " + InteriorListText(notDeterminable, model) +
         "; ponechány zadané hodnoty";
}

// Precision of the unknowns: the exterior block as the fixed camera reports
// it (angles omega, phi, kappa), and the interior block with its
// correlations with the exterior unknowns.
void SetPrecision(const CalibratedFit& fit, ResectionResult& result) {
  const int size = static_cast<int>(fit.stats.qxx.rows());
  DynamicMatrix transform = DynamicMatrix::Identity(size, size);
  transform.topLeftCorner<3, 3>() = geometry::AngleJacobian(fit.state.pose.R);
  const double variance = fit.stats.sigma0 * fit.stats.sigma0;
  const DynamicMatrix covariance = transform * (variance * fit.stats.qxx) * transform.transpose();
  result.covariance = covariance.topLeftCorner<6, 6>();
  result.interior.covariance.topLeftCorner<6, 6>() = result.covariance;
  for (int k = 0; k < kUnknownCount; ++k) result.stdDev[k] = std::sqrt(std::max(0.0, covariance(k, k)));
  InteriorResult& in = result.interior;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(fit.active & InteriorBit(i))) continue;
    const int a = Column(fit.active, i);
    in.stdDev[i] = std::sqrt(std::max(0.0, covariance(a, a)));
    for (int k = 0; k < 6; ++k) {
      in.covariance(6 + i, k) = in.covariance(k, 6 + i) = covariance(a, k);
    }
    for (int j = 0; j < kInteriorCount; ++j) {
      if (fit.active & InteriorBit(j)) in.covariance(6 + i, 6 + j) = covariance(a, Column(fit.active, j));
    }
    for (int k = 0; k < 6; ++k) {
      const double scale = in.stdDev[i] * result.stdDev[k];
      in.correlation(i, k) = scale > 0.0 ? covariance(a, k) / scale : 0.0;
    }
  }
}

// The point as measured: its correction with the given camera undone. A
// field model's corrected point is its ray seen by the pinhole (fx, cx, cy):
// that ray through the given lens is the pixel the correction started from.
bool Measured(const ResectionPoint& p, const InteriorValues& given, const CalibrationObservations& cobs,
              Eigen::Vector2d& measured) {
  if (!cobs.field) {
    return resection::UndoCorrection(Eigen::Vector2d(static_cast<double>(p.x), static_cast<double>(p.y)), given,
                                     measured);
  }
  const long double c = given[kInteriorC];
  long double u = 0;
  long double v = 0;
  if (!LensModel(cobs.field->given).Project((p.x - given[kInteriorX0]) / c, (-p.y - given[kInteriorY0]) / c, u, v)) {
    return false;
  }
  measured = Eigen::Vector2d(static_cast<double>(u), static_cast<double>(v));
  return true;
}

// Residuals of every given point at the final camera: the measured point
// recovered with the given camera, corrected with the estimated one.
void SetResiduals(const std::vector<ResectionPoint>& points, const resection::detail::ReducedPoints& reduced,
                  const CalibrationObservations& cobs, const InteriorValues& given, const CalibratedFit& fit,
                  ResectionResult& result) {
  result.points.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    PointResidual& r = result.points[i];
    r.number = points[i].number;
    r.role = points[i].use ? PointRole::GrossError : PointRole::NotUsed;
    const ResectionPoint& p = points[i];
    if (!resection::detail::FiniteValue(p.X) || !resection::detail::FiniteValue(p.Y) ||
        !resection::detail::FiniteValue(p.Z) || !resection::detail::FiniteValue(p.x) ||
        !resection::detail::FiniteValue(p.y)) {
      continue;
    }
    Eigen::Vector2d measured, v;
    const Eigen::Vector3d object(static_cast<double>(p.X - reduced.centroid[0]),
                                 static_cast<double>(p.Y - reduced.centroid[1]),
                                 static_cast<double>(p.Z - reduced.centroid[2]));
    if (!Measured(p, given, cobs, measured) || !resection::ResidualAt(cobs, object, measured, fit.state, v)) {
      continue;
    }
    r.hasResidual = true;
    r.vx = v.x();
    r.vy = v.y();
  }
  for (std::size_t j = 0; j < fit.inliers.size(); ++j) {
    PointResidual& r = result.points[reduced.index[fit.inliers[j]]];
    r.role = PointRole::Used;
    r.redundancy = fit.stats.qvv[j].minCoeff();
    if (r.redundancy > kLeastRedundancy) {
      r.hasStandardised = true;
      for (int k = 0; k < 2; ++k) r.standardised = std::max(r.standardised, Standardised(fit.stats, j, k));
    }
    if (r.redundancy < kCheckedRedundancy) ++result.weaklyCheckedPoints;
  }
}

// A field model's interior in its own units (the adjustment's are the
// lens's: fx, cx, cy in Stelvar's pixels), and the estimated camera.
void InModelUnits(const FieldLens& camera, const CalibrationObservations& cobs, InteriorResult& in) {
  in.model = camera.model;
  const BrownLens estimated = resection::LensAt(*cobs.field, in.value);
  in.lens = camera;
  if (std::optional<FieldLens> lens = InModel(estimated, camera.width, camera.height, camera.model)) in.lens = *lens;
  for (int i = 0; i < kInteriorCount; ++i) {
    long double scale = 1;
    long double offset = 0;
    TermUnits(camera, static_cast<LensTerm>(cobs.field->term[static_cast<std::size_t>(i)]), scale, offset);
    const auto units = [scale, offset](double value) { return static_cast<double>(scale * value + offset); };
    in.value[i] = units(in.value[i]);
    in.given[i] = units(in.given[i]);
    in.stdDev[i] = static_cast<double>(scale * in.stdDev[i]);
  }
}

void SetResult(const std::vector<ResectionPoint>& points, const resection::detail::ReducedPoints& reduced,
               const CalibrationObservations& cobs, const InteriorValues& given, const ResectionSettings& settings,
               const CalibratedFit& fit, double critical, const FieldLens* field, ResectionResult& result) {
  result.ok = true;
  result.iterations = fit.iterations;
  resection::detail::SetResultOrientation(result, fit.state.pose, reduced.centroid);
  result.hasPrecision = true;
  result.sigma0Px = fit.stats.sigma0;
  result.degreesOfFreedom = fit.stats.dof;
  result.significance = settings.significance;
  result.criticalStandardised = critical;
  result.intervalFactor997 = resection::detail::StudentQuantile(0.0015, fit.stats.dof);
  InteriorResult& in = result.interior;
  in.asked = true;
  in.requested = settings.calibrate;
  in.estimated = fit.active;
  in.notDeterminable = fit.notDeterminable;
  in.given = given;
  in.value = fit.state.interior;
  in.warning = Warning(fit.notDeterminable, field != nullptr ? field->model : CameraModel::Stelvar);
  SetPrecision(fit, result);
  if (field != nullptr) InModelUnits(*field, cobs, in);
  SetResiduals(points, reduced, cobs, given, fit, result);
  int used = 0;
  for (const ResectionPoint& p : points) used += p.use ? 1 : 0;
  result.usedCount = static_cast<int>(fit.inliers.size());
  result.notUsedCount = static_cast<int>(points.size()) - used;
  result.grossCount = used - result.usedCount;
  result.redundancyLimit = kCheckedRedundancy;
  // The minimal detectable errors are those of the fixed camera's model and
  // are not given here; the limits the protocol states still are.
  result.testPower = resection::kTestPower;
  double distance = 0.0;
  for (int k : fit.inliers) distance += (reduced.obs.object[k] - fit.state.pose.O).norm();
  result.centreShiftLimitM = 0.01 * distance / static_cast<double>(fit.inliers.size());
  result.testCannotFire = critical >= kHopelessCritical * std::sqrt(fit.stats.dof);
  result.grossErrorMayRemain = result.testCannotSetAside || result.testCannotFire || result.weaklyCheckedPoints > 0;
}

// The checks of the input, as the fixed camera's, and the count of points
// the unknowns need.
ResectionFailure CheckInput(const std::vector<ResectionPoint>& points, const InteriorValues& camera,
                            const ResectionSettings& settings, CameraModel model, int& used) {
  if (!settings.Check() || (settings.calibrate & ~EstimableInterior(model)) != 0) {
    return ResectionFailure::BadSettings;
  }
  using resection::detail::FiniteValue;
  if (!FiniteValue(camera[kInteriorC]) || !(camera[kInteriorC] > 0)) return ResectionFailure::BadCamera;
  if (!FiniteValue(camera[kInteriorX0]) || !FiniteValue(camera[kInteriorY0])) {
    return ResectionFailure::BadPrincipalPoint;
  }
  for (int i = kInteriorK1; i < kInteriorCount; ++i) {
    if (!std::isfinite(camera[i])) return ResectionFailure::BadCamera;
  }
  const ResectionFailure pointsFailure = resection::detail::UsedPointsFailure(points, used);
  if (pointsFailure != ResectionFailure::None) return pointsFailure;
  if (used < PointsNeeded(settings.calibrate)) return ResectionFailure::TooFewPointsForUnknowns;
  return ResectionFailure::None;
}

// The estimated lens of a field camera must still be one to one where its
// points are: a lens folded over them would fit pixels no correction gives back.
bool LensHoldsPoints(const CalibrationObservations& cobs, const CalibratedFit& fit) {
  const LensModel lens(resection::LensAt(*cobs.field, fit.state.interior));
  for (int k : fit.inliers) {
    long double x = 0;
    long double y = 0;
    if (!lens.Correct(cobs.measured[k].x(), cobs.measured[k].y(), x, y)) return false;
  }
  return true;
}

ResectionResult Calibrate(const std::vector<ResectionPoint>& points, const InteriorValues& camera,
                          const ResectionSettings& settings, const Matice* startRows, const FieldLens* field) {
  const CameraModel model = field != nullptr ? field->model : CameraModel::Stelvar;
  InteriorValues given = camera;
  CalibrationObservations cobs;
  if (field != nullptr) {
    const BrownLens lens = LensOf(*field);
    cobs.field = resection::FieldCalibrationOf(lens, model);
    const std::array<long double, kLensTermCount> terms = TermsOf(lens);
    for (int i = 0; i < kInteriorCount; ++i) {
      given[i] = static_cast<double>(terms[static_cast<std::size_t>(cobs.field->term[static_cast<std::size_t>(i)])]);
    }
  }
  int used = 0;
  const ResectionFailure input = CheckInput(points, given, settings, model, used);
  if (input == ResectionFailure::TooFewPointsForUnknowns) return TooFewPoints(settings.calibrate, model);
  if (input != ResectionFailure::None) return FailedResult(input);
  const resection::detail::ReducedPoints reduced =
      resection::detail::ReducePoints(points, given[kInteriorC], given[kInteriorX0], given[kInteriorY0]);
  const Observations& obs = reduced.obs;
  if (resection::detail::DegenerateObjects(obs)) return FailedResult(ResectionFailure::DegenerateGeometry);
  cobs.object = obs.object;
  for (int i : reduced.index) {
    Eigen::Vector2d measured;
    if (!Measured(points[i], given, cobs, measured)) return FailedResult(ResectionFailure::BadImageCoordinates);
    cobs.measured.push_back(measured);
  }
  const std::vector<Pose> starts = resection::detail::StartRowPoses(startRows, reduced.centroid);
  FpCheck();
  ResectionResult result;
  const Candidate start = FindStart(obs, cobs, starts, given, settings, result.samples, result.confidenceReached);
  if (!(start.score < std::numeric_limits<double>::infinity())) return FailedResult(ResectionFailure::BehindCamera);
  const int needed = PointsNeeded(settings.calibrate);
  CalibratedFit fit;
  fit.state.pose = start.hypothesis.camera.pose;
  fit.state.interior = given;
  fit.state.interior[kInteriorC] = start.hypothesis.camera.c;
  fit.active = settings.calibrate;
  // The start's own camera constant, not the given one, judges its points.
  Observations startObs = obs;
  startObs.c = start.hypothesis.camera.c;
  // From the start on, the threshold the photograph's noise asks for, as
  // the fixed camera's: at least the given one, which found the start.
  ResectionSettings adapted = settings;
  if (settings.thresholdAuto && obs.size() >= resection::kNoiseThresholdPoints) {
    adapted.thresholdPx = resection::NoiseThreshold(startObs, start.hypothesis.camera.pose, settings.thresholdPx);
  }
  fit.inliers = resection::InlierIndices(startObs, start.hypothesis.camera.pose, adapted.thresholdPx);
  if (static_cast<int>(fit.inliers.size()) < needed) {
    fit.inliers = resection::InlierIndices(startObs, start.hypothesis.camera.pose, 2.0 * adapted.thresholdPx);
  }
  if (static_cast<int>(fit.inliers.size()) < needed) return FailedResult(ResectionFailure::TooFewInliers);
  const ResectionFailure settled = Settle(cobs, adapted, given, needed, fit, result.rounds);
  if (settled != ResectionFailure::None) return FailedResult(settled);
  std::vector<bool> setAside(obs.size(), false);
  double critical = 0.0;
  const ResectionFailure snooped = Snoop(cobs, adapted, given, needed, fit, setAside, critical, result);
  if (snooped != ResectionFailure::None) return FailedResult(snooped);
  for (bool b : setAside) result.grossByTest += b ? 1 : 0;
  if (field != nullptr && !LensHoldsPoints(cobs, fit)) {
    ResectionResult folded = FailedResult(ResectionFailure::NoConvergence);
    folded.failureText =
        "Chyba - odhadnutá distorze kamery není na použitých bodech prostá (body za platným "
        "poloměrem modelu): určete méně prvků vnitřní orientace";
    return folded;
  }
  SetResult(points, reduced, cobs, given, adapted, fit, critical, field, result);
  result.thresholdPx = adapted.thresholdPx;
  return result;
}

}  // namespace

ResectionResult ComputeCalibratedResection(const std::vector<ResectionPoint>& points, const InteriorValues& camera,
                                           const ResectionSettings& settings, const Matice* startRows,
                                           const FieldLens* field) {
  if (settings.calibrate == 0) {
    return ComputeResection(points, camera[kInteriorC], camera[kInteriorX0], camera[kInteriorY0], settings, startRows);
  }
  return resection::detail::FinishedResection(points, settings,
                                              [&] { return Calibrate(points, camera, settings, startRows, field); });
}

}  // namespace stelvar
