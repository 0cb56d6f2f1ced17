// The Python module's resection, timed from C++: the same 20-point
// photograph (bench/data) through the same call the module makes, so that
// `make bench` can show what the Python boundary adds (python_resection.py
// prints both figures and their difference).

#include <benchmark/benchmark.h>

#include <memory>

#include "data/camera.h"
#include "data/control_points.h"
#include "python/orient.h"
#include "workbench/methods.h"

namespace {

stelvar::python::Photo LoadPhoto(stelvar::CameraParameters& camera) {
  const std::string folder = STELVAR_BENCH_DATA;
  stelvar::ReadCameraFile(folder + "/camera.txt", camera);
  std::unique_ptr<stelvar::Matice> table, counts, ranges;
  stelvar::LoadControlPointFiles({folder + "/points20.txt"}, table, counts, ranges);
  stelvar::python::Photo photo;
  for (std::int32_t i = 1; table && i <= table->r(); ++i) {
    photo.numbers.push_back(table->GetPrvek(i, 1));
    for (std::int32_t c = 2; c <= 4; ++c) photo.xyz.push_back(table->GetPrvek(i, c));
    for (std::int32_t c = 5; c <= 6; ++c) photo.xy.push_back(table->GetPrvek(i, c));
  }
  return photo;
}

void BM_ResectionAsPython(benchmark::State& state) {
  stelvar::CameraParameters camera;
  const stelvar::python::Photo photo = LoadPhoto(camera);
  const std::vector<long double> settings =
      stelvar::python::InitialSettings(stelvar::MethodOf(stelvar::OrientationMethod::Resection));
  for (auto _ : state) {
    const stelvar::ResectionResult r =
        stelvar::python::RunResection(camera, photo, {}, settings, std::nullopt, nullptr);
    benchmark::DoNotOptimize(r.row);
  }
  state.counters["points"] = static_cast<double>(photo.Count());
}
BENCHMARK(BM_ResectionAsPython)->Unit(benchmark::kMicrosecond);

}  // namespace
