#include "mapping/terrain.h"

#include <Eigen/LU>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "numeric/thread_pool.h"

namespace stelvar::mapping {
namespace {

constexpr std::int64_t kBlock = 8;    // squares (or blocks) a side of one block of the next level
constexpr double kHeightLimit = 1e5;  // [m]; a height beyond it is a fault of the file, not a terrain
constexpr double kEdge = 1e-9;        // a root this far outside its square (in square units) still counts
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

}  // namespace

const char* TerrainFailureText(TerrainFailure failure) {
  switch (failure) {
    case TerrainFailure::None:
      return "";
    case TerrainFailure::TooLarge:
      return "model je příliš velký (nejvýše 2^32 buněk)";
    case TerrainFailure::WrongSize:
      return "počet výšek neodpovídá rozměrům modelu";
    case TerrainFailure::NoSquares:
      return "model potřebuje alespoň 2 sloupce a 2 řádky buněk";
    case TerrainFailure::BadTransform:
      return "umístění buněk (geotransformace) není platné";
    case TerrainFailure::BadHeight:
      return "model obsahuje nekonečnou nebo nesmyslnou výšku";
    case TerrainFailure::NoHeights:
      return "model nemá žádné platné výšky";
  }
  return "";
}

std::unique_ptr<Terrain> Terrain::Create(TerrainGrid grid, TerrainFailure& failure) {
  failure = TerrainFailure::None;
  if (grid.width < 0 || grid.height < 0 || (grid.height > 0 && grid.width > kMaxCells / grid.height)) {
    failure = TerrainFailure::TooLarge;
    return nullptr;
  }
  if (static_cast<std::int64_t>(grid.heights.size()) != grid.width * grid.height) {
    failure = TerrainFailure::WrongSize;
    return nullptr;
  }
  if (grid.width < 2 || grid.height < 2) {
    failure = TerrainFailure::NoSquares;
    return nullptr;
  }
  const Geotransform& g = grid.transform;
  Eigen::Matrix2d toWorld;
  toWorld << g[1], g[2], g[4], g[5];
  const double det = toWorld.determinant();
  bool finite = true;
  for (double v : g) finite = finite && std::isfinite(v);
  // Cells from a micrometre to ten thousand kilometres a side, and not
  // squeezed flat: anything else is a broken file, and its inverse would
  // overflow the slopes.
  const double across = std::hypot(g[1], g[4]), down = std::hypot(g[2], g[5]);
  const bool sized = across >= 1e-6 && across <= 1e7 && down >= 1e-6 && down <= 1e7;
  if (!finite || !sized || !(std::abs(det) >= 1e-6 * across * down)) {
    failure = TerrainFailure::BadTransform;
    return nullptr;
  }
  std::unique_ptr<Terrain> terrain(new Terrain());
  terrain->width_ = grid.width;
  terrain->height_ = grid.height;
  terrain->heights_ = std::move(grid.heights);
  terrain->transform_ = g;
  terrain->toWorld_ = toWorld;
  terrain->toGrid_ = toWorld.inverse();
  terrain->offset_ = Eigen::Vector2d(g[0] + 0.5 * g[1] + 0.5 * g[2], g[3] + 0.5 * g[4] + 0.5 * g[5]);
  if (!terrain->BuildPyramid(grid.nodata)) {
    failure = TerrainFailure::BadHeight;
    return nullptr;
  }
  // One square with four heights makes a surface (the first rows hold one
  // in any real model).
  bool any = false;
  double h[4];
  for (std::int64_t j = 0; j + 1 < terrain->height_ && !any; ++j) {
    for (std::int64_t i = 0; i + 1 < terrain->width_ && !any; ++i) any = terrain->Corners(i, j, h);
  }
  if (!any) {
    failure = TerrainFailure::NoHeights;
    return nullptr;
  }
  return terrain;
}

bool Terrain::Corners(std::int64_t i, std::int64_t j, double h[4]) const {
  const float* row = heights_.data() + j * width_ + i;
  const float a = row[0], b = row[1], c = row[width_], d = row[width_ + 1];
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return false;
  h[0] = a;  // (i, j)
  h[1] = b;  // (i + 1, j)
  h[2] = c;  // (i, j + 1)
  h[3] = d;  // (i + 1, j + 1)
  return true;
}

std::optional<double> Terrain::Cell(std::int64_t column, std::int64_t row) const {
  if (column < 0 || row < 0 || column >= width_ || row >= height_) return std::nullopt;
  const float h = heights_[static_cast<std::size_t>(row * width_ + column)];
  if (std::isnan(h)) return std::nullopt;
  return h;
}

// The first level's block spans kBlock squares, so kBlock + 1 grid points a
// side: its range is that of every height among them (a square's bilinear
// surface stays within its four corners, so the range holds the surface of
// every square with four heights). Each row of points is reduced to the
// blocks' columns first, then kBlock + 1 such rows to a block.
bool Terrain::BuildPyramid(std::optional<float> nodata) {
  // Threads pay only on a large model: a small one is read by the time they start.
  const std::size_t threads = width_ * height_ > (std::int64_t{1} << 20) ? 0 : 1;
  // The file's nodata value becomes a hole, row by row on every core.
  if (nodata && !std::isnan(*nodata)) {
    const float hole = *nodata, nan = std::numeric_limits<float>::quiet_NaN();
    ParallelFor(threads, static_cast<std::size_t>(height_), [&](std::size_t j) {
      float* row = heights_.data() + static_cast<std::int64_t>(j) * width_;
      for (std::int64_t i = 0; i < width_; ++i) {
        if (row[i] == hole) row[i] = nan;
      }
    });
  }
  const std::int64_t squaresU = width_ - 1, squaresV = height_ - 1;
  Level first;
  first.columns = (squaresU + kBlock - 1) / kBlock;
  first.rows = (squaresV + kBlock - 1) / kBlock;
  const std::size_t blocks = static_cast<std::size_t>(first.columns * first.rows);
  first.low.assign(blocks, std::numeric_limits<float>::infinity());
  first.high.assign(blocks, -std::numeric_limits<float>::infinity());
  min_ = kInf;
  max_ = -kInf;
  // Each row of blocks on its own (its kBlock + 1 rows of points, the last
  // shared with the next row of blocks, only read).
  std::atomic<bool> bad{false};
  ParallelFor(threads, static_cast<std::size_t>(first.rows), [&](std::size_t blockRow) {
    const std::int64_t bj = static_cast<std::int64_t>(blockRow);
    float* low = first.low.data() + bj * first.columns;
    float* high = first.high.data() + bj * first.columns;
    const std::int64_t lastRow = std::min(height_ - 1, bj * kBlock + kBlock);
    for (std::int64_t j = bj * kBlock; j <= lastRow; ++j) {
      const float* row = heights_.data() + j * width_;
      for (std::int64_t b = 0; b < first.columns; ++b) {
        float lo = low[b], hi = high[b];
        const std::int64_t end = std::min(width_, b * kBlock + kBlock + 1);
        for (std::int64_t i = b * kBlock; i < end; ++i) {
          const float h = row[i];
          if (std::isnan(h)) continue;
          lo = std::min(lo, h);
          hi = std::max(hi, h);
        }
        low[b] = lo;
        high[b] = hi;
      }
    }
    for (std::int64_t b = 0; b < first.columns; ++b) {
      if (low[b] < -kHeightLimit || high[b] > kHeightLimit) bad = true;
    }
  });
  if (bad) return false;
  for (std::size_t k = 0; k < blocks; ++k) {
    if (first.low[k] > first.high[k]) continue;
    min_ = std::min(min_, static_cast<double>(first.low[k]));
    max_ = std::max(max_, static_cast<double>(first.high[k]));
  }
  levels_.push_back(std::move(first));
  while (levels_.back().columns > 1 || levels_.back().rows > 1) {
    const Level& below = levels_.back();
    Level next;
    next.columns = (below.columns + kBlock - 1) / kBlock;
    next.rows = (below.rows + kBlock - 1) / kBlock;
    next.low.assign(static_cast<std::size_t>(next.columns * next.rows), std::numeric_limits<float>::infinity());
    next.high.assign(next.low.size(), -std::numeric_limits<float>::infinity());
    for (std::int64_t j = 0; j < below.rows; ++j) {
      for (std::int64_t i = 0; i < below.columns; ++i) {
        const std::size_t from = static_cast<std::size_t>(j * below.columns + i);
        const std::size_t to = static_cast<std::size_t>((j / kBlock) * next.columns + i / kBlock);
        next.low[to] = std::min(next.low[to], below.low[from]);
        next.high[to] = std::max(next.high[to], below.high[from]);
      }
    }
    levels_.push_back(std::move(next));
  }
  return true;
}

Eigen::Vector2d Terrain::ToGrid(double X, double Y) const { return toGrid_ * (Eigen::Vector2d(X, Y) - offset_); }

std::array<double, 4> Terrain::Extent() const {
  double xmin = kInf, ymin = kInf, xmax = -kInf, ymax = -kInf;
  for (double u : {0.0, static_cast<double>(width_ - 1)}) {
    for (double v : {0.0, static_cast<double>(height_ - 1)}) {
      const Eigen::Vector2d p = offset_ + toWorld_ * Eigen::Vector2d(u, v);
      xmin = std::min(xmin, p.x());
      xmax = std::max(xmax, p.x());
      ymin = std::min(ymin, p.y());
      ymax = std::max(ymax, p.y());
    }
  }
  return {xmin, ymin, xmax, ymax};
}

std::optional<double> Terrain::HeightAt(double X, double Y) const {
  if (!std::isfinite(X) || !std::isfinite(Y)) return std::nullopt;
  const Eigen::Vector2d g = ToGrid(X, Y);
  const double u = g.x(), v = g.y();
  if (!(u >= 0 && v >= 0 && u <= static_cast<double>(width_ - 1) && v <= static_cast<double>(height_ - 1))) {
    return std::nullopt;
  }
  const std::int64_t i = std::min(static_cast<std::int64_t>(u), width_ - 2);
  const std::int64_t j = std::min(static_cast<std::int64_t>(v), height_ - 2);
  double h[4];
  if (!Corners(i, j, h)) return std::nullopt;
  const double s = u - static_cast<double>(i), r = v - static_cast<double>(j);
  return h[0] + (h[1] - h[0]) * s + (h[2] - h[0]) * r + (h[3] - h[2] - h[1] + h[0]) * s * r;
}

void Terrain::HeightsAlong(double X, double Y, double dX, double dY, int count, double* heights) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Vector2d g = ToGrid(X, Y), dg = toGrid_ * Eigen::Vector2d(dX, dY);
  const double umax = static_cast<double>(width_ - 1), vmax = static_cast<double>(height_ - 1);
  if (dg.y() == 0 && dg.x() > 0) {
    // A line along the model's rows (an output grid not rotated against
    // it): the row of squares is the same for all its points, each
    // square's surface along it a + b s. Those of the squares the line
    // crosses are set up first; a point then takes its square's as
    // HeightAt picks the square.
    const double v = g.y(), uLast = g.x() + (count - 1) * dg.x();
    if (count <= 0 || !(v >= 0 && v <= vmax) || uLast < 0 || g.x() > umax) {
      std::fill_n(heights, std::max(count, 0), nan);
      return;
    }
    const std::int64_t j = std::min(static_cast<std::int64_t>(v), height_ - 2);
    const double r = v - static_cast<double>(j);
    const std::int64_t first = std::min(static_cast<std::int64_t>(std::max(g.x(), 0.0)), width_ - 2);
    const std::int64_t last = std::min(static_cast<std::int64_t>(std::min(uLast, umax)), width_ - 2);
    thread_local std::vector<double> at, slope;
    at.resize(static_cast<std::size_t>(last - first + 1));
    slope.resize(at.size());
    for (std::int64_t i = first; i <= last; ++i) {
      double h[4];
      const std::size_t n = static_cast<std::size_t>(i - first);
      if (Corners(i, j, h)) {
        at[n] = h[0] + (h[2] - h[0]) * r;
        slope[n] = (h[1] - h[0]) + (h[3] - h[2] - h[1] + h[0]) * r;
      } else {
        at[n] = slope[n] = nan;
      }
    }
    for (int k = 0; k < count; ++k) {
      const double u = g.x() + k * dg.x();
      if (!(u >= 0 && u <= umax)) {
        heights[k] = nan;
        continue;
      }
      const std::int64_t i = std::min(static_cast<std::int64_t>(u), width_ - 2);
      const std::size_t n = static_cast<std::size_t>(i - first);
      heights[k] = at[n] + slope[n] * (u - static_cast<double>(i));
    }
    return;
  }
  int k = 0;
  while (k < count) {
    const double u = g.x() + k * dg.x(), v = g.y() + k * dg.y();
    if (!(u >= 0 && v >= 0 && u <= umax && v <= vmax)) {
      heights[k++] = nan;
      continue;
    }
    const std::int64_t i = std::min(static_cast<std::int64_t>(u), width_ - 2);
    const std::int64_t j = std::min(static_cast<std::int64_t>(v), height_ - 2);
    double h[4];
    if (!Corners(i, j, h)) {
      heights[k++] = nan;
      continue;
    }
    // Along the line the square's surface is a quadratic in k; it holds
    // while the points stay in the square (its far sides included where
    // the model ends).
    const double b = h[1] - h[0], c = h[2] - h[0], e = h[3] - h[2] - h[1] + h[0];
    const double s0 = g.x() - static_cast<double>(i), r0 = g.y() - static_cast<double>(j);
    const double ui = static_cast<double>(i), vj = static_cast<double>(j);
    const double uEnd = i + 2 == width_ ? std::nextafter(umax, kInf) : ui + 1;
    const double vEnd = j + 2 == height_ ? std::nextafter(vmax, kInf) : vj + 1;
    // The last point still in the square: estimated from where the line
    // leaves it, then moved to the exact test's answer (the points in a
    // square along a line are consecutive).
    const auto inside = [&](int n) {
      const double un = g.x() + n * dg.x(), vn = g.y() + n * dg.y();
      return un >= ui && un < uEnd && vn >= vj && vn < vEnd;
    };
    double leave = static_cast<double>(count - 1);
    if (dg.x() > 0) leave = std::min(leave, (uEnd - g.x()) / dg.x());
    if (dg.x() < 0) leave = std::min(leave, (ui - g.x()) / dg.x());
    if (dg.y() > 0) leave = std::min(leave, (vEnd - g.y()) / dg.y());
    if (dg.y() < 0) leave = std::min(leave, (vj - g.y()) / dg.y());
    int last = std::clamp(static_cast<int>(leave), k, count - 1);
    while (last > k && !inside(last)) --last;
    while (last + 1 < count && inside(last + 1)) ++last;
    for (; k <= last; ++k) {
      const double s = s0 + k * dg.x(), r = r0 + k * dg.y();
      heights[k] = h[0] + b * s + c * r + e * s * r;
    }
  }
}

bool Terrain::SquaresUnder(double xmin, double ymin, double xmax, double ymax, std::int64_t& i0, std::int64_t& i1,
                           std::int64_t& j0, std::int64_t& j1) const {
  double umin = kInf, umax = -kInf, vmin = kInf, vmax = -kInf;
  for (double x : {xmin, xmax}) {
    for (double y : {ymin, ymax}) {
      const Eigen::Vector2d g = ToGrid(x, y);
      umin = std::min(umin, g.x());
      umax = std::max(umax, g.x());
      vmin = std::min(vmin, g.y());
      vmax = std::max(vmax, g.y());
    }
  }
  const double lastU = static_cast<double>(width_ - 1), lastV = static_cast<double>(height_ - 1);
  if (!(umax >= 0 && vmax >= 0 && umin <= lastU && vmin <= lastV)) return false;
  const auto first = [](double at, std::int64_t squares) {
    return std::clamp(static_cast<std::int64_t>(std::floor(std::max(at, 0.0))), std::int64_t{0}, squares - 1);
  };
  // A box edge on a grid line takes the squares on both sides.
  i0 = first(umin, width_ - 1);
  j0 = first(vmin, height_ - 1);
  i1 = first(std::min(umax, lastU), width_ - 1) + 1;
  j1 = first(std::min(vmax, lastV), height_ - 1) + 1;
  return true;
}

void Terrain::RangeOver(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, double& low,
                        double& high) const {
  low = kInf;
  high = -kInf;
  // A few squares from their own corners (a square's surface stays within
  // them), more from the coarsest pyramid level that still holds the box
  // in a few blocks a side.
  constexpr std::int64_t kFewSquares = 16, kFewBlocks = 4;
  if (i1 - i0 <= kFewSquares && j1 - j0 <= kFewSquares) {
    for (std::int64_t j = j0; j <= j1; ++j) {
      const float* row = heights_.data() + j * width_;
      for (std::int64_t i = i0; i <= i1; ++i) {
        const double h = row[i];
        if (std::isnan(h)) continue;
        low = std::min(low, h);
        high = std::max(high, h);
      }
    }
    return;
  }
  std::int64_t size = kBlock;
  std::size_t level = 0;
  while (level + 1 < levels_.size() &&
         ((i1 - 1) / size - i0 / size >= kFewBlocks || (j1 - 1) / size - j0 / size >= kFewBlocks)) {
    ++level;
    size *= kBlock;
  }
  const Level& here = levels_[level];
  for (std::int64_t bj = j0 / size; bj <= (j1 - 1) / size; ++bj) {
    for (std::int64_t bi = i0 / size; bi <= (i1 - 1) / size; ++bi) {
      const std::size_t k = static_cast<std::size_t>(bj * here.columns + bi);
      if (!(here.low[k] <= here.high[k])) continue;
      low = std::min(low, static_cast<double>(here.low[k]));
      high = std::max(high, static_cast<double>(here.high[k]));
    }
  }
}

double Terrain::SlopeOver(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, int firstSector,
                          int lastSector) const {
  const Level& first = levels_.front();
  std::call_once(slopesMade_, [&] {
    // A square's gradient is affine in its own coordinates, so every one
    // within it is a mean of its corners' and its rise along a direction is
    // greatest at a corner.
    slopes_.assign(static_cast<std::size_t>(first.columns * first.rows * kSectors), 0.0f);
    const std::size_t threads = width_ * height_ > (std::int64_t{1} << 20) ? 0 : 1;
    const Eigen::Matrix2d& g = toGrid_;
    double cosine[kSectors], sine[kSectors];
    for (int k = 0; k < kSectors; ++k) {
      cosine[k] = std::cos(2 * kPi * k / kSectors);
      sine[k] = std::sin(2 * kPi * k / kSectors);
    }
    ParallelFor(threads, static_cast<std::size_t>(first.rows), [&](std::size_t blockRow) {
      const std::int64_t bj = static_cast<std::int64_t>(blockRow);
      for (std::int64_t bi = 0; bi < first.columns; ++bi) {
        double rise[kSectors];
        std::fill(rise, rise + kSectors, -kInf);
        for (std::int64_t j = bj * kBlock; j < std::min(height_ - 1, bj * kBlock + kBlock); ++j) {
          for (std::int64_t i = bi * kBlock; i < std::min(width_ - 1, bi * kBlock + kBlock); ++i) {
            double h[4];
            if (!Corners(i, j, h)) {
              std::fill(rise, rise + kSectors, kInf);
              continue;
            }
            const double b = h[1] - h[0], c = h[2] - h[0], e = h[3] - h[2] - h[1] + h[0];
            for (double s : {0.0, 1.0}) {
              for (double r : {0.0, 1.0}) {
                const double gs = b + e * r, gr = c + e * s;
                const double gx = gs * g(0, 0) + gr * g(1, 0), gy = gs * g(0, 1) + gr * g(1, 1);
                for (int k = 0; k < kSectors; ++k) rise[k] = std::max(rise[k], gx * cosine[k] + gy * sine[k]);
              }
            }
          }
        }
        // Rounded up, so that the bound holds for the surface itself.
        float* out = slopes_.data() + (bj * first.columns + bi) * kSectors;
        for (int k = 0; k < kSectors; ++k) {
          const double bound = rise[k] + 1e-12 * std::abs(rise[k]) + 1e-12;
          out[k] = std::nextafter(static_cast<float>(bound), std::numeric_limits<float>::infinity());
        }
      }
    });
  });
  // A direction between two of the sectors' is a sum a d_k + b d_k+1 with
  // a, b >= 0 and 1 <= a + b <= 1 / cos(half the sector): its rise is at
  // most the greater of theirs, times that where the greater is positive.
  double steepest = -kInf;
  for (std::int64_t bj = j0 / kBlock; bj <= (j1 - 1) / kBlock; ++bj) {
    for (std::int64_t bi = i0 / kBlock; bi <= (i1 - 1) / kBlock; ++bi) {
      const float* rise = slopes_.data() + (bj * first.columns + bi) * kSectors;
      for (int k = firstSector; k <= lastSector + 1; ++k) {
        steepest = std::max(steepest, static_cast<double>(rise[((k % kSectors) + kSectors) % kSectors]));
      }
    }
  }
  return steepest > 0 ? steepest / std::cos(kPi / kSectors) * (1 + 1e-12) : steepest;
}

bool Terrain::BoxOver(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye, std::int64_t& i0,
                      std::int64_t& i1, std::int64_t& j0, std::int64_t& j1, double& zlo, double& zhi) const {
  if (!eye.allFinite() || !(xmin <= xmax) || !(ymin <= ymax) || !std::isfinite(xmax - xmin) ||
      !std::isfinite(ymax - ymin)) {
    return false;
  }
  if (!SquaresUnder(xmin, ymin, xmax, ymax, i0, i1, j0, j1)) return false;
  RangeOver(i0, i1, j0, j1, zlo, zhi);
  return true;
}

// Every segment from a ground point G over the box (height Gz within the
// surface's range [zlo, zhi] there) to the eye E is cleared in two parts.
// Near its foot by slopes: the segment rises at least `rise` = (Ez - zhi) /
// (the farthest horizontal distance from the box to E) per metre of its
// horizontal way; the surface within `reach` of the box, holes excluded,
// rises at most `steep` < rise per metre along any of the segments'
// horizontal directions (the rise of a bilinear square along a direction
// is greatest at a corner; the model's blocks keep it for a few
// directions, which bound all between); so along the
// first `reach` metres the segment stays strictly above the surface. Farther
// on by heights: at parameter t of (1 - t) G + t E the segments lie over the
// box drawn towards E by t and at least at (1 - t) zlo + t Ez; the surface
// over the boxes of a stretch of t lies below the pyramid's greatest height
// there. Both bounds hold for the exact bilinear surface, so the answer is
// the ray test's wherever it says true.
bool Terrain::SeesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye) const {
  std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  double zlo = 0, zhi = 0;
  if (!BoxOver(xmin, ymin, xmax, ymax, eye, i0, i1, j0, j1, zlo, zhi)) return false;
  if (!(zlo <= zhi)) return false;
  const double margin = 1e-6 * (std::abs(eye.z()) + std::abs(zlo) + std::abs(zhi) + 1);
  if (!(eye.z() > zhi + margin)) return false;
  double far = 0;
  for (double x : {xmin, xmax}) {
    for (double y : {ymin, ymax}) far = std::max(far, std::hypot(x - eye.x(), y - eye.y()));
  }
  if (!(far > 0)) return false;
  const double rise = (eye.z() - zhi) / far;
  constexpr double kClearly = 0.999;  // the slopes' margin: a grazing segment is left to the ray test
  // The sectors of the horizontal directions from the box's points to the
  // eye: the angles of its corners seen from the eye, turned round, or
  // every sector when the eye stands over (or next to) the box.
  int firstSector = 0, lastSector = kSectors - 1;
  {
    const double cx = 0.5 * (xmin + xmax) - eye.x(), cy = 0.5 * (ymin + ymax) - eye.y();
    const double middle = std::atan2(-cy, -cx);
    double lo = kInf, hi = -kInf;
    for (double x : {xmin, xmax}) {
      for (double y : {ymin, ymax}) {
        const double dx = eye.x() - x, dy = eye.y() - y;
        // The angle from the middle direction (the eye towards the box, turned).
        const double off = std::atan2(-cx * dy + cy * dx, -cx * dx - cy * dy);
        lo = std::min(lo, off);
        hi = std::max(hi, off);
      }
    }
    const bool beside = std::hypot(cx, cy) <= 0.5 * std::hypot(xmax - xmin, ymax - ymin) * 1.5;
    if (!beside && hi - lo < kPi / 2) {
      const double sector = 2 * kPi / kSectors;
      const double a = middle + lo - 1e-9, b = middle + hi + 1e-9;
      firstSector = static_cast<int>(std::floor(a / sector));
      lastSector = static_cast<int>(std::floor(b / sector));
    }
  }
  const auto steepWithin = [&](double reach) {
    std::int64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (!SquaresUnder(xmin - reach, ymin - reach, xmax + reach, ymax + reach, a0, a1, b0, b1)) return 0.0;
    return SlopeOver(a0, a1, b0, b1, firstSector, lastSector);
  };
  const double diagonal = std::hypot(xmax - xmin, ymax - ymin);
  const double cell = std::max(std::hypot(transform_[1], transform_[4]), std::hypot(transform_[2], transform_[5]));
  double reach = std::min(far, diagonal + 2 * cell);
  double steep = steepWithin(reach);
  if (!(steep < kClearly * rise)) return false;
  // Far enough that the heights can take over: the segments then stand
  // above the box's own terrain by more than it climbs nearby.
  const double wanted =
      std::min(far, 1.5 * (zhi - zlo + steep * (diagonal + cell)) / std::max(rise - 1.5 * steep, 0.25 * rise));
  if (wanted > reach) {
    const double steepFarther = steepWithin(wanted);
    if (steepFarther < kClearly * rise) {
      reach = wanted;
      steep = steepFarther;
    }
  }
  if (reach >= far) return true;
  for (double t = reach / far; t < 1;) {
    const double low = (1 - t) * zlo + t * eye.z();
    if (low > max_ + margin) return true;
    const double next = std::min(1.0, 1.2 * t);
    // The boxes drawn towards the eye by t and by next, and all between.
    const double x0 = std::min((1 - t) * xmin + t * eye.x(), (1 - next) * xmin + next * eye.x());
    const double x1 = std::max((1 - t) * xmax + t * eye.x(), (1 - next) * xmax + next * eye.x());
    const double y0 = std::min((1 - t) * ymin + t * eye.y(), (1 - next) * ymin + next * eye.y());
    const double y1 = std::max((1 - t) * ymax + t * eye.y(), (1 - next) * ymax + next * eye.y());
    std::int64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (SquaresUnder(x0, y0, x1, y1, a0, a1, b0, b1)) {
      double lo = 0, hi = 0;
      RangeOver(a0, a1, b0, b1, lo, hi);
      if (!(hi < low - margin)) return false;
    }
    t = next;
  }
  return true;
}

// Every segment from a ground point over the box (height within [zlo,
// zhi]) to the eye, at parameter t in a stretch [ta, tb], lies over the box
// drawn towards the eye by t, at heights between (1 - ta) zlo + ta Ez and
// (1 - tb) zhi + tb Ez. A stretch where the surface's least height over
// those boxes is above the segments' greatest puts every segment under
// the surface; a later one where its greatest is below their least puts
// every one above it again. Between the two the surface is whole (no hole,
// within the model), so each segment crosses it there: the ray test (from
// just above the foot) meets the surface on every one.
bool Terrain::HidesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& eye) const {
  std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  double zlo = 0, zhi = 0;
  if (!BoxOver(xmin, ymin, xmax, ymax, eye, i0, i1, j0, j1, zlo, zhi)) return false;
  const double margin = 1e-6 * (std::abs(eye.z()) + std::abs(max_) + std::abs(min_) + 1);
  if (!(zlo <= zhi) || !(eye.z() > zhi + margin)) return false;
  double far = 0;
  for (double x : {xmin, xmax}) {
    for (double y : {ymin, ymax}) far = std::max(far, std::hypot(x - eye.x(), y - eye.y()));
  }
  if (!(far > 0)) return false;
  const double lastU = static_cast<double>(width_ - 1), lastV = static_cast<double>(height_ - 1);
  // The box of the segments' points over [ta, tb].
  struct Box {
    double x0, y0, x1, y1;
  };
  const auto drawn = [&](double ta, double tb) {
    return Box{std::min((1 - ta) * xmin + ta * eye.x(), (1 - tb) * xmin + tb * eye.x()),
               std::min((1 - ta) * ymin + ta * eye.y(), (1 - tb) * ymin + tb * eye.y()),
               std::max((1 - ta) * xmax + ta * eye.x(), (1 - tb) * xmax + tb * eye.x()),
               std::max((1 - ta) * ymax + ta * eye.y(), (1 - tb) * ymax + tb * eye.y())};
  };
  // The surface's range under a box lying wholly over the model, and whether it is whole there.
  const auto under = [&](const Box& box, double& lo, double& hi, bool& whole) {
    whole = true;
    for (double x : {box.x0, box.x1}) {
      for (double y : {box.y0, box.y1}) {
        const Eigen::Vector2d g = ToGrid(x, y);
        whole = whole && g.x() >= 0 && g.y() >= 0 && g.x() <= lastU && g.y() <= lastV;
      }
    }
    std::int64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (!whole || !SquaresUnder(box.x0, box.y0, box.x1, box.y1, a0, a1, b0, b1)) {
      whole = false;
      return;
    }
    RangeOver(a0, a1, b0, b1, lo, hi);
    whole = std::isfinite(SlopeOver(a0, a1, b0, b1, 0, kSectors - 1));
  };
  const double cell = std::min(std::hypot(transform_[1], transform_[4]), std::hypot(transform_[2], transform_[5]));
  constexpr double kGrowth = 1.2;
  double t = std::min(0.5, cell / far);
  double under0 = -1;  // where the segments were last shown under the surface
  for (int steps = 0; steps < 200 && t < 1; ++steps) {
    const double next = std::min(1.0, kGrowth * t);
    double lo = 0, hi = 0;
    bool whole = false;
    under(drawn(t, next), lo, hi, whole);
    if (!whole) {
      under0 = -1;  // the surface must be whole from under to above
    } else if (lo > (1 - next) * zhi + next * eye.z() + margin) {
      if (under0 < 0) under0 = t;
    } else if (under0 >= 0 && hi < (1 - t) * zlo + t * eye.z() - margin) {
      bool between = false;
      under(drawn(under0, next), lo, hi, between);
      if (between) return true;
      under0 = -1;
    }
    // Above the highest terrain no later stretch is under it.
    if (under0 < 0 && (1 - next) * zlo + next * eye.z() > max_ + margin) return false;
    t = next;
  }
  return false;
}

// One ray through the pyramid: along the ray's parameter t, the blocks of a
// level are visited in the order the ray crosses them (a grid walk), and
// only a block whose height range the ray's heights over it reach is
// opened; in a square the meeting is the root of a quadratic. Every walk is
// bounded by the blocks of its parent, so a hostile model costs at most the
// squares along the ray.
struct Terrain::Walk {
  const Terrain& terrain;
  double u0, v0, z0, du, dv, dz;  // the ray in grid coordinates and height
  double t = 0, s = 0, r = 0;     // the meeting: parameter, and where in which square
  std::int64_t si = 0, sj = 0;

  double Size(int level) const {
    double size = 1;
    for (int k = 0; k <= level; ++k) size *= static_cast<double>(kBlock);
    return size;
  }

  // Units of `level` (-1: squares) with indices [i0, i1) x [j0, j1), along t in [ta, tb].
  bool Range(int level, std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, double ta, double tb) {
    const double size = Size(level);
    const double mid = ta;
    auto index = [&](double at, std::int64_t lo, std::int64_t hi) {
      const double cell = std::floor(at / size);
      if (!(cell >= static_cast<double>(lo))) return lo;
      if (!(cell <= static_cast<double>(hi - 1))) return hi - 1;
      return static_cast<std::int64_t>(cell);
    };
    std::int64_t i = index(u0 + du * mid, i0, i1), j = index(v0 + dv * mid, j0, j1);
    const std::int64_t stepI = du > 0 ? 1 : -1, stepJ = dv > 0 ? 1 : -1;
    const std::int64_t limit = (i1 - i0) + (j1 - j0) + 2;
    double from = ta;
    for (std::int64_t steps = 0; steps < limit; ++steps) {
      const double tu = du > 0   ? (static_cast<double>(i + 1) * size - u0) / du
                        : du < 0 ? (static_cast<double>(i) * size - u0) / du
                                 : kInf;
      const double tv = dv > 0   ? (static_cast<double>(j + 1) * size - v0) / dv
                        : dv < 0 ? (static_cast<double>(j) * size - v0) / dv
                                 : kInf;
      const double to = std::max(from, std::min({tu, tv, tb}));
      if (Unit(level, i, j, from, to)) return true;
      if (to >= tb) return false;
      if (tu <= tv) i += stepI;
      if (tv <= tu) j += stepJ;
      if (i < i0 || i >= i1 || j < j0 || j >= j1) return false;
      from = to;
    }
    return false;
  }

  bool Reaches(double lo, double hi, double ta, double tb) const {
    if (!(lo <= hi)) return false;  // an empty block
    const double za = z0 + dz * ta, zb = z0 + dz * tb;
    const double margin = 1e-9 * (std::abs(za) + std::abs(zb) + 1);
    return std::min(za, zb) <= hi + margin && std::max(za, zb) >= lo - margin;
  }

  bool Unit(int level, std::int64_t i, std::int64_t j, double ta, double tb) {
    if (level < 0) return Square(i, j, ta, tb);
    const Level& here = terrain.levels_[static_cast<std::size_t>(level)];
    const std::size_t k = static_cast<std::size_t>(j * here.columns + i);
    if (!Reaches(here.low[k], here.high[k], ta, tb)) return false;
    std::int64_t columns = 0, rows = 0;
    if (level == 0) {
      columns = terrain.width_ - 1;
      rows = terrain.height_ - 1;
    } else {
      columns = terrain.levels_[static_cast<std::size_t>(level - 1)].columns;
      rows = terrain.levels_[static_cast<std::size_t>(level - 1)].rows;
    }
    return Range(level - 1, i * kBlock, std::min(columns, i * kBlock + kBlock), j * kBlock,
                 std::min(rows, j * kBlock + kBlock), ta, tb);
  }

  bool Square(std::int64_t i, std::int64_t j, double ta, double tb) {
    double h[4];
    if (!terrain.Corners(i, j, h)) return false;
    if (!Reaches(std::min({h[0], h[1], h[2], h[3]}), std::max({h[0], h[1], h[2], h[3]}), ta, tb)) return false;
    const double b = h[1] - h[0], c = h[2] - h[0], e = h[3] - h[2] - h[1] + h[0];
    // In the square's own coordinates from the ray's entry at ta, so the
    // coefficients carry no large offsets.
    const double sa = u0 + du * ta - static_cast<double>(i), ra = v0 + dv * ta - static_cast<double>(j);
    const double za = z0 + dz * ta;
    const double qa = e * du * dv;
    const double qb = b * du + c * dv + e * (sa * dv + ra * du) - dz;
    const double qc = h[0] + b * sa + c * ra + e * sa * ra - za;
    const double length = tb - ta;
    const double slack = kEdge * (length + 1e-300) + 1e-12 * std::abs(ta);
    double roots[2];
    int count = 0;
    if (qc == 0) {
      roots[count++] = 0;
    } else if (qa == 0) {
      if (qb != 0) roots[count++] = -qc / qb;
    } else {
      const double disc = qb * qb - 4 * qa * qc;
      if (disc >= 0) {
        const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
        if (q != 0) {
          roots[count++] = q / qa;
          roots[count++] = qc / q;
        } else {
          roots[count++] = 0;
        }
      }
    }
    if (count == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
    for (int k = 0; k < count; ++k) {
      double tau = roots[k];
      if (!(tau >= -slack && tau <= length + slack)) continue;
      // Newton on the exact residual takes the root to the last digits
      // the quadratic's rounding left.
      for (int n = 0; n < 4; ++n) {
        const double ss = sa + du * tau, rr = ra + dv * tau;
        const double f = h[0] + b * ss + c * rr + e * ss * rr - (za + dz * tau);
        const double df = (b + e * rr) * du + (c + e * ss) * dv - dz;
        if (df == 0 || f == 0) break;
        const double next = tau - f / df;
        if (!std::isfinite(next) || std::abs(next - tau) > slack + 1e-6 * std::abs(length)) break;
        tau = next;
      }
      const double ss = sa + du * tau, rr = ra + dv * tau;
      if (!(ss >= -kEdge && ss <= 1 + kEdge && rr >= -kEdge && rr <= 1 + kEdge)) continue;
      if (!(ta + tau > 0)) continue;
      t = ta + tau;
      s = std::clamp(ss, 0.0, 1.0);
      r = std::clamp(rr, 0.0, 1.0);
      si = i;
      sj = j;
      return true;
    }
    return false;
  }
};

Hit Terrain::Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const {
  Hit hit;
  hit.failure = HitFailure::Misses;
  const double length = direction.norm();
  if (!origin.allFinite() || !std::isfinite(length) || !(length > 0)) return hit;
  // Walked along the unit direction (no overflow for any length given),
  // the parameter scaled back at the end.
  const Eigen::Vector3d unit = direction / length;
  const Eigen::Vector2d g = ToGrid(origin.x(), origin.y());
  const Eigen::Vector2d gd = toGrid_ * unit.head<2>();
  if (!g.allFinite() || !gd.allFinite()) return hit;
  Walk walk{*this, g.x(), g.y(), origin.z(), gd.x(), gd.y(), unit.z()};
  // The part of the ray over the model's squares and within its heights.
  double ta = 0, tb = kInf;
  auto clip = [&](double start, double step, double lo, double hi) {
    if (step == 0) {
      if (!(start >= lo && start <= hi)) tb = -kInf;
      return;
    }
    double a = (lo - start) / step, b = (hi - start) / step;
    if (a > b) std::swap(a, b);
    ta = std::max(ta, a);
    tb = std::min(tb, b);
  };
  clip(walk.u0, walk.du, 0, static_cast<double>(width_ - 1));
  clip(walk.v0, walk.dv, 0, static_cast<double>(height_ - 1));
  const double margin = 1e-9 * (std::abs(min_) + std::abs(max_) + 1);
  clip(walk.z0, walk.dz, min_ - margin, max_ + margin);
  if (!(ta <= tb) || !std::isfinite(tb)) return hit;
  const int top = static_cast<int>(levels_.size()) - 1;
  if (!walk.Unit(top, 0, 0, ta, tb)) return hit;
  const Eigen::Vector3d point = origin + walk.t * unit;
  if (!point.allFinite() || !std::isfinite(walk.t / length) || !(walk.t / length > 0)) return hit;
  hit.failure = HitFailure::None;
  hit.t = walk.t / length;
  hit.point = point;
  double h[4];
  Corners(walk.si, walk.sj, h);
  const double b = h[1] - h[0], c = h[2] - h[0], e = h[3] - h[2] - h[1] + h[0];
  const Eigen::RowVector2d slope(b + e * walk.r, c + e * walk.s);  // dh / d(grid)
  const Eigen::RowVector2d dh = slope * toGrid_;                   // dh / d(X, Y)
  hit.gradient = Eigen::Vector3d(-dh.x(), -dh.y(), 1);
  if (!hit.gradient.allFinite()) hit.failure = HitFailure::Misses;
  return hit;
}

}  // namespace stelvar::mapping
