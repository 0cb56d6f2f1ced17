#pragma once
// The precision of an orthophoto as a raster beside it: for every filled
// cell the larger horizontal sigma [m] of its ground point mapped from the
// photograph (mapping/map_points.h: the orientation's covariance with the
// interior parameters it estimated, the image points' sigma, the surface's
// own), so a user sees where the orthophoto can be trusted; NaN where the
// orthophoto has no pixel (its mask not filled).
//
// A mapped point's covariance costs far more than drawing a cell, and it
// varies slowly over the ground: it is mapped exactly at a lattice of each
// tile's cells (every kPrecisionNodeStep-th cell and the tile's last row
// and column) and interpolated bilinearly between. Each block of the
// lattice is checked at its middle against the exact value; one that
// differs (a ridge's crest crosses it), or one with a corner not filled or
// not mapped (the orthophoto's edge, the edge of what the terrain hides),
// is mapped cell by cell.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rectify/pixels.h"
#include "rectify/product.h"

namespace stelvar::rectify {

constexpr int kPrecisionNodeStep = 16;
// A block whose middle cell's interpolated sigma differs from its exact one
// by more than this share of it is mapped cell by cell.
constexpr double kPrecisionTolerance = 0.02;

// One tile of the precision raster, cell for cell the orthophoto's tile.
struct PrecisionTile {
  std::int64_t column = 0, row = 0;
  int width = 0, height = 0;
  std::vector<float> sigma;  // width * height [m], NaN where nothing
};

// The precision of the plan's `tile` (a tile of its orthophoto, whose mask
// says which cells are filled), mapped on up to `threads` threads (0: one a
// core). The plan has a precision source and its surface.
PrecisionTile PrecisionOf(const ProductPlan& plan, const Tile& tile, std::size_t threads);

// Where the precision raster's tiles go (the GIS library's). No exception
// leaves it.
class PrecisionOutput {
 public:
  virtual ~PrecisionOutput() = default;
  // False with the Czech reason ("Chyba - ...") when the tile was not written.
  virtual bool Write(const PrecisionTile& tile, std::string& error) noexcept = 0;
  // Closes the raster and puts it under its name.
  virtual bool Finish(std::string& error) noexcept = 0;
  // Removes the raster Finish put under its name.
  virtual void Withdraw() noexcept = 0;
};

// The written values [m]: the least, the median and the greatest.
struct PrecisionSummary {
  std::int64_t cells = 0;  // with a value
  double min = 0, median = 0, max = 0;
};

// The companion WriteProduct writes the precision raster with: each
// orthophoto tile's precision into `output`, counted for the summary. The
// tiles' precision is computed on a pool of the plan's threads beside the
// drawing (with one thread, at once), so the drawing's writes, one at a
// time, do not wait for it. Finish waits for the last and refuses a raster
// without one value.
class PrecisionCompanion final : public TileCompanion {
 public:
  PrecisionCompanion(const ProductPlan& plan, PrecisionOutput& output);
  ~PrecisionCompanion() override;
  bool Write(const Tile& tile, std::string& error) noexcept override;
  bool Finish(std::string& error) noexcept override;
  void Withdraw() noexcept override;
  // Of the values written; the median to within 1/4096 of itself.
  PrecisionSummary Summary() const;

 private:
  struct Counts;
  struct Work;
  bool Done(const Tile& tile, std::string& error) noexcept;
  const ProductPlan& plan_;
  PrecisionOutput& output_;
  std::unique_ptr<Counts> counts_;
  std::unique_ptr<Work> work_;
};

}  // namespace stelvar::rectify
