#include "resection/robust.h"
#include "numeric/cancel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "resection/faults.h"
#include "resection/p3p.h"
#include "resection/resection_adjustment.h"

namespace stelvar::resection {

namespace {

// Iterations of one local refit; the hypotheses are close already, so a few
// Gauss-Newton steps reach the minimum and more would only cost time.
constexpr int kLocalIterations = 8;
constexpr int kLocalRounds = 4;
// Point evaluations one search may spend on sampled hypotheses: a table of
// tens of thousands of points draws fewer samples than the cap, so that no
// table keeps the window waiting for more than a few seconds.
constexpr double kEvaluationBudget = 2e7;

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

struct Scorer {
  const Observations& obs;
  double t2;

  // Truncated quadratic; stops early once `bound` is passed (the count of
  // inliers is then incomplete, and the hypothesis loses anyway).
  double operator()(const Pose& pose, double bound, int& inliers) const {
    const Eigen::Matrix3d rt = pose.R.transpose();
    const Eigen::Vector3d shift = -(rt * pose.O);
    double sum = 0.0;
    inliers = 0;
    const int n = obs.size();
    for (int k = 0; k < n; ++k) {
      const Eigen::Vector3d u = rt * obs.object[k] + shift;
      double e2 = t2;
      if (InFront(u)) {
        const double ex = -obs.c * u.x() / u.z() - obs.image[k].x();
        const double ey = -obs.c * u.y() / u.z() - obs.image[k].y();
        e2 = ex * ex + ey * ey;
      }
      if (e2 < t2) {
        ++inliers;
        sum += e2;
      } else {
        sum += t2;
      }
      if (sum > bound) break;
    }
    return sum;
  }
};

struct Best {
  bool found = false;
  Pose pose;
  double score = std::numeric_limits<double>::max();
  int inliers = 0;
};

// A pose from three noisy points extrapolates poorly: an inlier far from the
// three may miss the threshold by a few pixels, and a refit on the strict
// inliers alone would never take it in. The refit therefore takes every
// point within twice the threshold; the score, at the threshold itself,
// decides whether the refit is kept.
constexpr double kLocalWidening = 2.0;

// Refits a hypothesis on its (widened) inliers while that lowers the score.
void LocalOptimise(const Observations& obs, const Scorer& score, double thresholdPx, Pose& pose, double& value,
                   int& inliers) {
  std::vector<int> previous;
  for (int round = 0; round < kLocalRounds; ++round) {
    std::vector<int> set = InlierIndices(obs, pose, kLocalWidening * thresholdPx);
    // The same set again would only give the same refit.
    if (set.size() < 4 || set == previous) return;
    const AdjustmentOutcome refit = AdjustPose(obs, set, pose, kLocalIterations);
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
// inliers: log(1 - confidence) / log(1 - w^3).
long SamplesNeeded(int inliers, int n, double confidence, int cap) {
  const double w = static_cast<double>(inliers) / n;
  const double all = w * w * w;
  if (all >= 1.0) return 0;
  if (all <= 0.0) return cap;
  const double k = std::ceil(std::log(1.0 - confidence) / std::log1p(-all));
  return k < cap ? static_cast<long>(k) : cap;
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

RobustOutcome RobustPose(const Observations& obs, const std::vector<Pose>& starts, const RobustSettings& settings) {
  RobustOutcome out;
  const int n = obs.size();
  if (n < 3) return out;
  const Scorer score{obs, settings.thresholdPx * settings.thresholdPx};
  Best best;

  auto consider = [&](Pose pose) {
    int inliers = 0;
    double value = score(pose, best.score, inliers);
    if (!(value < best.score)) {
      // Until some pose agrees with four points, a pose that gets four
      // within the widened threshold is refitted even though its plain
      // score does not lead: with few, badly placed points the pose from
      // an all-inlier triple may miss the fourth inlier by a few pixels.
      if (best.inliers >= 4 || InlierIndices(obs, pose, kLocalWidening * settings.thresholdPx).size() < 4) return;
    }
    // Complete the count, then refine.
    value = score(pose, std::numeric_limits<double>::max(), inliers);
    LocalOptimise(obs, score, settings.thresholdPx, pose, value, inliers);
    if (!(value < best.score)) return;
    best.found = true;
    best.pose = pose;
    best.score = value;
    best.inliers = inliers;
  };

  ClearFaults();
  for (const Pose& start : starts) {
    consider(start);
    if (FaultRaised()) ClearFaults();
  }

  SampleGenerator rng(settings.seed);
  std::array<Pose, 4> poses;
  std::array<Eigen::Vector3d, 3> rays, points;
  const int cap = static_cast<int>(std::max(1.0, std::min<double>(settings.maxSamples, kEvaluationBudget / (4.0 * n))));
  long needed = best.found ? SamplesNeeded(best.inliers, n, settings.confidence, cap) : cap;
  while (out.samples < needed && out.samples < cap) {
    ThrowIfCancelled();
    ++out.samples;
    int pick[3];
    // Three distinct indices in three draws: each later one is drawn from
    // the indices left and shifted past those already taken.
    pick[0] = rng.Below(n);
    pick[1] = rng.Below(n - 1);
    if (pick[1] >= pick[0]) ++pick[1];
    pick[2] = rng.Below(n - 2);
    const int low = std::min(pick[0], pick[1]), high = std::max(pick[0], pick[1]);
    if (pick[2] >= low) ++pick[2];
    if (pick[2] >= high) ++pick[2];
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
    for (int s = 0; s < count; ++s) consider(poses[s]);
    if (FaultRaised()) ClearFaults();
    if (!before || best.inliers != inliersBefore) {
      needed = SamplesNeeded(best.inliers, n, settings.confidence, cap);
    }
  }

  out.found = best.found;
  if (best.found) {
    out.pose = best.pose;
    out.score = best.score;
    out.inliers = best.inliers;
  }
  return out;
}

}  // namespace stelvar::resection
