// The final orientation's sampling and its starts: the stopping rule of the
// robust search, triples in a fixed order up to 30 points, large tables full
// of unrelated points, a search cut short, and flat ground seen straight
// down through a narrow lens.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "resection/resection.h"
#include "resection/resection_adjustment.h"
#include "resection/resection_protocol.h"
#include "resection/robust.h"
#include "resection/robust_search.h"
#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

using testing::MakeScene;
using testing::SceneOptions;
using testing::SyntheticScene;
using testing::View;

resection::Observations ObservationsOf(const SyntheticScene& s) {
  resection::Observations obs;
  obs.c = static_cast<double>(s.c);
  for (const ResectionPoint& p : s.points) {
    obs.object.emplace_back(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z));
    obs.image.emplace_back(static_cast<double>(p.x - s.x0), static_cast<double>(p.y + s.y0));
    obs.ray.push_back(Eigen::Vector3d(obs.image.back().x(), obs.image.back().y(), -obs.c).normalized());
  }
  return obs;
}

// The adjustment on exactly the true inliers, started at the truth: what the
// photograph allows. False when even that does not converge.
bool TrueInliersFit(const SyntheticScene& s, resection::Pose& pose, int iterations = 200) {
  const resection::Observations obs = ObservationsOf(s);
  std::vector<int> use;
  for (int k = 0; k < obs.size(); ++k) {
    if (!s.gross[k]) use.push_back(k);
  }
  const resection::AdjustmentOutcome adjusted = resection::AdjustPose(obs, use, resection::Pose{s.R, s.O}, iterations);
  pose = adjusted.pose;
  return adjusted.converged;
}

// The search's own measure over every point: the sum of min(e^2, t^2).
double TruncatedSum(const SyntheticScene& s, const resection::Pose& pose, double thresholdPx) {
  const resection::Observations obs = ObservationsOf(s);
  double sum = 0;
  for (int k = 0; k < obs.size(); ++k) {
    double e2;
    sum +=
        resection::SquaredError(pose, obs, k, e2) ? std::min(e2, thresholdPx * thresholdPx) : thresholdPx * thresholdPx;
  }
  return sum;
}

double TruncatedSum(const ResectionResult& r, double thresholdPx) {
  double sum = 0;
  for (const PointResidual& p : r.points) {
    sum += p.hasResidual ? std::min(p.vx * p.vx + p.vy * p.vy, thresholdPx * thresholdPx) : thresholdPx * thresholdPx;
  }
  return sum;
}

double CentreError(const ResectionResult& r, const SyntheticScene& s) {
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  return (centre - s.O).norm();
}

ResectionResult Solve(const SyntheticScene& s, const ResectionSettings& settings = {}) {
  return ComputeResection(s.points, s.c, s.x0, s.y0, settings);
}

// An estimator whose every sample gives one hypothesis agreeing with
// `good` of ten points: the samples the search takes are the rule's alone.
struct FixedShareEstimator {
  using Hypothesis = int;
  static constexpr int kSampleSize = 3;
  static constexpr int kMaxHypotheses = 1;
  int good = 5;
  int Generate(const std::array<int, 3>&, std::array<int, 1>& out) const {
    out[0] = good;
    return 1;
  }
  double Score(int h, double, const resection::SearchBest<int>&, int& inliers) const {
    inliers = h;
    return 10.0 - h;
  }
  bool Rescue(int, const resection::SearchBest<int>&) const { return false; }
  void Refine(int&, double&, int&, const resection::SearchBest<int>&) const {}
  void Keep(int, double) const {}
  double Threshold2() const { return 1.0; }
  bool Exhausted() const { return false; }
};

// Half of ten points good asks for 35 samples of three at 0.99; the fixed
// order of 120 triples guards them (35 is over a quarter of 120) with three
// times as many, and goes through all of them when gathering.
TEST(RobustSearch, StopsWhereTheConfidenceIsReachedAndSaysWhetherItWas) {
  struct Case {
    int good;
    long cap, ordered;
    bool gathering;
    long samples;
    bool reached;
  } cases[] = {
      {5, 10000, 0, false, 35, true},   {5, 35, 0, false, 35, true},       {5, 34, 0, false, 34, false},
      {10, 10000, 0, false, 1, true},   {5, 10000, 120, false, 105, true}, {5, 10000, 120, true, 120, true},
      {5, 100, 120, false, 100, false}, {10, 10000, 120, false, 1, true},
  };
  for (const Case& c : cases) {
    FixedShareEstimator estimator;
    estimator.good = c.good;
    resection::RobustSearch<FixedShareEstimator> search(estimator);
    resection::SearchRule rule;
    rule.points = 10;
    rule.cap = c.cap;
    rule.ordered = c.ordered;
    rule.gathering = c.gathering;
    auto sampler = [](long, std::array<int, 3>& pick) { pick = {0, 1, 2}; };
    const resection::SearchEnd end = search.Run(sampler, rule);
    EXPECT_EQ(end.samples, c.samples) << c.good << " " << c.cap << " " << c.ordered << " " << c.gathering;
    EXPECT_EQ(end.confidenceReached, c.reached) << c.good << " " << c.cap << " " << c.ordered;
    EXPECT_EQ(search.Best().inliers, c.good);
  }
}

TEST(ResectionSampling, UpToThirtyPointsTheSeedPlaysNoPart) {
  struct Case {
    View view;
    int points;
    double gross;
  } const cases[] = {{View::Facade, 8, 3.0 / 8}, {View::Nadir, 20, 0.4}, {View::Oblique, 30, 0.3}};
  for (const Case& c : cases) {
    std::mt19937_64 rng(300 + c.points);
    SceneOptions options;
    options.view = c.view;
    options.points = c.points;
    options.grossShare = c.gross;
    const SyntheticScene s = MakeScene(options, rng);
    ResectionSettings settings;
    const ResectionResult first = Solve(s, settings);
    ASSERT_TRUE(first.ok) << c.points;
    EXPECT_TRUE(first.confidenceReached);
    for (std::uint64_t seed : {1u, 77u, 123456789u}) {
      settings.seed = seed;
      const ResectionResult other = Solve(s, settings);
      ASSERT_TRUE(other.ok);
      EXPECT_EQ(std::memcmp(first.row.data(), other.row.data(), sizeof(long double) * 12), 0) << c.points;
      EXPECT_EQ(first.samples, other.samples) << c.points;
    }
  }
}

// Five good points and one to three gross errors: a wrong orientation may fit
// as many points as the right one, and a search that stops at the asked
// confidence misses the right one now and then. With the guard for small
// photographs (three times the triples the confidence asks for, each near
// the best refitted), the search never ends at another orientation that is
// worse, on its own measure, than the true inliers. Twice as many triples
// would not do: two of these photographs then end elsewhere.
TEST(ResectionSampling, FewPointsNeverEndWorseThanTheTrueInliers) {
  std::mt19937_64 rng(5150);
  int compared = 0, worse = 0;
  for (int i = 0; i < 1500; ++i) {
    SceneOptions options;
    options.view = static_cast<View>(i % 3);
    const int gross = 1 + (i / 3) % 3;
    options.points = 5 + gross;
    options.grossShare = static_cast<double>(gross) / options.points;
    const SyntheticScene s = MakeScene(options, rng);
    resection::Pose truth;
    if (!TrueInliersFit(s, truth)) continue;
    ++compared;
    resection::RobustSettings settings;
    settings.seed = 20240611;
    const resection::RobustOutcome found = resection::RobustPose(ObservationsOf(s), {}, settings);
    const double best = TruncatedSum(s, truth, settings.thresholdPx);
    // A refit that took in a point just beyond the threshold may score a
    // little worse at the same orientation; a worse orientation is the fault.
    const bool elsewhere = !found.found || (found.pose.O - truth.O).norm() > 0.01 * s.distance;
    if (elsewhere && !(found.score <= best + 1e-4 * (1 + best))) {
      ++worse;
      ADD_FAILURE() << "photograph " << i << ": " << found.score << " against " << best;
    }
  }
  ASSERT_GT(compared, 1400);
  EXPECT_EQ(worse, 0) << "of " << compared;
}

// Tens of thousands of points, most of them unrelated to the photograph:
// the right centre, or the result says that the confidence was not reached.
TEST(ResectionSampling, LargeTablesOfUnrelatedPointsFindTheCentre) {
  struct Case {
    View view;
    int points;
    double unrelated;
  } const cases[] = {{View::Oblique, 20000, 0.8}, {View::Facade, 65535, 0.7}};
  for (const Case& c : cases) {
    std::mt19937_64 rng(c.points);
    SceneOptions options;
    options.view = c.view;
    options.points = c.points;
    SyntheticScene s = MakeScene(options, rng);
    testing::ScatterShare(s, c.unrelated, rng);
    const ResectionResult r = Solve(s);
    ASSERT_TRUE(r.ok) << c.points;
    EXPECT_TRUE(r.confidenceReached) << c.points;
    EXPECT_LT(CentreError(r, s), 0.01 * s.distance) << c.points;
    EXPECT_GE(r.usedCount, static_cast<int>(0.99 * (1 - c.unrelated) * c.points)) << c.points;
  }
}

TEST(ResectionSampling, SearchCutShortSaysSoInTheResultAndTheProtocol) {
  std::mt19937_64 rng(808);
  SceneOptions options;
  options.view = View::Oblique;
  options.points = 300;
  SyntheticScene s = MakeScene(options, rng);
  testing::ScatterShare(s, 0.6, rng);
  const std::string warning = "Upozornění - požadované spolehlivosti nebylo dosaženo";
  for (int maxSamples : {3, 10000}) {
    ResectionSettings settings;
    settings.maxSamples = maxSamples;
    const ResectionResult r = Solve(s, settings);
    if (maxSamples == 3 && !r.ok) continue;  // three samples may find nothing at all
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.confidenceReached, maxSamples > 3);
    bool warned = false;
    WriteResectionProtocol(r, ',', [&](const std::string& line) { warned = warned || line.rfind(warning, 0) == 0; });
    EXPECT_EQ(warned, maxSamples == 3);
  }
}

// Six points on flat ground straight below a narrow lens: turning the camera
// and shifting it look alike, the sum of squares is a long flat valley with
// more than one minimum. No refusal where the adjustment from the truth
// converges, and no minimum worse than that one.
TEST(ResectionSampling, NarrowLensOverFlatGroundConverges) {
  for (double fieldOfView : {5.0, 10.0}) {
    std::mt19937_64 rng(900 + static_cast<int>(fieldOfView));
    int refused = 0, worse = 0, compared = 0;
    for (int i = 0; i < 400; ++i) {
      const SyntheticScene s = testing::MakeNarrowNadirScene(fieldOfView, 6, 0.5, rng);
      resection::Pose truth;
      if (!TrueInliersFit(s, truth)) continue;
      ++compared;
      const ResectionResult r = Solve(s);
      if (!r.ok) {
        ++refused;
        continue;
      }
      const double best = TruncatedSum(s, truth, 3.0);
      if (TruncatedSum(r, 3.0) > best + 1e-6 * (1 + best)) ++worse;
    }
    ASSERT_GT(compared, 390);
    EXPECT_EQ(refused, 0) << fieldOfView << " degrees";
    EXPECT_EQ(worse, 0) << fieldOfView << " degrees";
  }
}

TEST(NoiseThreshold, FollowsTheNoiseAboveTheLowerBound) {
  // Squared two-dimensional errors of sigma per coordinate, a share of
  // them gross (20 to 100 px), as predicted residuals (nothing fitted).
  const auto errors = [](double sigma, int count, double grossShare, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::uniform_real_distribution<double> size(20.0, 100.0);
    std::vector<double> e2;
    for (int k = 0; k < count; ++k) {
      const double x = gauss(rng), y = gauss(rng);
      e2.push_back(k < grossShare * count ? size(rng) * size(rng) : x * x + y * y);
    }
    return e2;
  };
  const double quantile = std::sqrt(-2.0 * std::log(0.001));
  struct Case {
    const char* name;
    std::vector<double> e2;
    double lowest, expected, tolerance;
  };
  const Case cases[] = {
      {"2 px noise", errors(2.0, 400, 0.0, 1), 3.0, 2.0 * quantile, 0.08},
      {"2 px noise, 40 % gross errors", errors(2.0, 400, 0.4, 2), 3.0, 2.0 * quantile, 0.08},
      {"1.2 px noise, 60 % gross errors", errors(1.2, 400, 0.6, 3), 3.0, 1.2 * quantile, 0.08},
      {"5 px noise, far above the lower bound", errors(5.0, 400, 0.2, 4), 1.0, 5.0 * quantile, 0.08},
      {"0.3 px noise: the lower bound", errors(0.3, 400, 0.2, 5), 3.0, 3.0, 0.0},
      {"too few points to tell", errors(2.0, 2, 0.0, 6), 3.0, 3.0, 0.0},
      {"noise-free", std::vector<double>(50, 0.0), 2.5, 2.5, 0.0},
  };
  for (const Case& c : cases) {
    const double t = resection::NoiseThreshold(c.e2, c.lowest, 0);
    EXPECT_NEAR(t, c.expected, c.tolerance * c.expected) << c.name;
    EXPECT_GE(t, c.lowest) << c.name;
  }
}

}  // namespace
}  // namespace stelvar
