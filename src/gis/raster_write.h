#pragma once
// Rasters of rectified images and orthophotos written through GDAL, tile by
// tile: a GeoTIFF (tiled, compressed, with its reference system,
// geotransform and nodata), a PNG or JPEG with a world file, or for a plane
// that is not horizontal a TIFF whose pixel size in metres its metadata
// states. The format follows the file's ending. Nothing is written under the
// output's name until the last tile is: the raster grows under a temporary
// name beside it and is renamed over it at the end; a failed or abandoned
// raster is removed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rectify/pixels.h"
#include "rectify/precision_raster.h"
#include "rectify/product.h"
#include "rectify/raster_layout.h"

namespace stelvar::gis {

using rectify::RasterFormat;
using rectify::RasterLayout;

// A raster being written. Throws std::runtime_error with a Czech text
// ("Chyba - ...") when it cannot be made, written or finished.
class RasterWriter {
 public:
  virtual ~RasterWriter() = default;
  // One tile of the output (any order, not concurrently). The photograph's
  // bands, and after them the mask band (0 off the photograph, 1 hidden, 255
  // filled: rectify::CellState); a PNG takes the mask as its alpha (255
  // filled, 0 otherwise), a JPEG has none.
  virtual void Write(const rectify::Tile& tile) = 0;
  // Closes the raster, writes its world file and puts both under their names.
  virtual void Finish() = 0;
};

// Checks the layout (a 16-bit JPEG, an unwritable folder) and opens the
// temporary raster beside the output. Throws as the writer does.
std::unique_ptr<RasterWriter> CreateRaster(const RasterLayout& layout);

// CreateRaster behind the tile output WriteProduct draws into: nothing,
// with the Czech reason in `error`, when it cannot be opened.
std::unique_ptr<rectify::TileOutput> OpenTileOutput(const RasterLayout& layout, std::string& error);

// The precision raster beside an orthophoto (rectify/precision_raster.h):
// a GeoTIFF of one Float32 band, the layout's size, geotransform and
// reference system (its bands and depth are the orthophoto's and do not
// count), tiled 256 x 256, DEFLATE, nodata NaN; under a temporary name
// until it is finished, as the orthophoto. Nothing, with the Czech reason
// in `error`, when it cannot be opened or the path is not a GeoTIFF's.
std::unique_ptr<rectify::PrecisionOutput> OpenPrecisionOutput(const RasterLayout& layout, std::string& error);

// The six lines of a world file of `transform` (the centre of the top-left pixel).
std::string WorldFileText(const std::array<double, 6>& transform);

}  // namespace stelvar::gis
