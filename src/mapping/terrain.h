#pragma once
// A terrain model: a grid of heights placed as GDAL places a raster's
// cells, the surface through it the bilinear one through the cells' centre
// values, nodata cells holes in it.
//
// Cell (column i, row j) has its centre at pixel (i + 0.5, j + 0.5) of the
// geotransform: X = g0 + (i + 0.5) g1 + (j + 0.5) g2, Y = g3 + (i + 0.5) g4 +
// (j + 0.5) g5. Between four neighbouring centres the surface is bilinear in
// the centre grid's coordinates; it ends at the outermost centres, and a
// square with any hole among its four centres is a hole.
//
// A ray meets it exactly (a quadratic per square, no stepping with a
// tolerance); a pyramid of each block's least and greatest height lets the
// ray pass over (or under) whole blocks at once, so its cost grows with the
// squares near the surface it passes, not with the model's size.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/surface.h"

namespace stelvar::mapping {

using Geotransform = std::array<double, 6>;

// The heights' storage: a reader fills every value, so growing it leaves
// them unset (a model of 10^8 cells would otherwise be written twice).
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Heights = std::vector<float, UnsetAllocator<float>>;

struct TerrainGrid {
  std::int64_t width = 0, height = 0;  // columns, rows
  Heights heights;                     // row by row, width * height values, holes NaN [m]
  Geotransform transform{0, 1, 0, 0, 0, -1};
  std::optional<float> nodata;  // a value that marks a hole, besides NaN
};

enum class TerrainFailure {
  None,
  TooLarge,      // more cells than a model may hold
  WrongSize,     // the heights are not width * height
  NoSquares,     // fewer than two columns or two rows: no surface between centres
  BadTransform,  // not finite, cells below a micrometre or beyond 10^7 m, or (nearly) without area
  BadHeight,     // an infinite or absurd height (beyond a hundred kilometres)
  NoHeights,     // every cell is a hole
};

// The Czech cause of a refused model.
const char* TerrainFailureText(TerrainFailure failure);

class Terrain : public Surface {
 public:
  // Cells a model may hold: 2^32 (16 GiB of heights), far above any model
  // mapping needs and below where an index of the pyramid could wrap.
  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 32;

  // The model or nothing, with `failure` saying why.
  static std::unique_ptr<Terrain> Create(TerrainGrid grid, TerrainFailure& failure);

  Hit Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const override;
  std::optional<double> HeightAt(double X, double Y) const override;

  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }
  const Geotransform& Transform() const { return transform_; }
  // The least and greatest height of the model's cells.
  double MinHeight() const { return min_; }
  double MaxHeight() const { return max_; }
  // The centre value of a cell, nothing for a hole.
  std::optional<double> Cell(std::int64_t column, std::int64_t row) const;
  // The X, Y extent of the surface (the outermost centres): xmin, ymin, xmax, ymax.
  std::array<double, 4> Extent() const;

  // HeightAt at `count` points from (X, Y) in steps of (dX, dY), NaN where
  // it gives nothing: a line of an orthophoto's cells without a call each.
  void HeightsAlong(double X, double Y, double dX, double dY, int count, double* heights) const;

  // Whether every point of the surface over the box [xmin, xmax] x [ymin,
  // ymax] sees `eye`: the segment from it to the eye meets the surface
  // nowhere but at its foot (what Intersect finds along it from just above
  // the foot). A proof from bounds, never a guess: false only says it could
  // not be shown (the eye too low or the terrain too steep around the box),
  // and each point must then be tried on its own.
  bool SeesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye) const;
  // Whether the surface hides the eye from every point of it over the box:
  // each such segment passes under the surface somewhere. A proof from
  // bounds as SeesAll's, false when it could not be shown.
  bool HidesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye) const;

 private:
  struct Level {
    std::int64_t columns = 0, rows = 0;  // blocks
    std::vector<float> low, high;        // per block; an empty block has low > high
  };

  Terrain() = default;
  // Turns `nodata` into holes; false for a height that is infinite or
  // beyond the limit.
  bool BuildPyramid(std::optional<float> nodata);
  // Grid coordinates of (X, Y): the centre of cell (i, j) is (i, j).
  Eigen::Vector2d ToGrid(double X, double Y) const;
  bool Corners(std::int64_t i, std::int64_t j, double h[4]) const;
  struct Walk;
  // The squares [i0, i1) x [j0, j1) under an X, Y box; false when it lies off the model.
  bool SquaresUnder(double xmin, double ymin, double xmax, double ymax, std::int64_t& i0, std::int64_t& i1,
                    std::int64_t& j0, std::int64_t& j1) const;
  // The least and greatest height of the surface over those squares (at
  // least their range: from the pyramid's blocks for a large one).
  void RangeOver(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, double& low, double& high) const;
  // The squares under a box a visibility proof is asked of, and the least
  // and greatest height over them; false for a box or an eye not finite, or
  // a box off the model.
  bool BoxOver(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye, std::int64_t& i0,
               std::int64_t& i1, std::int64_t& j0, std::int64_t& j1, double& zlo, double& zhi) const;
  // The greatest rise per metre of the surface over those squares in any
  // horizontal direction within the sectors [first, last] (of kSectors
  // around from +X, counted on past kSectors - 1), by first-level blocks;
  // infinite where a block holds a hole.
  double SlopeOver(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, int first, int last) const;

  std::int64_t width_ = 0, height_ = 0;
  Heights heights_;
  Geotransform transform_{};
  Eigen::Matrix2d toWorld_ = Eigen::Matrix2d::Identity();  // grid -> X, Y (without the offset)
  Eigen::Matrix2d toGrid_ = Eigen::Matrix2d::Identity();
  Eigen::Vector2d offset_ = Eigen::Vector2d::Zero();  // X, Y of grid point (0, 0)
  double min_ = 0, max_ = 0;
  std::vector<Level> levels_;  // levels_[k]: blocks of kBlock^(k + 1) squares a side
  // Each first-level block's greatest rise along each of kSectors
  // directions (grad h . d, rounded up), made on first use (only the
  // orthophoto's visibility asks for it).
  static constexpr int kSectors = 8;
  mutable std::once_flag slopesMade_;
  mutable std::vector<float> slopes_;
};

}  // namespace stelvar::mapping
