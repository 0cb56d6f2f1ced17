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
#include "rectify/product.h"

namespace stelvar::gis {

enum class RasterFormat { GeoTiff, Png, Jpeg };

// The format a file's ending asks for (.tif, .tiff, .png, .jpg, .jpeg, any
// case); nothing for another.
std::optional<RasterFormat> RasterFormatOf(const std::string& path);

struct RasterSpec {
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
  // A facade: the pixel size [m] goes into the metadata (and the TIFF's
  // resolution tags, in pixels a centimetre).
  std::optional<double> facadePixelSize;
};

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

// Checks the spec (a 16-bit JPEG, an unwritable folder) and opens the
// temporary raster beside the output. Throws as the writer does.
std::unique_ptr<RasterWriter> CreateRaster(const RasterSpec& spec);

// The raster of a plan: its size, depth, placement; the reference system
// `crs` for a horizontal one (ignored for a facade, which states its pixel
// size instead).
RasterSpec SpecOf(const rectify::ProductPlan& plan, const std::string& path, const std::string& crs);

// CreateRaster behind the tile output WriteProduct draws into: nothing,
// with the Czech reason in `error`, when it cannot be opened.
std::unique_ptr<rectify::TileOutput> OpenTileOutput(const RasterSpec& spec, std::string& error);

// The six lines of a world file of `transform` (the centre of the top-left pixel).
std::string WorldFileText(const std::array<double, 6>& transform);

}  // namespace stelvar::gis
