#pragma once
// Reading a photograph between its pixels. Pixel (i, j) covers [i, i+1) x
// [j, j+1), its centre at (i + 0.5, j + 0.5), as the measuring view and the
// target centring count them. A position off the photograph has no value;
// near its edge the missing neighbours repeat the edge's pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rectify/pixels.h"

namespace stelvar::rectify {

enum class Resampling { Bilinear, Bicubic, Nearest };

// "bilinear", "bicubic", "nearest"; nothing for another word.
std::optional<Resampling> ResamplingByName(std::string_view name);
const char* ResamplingName(Resampling resampling);

// The photograph's value at (x, y) [px] into `out` (one sample a channel),
// rounded to the photograph's depth and kept at least 1, so that 0 stays the
// output's nodata. False, and `out` untouched, off the photograph. The
// bicubic kernel is Catmull-Rom's (a = -0.5), clamped to the depth's range.
bool Sample(const PhotoPixels& photo, Resampling resampling, double x, double y, std::uint16_t* out);

// The bilinear reading itself, for Sample and for the drawing's inner loop
// (inline there, its floor and rounding written out: the library's calls
// would cost more than the interpolation). `channels` is N, or the
// photograph's own when N is 0; (x, y) must lie on the photograph.
// 16-bit photographs are read in double.
namespace sampling {

// floor(v) for |v| below 2^31.
inline int Floor(double v) {
  const int i = static_cast<int>(v);
  return v < static_cast<double>(i) ? i - 1 : i;
}

// nearbyint kept within [1, top], for |v| below 2^51: adding and taking
// away 1.5 * 2^52 rounds to a whole number in the current rounding mode
// (to nearest, ties to even) without a branch that a grey level's
// fraction would mispredict half the time.
inline int Level(double v, int top) {
  constexpr double kShift = 6755399441055744.0;
  const double whole = (v + kShift) - kShift;
  return static_cast<int>(std::min(std::max(whole, 1.0), static_cast<double>(top)));
}

inline int Clamp(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// 8-bit photographs are read in fixed point, as image libraries' remap
// reads them: the position relative to the top-left pixel's centre in
// 1/1024 px, whole-number weights and one rounding at the end. Ten bits of
// fraction move a position by at most 1/2048 px, which moves the value by
// less than half a grey level even across a black-to-white step, so the
// result is the exact interpolation's rounded level or its neighbour.
constexpr int kFractionBits = 10;

// round((v - 0.5) * 1024) for 0 <= v below 2^20 (a photograph's position),
// by the same branch-free rounding as Level; a loop of it vectorises.
inline int Fixed(double v) {
  constexpr double kShift = 6755399441055744.0;
  return static_cast<int>((v * (1 << kFractionBits) - (1 << (kFractionBits - 1)) + kShift) - kShift);
}

// The rows and the columns of the four pixels a bilinear reading at the
// whole part (ix, iy) takes: the pixel, its right and its lower neighbours;
// near the edge the missing neighbours repeat the edge's pixels.
template <typename T>
inline void Neighbours(const T* samples, int width, int height, int n, int ix, int iy, const T*& r0, const T*& r1,
                       std::size_t& c0, std::size_t& c1) {
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(n);
  // ix >= 0 && ix + 1 < width, iy likewise, in one comparison each.
  if (static_cast<unsigned>(ix) < static_cast<unsigned>(width - 1) &&
      static_cast<unsigned>(iy) < static_cast<unsigned>(height - 1)) {
    r0 = samples + static_cast<std::size_t>(iy) * stride;
    r1 = r0 + stride;
    c0 = static_cast<std::size_t>(ix) * static_cast<std::size_t>(n);
    c1 = c0 + static_cast<std::size_t>(n);
  } else {
    const int x0 = Clamp(ix, width), x1 = Clamp(ix + 1, width);
    r0 = samples + static_cast<std::size_t>(Clamp(iy, height)) * stride;
    r1 = samples + static_cast<std::size_t>(Clamp(iy + 1, height)) * stride;
    c0 = static_cast<std::size_t>(x0 * n);
    c1 = static_cast<std::size_t>(x1 * n);
  }
}

// An 8-bit photograph's samples, its size and channels as values: a loop
// that stores bytes cannot keep a PhotoPixels' fields in registers (a byte
// store may alias them), these it can.
struct Samples8 {
  const std::uint8_t* samples;
  int width, height, channels;
  explicit Samples8(const PhotoPixels& photo)
      : samples(photo.samples8.data()), width(photo.width), height(photo.height), channels(photo.channels) {}
};

// The reading at the fixed-point position (X, Y) (Fixed's), for a position
// on the photograph.
template <int N, typename Out>
inline void Bilinear8(const Samples8 photo, int X, int Y, Out* out) {
  constexpr int kOne = 1 << kFractionBits, kMask = kOne - 1;
  const int n = N > 0 ? N : photo.channels;
  const std::uint8_t* samples = photo.samples;
  const int ix = X >> kFractionBits, iy = Y >> kFractionBits;  // floor, for negative ones too
  const int ax = X & kMask, ay = Y & kMask;
  const std::uint8_t* r0;
  const std::uint8_t* r1;
  std::size_t c0, c1;
  Neighbours(samples, photo.width, photo.height, n, ix, iy, r0, r1, c0, c1);
  for (int c = 0; c < n; ++c) {
    // At most 255 * 2^20 before the rounding: within an int.
    const int upper = (r0[c0 + c] << kFractionBits) + ax * (r0[c1 + c] - r0[c0 + c]);
    const int lower = (r1[c0 + c] << kFractionBits) + ax * (r1[c1 + c] - r1[c0 + c]);
    const int v =
        ((upper << kFractionBits) + ay * (lower - upper) + (1 << (2 * kFractionBits - 1))) >> (2 * kFractionBits);
    out[c] = static_cast<Out>(v < 1 ? 1 : v);
  }
}

template <int N, typename T, typename Out>
inline void Bilinear(const PhotoPixels& photo, const T* samples, double x, double y, Out* out) {
  if constexpr (sizeof(T) == 1) {
    (void)samples;
    Bilinear8<N>(Samples8(photo), Fixed(x), Fixed(y), out);
  } else {
    const int n = N > 0 ? N : photo.channels;
    const double fx = x - 0.5, fy = y - 0.5;
    const int ix = Floor(fx), iy = Floor(fy);
    const double ax = fx - ix, ay = fy - iy;
    const T* r0;
    const T* r1;
    std::size_t c0, c1;
    Neighbours(samples, photo.width, photo.height, n, ix, iy, r0, r1, c0, c1);
    for (int c = 0; c < n; ++c) {
      const double upper = r0[c0 + c] + ax * (r0[c1 + c] - r0[c0 + c]);
      const double lower = r1[c0 + c] + ax * (r1[c1 + c] - r1[c0 + c]);
      out[c] = static_cast<Out>(Level(upper + ay * (lower - upper), 65535));
    }
  }
}

// Whether (x, y) lies on the photograph (NaN does not).
inline bool On(const PhotoPixels& photo, double x, double y) {
  return x >= 0 && y >= 0 && x < photo.width && y < photo.height;
}

}  // namespace sampling

}  // namespace stelvar::rectify
