#include "rectify/precision_raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "core/operations.h"
#include "mapping/map_points.h"
#include "numeric/thread_pool.h"

namespace stelvar::rectify {
namespace {

constexpr float kNothing = std::numeric_limits<float>::quiet_NaN();

// The lattice's interval holding cell `i`: its first node, and the weight of the next.
std::pair<std::size_t, double> Interval(const std::vector<int>& nodes, int i) {
  if (nodes.size() == 1) return {0, 0.0};
  const std::size_t a = std::min(static_cast<std::size_t>(i / kPrecisionNodeStep), nodes.size() - 2);
  return {a, static_cast<double>(i - nodes[a]) / static_cast<double>(nodes[a + 1] - nodes[a])};
}

// The cells' ground points mapped from the photograph: each projected into
// it through the orientation and its measured position mapped back onto
// the terrain with its covariance. NaN where either fails.
class Mapper {
 public:
  Mapper(const ProductPlan& plan, const Tile& tile, std::size_t threads)
      : plan_(plan),
        source_(*plan.precision),
        camera_(mapping::OrientedCamera(source_.camera, source_.result)),
        solution_(Solution::FromRow(source_.result.row)),
        tile_(tile),
        threads_(threads) {}

  // Asks for cell (i, j) of the tile; its value goes to `*out`.
  void Ask(int i, int j, float* out) {
    *out = kNothing;
    const double column = static_cast<double>(tile_.column + i) + 0.5, row = static_cast<double>(tile_.row + j) + 0.5;
    Eigen::Vector3d ground = plan_.job.grid.At(column, row);
    const std::optional<double> height = plan_.surface->HeightAt(ground.x(), ground.y());
    if (!height) return;
    ground.z() = *height;
    const std::optional<ImagePoint> at = ProjectPoint(camera_, solution_, ground.x(), ground.y(), ground.z());
    if (!at) return;
    measured_.push_back(*at);
    targets_.push_back(out);
  }

  // Maps what was asked.
  void Map() {
    if (measured_.empty()) return;
    const std::vector<mapping::MappedPoint> mapped =
        mapping::MapImagePoints(source_.camera, source_.result, *plan_.surface, measured_, source_.settings, threads_);
    for (std::size_t k = 0; k < mapped.size(); ++k) {
      const mapping::MappedPoint& p = mapped[k];
      if (p.ok() && p.hasPrecision && std::isfinite(p.sigmaHorizontalM)) {
        *targets_[k] = static_cast<float>(p.sigmaHorizontalM);
      }
    }
    measured_.clear();
    targets_.clear();
  }

 private:
  const ProductPlan& plan_;
  const PrecisionSource& source_;
  Camera camera_;
  Solution solution_;
  const Tile& tile_;
  std::size_t threads_;
  std::vector<ImagePoint> measured_;
  std::vector<float*> targets_;
};

}  // namespace

PrecisionTile PrecisionOf(const ProductPlan& plan, const Tile& tile, std::size_t threads) {
  PrecisionTile out;
  out.column = tile.column;
  out.row = tile.row;
  out.width = tile.width;
  out.height = tile.height;
  const auto w = static_cast<std::size_t>(tile.width);
  out.sigma.assign(w * static_cast<std::size_t>(tile.height), kNothing);
  const auto filled = [&](int i, int j) { return tile.mask[static_cast<std::size_t>(j) * w + i] == kCellFilled; };

  const std::vector<int> columns = LatticeNodes(tile.width, kPrecisionNodeStep),
                         rows = LatticeNodes(tile.height, kPrecisionNodeStep);
  std::vector<float> nodes(columns.size() * rows.size(), kNothing);
  Mapper mapper(plan, tile, threads);
  for (std::size_t b = 0; b < rows.size(); ++b) {
    for (std::size_t a = 0; a < columns.size(); ++a) {
      if (filled(columns[a], rows[b])) mapper.Ask(columns[a], rows[b], &nodes[b * columns.size() + a]);
    }
  }
  mapper.Map();

  // Each block of the lattice is checked at its middle cell against the
  // exact value: a block a ridge's crest or a break of slope crosses (where
  // the ray's angle to the ground jumps) is mapped cell by cell, as is one
  // with a corner unmapped; the others bilinearly between their corners.
  const std::size_t nc = columns.size(), blocksAcross = std::max<std::size_t>(1, nc - 1);
  const std::size_t blocksDown = std::max<std::size_t>(1, rows.size() - 1);
  std::vector<float> middles(blocksAcross * blocksDown, kNothing);
  std::vector<char> smooth(middles.size(), 0);
  const auto node = [&](std::size_t a, std::size_t b) {
    return nodes[std::min(b, rows.size() - 1) * nc + std::min(a, nc - 1)];
  };
  const auto interpolated = [&](std::size_t a, std::size_t b, double s, double t) {
    const double top = (1 - s) * node(a, b) + s * node(a + 1, b);
    const double bottom = (1 - s) * node(a, b + 1) + s * node(a + 1, b + 1);
    return (1 - t) * top + t * bottom;
  };
  const auto middleOf = [&](const std::vector<int>& at, std::size_t a) {
    return at.size() == 1 ? at[0] : (at[a] + at[a + 1]) / 2;
  };
  for (std::size_t b = 0; b < blocksDown; ++b) {
    for (std::size_t a = 0; a < blocksAcross; ++a) {
      const std::size_t k = b * blocksAcross + a;
      smooth[k] = std::isfinite(node(a, b)) && std::isfinite(node(a + 1, b)) && std::isfinite(node(a, b + 1)) &&
                  std::isfinite(node(a + 1, b + 1));
      const int i = middleOf(columns, a), j = middleOf(rows, b);
      if (smooth[k] && filled(i, j)) mapper.Ask(i, j, &middles[k]);
    }
  }
  mapper.Map();
  for (std::size_t b = 0; b < blocksDown; ++b) {
    for (std::size_t a = 0; a < blocksAcross; ++a) {
      const std::size_t k = b * blocksAcross + a;
      if (!smooth[k] || !std::isfinite(middles[k])) continue;
      const int i = middleOf(columns, a), j = middleOf(rows, b);
      const double s = Interval(columns, i).second;
      const double t = Interval(rows, j).second;
      smooth[k] = std::fabs(interpolated(a, b, s, t) - middles[k]) <= kPrecisionTolerance * middles[k];
    }
  }
  std::vector<std::pair<std::size_t, double>> across(w);
  for (int i = 0; i < tile.width; ++i) across[static_cast<std::size_t>(i)] = Interval(columns, i);
  for (int j = 0; j < tile.height; ++j) {
    const auto [b, t] = Interval(rows, j);
    const std::uint8_t* mask = &tile.mask[static_cast<std::size_t>(j) * w];
    float* line = &out.sigma[static_cast<std::size_t>(j) * w];
    for (int i = 0; i < tile.width; ++i) {
      if (mask[i] != kCellFilled) continue;
      const auto [a, s] = across[static_cast<std::size_t>(i)];
      if (smooth[b * blocksAcross + a]) {
        line[i] = static_cast<float>(interpolated(a, b, s, t));
      } else {
        mapper.Ask(i, j, &line[i]);
      }
    }
  }
  mapper.Map();
  return out;
}

// The values' least and greatest, and their count by the leading bits of
// their float: a sigma is not negative, so its bits order as its values,
// and the bin of the median is found in one pass with memory independent
// of the raster's size.
struct PrecisionCompanion::Counts {
  static constexpr int kDropped = 11;  // of the 23 bits of the mantissa
  std::vector<std::int64_t> bins = std::vector<std::int64_t>(std::size_t{1} << (31 - kDropped), 0);
  std::int64_t cells = 0;
  float min = std::numeric_limits<float>::infinity(), max = -std::numeric_limits<float>::infinity();
  bool finished = false;

  void Add(float value) {
    ++cells;
    min = std::min(min, value);
    max = std::max(max, value);
    ++bins[std::bit_cast<std::uint32_t>(value) >> kDropped];
  }
  // The middle of the bin holding the value of rank `k` (from 0).
  double Ranked(std::int64_t k) const {
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
      if (k < bins[bin]) {
        const auto low = static_cast<std::uint32_t>(bin << kDropped);
        const auto high = low | ((std::uint32_t{1} << kDropped) - 1);
        const double middle =
            0.5 * (static_cast<double>(std::bit_cast<float>(low)) + static_cast<double>(std::bit_cast<float>(high)));
        return std::clamp(middle, static_cast<double>(min), static_cast<double>(max));
      }
      k -= bins[bin];
    }
    return max;
  }
};

// The tiles' precision is computed on a pool of its own, so that the
// drawing's writes (one at a time) do not wait for it: a tile's mask is
// handed over and its precision written when done, a few tiles a worker
// at most waiting. With one thread the tile is done at once.
struct PrecisionCompanion::Work {
  std::mutex mutex;
  std::condition_variable room;  // a tile was done
  std::size_t pending = 0, limit = 0;
  std::string failure;  // the first, Czech
  bool pooled = false;  // set once: the pool's tasks read it, never the pool's pointer
  std::unique_ptr<ThreadPool> pool;
};

PrecisionCompanion::PrecisionCompanion(const ProductPlan& plan, PrecisionOutput& output)
    : plan_(plan), output_(output), counts_(std::make_unique<Counts>()), work_(std::make_unique<Work>()) {
  const std::size_t threads = plan.job.threads == 0 ? ThreadPool::Cores() : plan.job.threads;
  if (threads > 1) {
    work_->pool = std::make_unique<ThreadPool>(threads);
    work_->limit = 2 * work_->pool->Threads();
    if (work_->pool->Threads() == 0) work_->pool.reset();
    work_->pooled = work_->pool != nullptr;
  }
}

PrecisionCompanion::~PrecisionCompanion() {
  // A run stopped: the tiles not begun are dropped, those begun end.
  if (work_->pool) work_->pool->DiscardQueued();
  work_->pool.reset();
}

// The tile's precision written and counted; false with the reason. Under
// the work's lock when on the pool.
bool PrecisionCompanion::Done(const Tile& tile, std::string& error) noexcept {
  try {
    const PrecisionTile precision = PrecisionOf(plan_, tile, 1);
    std::unique_lock<std::mutex> lock(work_->mutex, std::defer_lock);
    if (work_->pooled) lock.lock();
    if (!work_->failure.empty()) return false;
    if (!output_.Write(precision, error)) return false;
    for (float value : precision.sigma) {
      if (std::isfinite(value)) counts_->Add(std::max(value, 0.0f));
    }
    return true;
  } catch (const std::exception& e) {
    error = std::string("Chyba - přesnost ortofota nelze spočítat: ") + e.what();
  } catch (...) {
    error = "Chyba - přesnost ortofota nelze spočítat";
  }
  return false;
}

bool PrecisionCompanion::Write(const Tile& tile, std::string& error) noexcept {
  if (!work_->pool) return Done(tile, error);
  try {
    std::unique_lock lock(work_->mutex);
    work_->room.wait(lock, [&] { return work_->pending < work_->limit || !work_->failure.empty(); });
    if (!work_->failure.empty()) {
      error = work_->failure;
      return false;
    }
    // Only the cells' places and mask are needed, not the photograph's values.
    auto cells = std::make_shared<Tile>();
    cells->column = tile.column;
    cells->row = tile.row;
    cells->width = tile.width;
    cells->height = tile.height;
    cells->mask = tile.mask;
    ++work_->pending;
    lock.unlock();
    work_->pool->Submit([this, cells] {
      std::string reason;
      const bool done = Done(*cells, reason);
      std::lock_guard guard(work_->mutex);
      if (!done && work_->failure.empty())
        work_->failure = reason.empty() ? "Chyba - přesnost ortofota nezapsána" : reason;
      --work_->pending;
      work_->room.notify_all();
    });
    return true;
  } catch (...) {
    error = "Chyba - přesnost ortofota nelze spočítat";
  }
  return false;
}

bool PrecisionCompanion::Finish(std::string& error) noexcept {
  if (work_->pool) {
    std::unique_lock lock(work_->mutex);
    work_->room.wait(lock, [&] { return work_->pending == 0; });
    if (!work_->failure.empty()) {
      error = work_->failure;
      return false;
    }
  }
  // A raster of nothing but NaN would say nothing of where to trust the orthophoto.
  if (counts_->cells == 0) {
    error = "Chyba - přesnost ortofota nelze určit v žádném pixelu";
    return false;
  }
  counts_->finished = output_.Finish(error);
  return counts_->finished;
}

void PrecisionCompanion::Withdraw() noexcept {
  if (counts_->finished) output_.Withdraw();
  counts_->finished = false;
}

PrecisionSummary PrecisionCompanion::Summary() const {
  PrecisionSummary summary;
  const Counts& c = *counts_;
  summary.cells = c.cells;
  if (c.cells == 0) return summary;
  summary.min = c.min;
  summary.max = c.max;
  // The mean of the two middle ones for an even count, as numpy's median.
  summary.median = 0.5 * (c.Ranked((c.cells - 1) / 2) + c.Ranked(c.cells / 2));
  return summary;
}

}  // namespace stelvar::rectify
