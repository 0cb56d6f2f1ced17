// The final orientation over many synthetic photographs: how often it finds
// the camera, the gross errors and an honest precision. Fixed seeds, so the
// figures are the same on every run; they are printed for the record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "resection/angles.h"
#include "resection/resection.h"
#include "resection/resection_adjustment.h"
#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

using testing::MakeScene;
using testing::SceneOptions;
using testing::SyntheticScene;
using testing::View;

constexpr int kScenes = 600;  // per share of gross errors
constexpr View kViews[3] = {View::Facade, View::Oblique, View::Nadir};
constexpr int kSizes[3] = {6, 10, 20};

SyntheticScene SceneNumber(int i, double grossShare, std::mt19937_64& rng) {
  SceneOptions options;
  options.view = kViews[i % 3];
  options.points = kSizes[(i / 3) % 3];
  options.grossShare = grossShare;
  options.noisePx = 0.5;
  return MakeScene(options, rng);
}

bool Success(const Eigen::Vector3d& centre, const SyntheticScene& s) { return (centre - s.O).norm() < 0.01 * s.distance; }

Eigen::Vector3d CentreOf(const ResectionResult& r) {
  return Eigen::Vector3d(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                         static_cast<double>(r.centre[2]));
}

// The best any method can do: the adjustment on exactly the true inliers,
// started at the truth.
bool OracleSuccess(const SyntheticScene& s) {
  resection::Observations obs;
  obs.c = static_cast<double>(s.c);
  std::vector<int> use;
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    const ResectionPoint& p = s.points[k];
    obs.object.emplace_back(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z));
    obs.image.emplace_back(static_cast<double>(p.x - s.x0), static_cast<double>(p.y + s.y0));
    obs.ray.push_back(Eigen::Vector3d(obs.image.back().x(), obs.image.back().y(), -obs.c).normalized());
    if (!s.gross[k]) use.push_back(static_cast<int>(k));
  }
  resection::Pose truth;
  truth.R = s.R;
  truth.O = s.O;
  const auto adjusted = resection::AdjustPose(obs, use, truth, 50);
  return adjusted.converged && Success(adjusted.pose.O, s);
}

double Wrapped(double a) { return std::remainder(a, 2.0 * 3.14159265358979323846); }

TEST(ResectionScenes, FindsCameraAndGrossErrorsAsOftenAsTheTrueInliersAllow) {
  const double shares[3] = {0.0, 0.2, 0.4};
  const double required[3] = {0.985, 0.97, 0.92};
  for (int g = 0; g < 3; ++g) {
    std::mt19937_64 rng(1000 + g);
    int success = 0, oracle = 0, large = 0, exactSet = 0;
    for (int i = 0; i < kScenes; ++i) {
      const SyntheticScene s = SceneNumber(i, shares[g], rng);
      const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
      if (r.ok && Success(CentreOf(r), s)) ++success;
      if (OracleSuccess(s)) ++oracle;
      if (s.points.size() >= 10) {
        ++large;
        bool same = r.ok;
        for (std::size_t k = 0; same && k < s.points.size(); ++k) {
          same = (r.points[k].role == PointRole::GrossError) == s.gross[k];
        }
        if (same) ++exactSet;
      }
    }
    std::printf("gross errors %2.0f %%: success %.1f %% (true inliers %.1f %%), exact set of gross errors %.1f %%\n",
                100 * shares[g], 100.0 * success / kScenes, 100.0 * oracle / kScenes, 100.0 * exactSet / large);
    EXPECT_GE(success, required[g] * kScenes) << "share " << shares[g];
    EXPECT_GE(exactSet, 0.99 * large) << "share " << shares[g];
  }
}

TEST(ResectionScenes, TrueErrorsLieInsideTheReported997PercentIntervals) {
  std::mt19937_64 rng(77);
  int counted = 0;
  int inside[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < kScenes; ++i) {
    const SyntheticScene s = SceneNumber(i, 0.0, rng);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    if (!r.ok || !r.hasPrecision) continue;
    ++counted;
    const resection::Angles truth = resection::AnglesFromRotation(s.R);
    const double error[6] = {Wrapped(r.omega - truth.omega), Wrapped(r.phi - truth.phi), Wrapped(r.kappa - truth.kappa),
                             static_cast<double>(r.centre[0]) - s.O.x(), static_cast<double>(r.centre[1]) - s.O.y(),
                             static_cast<double>(r.centre[2]) - s.O.z()};
    for (int k = 0; k < 6; ++k) {
      if (std::fabs(error[k]) <= r.intervalFactor997 * r.stdDev[k]) ++inside[k];
    }
  }
  ASSERT_GE(counted, 0.98 * kScenes);
  const char* names[6] = {"omega", "phi", "kappa", "X0", "Y0", "Z0"};
  for (int k = 0; k < 6; ++k) {
    std::printf("%-5s inside its 99.7 %% interval in %.1f %% of %d scenes\n", names[k], 100.0 * inside[k] / counted,
                counted);
    EXPECT_GE(inside[k], 0.97 * counted) << names[k];
  }
}

}  // namespace
}  // namespace stelvar
