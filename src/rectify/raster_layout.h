#pragma once
// What raster a rectified image or an orthophoto is written as: the format
// by the file's ending, its size, depth and placement. The GIS library
// writes it (gis/raster_write.h); the faces make it without GDAL.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "rectify/product.h"

namespace stelvar::rectify {

enum class RasterFormat { GeoTiff, Png, Jpeg };

// The format a file's ending asks for (.tif, .tiff, .png, .jpg, .jpeg, any
// case); nothing for another.
std::optional<RasterFormat> RasterFormatOf(const std::string& path);

struct RasterLayout {
  std::string path;
  RasterFormat format = RasterFormat::GeoTiff;
  std::int64_t width = 0, height = 0;
  int channels = 1;  // of the photograph: 1 or 3
  int bits = 8;      // 8 or 16
  // GDAL's geotransform of the output's plane coordinates (along u, up).
  std::array<double, 6> transform{0, 1, 0, 0, 0, -1};
  // The reference system as GDAL reads a user's text ("EPSG:5514", WKT);
  // empty: none (a facade, or a local frame).
  std::string crs;
  // The pixel size [m] the metadata states (and a TIFF's
  // resolution tags, in pixels a centimetre).
  std::optional<double> facadePixelSize;
};

// The raster of a plan: its size, depth, placement; the reference system
// `crs` for a horizontal one (ignored for a facade, which states its pixel
// size instead).
RasterLayout LayoutOf(const ProductPlan& plan, const std::string& path, const std::string& crs);

}  // namespace stelvar::rectify
