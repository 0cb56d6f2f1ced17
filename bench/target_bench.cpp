// Centring one target on a generated photograph (a disc seen at 40 degrees,
// blurred, with noise), as a click or a prediction asks for it: the figure
// to meet is a median of at most 50 us for a target of some 20 pixels in
// its window. The repetitions' median is printed with the mean.

#include <benchmark/benchmark.h>

#include <cmath>

#include "measure/synthetic_targets.h"
#include "measure/target_centring.h"

namespace {

using stelvar::testing::RenderTargets;
using stelvar::testing::SyntheticImage;
using stelvar::testing::SyntheticScene;

// A photograph of 2000 x 1500 pixels, the target in its middle: the window
// alone is read, whatever the photograph's size.
const SyntheticImage& Photograph(double diameter, int bits, int channels) {
  static SyntheticImage images[3][2][2];
  const int which = diameter < 10 ? 0 : diameter < 40 ? 1 : 2;
  SyntheticImage& image = images[which][bits == 16][channels == 3];
  if (image.bytes.empty()) {
    SyntheticScene scene;
    scene.width = 2000;
    scene.height = 1500;
    scene.bits = bits;
    scene.channels = channels;
    scene.blur = 0.8;
    scene.noise = 0.01;
    scene.targets = {{1000.3, 750.6, diameter, 40 * M_PI / 180, 0.7}};
    image = RenderTargets(scene);
  }
  return image;
}

void BM_CentreTarget(benchmark::State& state) {
  const double diameter = static_cast<double>(state.range(0));
  const SyntheticImage& image =
      Photograph(diameter, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  const stelvar::TargetSearch search{1001.5, 749.8, std::min(0.75 * diameter + 10, stelvar::kMaxTargetSearchRadius)};
  for (auto _ : state) {
    const stelvar::TargetCentre centre = stelvar::CentreTarget(image.View(), search);
    if (!centre.found) state.SkipWithError("the target was not found");
    benchmark::DoNotOptimize(centre);
  }
}
// Diameter [px], bits, channels.
BENCHMARK(BM_CentreTarget)
    ->Args({20, 8, 1})
    ->Args({8, 8, 1})
    ->Args({60, 8, 1})
    ->Args({20, 16, 3})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
