#include "rectify/sampling.h"

#include <algorithm>
#include <cmath>

namespace stelvar::rectify {
namespace {

template <typename T>
const T* SamplesOf(const PhotoPixels& photo);
template <>
const std::uint8_t* SamplesOf<std::uint8_t>(const PhotoPixels& photo) {
  return photo.samples8.data();
}
template <>
const std::uint16_t* SamplesOf<std::uint16_t>(const PhotoPixels& photo) {
  return photo.samples16.data();
}

// The output's value of a weighted sum: rounded, kept within [1, top].
inline std::uint16_t Level(double value, double top) {
  return static_cast<std::uint16_t>(std::clamp(std::nearbyint(value), 1.0, top));
}

using sampling::Clamp;

template <typename T>
void Bilinear(const PhotoPixels& photo, double x, double y, std::uint16_t* out) {
  sampling::Bilinear<0>(photo, SamplesOf<T>(photo), x, y, out);
}

inline void CatmullRom(double a, double w[4]) {
  const double a2 = a * a, a3 = a2 * a;
  w[0] = -0.5 * a3 + a2 - 0.5 * a;
  w[1] = 1.5 * a3 - 2.5 * a2 + 1.0;
  w[2] = -1.5 * a3 + 2.0 * a2 + 0.5 * a;
  w[3] = 0.5 * a3 - 0.5 * a2;
}

template <typename T>
void Bicubic(const PhotoPixels& photo, double x, double y, std::uint16_t* out) {
  const T* s = SamplesOf<T>(photo);
  const int n = photo.channels;
  const double fx = x - 0.5, fy = y - 0.5;
  const double flx = std::floor(fx), fly = std::floor(fy);
  const int ix = static_cast<int>(flx), iy = static_cast<int>(fly);
  double wx[4], wy[4];
  CatmullRom(fx - flx, wx);
  CatmullRom(fy - fly, wy);
  std::size_t columns[4];
  for (int k = 0; k < 4; ++k) columns[k] = static_cast<std::size_t>(Clamp(ix - 1 + k, photo.width) * n);
  const std::size_t stride = static_cast<std::size_t>(photo.width) * static_cast<std::size_t>(n);
  const double top = photo.bits == 16 ? 65535.0 : 255.0;
  for (int c = 0; c < n; ++c) {
    double sum = 0;
    for (int r = 0; r < 4; ++r) {
      const T* row = s + static_cast<std::size_t>(Clamp(iy - 1 + r, photo.height)) * stride;
      double line = 0;
      for (int k = 0; k < 4; ++k) line += wx[k] * row[columns[k] + c];
      sum += wy[r] * line;
    }
    out[c] = Level(sum, top);
  }
}

template <typename T>
void Nearest(const PhotoPixels& photo, double x, double y, std::uint16_t* out) {
  const T* s = SamplesOf<T>(photo);
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(photo.width) + static_cast<std::size_t>(x)) *
      static_cast<std::size_t>(photo.channels);
  for (int c = 0; c < photo.channels; ++c) out[c] = std::max<std::uint16_t>(s[at + c], 1);
}

}  // namespace

std::optional<Resampling> ResamplingByName(std::string_view name) {
  if (name == "bilinear") return Resampling::Bilinear;
  if (name == "bicubic") return Resampling::Bicubic;
  if (name == "nearest") return Resampling::Nearest;
  return std::nullopt;
}

const char* ResamplingName(Resampling resampling) {
  switch (resampling) {
    case Resampling::Bicubic:
      return "bicubic";
    case Resampling::Nearest:
      return "nearest";
    case Resampling::Bilinear:
      break;
  }
  return "bilinear";
}

bool Sample(const PhotoPixels& photo, Resampling resampling, double x, double y, std::uint16_t* out) {
  if (!sampling::On(photo, x, y)) return false;
  const bool wide = photo.bits == 16;
  switch (resampling) {
    case Resampling::Bilinear:
      wide ? Bilinear<std::uint16_t>(photo, x, y, out) : Bilinear<std::uint8_t>(photo, x, y, out);
      break;
    case Resampling::Bicubic:
      wide ? Bicubic<std::uint16_t>(photo, x, y, out) : Bicubic<std::uint8_t>(photo, x, y, out);
      break;
    case Resampling::Nearest:
      wide ? Nearest<std::uint16_t>(photo, x, y, out) : Nearest<std::uint8_t>(photo, x, y, out);
      break;
  }
  return true;
}

}  // namespace stelvar::rectify
