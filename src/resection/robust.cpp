#include "resection/robust.h"
#include "numeric/cancel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "resection/faults.h"
#include "resection/p3p.h"
#include "resection/resection_adjustment.h"
#include "resection/robust_search.h"

namespace stelvar::resection {

namespace {

// Iterations of one local refit; the hypotheses are close already, so a few
// Gauss-Newton steps reach the minimum and more would only cost time.
constexpr int kLocalIterations = 8;
constexpr int kLocalRounds = 4;
// Point evaluations one search may spend (about a second): with the
// sequential test below a wrong hypothesis costs a few hundred of them
// whatever the size of the table, so only a table where hardly any point
// agrees with the others reaches this before the confidence.
constexpr double kEvaluationBudget = 4e8;
// Up to this many triples (every triple of 30 points) the search goes
// through the triples in a fixed order instead of drawing them at random:
// no triple twice, and the result does not depend on the seed.
constexpr long kOrderedTriples = 4060;
// It stops by the robust search's rule, with its guard for small
// photographs (robust_search.h).
// From this many points on a hypothesis is first scored on a part of the
// points; below, scoring all of them costs less than the test would save.
constexpr int kSequentialFrom = 100;
// The sequential test looks at 32, 64, 128, ... points.
constexpr int kFirstCheck = 32;
// Chance, at each look, of rejecting a hypothesis as good as the best.
constexpr double kCheckSignificance = 1e-4;

// SplitMix64 (Steele, Lea, Flood 2014): 64 random bits per call from one
// word of state. Seeding a Mersenne twister costs more than a whole search
// over a small photograph; this passes BigCrush and is ample for drawing
// three points.
class SampleGenerator {
 public:
  explicit SampleGenerator(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform index below n (multiply-shift): the same on every platform,
  // unlike std::uniform_int_distribution.
  int Below(int n) {
    return static_cast<int>((static_cast<unsigned __int128>(Next()) * static_cast<unsigned>(n)) >> 64);
  }

 private:
  std::uint64_t state_;
};

long Triples(long n) { return n * (n - 1) * (n - 2) / 6; }

// Every triple of n points, each once, in an order that scatters them over
// the table: the triples' ranks in the combinatorial number system (a < b <
// c has rank C(c,3) + C(b,2) + a) stepped by a stride near the golden
// section of their count and prime to it.
class OrderedTriples {
 public:
  explicit OrderedTriples(int n) : count_(Triples(n)) {
    stride_ = std::max<long>(1, std::lround(0.6180339887498949 * static_cast<double>(count_)));
    while (std::gcd(stride_, count_) != 1) ++stride_;
  }

  long Count() const { return count_; }

  void Get(long i, std::array<int, 3>& pick) const {
    long rank = static_cast<long>((static_cast<unsigned __int128>(i) * static_cast<unsigned long>(stride_)) %
                                  static_cast<unsigned long>(count_));
    int c = 2;
    while (Triples(c + 1) <= rank) ++c;
    rank -= Triples(c);
    int b = 1;
    while ((b + 1) * b / 2 <= rank) ++b;
    rank -= b * (b - 1) / 2;
    pick[0] = static_cast<int>(rank);
    pick[1] = b;
    pick[2] = c;
  }

 private:
  long count_;
  long stride_ = 1;
};

// Truncated quadratic of the reprojection errors, sum of min(e^2, t^2).
class Scorer {
 public:
  Scorer(const Observations& obs, double thresholdPx)
      : obs_(obs), t2_(thresholdPx * thresholdPx), slack_(t2_ * std::sqrt(0.5 * std::log(1.0 / kCheckSignificance))) {}

  // Over every point; stops early once `bound` is passed (the count of
  // inliers is then incomplete, and the hypothesis loses anyway).
  double operator()(const Pose& pose, double bound, int& inliers) { return Run(pose, bound, 0.0, 0, inliers, false); }

  // The same from point `first` on, cyclically, with a sequential test:
  // each term lies in [0, t^2], so by Hoeffding's inequality the sum over
  // the first m points of a hypothesis whose mean term is at most `mean`
  // exceeds m mean + t^2 sqrt(m ln(1/a) / 2) with probability below a. A
  // hypothesis that does, at one of the looks, cannot be expected to beat
  // a best whose mean is `mean`, and is given up (infinite score). The
  // points are in random order (the caller shuffles them), so every prefix
  // is a random subset.
  double Sequential(const Pose& pose, double bound, double mean, int first, int& inliers) {
    return Run(pose, bound, mean, first, inliers, true);
  }

  // The complete score (as operator() with no bound) and, from the same
  // projections, the points within `widened` pixels: the set a refit takes.
  double Complete(const Pose& pose, double widened, int& inliers, std::vector<int>& set) {
    const View view(pose);
    const double w2 = widened * widened;
    double sum = 0.0;
    inliers = 0;
    set.clear();
    const int n = obs_.size();
    for (int k = 0; k < n; ++k) {
      double e2 = t2_;
      if (ErrorAt(view, k, e2) && e2 < w2) set.push_back(k);
      Add(e2, sum, inliers);
    }
    evaluations_ += n;
    return sum;
  }

  double Threshold2() const { return t2_; }
  double Evaluations() const { return evaluations_; }
  void Count(double evaluations) { evaluations_ += evaluations; }

 private:
  // The pose's map of object points into the camera, set up once a score.
  struct View {
    Eigen::Matrix3d rt;
    Eigen::Vector3d shift;
    explicit View(const Pose& pose) {
      // Assigned, not initialised: GCC's sanitizer build takes the aliasing
      // check of an initialisation for a read of the matrix uninitialised.
      rt.noalias() = pose.R.transpose();
      shift = -(rt * pose.O);
    }
  };

  // Point k's squared reprojection error; false (e2 untouched) behind the camera.
  bool ErrorAt(const View& view, int k, double& e2) const {
    const Eigen::Vector3d u = view.rt * obs_.object[k] + view.shift;
    if (!InFront(u)) return false;
    const double ex = -obs_.c * u.x() / u.z() - obs_.image[k].x();
    const double ey = -obs_.c * u.y() / u.z() - obs_.image[k].y();
    e2 = ex * ex + ey * ey;
    return true;
  }

  // The truncated term of one point: its error within the threshold, else the threshold.
  void Add(double e2, double& sum, int& inliers) const {
    if (e2 < t2_) {
      ++inliers;
      sum += e2;
    } else {
      sum += t2_;
    }
  }

  double Run(const Pose& pose, double bound, double mean, int first, int& inliers, bool sequential) {
    const View view(pose);
    double sum = 0.0;
    inliers = 0;
    const int n = obs_.size();
    int look = kFirstCheck;
    int k = first;
    int done = 0;
    while (done < n) {
      double e2 = t2_;
      ErrorAt(view, k, e2);
      Add(e2, sum, inliers);
      ++done;
      if (++k == n) k = 0;
      if (sum > bound) break;
      if (sequential && done == look) {
        if (sum - done * mean > slack_ * std::sqrt(static_cast<double>(done))) {
          evaluations_ += done;
          return std::numeric_limits<double>::infinity();
        }
        look *= 2;
      }
    }
    evaluations_ += done;
    return sum;
  }

  const Observations& obs_;
  double t2_;
  double slack_;
  double evaluations_ = 0;
};

// A pose from three noisy points extrapolates poorly: an inlier far from the
// three may miss the threshold by a few pixels, and a refit on the strict
// inliers alone would never take it in. The refit therefore takes every
// point within twice the threshold; the score, at the threshold itself,
// decides whether the refit is kept.
constexpr double kLocalWidening = 2.0;

// Refits a hypothesis on its (widened) inliers while that lowers the score.
// `refitted` holds the sets refitted first so far; with `skipSeen`, a
// hypothesis whose set is among them is left as it is: its refit would
// reach the minimum that set's refit reached already.
// `set` comes in as the widened inliers of `pose`, scored as `value`
// (Scorer::Complete).
void LocalOptimise(const Observations& obs, Scorer& score, double thresholdPx, Pose& pose, double& value, int& inliers,
                   std::vector<int> set, std::vector<std::vector<int>>& refitted, bool skipSeen) {
  std::vector<int> previous, next;
  for (int round = 0; round < kLocalRounds; ++round) {
    score.Count(obs.size());
    // The same set again would only give the same refit.
    if (set.size() < 4 || set == previous) return;
    if (round == 0) {
      if (std::find(refitted.begin(), refitted.end(), set) != refitted.end()) {
        if (skipSeen) return;
      } else {
        refitted.push_back(set);
      }
    }
    const AdjustmentOutcome refit = AdjustPose(obs, set, pose, kLocalIterations);
    score.Count(static_cast<double>(set.size()) * refit.iterations);
    if (FaultRaised()) {
      ClearFaults();
      return;
    }
    int refitInliers = 0;
    const double refitValue = score.Complete(refit.pose, kLocalWidening * thresholdPx, refitInliers, next);
    if (!(refitValue < value)) return;
    pose = refit.pose;
    value = refitValue;
    inliers = refitInliers;
    previous.swap(set);
    set.swap(next);
  }
}

// Two refitted hypotheses are the same start when their centres lie within
// 1e-3 of the camera's distance (the points are reduced to their centroid)
// and their rotations within 1e-3 rad.
bool Distinct(const Pose& a, const Pose& b) {
  const double distance = std::max(a.O.norm(), b.O.norm());
  if ((a.O - b.O).norm() > 1e-3 * distance) return true;
  // |R_a - R_b|_F = 2 sqrt(2) sin(angle / 2)
  return (a.R - b.R).norm() > 1e-3 * std::sqrt(2.0);
}

// The points in random order (for the sequential test), with the map back.
Observations Shuffled(const Observations& obs, SampleGenerator& rng) {
  const int n = obs.size();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  for (int k = n - 1; k > 0; --k) std::swap(order[k], order[rng.Below(k + 1)]);
  Observations out;
  out.c = obs.c;
  out.object.reserve(n);
  out.image.reserve(n);
  out.ray.reserve(n);
  for (int k : order) {
    out.object.push_back(obs.object[k]);
    out.image.push_back(obs.image[k]);
    out.ray.push_back(obs.ray[k]);
  }
  return out;
}

}  // namespace

std::vector<int> InlierIndices(const Observations& obs, const Pose& pose, double thresholdPx) {
  std::vector<int> set;
  const double t2 = thresholdPx * thresholdPx;
  for (int k = 0; k < obs.size(); ++k) {
    double e2;
    if (SquaredError(pose, obs, k, e2) && e2 < t2) set.push_back(k);
  }
  return set;
}

namespace {

// sqrt of the 0.999 quantile of chi-square with 2 degrees of freedom: a good
// point's error exceeds this many sigmas once in a thousand.
const double kNoiseQuantile = std::sqrt(-2.0 * std::log(0.001));
// Steps of the threshold after the estimate; it settles in two or three.
constexpr int kNoiseRounds = 20;

// The median of e^2 over the errors below t when e^2 = 2 s2 X, X
// exponential with mean one (a two-dimensional Gaussian error of sigma^2 =
// s2 a coordinate): 2 s2 x with 1 - e^-x = (1 - e^-a) / 2, a = t^2 / (2 s2).
// It grows with s2 towards t^2 / 4, the median of errors spread evenly
// over the disc.
double TruncatedMedianSquare(double s2, double t2) {
  const double a = t2 / (2.0 * s2);
  return 2.0 * s2 * -std::log1p(0.5 * std::expm1(-a));
}

// The s2 whose truncated median square is `median` (bisection: the function
// grows), or a negative value when none is: errors spread that evenly say
// only that the threshold cuts well inside the noise.
double VarianceFromTruncated(double median, double t2) {
  // Errors of rounding only (a noise-free photograph): no scatter to follow.
  if (!(median > 1e-24 * t2)) return 0.0;
  if (!(median < 0.25 * t2 * (1.0 - 1e-6))) return -1.0;
  double low = 0.5 * median, high = median;
  while (TruncatedMedianSquare(high, t2) < median) {
    high *= 2.0;
    if (!(high < 1e6 * t2)) return -1.0;
  }
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (TruncatedMedianSquare(mid, t2) < median ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

}  // namespace

double NoiseThreshold(const Observations& obs, const Pose& pose, double lowestPx) {
  std::vector<double> errors;
  for (int k = 0; k < obs.size(); ++k) {
    double e2;
    if (SquaredError(pose, obs, k, e2)) errors.push_back(e2);
  }
  return NoiseThreshold(std::move(errors), lowestPx, 6);
}

double NoiseThreshold(std::vector<double> errors, double lowestPx, int fitted) {
  std::sort(errors.begin(), errors.end());
  double t = lowestPx;
  for (int round = 0; round < kNoiseRounds; ++round) {
    const double t2 = t * t;
    const int within = static_cast<int>(std::lower_bound(errors.begin(), errors.end(), t2) - errors.begin());
    if (2 * within - fitted <= 2) return lowestPx;
    // The median, not the mean: a gross error or two that the pose pulled
    // within the threshold do not move it. A pose that fits `fitted`
    // unknowns to about these points leaves 2m - fitted degrees of freedom
    // to 2m coordinates: the errors are smaller than the noise by that much.
    const double median = within % 2 == 1 ? errors[within / 2] : 0.5 * (errors[within / 2 - 1] + errors[within / 2]);
    const double s2 = VarianceFromTruncated(median * (2.0 * within) / (2.0 * within - fitted), t2);
    const double next = s2 < 0.0 ? 2.0 * t : std::max(lowestPx, kNoiseQuantile * std::sqrt(s2));
    const bool still = std::fabs(next - t) <= 1e-3 * t;
    t = next;
    if (still || !(t < 1e6)) break;
  }
  return std::min(t, 1e6);
}

namespace {

// P3P as the robust search's estimator: hypotheses from three points, the
// truncated quadratic with the sequential test from 100 points on, the
// local refit, and when gathering, the best distinct refitted hypotheses.
class PoseEstimator {
 public:
  using Hypothesis = Pose;
  static constexpr int kSampleSize = 3;
  static constexpr int kMaxHypotheses = 4;

  PoseEstimator(const Observations& obs, const RobustSettings& settings, SampleGenerator& rng, bool sequential)
      : obs_(obs),
        settings_(settings),
        rng_(rng),
        sequential_(sequential),
        n_(obs.size()),
        score_(obs, settings.thresholdPx) {}

  int Generate(const std::array<int, 3>& pick, std::array<Pose, 4>& poses) {
    std::array<Eigen::Vector3d, 3> rays, points;
    for (int i = 0; i < 3; ++i) {
      rays[i] = obs_.ray[pick[i]];
      points[i] = obs_.object[pick[i]];
    }
    const int count = SolveP3P(rays, points, poses);
    if (FaultRaised()) {
      ClearFaults();
      return 0;
    }
    return count;
  }

  double Score(const Pose& pose, double bound, const SearchBest<Pose>& best, int& inliers) {
    return sequential_ && best.found ? score_.Sequential(pose, bound, best.score / n_, rng_.Below(n_), inliers)
                                     : score_(pose, bound, inliers);
  }

  // Until some pose agrees with four points, a pose that gets four within
  // the widened threshold is refitted even though its plain score does not
  // lead: with few, badly placed points the pose from an all-inlier triple
  // may miss the fourth inlier by a few pixels.
  bool Rescue(const Pose& pose, const SearchBest<Pose>& best) {
    if (best.inliers >= 4) return false;
    score_.Count(n_);
    return InlierIndices(obs_, pose, kLocalWidening * settings_.thresholdPx).size() >= 4;
  }

  // Complete the count, then refit. A hypothesis that does not beat the
  // best (taken in by the guard's reach or the rescue above) is refitted
  // only on a set of points not refitted before; when gathering, every one
  // is, as the distinct refits are what is gathered.
  void Refine(Pose& pose, double& value, int& inliers, const SearchBest<Pose>& best) {
    std::vector<int> set;
    set.reserve(static_cast<std::size_t>(n_));
    value = score_.Complete(pose, kLocalWidening * settings_.thresholdPx, inliers, set);
    const bool trailing = best.found && !(value < best.score) && settings_.alternatives <= 0;
    LocalOptimise(obs_, score_, settings_.thresholdPx, pose, value, inliers, std::move(set), refitted_, trailing);
  }

  void Keep(const Pose& pose, double value) {
    if (settings_.alternatives <= 0) return;
    for (auto& entry : distinct_) {
      if (!Distinct(entry.second, pose)) {
        if (value < entry.first) entry = {value, pose};
        std::stable_sort(distinct_.begin(), distinct_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return;
      }
    }
    distinct_.emplace_back(value, pose);
    std::stable_sort(distinct_.begin(), distinct_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (distinct_.size() > static_cast<std::size_t>(settings_.alternatives) + 1) distinct_.pop_back();
  }

  double Threshold2() const { return score_.Threshold2(); }
  bool Exhausted() const { return score_.Evaluations() >= kEvaluationBudget; }

  // The distinct hypotheses other than the best, best first.
  std::vector<Pose> Alternatives(const Pose& best) const {
    std::vector<Pose> alternatives;
    for (const auto& entry : distinct_) {
      if (Distinct(entry.second, best)) alternatives.push_back(entry.second);
    }
    if (alternatives.size() > static_cast<std::size_t>(settings_.alternatives)) {
      alternatives.resize(static_cast<std::size_t>(settings_.alternatives));
    }
    return alternatives;
  }

 private:
  const Observations& obs_;
  const RobustSettings& settings_;
  SampleGenerator& rng_;
  const bool sequential_;
  const int n_;
  Scorer score_;
  // The best distinct refitted hypotheses, best first (the best among them).
  std::vector<std::pair<double, Pose>> distinct_;
  // The point sets refitted first so far.
  std::vector<std::vector<int>> refitted_;
};

// Three distinct indices in three draws: each later one is drawn from the
// indices left and shifted past those already taken.
void DrawTriple(SampleGenerator& rng, int n, std::array<int, 3>& pick) {
  pick[0] = rng.Below(n);
  pick[1] = rng.Below(n - 1);
  if (pick[1] >= pick[0]) ++pick[1];
  pick[2] = rng.Below(n - 2);
  const int low = std::min(pick[0], pick[1]), high = std::max(pick[0], pick[1]);
  if (pick[2] >= low) ++pick[2];
  if (pick[2] >= high) ++pick[2];
}

// A hypothesis as good as the best passes every look of the sequential test
// but with the chance of the looks together.
double KeptShare(int n, bool sequential) {
  int looks = 0;
  for (int m = kFirstCheck; m < n; m *= 2) ++looks;
  return sequential ? std::max(0.0, 1.0 - looks * kCheckSignificance) : 1.0;
}

}  // namespace

RobustOutcome RobustPose(const Observations& given, const std::vector<Pose>& starts, const RobustSettings& settings) {
  RobustOutcome out;
  const int n = given.size();
  if (n < 3) return out;
  SampleGenerator rng(settings.seed);
  const bool sequential = n >= kSequentialFrom;
  const Observations shuffled = sequential ? Shuffled(given, rng) : Observations{};
  const Observations& obs = sequential ? shuffled : given;
  PoseEstimator estimator(obs, settings, rng, sequential);
  RobustSearch<PoseEstimator> search(estimator);

  ClearFaults();
  for (const Pose& start : starts) {
    search.Consider(start);
    if (FaultRaised()) ClearFaults();
  }

  SearchRule rule;
  rule.points = n;
  rule.confidence = settings.confidence;
  rule.cap = settings.maxSamples;
  rule.kept = KeptShare(n, sequential);
  rule.gathering = settings.alternatives > 0;
  const bool ordered = Triples(n) <= kOrderedTriples;
  const OrderedTriples triples(ordered ? n : 3);
  rule.ordered = ordered ? triples.Count() : 0;
  SearchEnd end;
  if (ordered) {
    auto sampler = [&](long i, std::array<int, 3>& pick) { triples.Get(i, pick); };
    end = search.Run(sampler, rule);
  } else {
    auto sampler = [&](long, std::array<int, 3>& pick) { DrawTriple(rng, n, pick); };
    end = search.Run(sampler, rule);
  }
  out.samples = static_cast<int>(end.samples);
  out.confidenceReached = end.confidenceReached;

  const SearchBest<Pose>& best = search.Best();
  out.found = best.found;
  if (best.found) {
    out.pose = best.hypothesis;
    out.score = best.score;
    out.inliers = best.inliers;
    out.alternatives = estimator.Alternatives(best.hypothesis);
  }
  return out;
}

}  // namespace stelvar::resection
