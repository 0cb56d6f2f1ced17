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
// ... and stops, as the random search does, once the triples taken give the
// asked confidence for the best inlier share so far, with one guard for
// small photographs: where some point disagrees with the best and the
// triples the confidence asks for are at least a quarter of all of them
// (a few points, gross errors likely among them), it takes kGuardFactor
// times those triples, each refitted when it comes within one outlier's
// cost of the best. There a wrong orientation can fit nearly as many points
// as the right one, and the extra triples are what tells them apart.
constexpr long kSmallShare = 4;
constexpr long kGuardFactor = 3;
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

  void Get(long i, int pick[3]) const {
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

struct Best {
  bool found = false;
  Pose pose;
  double score = std::numeric_limits<double>::max();
  int inliers = 0;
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

  double Threshold2() const { return t2_; }
  double Evaluations() const { return evaluations_; }
  void Count(double evaluations) { evaluations_ += evaluations; }

 private:
  double Run(const Pose& pose, double bound, double mean, int first, int& inliers, bool sequential) {
    const Eigen::Matrix3d rt = pose.R.transpose();
    const Eigen::Vector3d shift = -(rt * pose.O);
    double sum = 0.0;
    inliers = 0;
    const int n = obs_.size();
    int look = kFirstCheck;
    int k = first;
    int done = 0;
    while (done < n) {
      const Eigen::Vector3d u = rt * obs_.object[k] + shift;
      double e2 = t2_;
      if (InFront(u)) {
        const double ex = -obs_.c * u.x() / u.z() - obs_.image[k].x();
        const double ey = -obs_.c * u.y() / u.z() - obs_.image[k].y();
        e2 = ex * ex + ey * ey;
      }
      if (e2 < t2_) {
        ++inliers;
        sum += e2;
      } else {
        sum += t2_;
      }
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
void LocalOptimise(const Observations& obs, Scorer& score, double thresholdPx, Pose& pose, double& value,
                   int& inliers) {
  std::vector<int> previous;
  for (int round = 0; round < kLocalRounds; ++round) {
    std::vector<int> set = InlierIndices(obs, pose, kLocalWidening * thresholdPx);
    score.Count(obs.size());
    // The same set again would only give the same refit.
    if (set.size() < 4 || set == previous) return;
    const AdjustmentOutcome refit = AdjustPose(obs, set, pose, kLocalIterations);
    score.Count(static_cast<double>(set.size()) * refit.iterations);
    if (FaultRaised()) {
      ClearFaults();
      return;
    }
    int refitInliers = 0;
    const double refitValue = score(refit.pose, std::numeric_limits<double>::max(), refitInliers);
    if (!(refitValue < value)) return;
    pose = refit.pose;
    value = refitValue;
    inliers = refitInliers;
    previous = std::move(set);
  }
}

// Samples for the given confidence when a fraction w of the points are
// inliers and a sample of inliers survives the sequential test with the
// probability `kept`: log(1 - confidence) / log(1 - kept w^3).
long SamplesNeeded(int inliers, int n, double confidence, double kept, long cap) {
  const double w = static_cast<double>(inliers) / n;
  const double all = kept * w * w * w;
  if (all >= 1.0) return 0;
  if (all <= 0.0) return cap;
  const double k = std::ceil(std::log(1.0 - confidence) / std::log1p(-all));
  return k < static_cast<double>(cap) ? static_cast<long>(k) : cap;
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

// The hypotheses met so far: the best, and when gathering, the best distinct
// refitted ones.
class Search {
 public:
  Search(const Observations& obs, const RobustSettings& settings, SampleGenerator& rng, bool sequential)
      : obs_(obs),
        settings_(settings),
        rng_(rng),
        sequential_(sequential),
        n_(obs.size()),
        gather_(settings.alternatives > 0),
        score(obs, settings.thresholdPx) {}

  bool Gathering() const { return gather_; }

  void Consider(Pose pose) {
    int inliers = 0;
    const double bound = best.score + reach;
    double value = sequential_ && best.found ? score.Sequential(pose, bound, best.score / n_, rng_.Below(n_), inliers)
                                             : score(pose, bound, inliers);
    if (!(value < bound)) {
      // Until some pose agrees with four points, a pose that gets four
      // within the widened threshold is refitted even though its plain
      // score does not lead: with few, badly placed points the pose from
      // an all-inlier triple may miss the fourth inlier by a few pixels.
      if (best.inliers >= 4) return;
      score.Count(n_);
      if (InlierIndices(obs_, pose, kLocalWidening * settings_.thresholdPx).size() < 4) return;
    }
    // Complete the count, then refine.
    value = score(pose, std::numeric_limits<double>::max(), inliers);
    LocalOptimise(obs_, score, settings_.thresholdPx, pose, value, inliers);
    if (gather_) Keep(pose, value);
    if (!(value < best.score)) return;
    best.found = true;
    best.pose = pose;
    best.score = value;
    best.inliers = inliers;
  }

  // The distinct hypotheses other than the best, best first.
  std::vector<Pose> Alternatives() const {
    std::vector<Pose> alternatives;
    for (const auto& entry : distinct_) {
      if (Distinct(entry.second, best.pose)) alternatives.push_back(entry.second);
    }
    if (alternatives.size() > static_cast<std::size_t>(settings_.alternatives)) {
      alternatives.resize(static_cast<std::size_t>(settings_.alternatives));
    }
    return alternatives;
  }

 private:
  void Keep(const Pose& pose, double value) {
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

  const Observations& obs_;
  const RobustSettings& settings_;
  SampleGenerator& rng_;
  const bool sequential_;
  const int n_;
  const bool gather_;
  // The best distinct refitted hypotheses, best first (the best among them).
  std::vector<std::pair<double, Pose>> distinct_;

 public:
  Scorer score;
  Best best;
  // Gathering, or guarding a small photograph, a hypothesis within one
  // outlier's cost of the best is refitted too: the pose from three noisy
  // points of the right orientation may score a little worse than a wrong
  // orientation refitted on its points, and only its own refit shows it.
  double reach = 0.0;
};

// Three distinct indices in three draws: each later one is drawn from the
// indices left and shifted past those already taken.
void DrawTriple(SampleGenerator& rng, int n, int pick[3]) {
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
  Search search(obs, settings, rng, sequential);
  const Best& best = search.best;

  ClearFaults();
  for (const Pose& start : starts) {
    search.Consider(start);
    if (FaultRaised()) ClearFaults();
  }

  const double kept = KeptShare(n, sequential);
  const long cap = settings.maxSamples;
  const bool ordered = Triples(n) <= kOrderedTriples;
  const OrderedTriples triples(ordered ? n : 3);
  const long available = ordered ? std::min(cap, triples.Count()) : cap;
  long needed = best.found ? SamplesNeeded(best.inliers, n, settings.confidence, kept, cap) : cap;
  std::array<Pose, 4> poses;
  std::array<Eigen::Vector3d, 3> rays, points;
  for (;;) {
    const bool allTried = ordered && out.samples >= triples.Count();
    // Gathering alternatives goes through every triple: the distinct
    // hypotheses are what it is for.
    const bool guarded = ordered && best.inliers < n && kSmallShare * needed >= triples.Count();
    search.reach = search.Gathering() || guarded ? search.score.Threshold2() : 0.0;
    const long asked = guarded ? kGuardFactor * needed : needed;
    const bool confident = out.samples >= asked && !(ordered && search.Gathering());
    if (allTried || confident) {
      out.confidenceReached = true;
      break;
    }
    if (out.samples >= available || search.score.Evaluations() >= kEvaluationBudget) break;
    ThrowIfCancelled();
    int pick[3];
    if (ordered) {
      triples.Get(out.samples, pick);
    } else {
      DrawTriple(rng, n, pick);
    }
    ++out.samples;
    for (int i = 0; i < 3; ++i) {
      rays[i] = obs.ray[pick[i]];
      points[i] = obs.object[pick[i]];
    }
    const int count = SolveP3P(rays, points, poses);
    if (FaultRaised()) {
      ClearFaults();
      continue;
    }
    const bool before = best.found;
    const int inliersBefore = best.inliers;
    for (int s = 0; s < count; ++s) search.Consider(poses[s]);
    if (FaultRaised()) ClearFaults();
    if (!before || best.inliers != inliersBefore) {
      needed = SamplesNeeded(best.inliers, n, settings.confidence, kept, cap);
    }
  }

  out.found = best.found;
  if (best.found) {
    out.pose = best.pose;
    out.score = best.score;
    out.inliers = best.inliers;
    out.alternatives = search.Alternatives();
  }
  return out;
}

}  // namespace stelvar::resection
