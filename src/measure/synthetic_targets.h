#pragma once
// Generated photographs of circular targets with their true centres, for
// the centring's tests, benchmark and fuzz target: each target a disc seen
// at an angle (an ellipse), rendered by its covered share of each pixel,
// then blurred, given noise, quantised blockwise as JPEG does, and stored
// in 8 or 16 bits.

#include <cstdint>
#include <vector>

#include "measure/target_centring.h"

namespace stelvar::testing {

struct SyntheticTarget {
  double x = 0, y = 0;   // true centre [px]
  double diameter = 20;  // of the disc, the ellipse's major axis [px]
  double tilt = 0;       // angle of view [rad]: the minor axis is diameter cos(tilt)
  double azimuth = 0;    // direction of the minor axis from +x towards +y [rad]
};

struct SyntheticScene {
  int width = 200, height = 200;
  int bits = 8;              // 8 or 16
  int channels = 1;          // 1 grey or 3 RGB (the same grey in each)
  double background = 0.15;  // levels as parts of the full scale
  double target = 0.85;
  double gradient = 0;   // uneven light: the levels' relative change per pixel along x
  double blur = 0.7;     // Gaussian standard deviation [px]
  double noise = 0.005;  // standard deviation, parts of the full scale
  double jpegStep = 0;   // 0: none; else the quantisation step of the 8x8 DCT's lowest frequency [levels of 8 bits]
  std::uint64_t seed = 1;
  std::vector<SyntheticTarget> targets;
};

struct SyntheticImage {
  int width = 0, height = 0, bits = 8, channels = 1;
  std::vector<std::uint8_t> bytes;  // rows without padding, 16-bit samples in native order
  PixelView View() const {
    return {bytes.data(), width, height, static_cast<std::ptrdiff_t>(width) * channels * (bits / 8), channels, bits};
  }
};

SyntheticImage RenderTargets(const SyntheticScene& scene);

}  // namespace stelvar::testing
