#include "gis/photo_read.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <memory>
#include <stdexcept>

namespace stelvar::gis {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw std::runtime_error("Chyba - snímek " + path + " nelze číst: " + why);
}

struct DatasetClose {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

}  // namespace

rectify::PhotoPixels ReadPhotoPixels(const std::string& path) {
  GDALAllRegister();
  CPLErrorReset();
  std::unique_ptr<GDALDataset, DatasetClose> dataset(
      GDALDataset::FromHandle(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!dataset) {
    const char* message = CPLGetLastErrorMsg();
    Refuse(path, message != nullptr && *message != '\0' ? message : "není to obrázek");
  }
  const int width = dataset->GetRasterXSize(), height = dataset->GetRasterYSize();
  const int bands = dataset->GetRasterCount();
  if (width <= 0 || height <= 0 || bands <= 0) Refuse(path, "nemá žádné pixely");
  if (static_cast<long long>(width) * height > kMaxPhotoPixels) {
    Refuse(path, "má víc než " + std::to_string(kMaxPhotoPixels) + " pixelů");
  }
  GDALRasterBand* first = dataset->GetRasterBand(1);
  const GDALDataType type = first->GetRasterDataType();
  if (type != GDT_Byte && type != GDT_UInt16) Refuse(path, "jeho pixely nejsou 8 ani 16bitová celá čísla");
  rectify::PhotoPixels photo;
  photo.width = width;
  photo.height = height;
  photo.bits = type == GDT_UInt16 ? 16 : 8;
  const GDALColorTable* palette = bands == 1 ? first->GetColorTable() : nullptr;
  photo.channels = (bands >= 3 || palette != nullptr) ? 3 : 1;
  const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t samples = cells * static_cast<std::size_t>(photo.channels);
  CPLErr status = CE_None;
  if (palette != nullptr) {
    if (photo.bits != 8) Refuse(path, "16bitová paleta");
    std::vector<std::uint8_t> index(cells);
    status = first->RasterIO(GF_Read, 0, 0, width, height, index.data(), width, height, GDT_Byte, 0, 0, nullptr);
    photo.samples8.resize(samples);
    for (std::size_t k = 0; k < cells; ++k) {
      const GDALColorEntry* entry = palette->GetColorEntry(index[k]);
      photo.samples8[3 * k] = entry != nullptr ? static_cast<std::uint8_t>(entry->c1) : 0;
      photo.samples8[3 * k + 1] = entry != nullptr ? static_cast<std::uint8_t>(entry->c2) : 0;
      photo.samples8[3 * k + 2] = entry != nullptr ? static_cast<std::uint8_t>(entry->c3) : 0;
    }
  } else {
    int bandMap[3] = {1, 2, 3};
    const int size = photo.bits / 8, n = photo.channels;
    void* data = nullptr;
    if (photo.bits == 16) {
      photo.samples16.resize(samples);
      data = photo.samples16.data();
    } else {
      photo.samples8.resize(samples);
      data = photo.samples8.data();
    }
    status = dataset->RasterIO(GF_Read, 0, 0, width, height, data, width, height, type, n, bandMap,
                               static_cast<GSpacing>(size * n), static_cast<GSpacing>(size) * n * width, size, nullptr);
  }
  if (status != CE_None) {
    const char* message = CPLGetLastErrorMsg();
    Refuse(path, message != nullptr && *message != '\0' ? message : "čtení selhalo");
  }
  return photo;
}

}  // namespace stelvar::gis
