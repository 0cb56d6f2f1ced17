#pragma once
// --rectify and --ortho read the photograph and write the raster through
// the GIS library, opened only then (the terrain model as --map reads it,
// cli/gis_library.h): the rest of stelvar-cli links no GDAL.

#include <memory>
#include <string>

#include "gis/raster_write.h"
#include "rectify/pixels.h"
#include "rectify/product.h"

namespace stelvar {

// False with the "Chyba" line in `error`.
bool ReadPhotoWithGis(const std::string& path, rectify::PhotoPixels& pixels, std::string& error);
std::unique_ptr<rectify::TileOutput> OpenRasterWithGis(const gis::RasterLayout& layout, std::string& error);
// The precision raster of an orthophoto (--ortho-sigma).
std::unique_ptr<rectify::PrecisionOutput> OpenPrecisionWithGis(const gis::RasterLayout& layout, std::string& error);

}  // namespace stelvar
