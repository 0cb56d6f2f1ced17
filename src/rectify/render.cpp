#include "rectify/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/operations.h"
#include "numeric/thread_pool.h"
#include "rectify/projection.h"

namespace stelvar::rectify {

std::vector<int> LatticeNodes(int size, int step) {
  std::vector<int> nodes;
  for (int i = 0; i < size - 1; i += step) nodes.push_back(i);
  nodes.push_back(size - 1);
  return nodes;
}

void Relief::Heights(double X, double Y, double dX, double dY, int count, double* heights) const {
  for (int k = 0; k < count; ++k) {
    heights[k] = Height(X + k * dX, Y + k * dY).value_or(std::numeric_limits<double>::quiet_NaN());
  }
}

bool Relief::SeesAll(double, double, double, double, const Eigen::Vector3d&) const { return false; }

bool Relief::HidesAll(double, double, double, double, const Eigen::Vector3d&) const { return false; }

namespace {

// The lattice's blocks hold at most kNodeStep + 1 cells a side (the last
// block of a tile draws its far side too).
constexpr int kBlockCells = kNodeStep + 1;

// A lattice node: the photograph position of its ground point and, on a
// terrain, the ground's height and the position's derivative by it.
struct Node {
  double x = 0, y = 0;
  double z = 0, gx = 0, gy = 0;
  bool ok = false;
};

// What a job keeps for all its tiles.
struct Drawing {
  const RenderJob& job;
  Projection projection;
  Eigen::Vector3d centre;
  Eigen::Vector3d step;  // the object step of one output column

  explicit Drawing(const RenderJob& j)
      : job(j),
        projection(j.camera, j.solution),
        centre(static_cast<double>(j.solution.centre[0]), static_cast<double>(j.solution.centre[1]),
               static_cast<double>(j.solution.centre[2])),
        step(j.grid.pixelSize * j.grid.u) {}

  // The object point of a cell at continuous coordinates (column, row) of
  // the output (a cell's centre at + 1/2), on the plane or on the terrain.
  std::optional<Eigen::Vector3d> GroundAt(double column, double row) const {
    Eigen::Vector3d p = job.grid.At(column, row);
    if (job.relief != nullptr) {
      const std::optional<double> z = job.relief->Height(p.x(), p.y());
      if (!z) return std::nullopt;
      p.z() = *z;
    }
    return p;
  }

  Node NodeAt(double column, double row) const {
    Node node;
    const std::optional<Eigen::Vector3d> p = GroundAt(column, row);
    if (!p) return node;
    if (job.relief == nullptr) {
      if (!projection(*p, node.x, node.y)) return node;
    } else {
      if (!projection.ByHeight(*p, node.x, node.y, node.gx, node.gy)) return node;
      node.z = p->z();
    }
    node.ok = true;
    return node;
  }
};

// How a cell's value is read and stored: the common 8-bit bilinear cases
// written out, any other through Sample.
enum class Reading { Grey8, Colour8, Any };

// A cell's value read through Sample (any depth, channels and resampling).
inline void Put(const RenderJob& job, Tile& tile, std::size_t cell, double x, double y) {
  const PhotoPixels& photo = *job.photo;
  std::uint16_t value[4];
  Sample(photo, job.resampling, x, y, value);
  const std::size_t at = cell * static_cast<std::size_t>(photo.channels);
  for (int k = 0; k < photo.channels; ++k) {
    if (photo.bits == 16) {
      tile.values16[at + static_cast<std::size_t>(k)] = value[k];
    } else {
      tile.values8[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value[k]);
    }
  }
}

// A fixed-point position's mark of a cell off the photograph (or without a
// position): what SSE2's conversion gives for a value out of range.
constexpr int kOff = std::numeric_limits<int>::min();

// Which of `count` positions lie on the photograph (as sampling::On has it,
// NaN not), their fixed-point positions (sampling::Fixed's, kOff in X
// where off), and how many are on. x86-64 has SSE2 always: two at a time,
// the conversion rounding to nearest as Fixed's does.
inline int OnPhotograph(const double* xs, const double* ys, int count, double width, double height, int* fxs,
                        int* fys) {
  int on = 0, c = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd(), w = _mm_set1_pd(width), h = _mm_set1_pd(height);
  const __m128d scale = _mm_set1_pd(1 << sampling::kFractionBits);
  const __m128d half = _mm_set1_pd(1 << (sampling::kFractionBits - 1));
  const __m128i off = _mm_set1_epi32(kOff);
  for (; c + 2 <= count; c += 2) {
    const __m128d x = _mm_loadu_pd(xs + c), y = _mm_loadu_pd(ys + c);
    const __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(x, zero), _mm_cmpge_pd(y, zero)),
                                  _mm_and_pd(_mm_cmplt_pd(x, w), _mm_cmplt_pd(y, h)));
    const __m128i keep = _mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i fx = _mm_cvtpd_epi32(_mm_sub_pd(_mm_mul_pd(x, scale), half));
    const __m128i fy = _mm_cvtpd_epi32(_mm_sub_pd(_mm_mul_pd(y, scale), half));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fxs + c),
                     _mm_or_si128(_mm_and_si128(keep, fx), _mm_andnot_si128(keep, off)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fys + c), _mm_and_si128(keep, fy));
    const int bits = _mm_movemask_pd(in);
    on += (bits & 1) + (bits >> 1);
  }
#endif
  for (; c < count; ++c) {
    const bool in = xs[c] >= 0 && ys[c] >= 0 && xs[c] < width && ys[c] < height;
    fxs[c] = in ? sampling::Fixed(xs[c]) : kOff;
    fys[c] = in ? sampling::Fixed(ys[c]) : 0;
    on += in;
  }
  return on;
}

// One block of the lattice: cells [i0, iEnd] x [j0, jEnd] of the tile
// between the nodes at i0, i1 and j0, j1. On a side the interpolation
// depends on that side's two nodes alone, so the check at its middle is
// one for both blocks that share it: its answer is kept (-1: not yet
// asked, 0, 1) for the top, bottom, left and right side.
struct Block {
  int i0, i1, j0, j1, iEnd, jEnd;
  Node n00, n10, n01, n11;
  std::int8_t *top, *bottom, *left, *right;
};

template <Reading R, bool kTerrain>
void DrawBlock(const Drawing& d, Tile& tile, double c0, double r0, const Block& k, bool tileSeen,
               const double* rowHeights, std::size_t stride) {
  const RenderJob& job = d.job;
  const PhotoPixels& photo = *job.photo;
  constexpr bool terrain = kTerrain;
  const int columns = k.iEnd - k.i0 + 1, rows = k.jEnd - k.j0 + 1;
  const double di = std::max(1, k.i1 - k.i0), dj = std::max(1, k.j1 - k.j0);

  // The cells' heights, from the row of blocks' own.
  const auto heightsOf = [&](int r) { return rowHeights + static_cast<std::size_t>(r) * stride + k.i0; };

  // The position interpolated at (i, j) for the height z (the terrain's).
  const auto interpolated = [&](double i, double j, double z, double& x, double& y) {
    const double s = (i - k.i0) / di, t = (j - k.j0) / dj;
    const auto mix = [&](double a00, double a10, double a01, double a11) {
      const double left = a00 + t * (a01 - a00), right = a10 + t * (a11 - a10);
      return left + s * (right - left);
    };
    x = mix(k.n00.x, k.n10.x, k.n01.x, k.n11.x);
    y = mix(k.n00.y, k.n10.y, k.n01.y, k.n11.y);
    if (terrain) {
      const double off = z - mix(k.n00.z, k.n10.z, k.n01.z, k.n11.z);
      x += off * mix(k.n00.gx, k.n10.gx, k.n01.gx, k.n11.gx);
      y += off * mix(k.n00.gy, k.n10.gy, k.n01.gy, k.n11.gy);
    }
  };

  // Whether the interpolation at (i, j) is within the tolerance of the exact projection.
  const auto Agrees = [&](double i, double j) {
    const std::optional<Eigen::Vector3d> p = d.GroundAt(c0 + i, r0 + j);
    double ex = 0, ey = 0, gx = 0, gy = 0;
    if (!p || !d.projection(*p, ex, ey)) return false;
    interpolated(i, j, p->z(), gx, gy);
    const double ox = ex - gx, oy = ey - gy;
    return ox * ox + oy * oy <= kInterpolationTolerancePx * kInterpolationTolerancePx;
  };

  bool smooth = k.n00.ok && k.n10.ok && k.n01.ok && k.n11.ok;
  if (smooth && (k.i1 - k.i0 > 1 || k.j1 - k.j0 > 1)) {
    const double mi = 0.5 * (k.i0 + k.i1), mj = 0.5 * (k.j0 + k.j1);
    const auto side = [&](std::int8_t* kept, double i, double j) {
      if (*kept < 0) *kept = Agrees(i, j) ? 1 : 0;
      return *kept == 1;
    };
    smooth = Agrees(mi, mj) && side(k.top, mi, k.j0) && side(k.bottom, mi, k.j1) && side(k.left, k.i0, mj) &&
             side(k.right, k.i1, mj);
  }

  // Whether the relief has shown the whole block seen: asked once, when a
  // cell of it first lies on the photograph.
  int blockSeen = tileSeen || !terrain ? 1 : -1;
  const auto askSeen = [&] {
    const Eigen::Vector3d a = job.grid.At(c0 + k.i0, r0 + k.j0), b = job.grid.At(c0 + k.iEnd, r0 + k.jEnd);
    const double x0 = std::min(a.x(), b.x()), y0 = std::min(a.y(), b.y());
    const double x1 = std::max(a.x(), b.x()), y1 = std::max(a.y(), b.y());
    blockSeen = job.relief->SeesAll(x0, y0, x1, y1, d.centre)    ? 1
                : job.relief->HidesAll(x0, y0, x1, y1, d.centre) ? 2
                                                                 : 0;
  };
  const std::size_t width = static_cast<std::size_t>(tile.width);
  const double perColumn = 1 / di;
  const double photoWidth = photo.width, photoHeight = photo.height;
  const sampling::Samples8 samples8(photo);
  std::uint8_t* const values8 = tile.values8.data();
  // A row's photograph positions (NaN where a cell has none), computed
  // first, then read in one loop; 8-bit readings take them in fixed point.
  double xs[kBlockCells], ys[kBlockCells], offs[kBlockCells];
  int fxs[kBlockCells], fys[kBlockCells];
  // Draws the block, interpolated or exactly; on a terrain it finds the
  // cell farthest from the nodes' interpolated height on the way.
  int farI = -1, farJ = -1;
  const auto draw = [&](auto interpolating) {
    constexpr bool interpolate = decltype(interpolating)::value;
    double farthest = -1;
    for (int r = 0; r < rows; ++r) {
      const int j = k.j0 + r;
      const double t = r / dj;
      const double* heights = heightsOf(r);
      if constexpr (interpolate) {
        // Along the row every interpolated quantity is linear in the column.
        const auto row = [&](double a00, double a10, double a01, double a11, double& at, double& per) {
          const double left = a00 + t * (a01 - a00), right = a10 + t * (a11 - a10);
          at = left;
          per = (right - left) * perColumn;
        };
        double x0 = 0, dx = 0, y0 = 0, dy = 0;
        row(k.n00.x, k.n10.x, k.n01.x, k.n11.x, x0, dx);
        row(k.n00.y, k.n10.y, k.n01.y, k.n11.y, y0, dy);
        if constexpr (terrain) {
          double z0 = 0, dz = 0, gx0 = 0, dgx = 0, gy0 = 0, dgy = 0;
          row(k.n00.z, k.n10.z, k.n01.z, k.n11.z, z0, dz);
          row(k.n00.gx, k.n10.gx, k.n01.gx, k.n11.gx, gx0, dgx);
          row(k.n00.gy, k.n10.gy, k.n01.gy, k.n11.gy, gy0, dgy);
          // A cell without a height gets NaN, which no test below passes.
          for (int c = 0; c < columns; ++c) {
            const double off = heights[c] - (z0 + c * dz);
            offs[c] = off;
            xs[c] = x0 + c * dx + off * (gx0 + c * dgx);
            ys[c] = y0 + c * dy + off * (gy0 + c * dgy);
          }
          for (int c = 0; c < columns; ++c) {
            if (std::fabs(offs[c]) > farthest) {
              farthest = std::fabs(offs[c]);
              farI = k.i0 + c;
              farJ = j;
            }
          }
        } else {
          for (int c = 0; c < columns; ++c) {
            xs[c] = x0 + c * dx;
            ys[c] = y0 + c * dy;
          }
        }
      } else {
        for (int c = 0; c < columns; ++c) {
          xs[c] = ys[c] = std::numeric_limits<double>::quiet_NaN();
          const double z = terrain ? heights[c] : 0;
          if (terrain && std::isnan(z)) continue;
          Eigen::Vector3d p = job.grid.At(c0 + k.i0 + c, r0 + j);
          if constexpr (terrain) p.z() = z;
          double x = 0, y = 0;
          if (d.projection(p, x, y)) {
            xs[c] = x;
            ys[c] = y;
          }
        }
      }
      // Which cells lie on the photograph (as sampling::On has it), and
      // the 8-bit readings' fixed-point positions (kOff: none).
      const int count = OnPhotograph(xs, ys, columns, photoWidth, photoHeight, fxs, fys);
      if (count == 0) continue;
      if (terrain && blockSeen < 0) askSeen();
      std::uint8_t* mask = tile.mask.data() + static_cast<std::size_t>(j) * width;
      const std::size_t first = static_cast<std::size_t>(j) * width + static_cast<std::size_t>(k.i0);
      const auto put = [&](int c) {
        const std::size_t cell = first + static_cast<std::size_t>(c);
        if constexpr (R == Reading::Grey8) {
          sampling::Bilinear8<1>(samples8, fxs[c], fys[c], values8 + cell);
        } else if constexpr (R == Reading::Colour8) {
          sampling::Bilinear8<3>(samples8, fxs[c], fys[c], values8 + 3 * cell);
        } else {
          Put(job, tile, cell, xs[c], ys[c]);
        }
      };
      if (count == columns && blockSeen == 1) {
        // The common row: every cell on the photograph and seen.
        std::fill_n(mask + k.i0, columns, kCellFilled);
        if constexpr (R == Reading::Grey8) {
          // The next rows' pixels are fetched while this row is read: a
          // block's row reads only a few bytes of each photograph row, too
          // little for the hardware to see a stream.
          for (const int c : {0, columns - 1}) {
            const int ix = std::clamp(fxs[c] >> sampling::kFractionBits, 0, samples8.width - 1);
            const int iy = std::clamp((fys[c] >> sampling::kFractionBits) + 2, 0, samples8.height - 1);
            __builtin_prefetch(samples8.samples +
                               static_cast<std::size_t>(iy) * static_cast<std::size_t>(samples8.width) +
                               static_cast<std::size_t>(ix));
          }
          std::uint8_t* out = values8 + first;
          for (int c = 0; c < columns; ++c) sampling::Bilinear8<1>(samples8, fxs[c], fys[c], out + c);
        } else {
          for (int c = 0; c < columns; ++c) put(c);
        }
        continue;
      }
      for (int c = 0; c < columns; ++c) {
        if (fxs[c] == kOff) continue;
        const int i = k.i0 + c;
        if constexpr (terrain) {
          // 1: all seen, 2: all hidden, 0: each by its ray.
          if (blockSeen == 2) {
            mask[i] = kCellHidden;
            continue;
          }
          if (blockSeen == 0) {
            Eigen::Vector3d p = job.grid.At(c0 + i, r0 + j);
            p.z() = heights[c];
            if (job.relief->Hidden(p, d.centre)) {
              mask[i] = kCellHidden;
              continue;
            }
          }
        }
        mask[i] = kCellFilled;
        put(c);
      }
    }
  };
  if (smooth) {
    draw(std::true_type{});
  } else {
    draw(std::false_type{});
  }
  // On a terrain the interpolation is checked once more where the cells'
  // heights stray farthest from the nodes' (known only now): failing there,
  // the block is drawn again exactly.
  if (!smooth || !terrain || farI < 0 || Agrees(farI, farJ)) return;
  for (int r = 0; r < rows; ++r) {
    const std::size_t from = static_cast<std::size_t>(k.j0 + r) * width + static_cast<std::size_t>(k.i0);
    std::fill_n(tile.mask.begin() + static_cast<std::ptrdiff_t>(from), columns, kCellOutside);
    const std::size_t n = static_cast<std::size_t>(photo.channels);
    if (photo.bits == 16) {
      std::fill_n(tile.values16.begin() + static_cast<std::ptrdiff_t>(from * n), columns * photo.channels, 0);
    } else {
      std::fill_n(tile.values8.begin() + static_cast<std::ptrdiff_t>(from * n), columns * photo.channels, 0);
    }
  }
  draw(std::false_type{});
}

template <Reading R>
void DrawTile(const Drawing& d, Tile& tile, double c0, double r0, const std::vector<int>& nodeColumns,
              const std::vector<int>& nodeRows, const std::vector<Node>& nodes, bool tileSeen) {
  const RenderJob& job = d.job;
  const std::size_t nc = nodeColumns.size(), nr = nodeRows.size();
  // A row of blocks' heights, the whole tile's width a line (so a call of
  // the relief a line of the tile), kept for the thread's next tiles.
  thread_local std::vector<double> heights;
  const std::size_t stride = static_cast<std::size_t>(tile.width);
  if (job.relief != nullptr) heights.resize(stride * kBlockCells);
  // The sides' checks: along node row b between columns a and a + 1, and
  // along node column a between rows b and b + 1, both at b * nc + a.
  thread_local std::vector<std::int8_t> across, down;
  across.assign(nr * nc, -1);
  down.assign(nr * nc, -1);
  for (std::size_t b = 0; b + 1 < std::max<std::size_t>(nr, 2); ++b) {
    const std::size_t b1 = nr > 1 ? b + 1 : b;
    const int j0 = nodeRows[b], jEnd = b + 2 >= nr ? nodeRows[b1] : nodeRows[b1] - 1;
    if (job.relief != nullptr) {
      for (int j = j0; j <= jEnd; ++j) {
        const Eigen::Vector3d start = job.grid.At(c0, r0 + j);
        job.relief->Heights(start.x(), start.y(), d.step.x(), d.step.y(), tile.width,
                            heights.data() + static_cast<std::size_t>(j - j0) * stride);
      }
    }
    for (std::size_t a = 0; a + 1 < std::max<std::size_t>(nc, 2); ++a) {
      const std::size_t a1 = nc > 1 ? a + 1 : a;
      Block k;
      k.i0 = nodeColumns[a];
      k.i1 = nodeColumns[a1];
      k.j0 = nodeRows[b];
      k.j1 = nodeRows[b1];
      // Each side's shared nodes are drawn by the block before it (the
      // last block of a row or column draws its far side).
      k.iEnd = a + 2 >= nc ? k.i1 : k.i1 - 1;
      k.jEnd = b + 2 >= nr ? k.j1 : k.j1 - 1;
      k.n00 = nodes[b * nc + a];
      k.n10 = nodes[b * nc + a1];
      k.n01 = nodes[b1 * nc + a];
      k.n11 = nodes[b1 * nc + a1];
      k.top = &across[b * nc + a];
      k.bottom = &across[b1 * nc + a];
      k.left = &down[b * nc + a];
      k.right = &down[b * nc + a1];
      if (job.relief != nullptr) {
        DrawBlock<R, true>(d, tile, c0, r0, k, tileSeen, heights.data(), stride);
      } else {
        DrawBlock<R, false>(d, tile, c0, r0, k, tileSeen, heights.data(), stride);
      }
    }
  }
}

Tile DrawnTile(const Drawing& d, std::int64_t column, std::int64_t row, int width, int height) {
  const RenderJob& job = d.job;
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
  const double c0 = static_cast<double>(column) + 0.5, r0 = static_cast<double>(row) + 0.5;

  const std::vector<int> nodeColumns = LatticeNodes(width, kNodeStep), nodeRows = LatticeNodes(height, kNodeStep);
  const std::size_t nc = nodeColumns.size();
  std::vector<Node> nodes(nc * nodeRows.size());
  for (std::size_t b = 0; b < nodeRows.size(); ++b) {
    for (std::size_t a = 0; a < nc; ++a) nodes[b * nc + a] = d.NodeAt(c0 + nodeColumns[a], r0 + nodeRows[b]);
  }
  bool tileSeen = false;
  if (job.relief != nullptr) {
    const Eigen::Vector3d a = job.grid.At(c0, r0), b = job.grid.At(c0 + width - 1, r0 + height - 1);
    tileSeen = job.relief->SeesAll(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                                   std::max(a.y(), b.y()), d.centre);
  }
  const bool bilinear8 = job.resampling == Resampling::Bilinear && photo.bits == 8;
  if (bilinear8 && photo.channels == 1) {
    DrawTile<Reading::Grey8>(d, tile, c0, r0, nodeColumns, nodeRows, nodes, tileSeen);
  } else if (bilinear8 && photo.channels == 3) {
    DrawTile<Reading::Colour8>(d, tile, c0, r0, nodeColumns, nodeRows, nodes, tileSeen);
  } else {
    DrawTile<Reading::Any>(d, tile, c0, r0, nodeColumns, nodeRows, nodes, tileSeen);
  }
  return tile;
}

}  // namespace

Tile RenderTile(const RenderJob& job, std::int64_t column, std::int64_t row, int width, int height) {
  return DrawnTile(Drawing(job), column, row, width, height);
}

void Render(const RenderJob& job, const std::function<void(const Tile&)>& write,
            const std::function<void(std::int64_t, std::int64_t)>& progress) {
  const Drawing drawing(job);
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
    const Tile tile = DrawnTile(drawing, column, row, static_cast<int>(std::min(size, job.grid.width - column)),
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
