#include "gis/rectified_entry.h"

#include <exception>

#include "gis/photo_read.h"

extern "C" {

__attribute__((visibility("default"))) int stelvar_gis_read_photo(int interface, std::size_t pixelsSize,
                                                                  const char* path,
                                                                  stelvar::rectify::PhotoPixels* pixels,
                                                                  std::string* error) {
  if (interface != stelvar::kGisRectifiedInterface || pixelsSize != sizeof(stelvar::rectify::PhotoPixels)) return -1;
  try {
    *pixels = stelvar::gis::ReadPhotoPixels(path);
    return 1;
  } catch (const std::exception& e) {
    *error = e.what();
  } catch (...) {
    *error = std::string("Chyba - snímek ") + path + " nelze číst";
  }
  return 0;
}

__attribute__((visibility("default"))) int stelvar_gis_open_raster(
    int interface, std::size_t layoutSize, const stelvar::rectify::RasterLayout* layout,
    std::unique_ptr<stelvar::rectify::TileOutput>* output, std::string* error) {
  if (interface != stelvar::kGisRectifiedInterface || layoutSize != sizeof(stelvar::rectify::RasterLayout)) return -1;
  *output = stelvar::gis::OpenTileOutput(*layout, *error);
  return *output ? 1 : 0;
}

__attribute__((visibility("default"))) int stelvar_gis_open_precision(
    int interface, std::size_t layoutSize, const stelvar::rectify::RasterLayout* layout,
    std::unique_ptr<stelvar::rectify::PrecisionOutput>* output, std::string* error) {
  if (interface != stelvar::kGisRectifiedInterface || layoutSize != sizeof(stelvar::rectify::RasterLayout)) return -1;
  *output = stelvar::gis::OpenPrecisionOutput(*layout, *error);
  return *output ? 1 : 0;
}
}
