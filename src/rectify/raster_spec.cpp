#include "rectify/raster_spec.h"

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

RasterSpec SpecOf(const ProductPlan& plan, const std::string& path, const std::string& crs) {
  RasterSpec spec;
  spec.path = path;
  spec.format = RasterFormatOf(path).value_or(RasterFormat::GeoTiff);
  spec.width = plan.job.grid.width;
  spec.height = plan.job.grid.height;
  spec.channels = plan.job.photo->channels;
  spec.bits = plan.job.photo->bits;
  spec.transform = plan.transform;
  // A facade's TIFF has no reference system, and every TIFF states its
  // pixel size in metres for the programs that read no geotransform.
  if (plan.horizontal) spec.crs = crs;
  spec.facadePixelSize = plan.job.grid.pixelSize;
  return spec;
}

}  // namespace stelvar::rectify
