#pragma once
// The entries of the GIS library (gis/gis_entry.h) that rectified images
// and orthophotos add: the photograph's pixels read through GDAL and the
// raster opened for the tiles. stelvar-cli opens the library only for the
// runs that need it, so its other runs load no GDAL. Both sides come from
// one build: C++ objects cross, guarded by the interface number and their
// sizes; no exception does.

#include <cstddef>
#include <memory>
#include <string>

#include "gis/raster_write.h"
#include "rectify/pixels.h"
#include "rectify/product.h"

namespace stelvar {

constexpr char kGisReadPhotoName[] = "stelvar_gis_read_photo";
constexpr char kGisOpenRasterName[] = "stelvar_gis_open_raster";
constexpr char kGisOpenPrecisionName[] = "stelvar_gis_open_precision";
// Raised whenever the entries' parameters or their meaning change.
constexpr int kGisRectifiedInterface = 1;

}  // namespace stelvar

extern "C" {

// The photograph `path` into `pixels` (gis/photo_read.h). 1 when read; 0
// with the Czech line in `error`; -1 when the interface or sizes differ.
using StelvarGisReadPhoto = int (*)(int interface, std::size_t pixelsSize, const char* path,
                                    stelvar::rectify::PhotoPixels* pixels, std::string* error);
// The raster of `layout` opened into `output` (gis/raster_write.h); the same answers.
using StelvarGisOpenRaster = int (*)(int interface, std::size_t layoutSize,
                                     const stelvar::rectify::RasterLayout* layout,
                                     std::unique_ptr<stelvar::rectify::TileOutput>* output, std::string* error);
// The precision raster of an orthophoto of `layout` opened into `output`
// (gis/raster_write.h: OpenPrecisionOutput); the same answers.
using StelvarGisOpenPrecision = int (*)(int interface, std::size_t layoutSize,
                                        const stelvar::rectify::RasterLayout* layout,
                                        std::unique_ptr<stelvar::rectify::PrecisionOutput>* output, std::string* error);
}
