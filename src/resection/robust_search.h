#pragma once
// One robust search over minimal solvers, for every orientation that samples:
// a sample of the solver's few points generates hypotheses, each is scored
// over all points (the estimator's truncated quadratic), the promising ones
// are refined, and the search stops by one rule (RobustSearch::Run below).
// The samples come from a sampler: a fixed order, each sample at most once,
// or random draws.
//
// An estimator supplies
//   using Hypothesis;  kSampleSize;  kMaxHypotheses;
//   int Generate(const std::array<int, kSampleSize>& pick, std::array<Hypothesis, kMaxHypotheses>& out):
//       the solver's hypotheses from those points; none from a sample its
//       solver could not handle (a floating-point fault included);
//   double Score(const Hypothesis&, double bound, const SearchBest<Hypothesis>& best, int& inliers):
//       the score, which may stop early once it passes `bound` (the count of
//       inliers is then incomplete: the hypothesis loses anyway);
//   bool Rescue(const Hypothesis&, const SearchBest<Hypothesis>&): a
//       hypothesis that did not come within the bound is refined all the same;
//   void Refine(Hypothesis&, double& score, int& inliers, const SearchBest<Hypothesis>&):
//       completes the score and refits on the inliers while that lowers it;
//   void Keep(const Hypothesis&, double score): sees every refined one;
//   double Threshold2(): one outlier's cost;
//   bool Exhausted(): the work allowed is spent.
// A sampler is called as sampler(index of the sample, pick).

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "numeric/cancel.h"
#include "resection/faults.h"

namespace stelvar::resection {

// Samples of `size` points needed for the confidence that one of them was
// clean, when `inliers` of `n` points are good and a clean sample survives
// the scoring with the probability `kept`: log(1 - confidence) / log(1 -
// kept w^size). More than `cap` is told as cap + 1: the cap cannot reach it.
inline long SamplesNeeded(int inliers, int n, int size, double confidence, double kept, long cap) {
  const double w = static_cast<double>(inliers) / n;
  double all = kept;
  for (int i = 0; i < size; ++i) all *= w;
  if (all >= 1.0) return 0;
  if (all <= 0.0) return cap + 1;
  const double k = std::ceil(std::log(1.0 - confidence) / std::log1p(-all));
  return k <= static_cast<double>(cap) ? static_cast<long>(k) : cap + 1;
}

// The guard of the fixed order for small photographs: where some point
// disagrees with the best and the samples the confidence asks for are at
// least a quarter of all of them (a few points, gross errors likely among
// them), the search takes kGuardFactor times those samples, each refined
// when it comes within one outlier's cost of the best. There a wrong
// orientation can fit nearly as many points as the right one, and the extra
// samples are what tells them apart.
constexpr long kGuardShare = 4;
constexpr long kGuardFactor = 3;

template <typename Hypothesis>
struct SearchBest {
  bool found = false;
  Hypothesis hypothesis{};
  double score = std::numeric_limits<double>::infinity();
  int inliers = 0;
};

struct SearchRule {
  int points = 0;  // n
  double confidence = 0.99;
  long cap = 10000;   // samples at most
  double kept = 1.0;  // chance that a clean sample survives the scoring
  // Samples in the fixed order, all of them (0: drawn at random).
  long ordered = 0;
  // The guard above, for the fixed order.
  bool guard = true;
  // Every hypothesis within one outlier's cost of the best is refined, and
  // the fixed order goes through every sample (the refined ones are what
  // the caller is after).
  bool gathering = false;
};

struct SearchEnd {
  long samples = 0;
  // The confidence was reached or every sample of the fixed order tried, not
  // the cap or the work.
  bool confidenceReached = false;
};

template <typename Estimator>
class RobustSearch {
 public:
  using Hypothesis = typename Estimator::Hypothesis;
  static constexpr int kSampleSize = Estimator::kSampleSize;

  explicit RobustSearch(Estimator& estimator) : estimator_(estimator) {}

  const SearchBest<Hypothesis>& Best() const { return best_; }

  // Scores a hypothesis, refines it if it is promising, and keeps the best.
  void Consider(Hypothesis hypothesis) {
    int inliers = 0;
    const double bound = best_.score + reach_;
    double value = estimator_.Score(hypothesis, bound, best_, inliers);
    if (!(value < bound) && !estimator_.Rescue(hypothesis, best_)) return;
    estimator_.Refine(hypothesis, value, inliers, best_);
    estimator_.Keep(hypothesis, value);
    if (!(value < best_.score)) return;
    best_.found = true;
    best_.hypothesis = std::move(hypothesis);
    best_.score = value;
    best_.inliers = inliers;
  }

  // Draws samples until the samples taken give the asked confidence for the
  // best inlier share so far (with the guard above in the fixed order), the
  // fixed order is through, the cap is reached or the work is spent.
  template <typename Sampler>
  SearchEnd Run(Sampler& sampler, const SearchRule& rule) {
    SearchEnd end;
    const bool ordered = rule.ordered > 0;
    const long available = ordered ? std::min(rule.cap, rule.ordered) : rule.cap;
    auto needed = [&] {
      return SamplesNeeded(best_.inliers, rule.points, kSampleSize, rule.confidence, rule.kept, rule.cap);
    };
    long asked = best_.found ? needed() : rule.cap + 1;
    std::array<int, kSampleSize> pick{};
    std::array<Hypothesis, Estimator::kMaxHypotheses> hypotheses;
    for (;;) {
      const bool allTried = ordered && end.samples >= rule.ordered;
      const bool guarded = rule.guard && ordered && best_.inliers < rule.points && kGuardShare * asked >= rule.ordered;
      reach_ = rule.gathering || guarded ? estimator_.Threshold2() : 0.0;
      const long wanted = guarded ? kGuardFactor * asked : asked;
      const bool confident = end.samples >= wanted && !(ordered && rule.gathering);
      if (allTried || confident) {
        end.confidenceReached = true;
        break;
      }
      if (end.samples >= available || estimator_.Exhausted()) break;
      ThrowIfCancelled();
      sampler(end.samples, pick);
      ++end.samples;
      const int count = estimator_.Generate(pick, hypotheses);
      const bool before = best_.found;
      const int inliersBefore = best_.inliers;
      for (int s = 0; s < count; ++s) Consider(hypotheses[s]);
      if (FaultRaised()) ClearFaults();
      if (!before || best_.inliers != inliersBefore) asked = needed();
    }
    reach_ = 0.0;
    return end;
  }

 private:
  Estimator& estimator_;
  SearchBest<Hypothesis> best_;
  // A hypothesis within this much of the best's score is refined too.
  double reach_ = 0.0;
};

}  // namespace stelvar::resection
