// The solvers for a camera of unknown camera constant, one call each,
// beside BM_P3PSolve of the fixed camera: P4Pf on four points and the DLT on
// twenty, cycling through 60 synthetic photographs (facades with reliefs and
// oblique views, c from 500 to 5000 px, 0.5 px of noise).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "resection/dlt.h"
#include "resection/focal_scenes.h"
#include "resection/p4pf.h"

namespace {

using stelvar::testing::FocalScene;

std::vector<FocalScene> Scenes(int points) {
  std::mt19937_64 rng(2121 + points);
  std::vector<FocalScene> scenes;
  const double constants[3] = {500, 1500, 5000};
  for (int i = 0; i < 60; ++i) {
    const bool facade = i % 2 == 0;
    scenes.push_back(stelvar::testing::MakeFocalScene(
        facade ? stelvar::testing::FocalView::Facade : stelvar::testing::FocalView::Oblique, constants[i % 3], points,
        0.5, facade ? 3.0 : 5.0, rng));
  }
  return scenes;
}

void BM_P4PfSolve(benchmark::State& state) {
  const std::vector<FocalScene> scenes = Scenes(4);
  std::vector<std::array<Eigen::Vector2d, 4>> images(scenes.size());
  std::vector<std::array<Eigen::Vector3d, 4>> objects(scenes.size());
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    for (int k = 0; k < 4; ++k) {
      images[s][k] = scenes[s].offset[k];
      objects[s][k] = scenes[s].object[k];
    }
  }
  std::size_t next = 0;
  long solutions = 0, calls = 0;
  for (auto _ : state) {
    const stelvar::resection::P4PfResult r = stelvar::resection::SolveP4Pf(images[next], objects[next]);
    benchmark::DoNotOptimize(r.count);
    solutions += r.count;
    ++calls;
    next = (next + 1) % scenes.size();
  }
  state.counters["solutions"] = calls > 0 ? static_cast<double>(solutions) / calls : 0.0;
}
BENCHMARK(BM_P4PfSolve)->Unit(benchmark::kMicrosecond);

void BM_DltSolve(benchmark::State& state) {
  const std::vector<FocalScene> scenes = Scenes(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  int failed = 0;
  for (auto _ : state) {
    const stelvar::resection::DltResult r = stelvar::resection::SolveDlt(scenes[next].object, scenes[next].table);
    if (r.status != stelvar::resection::DltStatus::Solved) ++failed;
    benchmark::DoNotOptimize(r.camera.c);
    next = (next + 1) % scenes.size();
  }
  state.counters["failed"] = failed;
}
BENCHMARK(BM_DltSolve)->ArgName("points")->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
