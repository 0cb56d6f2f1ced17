#include "gis/terrain_read.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace stelvar::gis {

mapping::TerrainGrid ReadTerrainGrid(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    throw std::runtime_error("Chyba - model terénu " + path + " nelze číst: " + why);
  };
  GDALAllRegister();
  CPLErrorReset();
  struct Close {
    void operator()(GDALDataset* d) const { GDALClose(d); }
  };
  std::unique_ptr<GDALDataset, Close> dataset(
      GDALDataset::FromHandle(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!dataset) {
    const char* message = CPLGetLastErrorMsg();
    refuse(message != nullptr && *message != '\0' ? message : "není to rastr");
  }
  mapping::TerrainGrid grid;
  grid.width = dataset->GetRasterXSize();
  grid.height = dataset->GetRasterYSize();
  if (dataset->GetRasterCount() < 1 || grid.width < 1 || grid.height < 1) refuse("nemá žádné buňky");
  if (grid.width * grid.height > mapping::Terrain::kMaxCells) refuse("má příliš mnoho buněk");
  if (dataset->GetGeoTransform(grid.transform.data()) != CE_None) refuse("nemá geotransformaci (umístění buněk)");
  GDALRasterBand* band = dataset->GetRasterBand(1);
  grid.heights.resize(static_cast<std::size_t>(grid.width * grid.height));
  if (band->RasterIO(GF_Read, 0, 0, static_cast<int>(grid.width), static_cast<int>(grid.height), grid.heights.data(),
                     static_cast<int>(grid.width), static_cast<int>(grid.height), GDT_Float32, 0, 0) != CE_None) {
    refuse(CPLGetLastErrorMsg());
  }
  int hasNodata = 0;
  const double nodata = band->GetNoDataValue(&hasNodata);
  if (hasNodata) {
    const float hole = static_cast<float>(nodata);
    for (float& h : grid.heights) {
      if (h == hole || (std::isnan(nodata) && std::isnan(h))) h = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return grid;
}

}  // namespace stelvar::gis
