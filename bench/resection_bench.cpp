// The final orientation, one thread: microseconds per photograph for 6, 10
// and 20 points with 0, 20 and 40 % gross errors (targets at 20 points:
// about 40 / 110 / 320 us), and one P3P solve (target: under 1 us). Each
// benchmark cycles through 60 synthetic photographs of the three views, so
// the figure is a mean over easy and hard geometry, not one lucky scene.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "resection/p3p.h"
#include "resection/resection.h"
#include "resection/synthetic_scenes.h"

namespace {

using stelvar::testing::SyntheticScene;

std::vector<SyntheticScene> Scenes(int points, double grossShare) {
  std::mt19937_64 rng(4242 + points * 10 + static_cast<int>(grossShare * 100));
  std::vector<SyntheticScene> scenes;
  const stelvar::testing::View views[3] = {stelvar::testing::View::Facade, stelvar::testing::View::Oblique,
                                           stelvar::testing::View::Nadir};
  for (int i = 0; i < 60; ++i) {
    stelvar::testing::SceneOptions options;
    options.view = views[i % 3];
    options.points = points;
    options.grossShare = grossShare;
    scenes.push_back(stelvar::testing::MakeScene(options, rng));
  }
  return scenes;
}

void BM_ResectionPerPhoto(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const double share = static_cast<double>(state.range(1)) / 100.0;
  const std::vector<SyntheticScene> scenes = Scenes(points, share);
  const stelvar::ResectionSettings settings;
  std::size_t next = 0;
  int failed = 0;
  for (auto _ : state) {
    const SyntheticScene& s = scenes[next];
    next = (next + 1) % scenes.size();
    const stelvar::ResectionResult r = stelvar::ComputeResection(s.points, s.c, s.x0, s.y0, settings);
    if (!r.ok) ++failed;
    benchmark::DoNotOptimize(r.row);
  }
  state.counters["failed"] = failed;
}
BENCHMARK(BM_ResectionPerPhoto)
    ->ArgNames({"points", "gross%"})
    ->ArgsProduct({{6, 10, 20}, {0, 20, 40}})
    ->Unit(benchmark::kMicrosecond);

void BM_P3PSolve(benchmark::State& state) {
  const std::vector<SyntheticScene> scenes = Scenes(6, 0.0);
  std::vector<std::array<Eigen::Vector3d, 3>> rays, points;
  for (const SyntheticScene& s : scenes) {
    std::array<Eigen::Vector3d, 3> r, p;
    for (int k = 0; k < 3; ++k) {
      const auto& q = s.points[k];
      p[k] = Eigen::Vector3d(static_cast<double>(q.X), static_cast<double>(q.Y), static_cast<double>(q.Z));
      r[k] =
          Eigen::Vector3d(static_cast<double>(q.x - s.x0), static_cast<double>(q.y + s.y0), -static_cast<double>(s.c))
              .normalized();
    }
    rays.push_back(r);
    points.push_back(p);
  }
  std::array<stelvar::resection::Pose, 4> poses;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stelvar::resection::SolveP3P(rays[next], points[next], poses));
    benchmark::ClobberMemory();
    next = (next + 1) % rays.size();
  }
}
BENCHMARK(BM_P3PSolve)->Unit(benchmark::kNanosecond);

}  // namespace
