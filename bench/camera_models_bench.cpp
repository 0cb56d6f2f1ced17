// Correcting one measured point with a field model: the OpenCV camera of a
// phone (k1 k2 k3 p1 p2) and its rational form (k4 k5 k6), points spread over
// the whole frame, so the Newton steps are those of corners as of the centre.

#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/camera_models.h"

namespace {

using stelvar::CameraModel;
using stelvar::FieldLens;
using stelvar::LensModel;

void CorrectPoints(benchmark::State& state, const FieldLens& camera) {
  const LensModel model(camera);
  std::vector<long double> pixels;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 24; ++j) {
      pixels.push_back(camera.width * (i + 0.5L) / 32);
      pixels.push_back(camera.height * (j + 0.5L) / 24);
    }
  }
  std::size_t at = 0;
  for (auto _ : state) {
    long double x = 0;
    long double y = 0;
    const bool ok = model.Correct(pixels[at], pixels[at + 1], x, y);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    at = at + 2 == pixels.size() ? 0 : at + 2;
  }
}

void BM_CorrectOpenCvPoint(benchmark::State& state) {
  CorrectPoints(state, FieldLens{CameraModel::OpenCV,
                                 {3050, 3050, 2019.4, 1508.2, 0.118, -0.342, 0.00124, -0.00087, 0.261, 0, 0, 0},
                                 4032,
                                 3024});
}
BENCHMARK(BM_CorrectOpenCvPoint);

void BM_CorrectOpenCvRationalPoint(benchmark::State& state) {
  CorrectPoints(state, FieldLens{CameraModel::OpenCV,
                                 {2900, 2910, 1995, 1504, 0.21, -0.05, 0.0008, -0.0011, 0.01, 0.24, -0.03, 0.02},
                                 4000,
                                 3000});
}
BENCHMARK(BM_CorrectOpenCvRationalPoint);

}  // namespace
