#pragma once
// Reading a photograph between its pixels. Pixel (i, j) covers [i, i+1) x
// [j, j+1), its centre at (i + 0.5, j + 0.5), as the measuring view and the
// target centring count them. A position off the photograph has no value;
// near its edge the missing neighbours repeat the edge's pixels.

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

}  // namespace stelvar::rectify
