// The solvers for a camera of unknown camera constant, one call each,
// beside BM_P3PSolve of the fixed camera: P4Pf on four points (polished, and
// rough as the robust search takes its roots: /0) and the DLT on
// twenty, cycling through 60 synthetic photographs (facades with reliefs and
// oblique views, c from 500 to 5000 px, 0.5 px of noise); and the whole
// final orientation of 20 points with c unknown against the fixed camera's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "resection/calibration.h"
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
  stelvar::resection::P4PfSettings settings;
  settings.polish = state.range(0) != 0;
  std::size_t next = 0;
  long solutions = 0, calls = 0;
  for (auto _ : state) {
    const stelvar::resection::P4PfResult r = stelvar::resection::SolveP4Pf(images[next], objects[next], settings);
    benchmark::DoNotOptimize(r.count);
    solutions += r.count;
    ++calls;
    next = (next + 1) % scenes.size();
  }
  state.counters["solutions"] = calls > 0 ? static_cast<double>(solutions) / calls : 0.0;
}
BENCHMARK(BM_P4PfSolve)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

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

// ---- the final orientation with an unknown camera --------------------------

namespace {

// The 60 photographs of 20 points, each with the camera file's c off by up
// to 30 % for the calibrated resection and the true c for the fixed one.
struct ResectionCase {
  std::vector<stelvar::ResectionPoint> points;
  stelvar::InteriorValues truth{}, rough{};
};

std::vector<ResectionCase> ResectionCases() {
  std::vector<ResectionCase> cases;
  std::mt19937_64 rng(4321);
  for (const FocalScene& s : Scenes(20)) {
    ResectionCase rc;
    rc.points = stelvar::testing::ResectionPointsOf(s);
    rc.truth = {s.c, s.x0, s.y0, 0, 0, 0, 0, 0};
    rc.rough = rc.truth;
    rc.rough[stelvar::kInteriorC] *= 1 + stelvar::testing::detail::Uniform(rng, -0.3, 0.3);
    cases.push_back(rc);
  }
  return cases;
}

double Run(const ResectionCase& rc, bool calibrated) {
  stelvar::ResectionSettings settings;
  if (calibrated) settings.calibrate = stelvar::InteriorBit(stelvar::kInteriorC);
  const stelvar::ResectionResult r =
      calibrated ? stelvar::ComputeCalibratedResection(rc.points, rc.rough, settings)
                 : stelvar::ComputeResection(rc.points, rc.truth[0], rc.truth[1], rc.truth[2], settings);
  return r.ok ? r.sigma0Px : -1.0;
}

void BM_FixedCameraResection(benchmark::State& state) {
  const std::vector<ResectionCase> cases = ResectionCases();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Run(cases[next], false));
    next = (next + 1) % cases.size();
  }
}
BENCHMARK(BM_FixedCameraResection)->ArgName("points")->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_CalibratedResection(benchmark::State& state) {
  const std::vector<ResectionCase> cases = ResectionCases();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Run(cases[next], true));
    next = (next + 1) % cases.size();
  }
}
BENCHMARK(BM_CalibratedResection)->ArgName("points")->Arg(20)->Unit(benchmark::kMicrosecond);

// Both on the same photographs in each iteration; "ratio" is the calibrated
// resection's time over the fixed camera's (the target: at most 2).
void BM_CalibrationCostRatio(benchmark::State& state) {
  const std::vector<ResectionCase> cases = ResectionCases();
  double fixed = 0, calibrated = 0;
  for (auto _ : state) {
    for (const ResectionCase& rc : cases) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Run(rc, false));
      auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Run(rc, true));
      auto t2 = std::chrono::steady_clock::now();
      fixed += std::chrono::duration<double>(t1 - t0).count();
      calibrated += std::chrono::duration<double>(t2 - t1).count();
    }
  }
  state.counters["ratio"] = fixed > 0 ? calibrated / fixed : 0.0;
}
BENCHMARK(BM_CalibrationCostRatio)->Unit(benchmark::kMillisecond);

}  // namespace
