// The final orientation against the field's pose libraries, row by row: 6,
// 10, 20, 100 and 1000 points, 0, 20 and 40 % gross errors, 0.5 px of noise,
// 100 photographs a row (facade, oblique and nadir in turn), fixed camera
// and unknown camera constant (the camera file's c off by up to 30 %). Each
// figure is the time per photograph; "success%" counts the photographs
// whose centre lies within 1 % of the camera distance (and, with c
// estimated, whose c lies within 2 % of the truth), "samples" the samples
// drawn a photograph (of three points, and with c estimated of four as
// well). The same photographs, written with scripts of their own, are what a
// peer library is timed on outside the project.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "resection/calibration.h"
#include "resection/resection.h"
#include "resection/synthetic_scenes.h"

namespace {

using stelvar::testing::SyntheticScene;

constexpr int kPhotographsPerRow = 100;

struct Row {
  std::vector<SyntheticScene> scenes;
  std::vector<double> roughC;  // the camera file's c, for the calibrated runs
};

Row MakeRow(int points, double grossShare) {
  std::mt19937_64 rng(9090 + points * 10 + static_cast<int>(grossShare * 100));
  const stelvar::testing::View views[3] = {stelvar::testing::View::Facade, stelvar::testing::View::Oblique,
                                           stelvar::testing::View::Nadir};
  Row row;
  for (int i = 0; i < kPhotographsPerRow; ++i) {
    stelvar::testing::SceneOptions options;
    options.view = views[i % 3];
    options.points = points;
    options.grossShare = grossShare;
    options.noisePx = 0.5;
    row.scenes.push_back(stelvar::testing::MakeScene(options, rng));
    row.roughC.push_back(static_cast<double>(row.scenes.back().c) *
                         (1 + stelvar::testing::detail::Uniform(rng, -0.3, 0.3)));
  }
  return row;
}

bool Succeeded(const stelvar::ResectionResult& r, const SyntheticScene& s, bool calibrated) {
  if (!r.ok) return false;
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  if (!((centre - s.O).norm() < 0.01 * s.distance)) return false;
  if (!calibrated) return true;
  const double c = static_cast<double>(r.interior.value[stelvar::kInteriorC]);
  return std::fabs(c - static_cast<double>(s.c)) < 0.02 * static_cast<double>(s.c);
}

void RunRow(benchmark::State& state, bool calibrated) {
  const int points = static_cast<int>(state.range(0));
  const Row row = MakeRow(points, static_cast<double>(state.range(1)) / 100.0);
  stelvar::ResectionSettings settings;
  if (calibrated) settings.calibrate = stelvar::InteriorBit(stelvar::kInteriorC);
  std::size_t next = 0;
  long runs = 0, succeeded = 0, samples = 0;
  for (auto _ : state) {
    const SyntheticScene& s = row.scenes[next];
    const stelvar::InteriorValues camera{
        row.roughC[next], static_cast<double>(s.x0), static_cast<double>(s.y0), 0, 0, 0, 0, 0};
    const stelvar::ResectionResult r = calibrated ? stelvar::ComputeCalibratedResection(s.points, camera, settings)
                                                  : stelvar::ComputeResection(s.points, s.c, s.x0, s.y0, settings);
    ++runs;
    samples += r.samples;
    if (Succeeded(r, s, calibrated)) ++succeeded;
    benchmark::DoNotOptimize(r.row);
    next = (next + 1) % row.scenes.size();
  }
  state.counters["success%"] = runs > 0 ? 100.0 * static_cast<double>(succeeded) / static_cast<double>(runs) : 0.0;
  state.counters["samples"] = runs > 0 ? static_cast<double>(samples) / static_cast<double>(runs) : 0.0;
}

void BM_FixedCameraRow(benchmark::State& state) { RunRow(state, false); }
void BM_UnknownCRow(benchmark::State& state) { RunRow(state, true); }

// Two passes over the row's photographs: the success share is the row's.
BENCHMARK(BM_FixedCameraRow)
    ->ArgNames({"points", "gross%"})
    ->ArgsProduct({{6, 10, 20, 100, 1000}, {0, 20, 40}})
    ->Iterations(2 * kPhotographsPerRow)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnknownCRow)
    ->ArgNames({"points", "gross%"})
    ->ArgsProduct({{6, 10, 20, 100, 1000}, {0, 20, 40}})
    ->Iterations(2 * kPhotographsPerRow)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
