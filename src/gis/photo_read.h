#pragma once
// A photograph's pixels read through GDAL for rectification: 8 or 16 bits a
// sample as the file has them (a 16-bit TIFF or PNG keeps its depth), grey
// or R, G, B (a palette expanded to colour, an alpha band dropped).

#include <string>

#include "rectify/pixels.h"

namespace stelvar::gis {

// Photographs beyond this many pixels are refused (a 24-megapixel
// photograph is 24e6): a file claiming more is damaged or not a photograph.
constexpr long long kMaxPhotoPixels = 400'000'000;

// Throws std::runtime_error with a Czech text ("Chyba - snímek ...") when
// the file cannot be read as a photograph.
rectify::PhotoPixels ReadPhotoPixels(const std::string& path);

}  // namespace stelvar::gis
