// The final orientation where its sampling and its starts are tested hardest,
// printed as figures after the timed runs:
// - tables of 20 000 and 65 535 points of which 70 or 80 % are unrelated to
//   the photograph: the right centre (within 1 % of the camera distance) in
//   every photograph, or the confidence warning; seconds per photograph;
// - six points on flat ground straight below a lens of 5 and 10 degrees:
//   refusals where the adjustment from the truth converges (target 0), and
//   results at a worse minimum than that one (target 0);
// - ordinary photographs of 20 points with 0 / 20 / 40 % gross errors, us
//   per photograph on one core (before the fixed-order triples and the
//   sequential test: about 21 / 26 / 40 us CPU on the machine of the
//   record; target within 10 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "resection/resection.h"
#include "resection/resection_adjustment.h"
#include "resection/synthetic_scenes.h"

namespace {

using stelvar::ComputeResection;
using stelvar::ResectionResult;
using stelvar::ResectionSettings;
using stelvar::testing::SyntheticScene;
using stelvar::testing::View;

double CentreError(const ResectionResult& r, const SyntheticScene& s) {
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  return (centre - s.O).norm();
}

SyntheticScene LargeScene(int points, double unrelated, int index) {
  std::mt19937_64 rng(7000 + points + 100 * index + static_cast<int>(unrelated * 10));
  stelvar::testing::SceneOptions options;
  options.view = static_cast<View>(index % 3);
  options.points = points;
  SyntheticScene s = stelvar::testing::MakeScene(options, rng);
  stelvar::testing::ScatterShare(s, unrelated, rng);
  return s;
}

std::vector<SyntheticScene> OrdinaryScenes(double grossShare) {
  std::mt19937_64 rng(4242 + 200 + static_cast<int>(grossShare * 100));
  std::vector<SyntheticScene> scenes;
  for (int i = 0; i < 60; ++i) {
    stelvar::testing::SceneOptions options;
    options.view = static_cast<View>(i % 3);
    options.points = 20;
    options.grossShare = grossShare;
    scenes.push_back(stelvar::testing::MakeScene(options, rng));
  }
  return scenes;
}

void BM_OrdinaryPhotograph20(benchmark::State& state) {
  const std::vector<SyntheticScene> scenes = OrdinaryScenes(static_cast<double>(state.range(0)) / 100.0);
  const ResectionSettings settings;
  std::size_t next = 0;
  for (auto _ : state) {
    const SyntheticScene& s = scenes[next];
    next = (next + 1) % scenes.size();
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, settings);
    benchmark::DoNotOptimize(r.row);
  }
}
BENCHMARK(BM_OrdinaryPhotograph20)->ArgName("gross%")->Arg(0)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

void LargeTables() {
  std::printf("\nlarge tables, 5 photographs each (facade, oblique, nadir views):\n");
  for (int points : {20000, 65535}) {
    for (double unrelated : {0.7, 0.8}) {
      int right = 0, warned = 0, wrong = 0;
      double seconds = 0;
      const int photographs = 5;
      for (int i = 0; i < photographs; ++i) {
        const SyntheticScene s = LargeScene(points, unrelated, i);
        const auto start = std::chrono::steady_clock::now();
        const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.ok && CentreError(r, s) < 0.01 * s.distance) {
          ++right;
        } else if (r.ok && !r.confidenceReached) {
          ++warned;
        } else {
          ++wrong;
        }
      }
      std::printf(
          "  %5d points, %2.0f %% unrelated: right centre %d, confidence warning %d, wrong %d (target 0); "
          "%.2f s per photograph\n",
          points, 100 * unrelated, right, warned, wrong, seconds / photographs);
    }
  }
}

void NarrowNadir() {
  std::printf("\nsix points on flat ground straight below a narrow lens, 1000 photographs each:\n");
  for (double fieldOfView : {5.0, 10.0}) {
    std::mt19937_64 rng(900 + static_cast<int>(fieldOfView));
    int converges = 0, refused = 0, worse = 0;
    double seconds = 0;
    for (int i = 0; i < 1000; ++i) {
      const SyntheticScene s = stelvar::testing::MakeNarrowNadirScene(fieldOfView, 6, 0.5, rng);
      stelvar::resection::Observations obs;
      obs.c = static_cast<double>(s.c);
      for (const stelvar::ResectionPoint& p : s.points) {
        obs.object.emplace_back(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z));
        obs.image.emplace_back(static_cast<double>(p.x - s.x0), static_cast<double>(p.y + s.y0));
        obs.ray.push_back(Eigen::Vector3d(obs.image.back().x(), obs.image.back().y(), -obs.c).normalized());
      }
      const std::vector<int> all{0, 1, 2, 3, 4, 5};
      const auto truth = stelvar::resection::AdjustPose(obs, all, stelvar::resection::Pose{s.R, s.O}, 200);
      const auto start = std::chrono::steady_clock::now();
      const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!truth.converged) continue;
      ++converges;
      double least = 0;
      for (int k : all) {
        double e2 = 0;
        stelvar::resection::SquaredError(truth.pose, obs, k, e2);
        least += e2;
      }
      if (!r.ok) {
        ++refused;
        continue;
      }
      double sum = 0;
      for (const stelvar::PointResidual& p : r.points) sum += p.vx * p.vx + p.vy * p.vy;
      if (r.usedCount == 6 && sum > least * (1 + 1e-6) + 1e-9) ++worse;
    }
    std::printf(
        "  %2.0f degrees: the adjustment from the truth converges in %d; refused there %d, a worse minimum "
        "%d (targets 0); %.0f us per photograph\n",
        fieldOfView, converges, refused, worse, 1e6 * seconds / 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  NarrowNadir();
  LargeTables();
  return 0;
}
