#pragma once
// A terrain model read through GDAL: the first band of any raster GDAL
// reads (GeoTIFF, ASCII grid ...), its nodata cells holes, placed by its
// geotransform.

#include <string>

#include "mapping/terrain.h"

namespace stelvar::gis {

// Throws std::runtime_error with a Czech text ("Chyba - model terénu ...")
// when the file cannot be read as one.
mapping::TerrainGrid ReadTerrainGrid(const std::string& path);

}  // namespace stelvar::gis
