#pragma once
// Drawing a rectified image or an orthophoto, tile by tile on every core.
// Each output cell's object point (on the plane, or on the terrain at the
// cell's X, Y) is projected into the photograph through the final
// orientation, lens distortion included (ProjectPoint's answer, through the
// Projection set up once a job), and the photograph is sampled there.
//
// Even so a projection a cell would cost more than the sampling. It is
// evaluated exactly at the nodes of a coarse lattice in each tile (every
// kNodeStep cells) and the photograph positions are interpolated between
// them; on a terrain each node also carries the position's derivative by
// the height, and a cell's position is the interpolated one moved by that
// derivative times the cell's height less the interpolated height, so the
// breaks of slope between the model's cells are followed exactly to first
// order. Every block of the lattice is checked at its centre and the
// middles of its sides against the exact projection (on a terrain also,
// once drawn, at its cell farthest from the interpolated height), and a
// block that differs by more than kInterpolationTolerancePx there, or has a
// node without a projection, is projected exactly cell by cell.
//
// What the terrain hides is decided by the relief's ray test, but shared: a
// tile, or else a block of the lattice, that the relief proves wholly seen
// (Relief::SeesAll) or wholly hidden (Relief::HidesAll) takes no ray a
// cell; only the cells of the blocks it cannot decide are tried one by one.

#include <Eigen/Core>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/types.h"
#include "numeric/cancel.h"
#include "rectify/output_grid.h"
#include "rectify/pixels.h"
#include "rectify/sampling.h"

namespace stelvar::rectify {

constexpr int kNodeStep = 16;
constexpr double kInterpolationTolerancePx = 0.01;
constexpr int kDefaultTileSize = 256;

// The nodes of a tile's lattice along a side of `size` cells: 0, step,
// 2 step ... and the last cell.
std::vector<int> LatticeNodes(int size, int step);

// The ground of an orthophoto: its height, and what the terrain hides.
class Relief {
 public:
  virtual ~Relief() = default;
  // The height at (X, Y): nothing off the model or over a hole.
  virtual std::optional<double> Height(double X, double Y) const = 0;
  // Whether the terrain meets the segment from the ground point `point` to
  // the projection centre before the centre (the point is hidden).
  virtual bool Hidden(const Eigen::Vector3d& point, const Eigen::Vector3d& centre) const = 0;
  // Height at `count` points from (X, Y) in steps of (dX, dY), NaN where it
  // gives nothing. By default Height point by point.
  virtual void Heights(double X, double Y, double dX, double dY, int count, double* heights) const;
  // Whether Hidden is false for every ground point over the box [xmin,
  // xmax] x [ymin, ymax] and `centre`: a proof, so false only when it could
  // not be shown. By default never shown.
  virtual bool SeesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const;
  // Whether Hidden is true for every ground point over the box: the same
  // kind of proof. By default never shown.
  virtual bool HidesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const;
};

struct RenderJob {
  const PhotoPixels* photo = nullptr;
  Camera camera;
  Solution solution;  // in the object points' frame
  OutputGrid grid;
  // Nothing: the grid's own points (a plane); else the cells' X, Y on this
  // terrain (the grid then has u = X, v = -Y).
  const Relief* relief = nullptr;
  Resampling resampling = Resampling::Bilinear;
  int tileSize = kDefaultTileSize;
  unsigned threads = 0;  // 0: one per core
  const CancelToken* cancel = nullptr;
};

// One tile: `width` x `height` cells from (column, row), as Render draws it.
Tile RenderTile(const RenderJob& job, std::int64_t column, std::int64_t row, int width, int height);

// Every tile of the grid, in no fixed order, each handed to `write` (one
// call at a time, on any of the threads) and then counted by `progress`
// (tiles written, tiles in all). Memory: a tile a thread. Throws
// ComputationCancelled when the job's token is set (the tiles being drawn
// are finished, no other is started or written); an exception from `write`
// stops the run the same way and is rethrown.
void Render(const RenderJob& job, const std::function<void(const Tile&)>& write,
            const std::function<void(std::int64_t, std::int64_t)>& progress);

}  // namespace stelvar::rectify
