// The Python module's resection, timed from C++: the same 20-point
// photograph (bench/data) through the same call the module makes, so that
// `make bench` can show what the Python boundary adds (python_resection.py
// prints both figures and their difference).

#include <benchmark/benchmark.h>

#include <memory>

#include "core/operations.h"

namespace {

stelvar::Photograph LoadPhoto() {
  const std::string folder = STELVAR_BENCH_DATA;
  stelvar::Photograph photo;
  photo.camera = *stelvar::LoadCamera(folder + "/camera.txt");
  photo.points = *stelvar::LoadControlPoints(folder + "/points20.txt");
  return photo;
}

void BM_ResectionAsPython(benchmark::State& state) {
  const stelvar::Photograph photo = LoadPhoto();
  const stelvar::ResectionSettings settings;
  for (auto _ : state) {
    const stelvar::Expected<stelvar::ResectionResult> r = stelvar::FinalOrientation(photo, {}, settings, nullptr);
    benchmark::DoNotOptimize(r->row);
  }
  state.counters["points"] = static_cast<double>(photo.points.size());
}
BENCHMARK(BM_ResectionAsPython)->Unit(benchmark::kMicrosecond);

}  // namespace
