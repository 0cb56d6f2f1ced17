#include "rectify/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/operations.h"
#include "numeric/thread_pool.h"

namespace stelvar::rectify {
namespace {

struct Position {
  double x = 0, y = 0;
  bool ok = false;
};

// The object point of a cell at continuous coordinates (column, row) of the
// output (a cell's centre at + 1/2), on the plane or on the terrain.
std::optional<Eigen::Vector3d> GroundAt(const RenderJob& job, double column, double row) {
  Eigen::Vector3d p = job.grid.At(column, row);
  if (job.relief != nullptr) {
    const std::optional<double> z = job.relief->Height(p.x(), p.y());
    if (!z) return std::nullopt;
    p.z() = *z;
  }
  return p;
}

Position Project(const RenderJob& job, const Eigen::Vector3d& p) {
  const std::optional<ImagePoint> at = ProjectPoint(job.camera, job.solution, p.x(), p.y(), p.z());
  if (!at) return {};
  return {static_cast<double>(at->x), static_cast<double>(at->y), true};
}

Position ProjectCell(const RenderJob& job, double column, double row) {
  const std::optional<Eigen::Vector3d> p = GroundAt(job, column, row);
  return p ? Project(job, *p) : Position{};
}

// The lattice's nodes along one side of a tile: 0, step, 2 step ... and the
// last cell, in the tile's own cell indices.
std::vector<int> Nodes(int size) {
  std::vector<int> nodes;
  for (int i = 0; i < size - 1; i += kNodeStep) nodes.push_back(i);
  nodes.push_back(size - 1);
  return nodes;
}

}  // namespace

Tile RenderTile(const RenderJob& job, std::int64_t column, std::int64_t row, int width, int height) {
  const PhotoPixels& photo = *job.photo;
  Tile tile;
  tile.column = column;
  tile.row = row;
  tile.width = width;
  tile.height = height;
  tile.channels = photo.channels;
  tile.bits = photo.bits;
  const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  tile.mask.assign(cells, kCellOutside);
  if (photo.bits == 16) {
    tile.values16.assign(cells * static_cast<std::size_t>(photo.channels), 0);
  } else {
    tile.values8.assign(cells * static_cast<std::size_t>(photo.channels), 0);
  }
  const Eigen::Vector3d centre(static_cast<double>(job.solution.centre[0]), static_cast<double>(job.solution.centre[1]),
                               static_cast<double>(job.solution.centre[2]));
  const double c0 = static_cast<double>(column) + 0.5, r0 = static_cast<double>(row) + 0.5;

  const std::vector<int> nodeColumns = Nodes(width), nodeRows = Nodes(height);
  const std::size_t nc = nodeColumns.size();
  std::vector<Position> nodes(nc * nodeRows.size());
  for (std::size_t b = 0; b < nodeRows.size(); ++b) {
    for (std::size_t a = 0; a < nc; ++a) nodes[b * nc + a] = ProjectCell(job, c0 + nodeColumns[a], r0 + nodeRows[b]);
  }

  std::uint16_t value[4];
  const auto fill = [&](int i, int j, Position at, const std::optional<Eigen::Vector3d>& ground) {
    const std::size_t cell =
        static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i);
    if (!at.ok || !Sample(photo, job.resampling, at.x, at.y, value)) return;
    if (job.relief != nullptr && job.relief->Hidden(*ground, centre)) {
      tile.mask[cell] = kCellHidden;
      return;
    }
    tile.mask[cell] = kCellFilled;
    const std::size_t at0 = cell * static_cast<std::size_t>(photo.channels);
    for (int k = 0; k < photo.channels; ++k) {
      if (photo.bits == 16) {
        tile.values16[at0 + static_cast<std::size_t>(k)] = value[k];
      } else {
        tile.values8[at0 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value[k]);
      }
    }
  };

  for (std::size_t b = 0; b + 1 < std::max<std::size_t>(nodeRows.size(), 2); ++b) {
    const int j0 = nodeRows[b], j1 = nodeRows.size() > 1 ? nodeRows[b + 1] : nodeRows[b];
    for (std::size_t a = 0; a + 1 < std::max<std::size_t>(nc, 2); ++a) {
      const int i0 = nodeColumns[a], i1 = nc > 1 ? nodeColumns[a + 1] : nodeColumns[a];
      const std::size_t b1 = nodeRows.size() > 1 ? b + 1 : b, a1 = nc > 1 ? a + 1 : a;
      const Position p00 = nodes[b * nc + a], p10 = nodes[b * nc + a1];
      const Position p01 = nodes[b1 * nc + a], p11 = nodes[b1 * nc + a1];
      const double di = std::max(1, i1 - i0), dj = std::max(1, j1 - j0);
      const auto interpolated = [&](double i, double j) {
        const double s = (i - i0) / di, t = (j - j0) / dj;
        return Position{(1 - t) * ((1 - s) * p00.x + s * p10.x) + t * ((1 - s) * p01.x + s * p11.x),
                        (1 - t) * ((1 - s) * p00.y + s * p10.y) + t * ((1 - s) * p01.y + s * p11.y), true};
      };
      bool smooth = p00.ok && p10.ok && p01.ok && p11.ok;
      if (smooth && (i1 - i0 > 1 || j1 - j0 > 1)) {
        const double mi = 0.5 * (i0 + i1), mj = 0.5 * (j0 + j1);
        const double checks[5][2] = {{mi, mj}, {mi, double(j0)}, {mi, double(j1)}, {double(i0), mj}, {double(i1), mj}};
        for (const auto& check : checks) {
          const Position exact = ProjectCell(job, c0 + check[0], r0 + check[1]);
          const Position guess = interpolated(check[0], check[1]);
          if (!exact.ok || std::hypot(exact.x - guess.x, exact.y - guess.y) > kInterpolationTolerancePx) {
            smooth = false;
            break;
          }
        }
      }
      // The block's cells, each side's shared nodes drawn by the block
      // before it (the last block of a row or column draws its far side).
      const int iEnd = a + 2 >= nc ? i1 : i1 - 1, jEnd = b + 2 >= nodeRows.size() ? j1 : j1 - 1;
      for (int j = j0; j <= jEnd; ++j) {
        for (int i = i0; i <= iEnd; ++i) {
          const double ci = c0 + i, rj = r0 + j;
          if (smooth && job.relief == nullptr) {
            fill(i, j, interpolated(i, j), std::nullopt);
            continue;
          }
          const std::optional<Eigen::Vector3d> ground = GroundAt(job, ci, rj);
          if (!ground) continue;
          fill(i, j, smooth ? interpolated(i, j) : Project(job, *ground), ground);
        }
      }
    }
  }
  return tile;
}

void Render(const RenderJob& job, const std::function<void(const Tile&)>& write,
            const std::function<void(std::int64_t, std::int64_t)>& progress) {
  const std::int64_t size = std::max(16, job.tileSize);
  const std::int64_t across = (job.grid.width + size - 1) / size, down = (job.grid.height + size - 1) / size;
  const std::int64_t total = across * down;
  std::mutex writing;
  std::int64_t written = 0;
  std::atomic<bool> stop{false};
  ParallelFor(job.threads, static_cast<std::size_t>(total), [&](std::size_t index) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (job.cancel != nullptr && job.cancel->Cancelled()) {
      stop = true;
      return;
    }
    const std::int64_t tx = static_cast<std::int64_t>(index) % across, ty = static_cast<std::int64_t>(index) / across;
    const std::int64_t column = tx * size, row = ty * size;
    const Tile tile = RenderTile(job, column, row, static_cast<int>(std::min(size, job.grid.width - column)),
                                 static_cast<int>(std::min(size, job.grid.height - row)));
    std::lock_guard lock(writing);
    if (stop.load(std::memory_order_relaxed)) return;
    try {
      write(tile);
    } catch (...) {
      stop = true;
      throw;
    }
    ++written;
    if (progress) progress(written, total);
  });
  if (written < total) throw ComputationCancelled();
}

}  // namespace stelvar::rectify
