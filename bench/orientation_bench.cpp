// The three orientation methods with the dialogs' default settings, and the
// voxel method's worst case beside the bare arithmetic of its misfits.
//
// Worst case: a tolerance no candidate can meet, so all 27 coarse candidates
// run 11 refinement passes: 1331 + 27 * 11 * 1331 = 396,638 misfit
// evaluations. The floor is a plain loop of as many evaluations of the same
// misfit; the counter ratio_to_floor compares the two (target: within 1.3).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "matrix/matice.h"
#include "orientation/genetic.h"
#include "orientation/minimal_set.h"
#include "orientation/misfit.h"
#include "orientation/scene_fixture.h"
#include "orientation/voxel.h"

namespace {

using stelvar::Matice;

constexpr long long kWorstCaseMisfits = 1331LL + 27LL * 11 * 1331;

// The oblique view with half-pixel noise.
struct BenchScene {
  stelvar::testing::Scene scene = stelvar::testing::StandardScenes()[1];
  std::unique_ptr<Matice> table = stelvar::testing::PreparedTable(scene, true);
};

const BenchScene& Scene() {
  static const BenchScene scene;
  return scene;
}

// The misfit data of the scene's first three points, as the voxel method forms it.
stelvar::AngleMisfitData<3> MisfitData() {
  const auto& s = Scene();
  stelvar::AngleMisfitData<3> data{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) data.point[k][c] = s.table->GetPrvek(k + 1, c + 2);
  }
  stelvar::ImageAngles<3>(*s.table, s.scene.c, s.scene.x0, s.scene.y0, data.imageAngle);
  return data;
}

// 396,638 misfits at centres spread through the search box, nothing else.
long double MisfitFloor(const stelvar::AngleMisfitData<3>& data) {
  const auto& o = Scene().scene.centre;
  long double sum = 0;
  long double centre[3];
  long double difference[3];
  for (long long n = 0; n < kWorstCaseMisfits; ++n) {
    centre[0] = o[0] + static_cast<long double>(n % 97) * 0.37L;
    centre[1] = o[1] - static_cast<long double>(n % 89) * 0.41L;
    centre[2] = o[2] + static_cast<long double>(n % 83) * 0.29L;
    sum += stelvar::AngleMisfit(data, centre, difference);
  }
  return sum;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_VoxelMisfitFloor(benchmark::State& state) {
  const auto data = MisfitData();
  for (auto _ : state) benchmark::DoNotOptimize(MisfitFloor(data));
  state.counters["misfits"] = static_cast<double>(kWorstCaseMisfits);
}
BENCHMARK(BM_VoxelMisfitFloor)->Unit(benchmark::kMillisecond);

void BM_VoxelWorstCase(benchmark::State& state) {
  const auto& s = Scene();
  double fastest = 1e30;
  for (auto _ : state) {
    std::unique_ptr<Matice> solutions;
    int passes = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = stelvar::VoxelResection(*s.table, 50, -1.0L, s.scene.c, s.scene.x0, s.scene.y0, passes, solutions);
    fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - start));
    if (!ok || passes != 11) state.SkipWithError("the worst case did not run 27 x 11 passes");
    benchmark::DoNotOptimize(solutions);
  }
  // The floor measured in the same run, best of three like the method's best.
  const auto data = MisfitData();
  double floor = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(MisfitFloor(data));
    floor = std::min(floor, Seconds(std::chrono::steady_clock::now() - start));
  }
  state.counters["misfits"] = static_cast<double>(kWorstCaseMisfits);
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio_to_floor"] = fastest / floor;
}
BENCHMARK(BM_VoxelWorstCase)->Unit(benchmark::kMillisecond);

void BM_VoxelDefaults(benchmark::State& state) {  // distance 5, 11 decimals
  const auto& s = Scene();
  for (auto _ : state) {
    std::unique_ptr<Matice> solutions;
    int passes = 0;
    benchmark::DoNotOptimize(
        stelvar::VoxelResection(*s.table, 5, 1e-11L, s.scene.c, s.scene.x0, s.scene.y0, passes, solutions));
  }
}
BENCHMARK(BM_VoxelDefaults)->Unit(benchmark::kMillisecond);

void BM_GeneticDefaults(benchmark::State& state) {  // failures 15, distance 5, tolerance 0.0001
  const auto& s = Scene();
  stelvar::UniformRandom random(1);
  for (auto _ : state) {
    std::unique_ptr<Matice> solutions;
    benchmark::DoNotOptimize(
        stelvar::GeneticResection(*s.table, 5, 15, 0.0001L, s.scene.c, s.scene.x0, s.scene.y0, solutions, random));
  }
}
BENCHMARK(BM_GeneticDefaults)->Unit(benchmark::kMillisecond);

void BM_MinimalSetDefaults(benchmark::State& state) {  // tolerance 0.1
  const auto& s = Scene();
  for (auto _ : state) {
    std::unique_ptr<Matice> solutions;
    int distanceIterations = 0, centreIterations = 0;
    long double distanceSigma = 0, centreSigma = 0;
    benchmark::DoNotOptimize(stelvar::MinimalSetResection(*s.table, distanceIterations, distanceSigma, 0.1L, s.scene.c,
                                                          s.scene.x0, s.scene.y0, centreIterations, centreSigma,
                                                          solutions));
  }
}
BENCHMARK(BM_MinimalSetDefaults)->Unit(benchmark::kMicrosecond);

}  // namespace
