#include "rectify/raster_layout.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace stelvar::rectify {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<RasterFormat> RasterFormatOf(const std::string& path) {
  const std::string ending = Lower(std::filesystem::path(path).extension().string());
  if (ending == ".tif" || ending == ".tiff") return RasterFormat::GeoTiff;
  if (ending == ".png") return RasterFormat::Png;
  if (ending == ".jpg" || ending == ".jpeg") return RasterFormat::Jpeg;
  return std::nullopt;
}

RasterLayout LayoutOf(const ProductPlan& plan, const std::string& path, const std::string& crs) {
  RasterLayout layout;
  layout.path = path;
  layout.format = RasterFormatOf(path).value_or(RasterFormat::GeoTiff);
  layout.width = plan.job.grid.width;
  layout.height = plan.job.grid.height;
  layout.channels = plan.job.photo->channels;
  layout.bits = plan.job.photo->bits;
  layout.transform = plan.transform;
  // A facade's TIFF has no reference system, and every TIFF states its
  // pixel size in metres for the programs that read no geotransform.
  if (plan.horizontal) layout.crs = crs;
  layout.facadePixelSize = plan.job.grid.pixelSize;
  return layout;
}

}  // namespace stelvar::rectify
