#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

#include "core/operations.h"
#include "mapping/terrain.h"
#include "rectify/output_grid.h"
#include "rectify/product.h"
#include "rectify/projection.h"
#include "rectify/render.h"
#include "rectify/synthetic_photo.h"

namespace stelvar::rectify {
namespace {

double Checker(double a, double b, double square = 0.1) {
  const long long k = static_cast<long long>(std::floor(a / square)) + static_cast<long long>(std::floor(b / square));
  return (k % 2 == 0) ? 0.2 : 0.8;
}

Camera TestCamera() {
  Camera camera;
  camera.c = 520;
  camera.x0 = 322.5;
  camera.y0 = 236.0;
  camera.k1 = 1.5e-7;  // about 10 px at the frame's corners
  camera.p1 = 6e-7;
  camera.p2 = -4e-7;
  return camera;
}

// A checkerboard on the ground plane Z = 0, photographed obliquely from 5 m.
SyntheticScene GroundScene(int channels = 1, int bits = 8) {
  SyntheticScene scene;
  scene.camera = TestCamera();
  scene.solution = SolutionOf(0.35, -0.2, 0.1, Eigen::Vector3d(0.6, -1.4, 5.0));
  scene.width = 640;
  scene.height = 480;
  scene.channels = channels;
  scene.bits = bits;
  scene.meet = [](const Eigen::Vector3d& o, const Eigen::Vector3d& d) -> std::optional<Eigen::Vector3d> {
    if (d.z() >= 0) return std::nullopt;
    return o + (-o.z() / d.z()) * d;
  };
  scene.texture = [](const Eigen::Vector3d& p, int channel) {
    const double level = Checker(p.x(), p.y());
    return channel == 1 ? 1.0 - level : level;
  };
  return scene;
}

RenderJob JobOver(const PhotoPixels& photo, const SyntheticScene& scene, const OutputGrid& grid) {
  RenderJob job;
  job.photo = &photo;
  job.camera = scene.camera;
  job.solution = scene.solution;
  job.grid = grid;
  job.tileSize = 64;
  job.threads = 3;
  return job;
}

// The whole output as one plane of values (first channel) and its mask.
struct Output {
  std::int64_t width = 0, height = 0;
  std::vector<double> value;
  std::vector<std::uint8_t> mask;
  int tiles = 0;
  double At(std::int64_t i, std::int64_t j) const { return value[static_cast<std::size_t>(j * width + i)]; }
};

Output Draw(const RenderJob& job) {
  Output out;
  out.width = job.grid.width;
  out.height = job.grid.height;
  out.value.assign(static_cast<std::size_t>(out.width * out.height), -1);
  out.mask.assign(static_cast<std::size_t>(out.width * out.height), 77);
  Render(
      job,
      [&](const Tile& tile) {
        ++out.tiles;
        for (int j = 0; j < tile.height; ++j) {
          for (int i = 0; i < tile.width; ++i) {
            const std::size_t cell = static_cast<std::size_t>(j * tile.width + i);
            const std::size_t at = static_cast<std::size_t>((tile.row + j) * out.width + tile.column + i);
            EXPECT_EQ(out.mask[at], 77) << "a cell drawn twice";
            out.mask[at] = tile.mask[cell];
            out.value[at] = tile.bits == 16 ? tile.values16[cell * static_cast<std::size_t>(tile.channels)]
                                            : tile.values8[cell * static_cast<std::size_t>(tile.channels)];
          }
        }
      },
      nullptr);
  return out;
}

// Where the mid-level is crossed between cell centres along a line of
// cells: the sub-pixel position of an edge (continuous coordinates).
std::optional<double> Crossing(const std::vector<double>& line, double start, double mid) {
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    if ((line[k] - mid) * (line[k + 1] - mid) <= 0 && line[k] != line[k + 1]) {
      return start + static_cast<double>(k) + 0.5 + (mid - line[k]) / (line[k + 1] - line[k]);
    }
  }
  return std::nullopt;
}

// The largest distance [output px] of the checkerboard's corners found in
// the output from where the grid places them: each corner the meeting of
// its vertical edge (found on the rows 2 and 3 cells above and below it)
// and its horizontal one. `corners` counts those measured.
double WorstCorner(const Output& out, const OutputGrid& grid, double square, double mid, int& corners) {
  double worst = 0;
  corners = 0;
  const double s = grid.pixelSize;
  for (int m = -40; m <= 40; ++m) {
    for (int n = -40; n <= 40; ++n) {
      const Eigen::Vector3d corner(m * square, n * square, 0);
      const double col = (corner - grid.origin).dot(grid.u) / s, row = (corner - grid.origin).dot(grid.v) / s;
      if (col < 6 || row < 6 || col > static_cast<double>(out.width) - 6 || row > static_cast<double>(out.height) - 6) {
        continue;
      }
      const auto i0 = static_cast<std::int64_t>(std::floor(col)), j0 = static_cast<std::int64_t>(std::floor(row));
      bool seen = true;
      for (std::int64_t j = j0 - 4; j <= j0 + 4; ++j) {
        for (std::int64_t i = i0 - 4; i <= i0 + 4; ++i)
          seen = seen && out.mask[static_cast<std::size_t>(j * out.width + i)] == kCellFilled;
      }
      if (!seen) continue;
      double x = 0, y = 0;
      int found = 0;
      for (int d : {-3, -2, 2, 3}) {
        std::vector<double> across, down;
        for (std::int64_t k = -3; k <= 3; ++k) {
          across.push_back(out.At(i0 + k, j0 + d));
          down.push_back(out.At(i0 + d, j0 + k));
        }
        const std::optional<double> cx = Crossing(across, static_cast<double>(i0 - 3), mid);
        const std::optional<double> cy = Crossing(down, static_cast<double>(j0 - 3), mid);
        if (!cx || !cy) continue;
        x += *cx;
        y += *cy;
        ++found;
      }
      if (found != 4) continue;
      ++corners;
      worst = std::max(worst, std::hypot(x / found - col, y / found - row));
    }
  }
  return worst;
}

TEST(Rectify, PlaneCheckerboardCornersLieWhereTheGridPutsThem) {
  const SyntheticScene scene = GroundScene();
  const PhotoPixels photo = RenderPhoto(scene);
  const std::optional<OutputGrid> grid = GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(),
                                                  -Eigen::Vector3d::UnitY(), {-1.3, 0.4, 1.9, 2.6}, 0.01);
  ASSERT_TRUE(grid);
  for (Resampling resampling : {Resampling::Bilinear, Resampling::Bicubic}) {
    RenderJob job = JobOver(photo, scene, *grid);
    job.resampling = resampling;
    const Output out = Draw(job);
    int corners = 0;
    const double worst = WorstCorner(out, *grid, 0.1, 0.5 * 255, corners);
    EXPECT_GT(corners, 80) << ResamplingName(resampling);
    EXPECT_LT(worst, 0.3) << ResamplingName(resampling);
  }
}

TEST(Rectify, CellsOffThePhotographAreNodataAndTheDepthIsKept) {
  const SyntheticScene scene = GroundScene(3, 16);
  const PhotoPixels photo = RenderPhoto(scene);
  // Far enough to the side that the frame ends inside the output.
  const std::optional<OutputGrid> grid =
      GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), {-8, 0, 8, 2}, 0.05);
  ASSERT_TRUE(grid);
  RenderJob job = JobOver(photo, scene, *grid);
  std::size_t filled = 0, outside = 0;
  Render(
      job,
      [&](const Tile& tile) {
        ASSERT_EQ(tile.bits, 16);
        ASSERT_EQ(tile.channels, 3);
        for (std::size_t cell = 0; cell < tile.mask.size(); ++cell) {
          const std::uint16_t* v = &tile.values16[3 * cell];
          if (tile.mask[cell] == kCellFilled) {
            ++filled;
            // Green is the checkerboard's negative; a 16-bit level, not an 8-bit one widened.
            EXPECT_NEAR(v[0] + v[1], 65535, 2);
            EXPECT_GT(v[0], 0);
          } else {
            ++outside;
            EXPECT_EQ(tile.mask[cell], kCellOutside);
            EXPECT_EQ(v[0] + v[1] + v[2], 0);
          }
        }
      },
      nullptr);
  EXPECT_GT(filled, 1000u);
  EXPECT_GT(outside, 1000u);
}

TEST(Rectify, NearestTakesThePhotographsOwnLevels) {
  SyntheticScene scene = GroundScene();
  scene.texture = [](const Eigen::Vector3d& p, int) { return 0.5 + 0.4 * std::sin(7 * p.x()) * std::cos(5 * p.y()); };
  const PhotoPixels photo = RenderPhoto(scene);
  const std::set<std::uint8_t> levels(photo.samples8.begin(), photo.samples8.end());
  const OutputGrid grid =
      *GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), {-1, 0.5, 1, 2}, 0.003);
  RenderJob job = JobOver(photo, scene, grid);
  job.resampling = Resampling::Nearest;
  const Output out = Draw(job);
  for (std::size_t k = 0; k < out.value.size(); ++k) {
    if (out.mask[k] == kCellFilled) {
      ASSERT_EQ(levels.count(static_cast<std::uint8_t>(out.value[k])), 1u);
    }
  }
}

// 8-bit photographs are read in fixed point: never more than a grey level
// from the exact interpolation rounded, near the edges too, and the drawing
// reads them so (against the same photograph widened to 16 bits, read in
// double), each colour channel as its own grey photograph.
TEST(Rectify, EightBitReadingIsWithinALevelOfTheExactOne) {
  std::mt19937 random(7);
  const auto noise = [&](int width, int height, int channels) {
    PhotoPixels photo;
    photo.width = width;
    photo.height = height;
    photo.channels = channels;
    std::uniform_int_distribution<int> level(0, 255);
    for (int k = 0; k < width * height * channels; ++k)
      photo.samples8.push_back(static_cast<std::uint8_t>(level(random)));
    return photo;
  };
  const auto exact = [](const PhotoPixels& photo, double x, double y, int channel) {
    const auto at = [&](int i, int j) {
      i = std::clamp(i, 0, photo.width - 1);
      j = std::clamp(j, 0, photo.height - 1);
      return static_cast<double>(
          photo.samples8[static_cast<std::size_t>((j * photo.width + i) * photo.channels + channel)]);
    };
    const double fx = x - 0.5, fy = y - 0.5;
    const int i = static_cast<int>(std::floor(fx)), j = static_cast<int>(std::floor(fy));
    const double ax = fx - i, ay = fy - j;
    const double v =
        (1 - ay) * ((1 - ax) * at(i, j) + ax * at(i + 1, j)) + ay * ((1 - ax) * at(i, j + 1) + ax * at(i + 1, j + 1));
    return std::max(1.0, std::nearbyint(v));
  };
  for (const int channels : {1, 3}) {
    const PhotoPixels photo = noise(37, 23, channels);
    std::uniform_real_distribution<double> x(0, photo.width), y(0, photo.height);
    int differ = 0, worst = 0;
    const int reads = 20000;
    for (int k = 0; k < reads; ++k) {
      // A quarter of them within a pixel of an edge.
      const double px = k % 4 == 0 ? std::fmod(x(random), 1.0) : x(random);
      const double py = k % 8 == 1 ? photo.height - std::fmod(y(random), 1.0) : y(random);
      std::uint16_t value[3];
      ASSERT_TRUE(Sample(photo, Resampling::Bilinear, px, py, value));
      for (int c = 0; c < channels; ++c) {
        const int d = std::abs(value[c] - static_cast<int>(exact(photo, px, py, c)));
        worst = std::max(worst, d);
        differ += d != 0;
      }
    }
    EXPECT_LE(worst, 1) << channels << " channels";
    // A level apart only where the exact value lies near a half level.
    EXPECT_LT(differ, reads * channels / 10) << channels << " channels";
  }

  const SyntheticScene scene = GroundScene();
  // Reaching beyond the frame, so that rows are drawn partly too.
  const OutputGrid grid =
      *GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), {-8, 0, 8, 2}, 0.02);
  const PhotoPixels colour = noise(scene.width, scene.height, 3);
  const auto drawn = [&](const PhotoPixels& photo) {
    std::vector<std::vector<int>> planes(static_cast<std::size_t>(photo.channels),
                                         std::vector<int>(static_cast<std::size_t>(grid.Pixels()), -1));
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(grid.Pixels()));
    Render(
        JobOver(photo, scene, grid),
        [&](const Tile& tile) {
          for (int j = 0; j < tile.height; ++j) {
            for (int i = 0; i < tile.width; ++i) {
              const std::size_t cell = static_cast<std::size_t>(j * tile.width + i);
              const std::size_t at = static_cast<std::size_t>((tile.row + j) * grid.width + tile.column + i);
              mask[at] = tile.mask[cell];
              for (int c = 0; c < tile.channels; ++c) {
                const std::size_t k = cell * static_cast<std::size_t>(tile.channels) + static_cast<std::size_t>(c);
                planes[static_cast<std::size_t>(c)][at] = tile.bits == 16 ? tile.values16[k] : tile.values8[k];
              }
            }
          }
        },
        nullptr);
    planes.push_back(std::vector<int>(mask.begin(), mask.end()));
    return planes;
  };
  const std::vector<std::vector<int>> all = drawn(colour);
  int filled = 0;
  for (int c = 0; c < 3; ++c) {
    PhotoPixels grey = colour, wide = colour;
    grey.channels = wide.channels = 1;
    grey.samples8.clear();
    wide.samples8.clear();
    wide.bits = 16;
    for (std::size_t k = static_cast<std::size_t>(c); k < colour.samples8.size(); k += 3) {
      grey.samples8.push_back(colour.samples8[k]);
      wide.samples16.push_back(static_cast<std::uint16_t>(257 * colour.samples8[k]));
    }
    const std::vector<std::vector<int>> one = drawn(grey), deep = drawn(wide);
    EXPECT_EQ(one[1], all[3]) << "masks, channel " << c;
    EXPECT_EQ(deep[1], all[3]) << "masks, channel " << c;
    EXPECT_EQ(one[0], all[static_cast<std::size_t>(c)]) << "channel " << c;
    int worst = 0;
    filled = 0;
    for (std::size_t k = 0; k < one[0].size(); ++k) {
      if (all[3][k] != kCellFilled) continue;
      ++filled;
      worst = std::max(worst, std::abs(one[0][k] - static_cast<int>(std::lround(deep[0][k] / 257.0))));
    }
    EXPECT_LE(worst, 1) << "channel " << c;
  }
  EXPECT_GT(filled, 20000);
  EXPECT_LT(filled, static_cast<int>(grid.Pixels()));
}

TEST(Rectify, CancelledOrFailedWritesStopTheRun) {
  const SyntheticScene scene = GroundScene();
  const PhotoPixels photo = RenderPhoto(scene);
  const OutputGrid grid =
      *GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), {-1, 0.5, 1, 2}, 0.005);
  RenderJob job = JobOver(photo, scene, grid);
  job.tileSize = 32;
  CancelToken token;
  job.cancel = &token;
  int written = 0;
  std::int64_t total = 0;
  EXPECT_THROW(Render(
                   job,
                   [&](const Tile&) {
                     if (++written == 3) token.Cancel();
                   },
                   [&](std::int64_t, std::int64_t all) { total = all; }),
               ComputationCancelled);
  EXPECT_GT(total, 50);
  EXPECT_LT(written, 3 + 3);  // at most the tiles already being drawn

  job.cancel = nullptr;
  written = 0;
  EXPECT_THROW(Render(
                   job,
                   [&](const Tile&) {
                     if (++written == 2) throw std::runtime_error("disk full");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_EQ(written, 2);
}

// A ridge along Y: Z = max(0, 6 - |X - 20.5|) [m], a model of 1 m cells
// whose centres lie on its top and feet, so that the bilinear surface
// through them is the ridge itself.
std::unique_ptr<mapping::Terrain> Ridge() {
  mapping::TerrainGrid grid;
  grid.width = 40;
  grid.height = 40;
  grid.transform = {0, 1, 0, 40, 0, -1};
  for (int j = 0; j < 40; ++j) {
    for (int i = 0; i < 40; ++i)
      grid.heights.push_back(static_cast<float>(std::max(0.0, 6 - std::fabs(i + 0.5 - 20.5))));
  }
  mapping::TerrainFailure failure = mapping::TerrainFailure::None;
  return mapping::Terrain::Create(grid, failure);
}

TEST(Orthophoto, CornersOnTheTerrainAndNoHiddenCellFilled) {
  const std::unique_ptr<mapping::Terrain> terrain = Ridge();
  ASSERT_TRUE(terrain);
  SyntheticScene scene;
  scene.camera = TestCamera();
  scene.camera.c = 800;
  scene.camera.x0 = 645;
  scene.camera.y0 = 472;
  scene.camera.k1 = 4e-8;
  // From 14 m up at X = 5, looking across the ridge (+X) and down; the
  // photograph resolves the far ground at about the orthophoto's cell.
  const Eigen::Vector3d centre(5, 20, 14);
  scene.solution = SolutionOf(0, -std::atan2(20.0, 14.0), -1.5707963, centre);
  scene.width = 1280;
  scene.height = 960;
  scene.meet = [&](const Eigen::Vector3d& o, const Eigen::Vector3d& d) -> std::optional<Eigen::Vector3d> {
    const mapping::Hit hit = terrain->Intersect(o, d);
    if (!hit.ok()) return std::nullopt;
    return hit.point;
  };
  scene.texture = [](const Eigen::Vector3d& p, int) { return Checker(p.x(), p.y(), 1.0); };
  const PhotoPixels photo = RenderPhoto(scene);

  ProductRequest request;
  request.photo = &photo;
  request.camera = scene.camera;
  request.solution = scene.solution;
  request.pixelSize = 0.1;
  request.extent = Extent{8, 8, 38, 32};
  const ProductPlan plan = PlanOrthophoto(request, *terrain);
  ASSERT_TRUE(plan.ok()) << plan.text;
  RenderJob job = plan.job;
  job.tileSize = 64;
  const Output out = Draw(job);

  int corners = 0;
  const double worst = WorstCorner(out, job.grid, 1.0, 0.5 * 255, corners);
  EXPECT_GT(corners, 60);
  EXPECT_LT(worst, 0.3);

  // The ray from a cell beyond the ridge to the camera passes under its top
  // exactly when the ridge hides the cell.
  int hidden = 0, visible = 0;
  for (std::int64_t j = 0; j < out.height; ++j) {
    for (std::int64_t i = 0; i < out.width; ++i) {
      const std::uint8_t mask = out.mask[static_cast<std::size_t>(j * out.width + i)];
      const Eigen::Vector3d ground = job.grid.At(static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5);
      const double z = std::max(0.0, 6 - std::fabs(ground.x() - 20.5));
      if (ground.x() <= 20.5 || mask == kCellOutside) continue;
      const double over = z + (centre.z() - z) * (ground.x() - 20.5) / (ground.x() - centre.x()) - 6;
      if (over < -1e-3) {
        ++hidden;
        ASSERT_EQ(mask, kCellHidden) << "cell " << i << ", " << j;
      } else if (over > 1e-3) {
        ++visible;
        ASSERT_EQ(mask, kCellFilled) << "cell " << i << ", " << j;
      }
    }
  }
  EXPECT_GT(hidden, 5000);
  EXPECT_GT(visible, 5000);
}

// Ridges, valleys and a back-facing slope with a noise of a decimetre and
// a hole, in 1 m cells over 60 x 60 m.
std::unique_ptr<mapping::Terrain> Rough() {
  mapping::TerrainGrid grid;
  grid.width = 60;
  grid.height = 60;
  grid.transform = {0, 1, 0, 60, 0, -1};
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-0.1, 0.1);
  for (int j = 0; j < 60; ++j) {
    for (int i = 0; i < 60; ++i) {
      const double ridges = 4 * std::sin(0.35 * i) * std::cos(0.2 * j) + 3 * std::max(0.0, 5 - std::fabs(i - 38.0));
      const bool hole = std::hypot(i - 25.0, j - 40.0) < 2.5;
      grid.heights.push_back(hole ? std::numeric_limits<float>::quiet_NaN()
                                  : static_cast<float>(10 + ridges + noise(random)));
    }
  }
  mapping::TerrainFailure failure = mapping::TerrainFailure::None;
  return mapping::Terrain::Create(grid, failure);
}

// The terrain's relief with every cell tried by its ray (no shared proof),
// or with its proofs of what is seen and what hidden counted.
class Tried final : public Relief {
 public:
  Tried(const Relief& relief, bool proofs) : relief_(relief), proofs_(proofs) {}
  std::optional<double> Height(double X, double Y) const override { return relief_.Height(X, Y); }
  bool Hidden(const Eigen::Vector3d& point, const Eigen::Vector3d& centre) const override {
    return relief_.Hidden(point, centre);
  }
  bool SeesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const override {
    const bool seen = proofs_ && relief_.SeesAll(xmin, ymin, xmax, ymax, centre);
    if (seen) ++proven;
    return seen;
  }
  bool HidesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const override {
    const bool hidden = proofs_ && relief_.HidesAll(xmin, ymin, xmax, ymax, centre);
    if (hidden) ++provenHidden;
    return hidden;
  }
  mutable std::atomic<int> provenHidden{0};
  mutable std::atomic<int> proven{0};

 private:
  const Relief& relief_;
  bool proofs_;
};

TEST(Orthophoto, SharedVisibilityIsTheRayTestCellByCell) {
  const std::unique_ptr<mapping::Terrain> terrain = Rough();
  ASSERT_TRUE(terrain);
  PhotoPixels photo;
  photo.width = 1280;
  photo.height = 960;
  photo.channels = 1;
  photo.samples8.assign(static_cast<std::size_t>(photo.width * photo.height), 100);
  ProductRequest request;
  request.photo = &photo;
  request.camera.c = 700;
  request.camera.x0 = 640;
  request.camera.y0 = 480;
  request.camera.k1 = 4e-8;
  request.pixelSize = 0.1;
  request.extent = Extent{2, 2, 58, 58};
  // Below the ridge's top from one side, where little can be proven seen
  // and every cell takes its ray; oblique from another, where much is
  // hidden and much proven seen; and from high above, where nearly all is.
  struct View {
    Eigen::Vector3d centre;
    double omega, phi, kappa;
    bool muchHidden, proofs;
  };
  for (const View& view :
       {View{{-10, 30, 25}, 0, -std::atan2(38.0, 18.0), -1.5707963, true, false},
        View{{30, 75, 40}, -std::atan2(45.0, 30.0), 0, 0, true, true}, View{{30, 30, 150}, 0, 0, 0, false, true}}) {
    SCOPED_TRACE(view.centre.transpose());
    request.solution = SolutionOf(view.omega, view.phi, view.kappa, view.centre);
    const ProductPlan plan = PlanOrthophoto(request, *terrain);
    ASSERT_TRUE(plan.ok()) << plan.text;
    RenderJob job = plan.job;
    job.tileSize = 64;
    const Tried proofs(*plan.relief, true), rays(*plan.relief, false);
    job.relief = &proofs;
    const Output shared = Draw(job);
    job.relief = &rays;
    const Output each = Draw(job);
    int hidden = 0, filled = 0;
    for (std::size_t k = 0; k < each.mask.size(); ++k) {
      ASSERT_EQ(shared.mask[k], each.mask[k]) << "cell " << k % each.width << ", " << k / each.width;
      hidden += each.mask[k] == kCellHidden;
      filled += each.mask[k] == kCellFilled;
    }
    EXPECT_GT(filled, 20000);
    if (view.proofs) {
      EXPECT_GT(proofs.proven, 10);
    }
    if (view.muchHidden) {
      EXPECT_GT(proofs.provenHidden, 0);
    }
    if (view.muchHidden) {
      EXPECT_GT(hidden, 20000);
    } else {
      EXPECT_LT(hidden, filled / 10);
    }
  }
}

// A Stelvar camera with its own correction, and a field model's lens.
std::vector<Camera> DistortedCameras() {
  Camera own = TestCamera();
  own.k1 = 4e-7;
  own.k2 = 1e-12;
  Camera field =
      FieldCamera(FieldLens{CameraModel::ColmapOpenCV, {530, 527, 318, 241, -0.25, 0.08, 1e-3, -6e-4}, 640, 480});
  return {own, field};
}

TEST(Projection, IsProjectPointsAnswer) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> across(-6, 6), up(-1, 4);
  for (const Camera& camera : DistortedCameras()) {
    const Solution solution = SolutionOf(0.35, -0.2, 0.1, Eigen::Vector3d(0.6, -1.4, 5.0));
    const Projection projection(camera, solution);
    int both = 0;
    for (int n = 0; n < 20000; ++n) {
      const Eigen::Vector3d p(across(random), across(random), up(random));
      const std::optional<ImagePoint> exact = ProjectPoint(camera, solution, p.x(), p.y(), p.z());
      double x = 0, y = 0;
      const bool ok = projection(p, x, y);
      ASSERT_EQ(ok, exact.has_value()) << p.transpose();
      if (!ok) continue;
      ++both;
      ASSERT_NEAR(x, static_cast<double>(exact->x), 1e-6);
      ASSERT_NEAR(y, static_cast<double>(exact->y), 1e-6);
      // The derivative by the height, against ProjectPoint's own difference.
      double dx = 0, dy = 0;
      const std::optional<ImagePoint> up = ProjectPoint(camera, solution, p.x(), p.y(), p.z() + 1e-4);
      const std::optional<ImagePoint> down = ProjectPoint(camera, solution, p.x(), p.y(), p.z() - 1e-4);
      if (!up || !down) continue;
      ASSERT_TRUE(projection.ByHeight(p, x, y, dx, dy));
      ASSERT_NEAR(dx, static_cast<double>(up->x - down->x) / 2e-4, 1e-3 * (1 + std::fabs(dx)));
      ASSERT_NEAR(dy, static_cast<double>(up->y - down->y) / 2e-4, 1e-3 * (1 + std::fabs(dy)));
    }
    EXPECT_GT(both, 5000);
  }
}

// A 16-bit photograph whose first two channels are 100 x and 100 y (+ 1):
// bilinear sampling reproduces a ramp exactly, so a drawn cell says where
// in the photograph it was read, to 0.005 px.
PhotoPixels Ramps() {
  PhotoPixels photo;
  photo.width = 640;
  photo.height = 480;
  photo.channels = 3;
  photo.bits = 16;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      photo.samples16.push_back(static_cast<std::uint16_t>(std::lround(100 * (x + 0.5) + 1)));
      photo.samples16.push_back(static_cast<std::uint16_t>(std::lround(100 * (y + 0.5) + 1)));
      photo.samples16.push_back(1);
    }
  }
  return photo;
}

TEST(Rectify, EveryCellIsReadWithinTheToleranceOfProjectPoint) {
  const PhotoPixels photo = Ramps();
  const std::unique_ptr<mapping::Terrain> terrain = Rough();
  for (const Camera& camera : DistortedCameras()) {
    for (const bool onTerrain : {false, true}) {
      SCOPED_TRACE(std::string(IsFieldCamera(camera) ? "field lens" : "own correction") +
                   (onTerrain ? " on the terrain" : " on a plane"));
      RenderJob job;
      job.photo = &photo;
      job.camera = camera;
      job.tileSize = 64;
      if (onTerrain) {
        job.solution = SolutionOf(0, -std::atan2(38.0, 18.0), -1.5707963, Eigen::Vector3d(-10, 30, 25));
        job.grid = *GridOver(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(),
                             {2, 2, 58, 58}, 0.1);
      } else {
        job.solution = SolutionOf(0.35, -0.2, 0.1, Eigen::Vector3d(0.6, -1.4, 5.0));
        // A plane above the ground (Z = 0.3) reaching beyond the frame,
        // where the distortion grows and blocks are projected cell by cell.
        job.grid = *GridOver(Eigen::Vector3d(0, 0, 0.3), Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(),
                             {-6, -2, 7, 7}, 0.015);
      }
      const std::shared_ptr<const Relief> relief = TerrainRelief(*terrain);
      if (onTerrain) job.relief = relief.get();
      int read = 0;
      double worst = 0;
      Render(
          job,
          [&](const Tile& tile) {
            for (int j = 0; j < tile.height; ++j) {
              for (int i = 0; i < tile.width; ++i) {
                const std::size_t cell = static_cast<std::size_t>(j * tile.width + i);
                // A quarter of the cells, spread evenly, keeps ProjectPoint's share of the time small.
                if (tile.mask[cell] != kCellFilled || (tile.column + i + 3 * (tile.row + j)) % 4 != 0) continue;
                const double x = (tile.values16[3 * cell] - 1) / 100.0, y = (tile.values16[3 * cell + 1] - 1) / 100.0;
                // The ramps hold only between the outermost pixel centres.
                if (x < 0.51 || y < 0.51 || x > photo.width - 0.51 || y > photo.height - 0.51) continue;
                Eigen::Vector3d p =
                    job.grid.At(static_cast<double>(tile.column + i) + 0.5, static_cast<double>(tile.row + j) + 0.5);
                if (onTerrain) p.z() = *terrain->HeightAt(p.x(), p.y());
                const std::optional<ImagePoint> exact = ProjectPoint(camera, job.solution, p.x(), p.y(), p.z());
                ASSERT_TRUE(exact);
                worst =
                    std::max(worst, std::hypot(x - static_cast<double>(exact->x), y - static_cast<double>(exact->y)));
                ++read;
              }
            }
          },
          nullptr);
      EXPECT_GT(read, 12000);
      // The tolerance, and the ramps' rounding to a hundredth of a pixel.
      EXPECT_LT(worst, kInterpolationTolerancePx + 0.0071);
    }
  }
}

TEST(RectifyGrid, ExtentsAndCounts) {
  const Eigen::Vector3d u(0, 1, 0), v(0, 0, -1), point(20, 3, 4);  // a facade X = 20, Y along it, Z up
  const OutputGrid grid = *GridOver(point, u, v, {1.0, 2.0, 3.0, 2.5}, 0.1);
  EXPECT_EQ(grid.width, 20);
  EXPECT_EQ(grid.height, 5);
  EXPECT_TRUE(grid.origin.isApprox(Eigen::Vector3d(20, 1.0, 2.5)));
  // A side a whole count of cells within rounding takes no extra cell; any more does.
  EXPECT_EQ(GridOver(point, u, v, {0, 0, 0.3, 0.1}, 0.1)->width, 3);
  EXPECT_EQ(GridOver(point, u, v, {0, 0, 0.31, 0.1}, 0.1)->width, 4);
  EXPECT_FALSE(GridOver(point, u, v, {0, 0, 0, 1}, 0.1));
  EXPECT_FALSE(GridOver(point, u, v, {0, 0, 1, 1}, 0));
  // A mistyped size still counts, so the face can say how many pixels it would be.
  EXPECT_EQ(GridOver(point, u, v, {0, 0, 1000, 1000}, 1e-3)->Pixels(), 1'000'000'000'000);

  const Extent footprint = *ExtentOf({{20, 1.04, 2.01}, {20, 2.96, 0.12}}, u, v, 0.1);
  EXPECT_NEAR(footprint.minAlong, 1.0, 1e-12);
  EXPECT_NEAR(footprint.maxAlong, 3.0, 1e-12);
  EXPECT_NEAR(footprint.minUp, 0.1, 1e-12);
  EXPECT_NEAR(footprint.maxUp, 2.1, 1e-12);
  EXPECT_TRUE(Covers({0, 0, 10, 10}, {1, 1, 10, 9}));
  EXPECT_FALSE(Covers({0, 0, 10, 10}, {1, 1, 10.1, 9}));
  EXPECT_FALSE(Overlap({0, 0, 1, 1}, {2, 2, 3, 3}));
}

}  // namespace
}  // namespace stelvar::rectify
