// The orthophoto's cost: a 25-megapixel orthophoto from a 24-megapixel
// photograph on one core and on two, against bilinear resampling alone over
// precomputed maps of the same size (the remap of image libraries, here
// written out as OpenCV's INTER_LINEAR does it with float maps), and the
// GeoTIFF write against GDAL's own gdal_translate of the same raster. Beside
// the near-vertical photograph of gentle hills, an oblique one of steep
// ridges where a real share of the cells is hidden, each with the shared
// visibility, with a ray a cell, and without the visibility test; and a
// plane's rectification of the same size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/operations.h"
#include "gis/raster_write.h"
#include "mapping/terrain.h"
#include "rectify/precision_raster.h"
#include "rectify/product.h"
#include "rectify/ray.h"
#include "rectify/synthetic_photo.h"

namespace stelvar::rectify {
namespace {

constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;
constexpr std::int64_t kSide = 5000;  // the orthophoto: 5000 x 5000 cells of 0.2 m

struct Setup {
  PhotoPixels photo;
  std::unique_ptr<mapping::Terrain> terrain;
  ProductPlan plan;
  std::vector<float> mapX, mapY;    // the plan's photograph positions of every cell
  std::vector<std::uint8_t> ortho;  // the drawn orthophoto, for the write
};

// A textured photograph (its content does not change the cost).
void Texture(PhotoPixels& photo) {
  photo.width = kPhotoWidth;
  photo.height = kPhotoHeight;
  photo.channels = 1;
  photo.bits = 8;
  photo.samples8.resize(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight);
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      photo.samples8[static_cast<std::size_t>(y) * kPhotoWidth + x] =
          static_cast<std::uint8_t>(128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.037));
    }
  }
}

// A model over 1.2 x 1.2 km in 2 m cells, its heights by `height` (i, j).
template <typename F>
std::unique_ptr<mapping::Terrain> Model(F height) {
  mapping::TerrainGrid grid;
  grid.width = 600;
  grid.height = 600;
  grid.transform = {-600, 2, 0, 600, 0, -2};
  for (int j = 0; j < 600; ++j) {
    for (int i = 0; i < 600; ++i) grid.heights.push_back(static_cast<float>(height(i, j)));
  }
  mapping::TerrainFailure failure = mapping::TerrainFailure::None;
  return mapping::Terrain::Create(std::move(grid), failure);
}

ProductRequest RequestOf(const PhotoPixels& photo, const Solution& solution) {
  ProductRequest request;
  request.photo = &photo;
  request.camera.c = 6000;
  request.camera.x0 = 3001.5;
  request.camera.y0 = 1998.5;
  request.camera.k1 = 2e-10;
  request.solution = solution;
  request.pixelSize = 0.2;
  request.extent = Extent{-500, -500, -500 + kSide * 0.2, -500 + kSide * 0.2};
  return request;
}

void Plan(Setup& s, const ProductRequest& request) {
  s.plan = PlanOrthophoto(request, *s.terrain);
  if (!s.plan.ok()) {
    std::fprintf(stderr, "%s\n", s.plan.text.c_str());
    std::abort();
  }
}

Setup& Shared() {
  static Setup* setup = [] {
    auto* s = new Setup;
    Texture(s->photo);
    // Hills.
    s->terrain = Model([](int i, int j) { return 200 + 30 * std::sin(i * 0.02) * std::cos(j * 0.015); });
    // A near-vertical photograph from 1.5 km, a lens with distortion.
    const ProductRequest request = RequestOf(s->photo, SolutionOf(0.05, -0.03, 0.2, Eigen::Vector3d(10, -20, 1700)));
    Plan(*s, request);
    // The maps a remap would be handed: each cell's photograph position.
    const std::size_t cells = static_cast<std::size_t>(kSide * kSide);
    s->mapX.resize(cells);
    s->mapY.resize(cells);
    const OutputGrid& g = s->plan.job.grid;
    for (std::int64_t j = 0; j < kSide; ++j) {
      for (std::int64_t i = 0; i < kSide; ++i) {
        Eigen::Vector3d p = g.At(static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5);
        p.z() = s->terrain->HeightAt(p.x(), p.y()).value_or(0);
        const std::optional<ImagePoint> at = ProjectPoint(request.camera, request.solution, p.x(), p.y(), p.z());
        s->mapX[static_cast<std::size_t>(j * kSide + i)] = at ? static_cast<float>(at->x - 0.5) : -1;
        s->mapY[static_cast<std::size_t>(j * kSide + i)] = at ? static_cast<float>(at->y - 0.5) : -1;
      }
    }
    return s;
  }();
  return *setup;
}

// Steep ridges (slopes up to about 60 degrees) seen obliquely from 1.6 km
// away at about 50 degrees above the horizon: the far sides of the ridges
// and the valleys behind them are hidden.
Setup& Steep() {
  static Setup* setup = [] {
    auto* s = new Setup;
    Texture(s->photo);
    s->terrain = Model([](int i, int j) {
      return 200 + 60 * std::sin(i * 0.04) * std::cos(j * 0.025) + 20 * std::sin(i * 0.11 + j * 0.07);
    });
    const Eigen::Vector3d centre(-1000, 0, 1400);
    Plan(*s, RequestOf(s->photo, SolutionOf(0, -std::atan2(1000.0, 1200.0), -1.5707963, centre)));
    return s;
  }();
  return *setup;
}

// Draws the job and counts its cells by their state.
void Draw(benchmark::State& state, const RenderJob& job) {
  for (auto _ : state) {
    std::int64_t filled = 0, hidden = 0;
    Render(
        job,
        [&](const Tile& tile) {
          // Counted in locals, which the mask's bytes cannot alias, so
          // that the loop vectorises: bookkeeping, not the product.
          std::uint32_t f = 0, h = 0;
          const std::uint8_t* m = tile.mask.data();
          for (std::size_t k = 0; k < tile.mask.size(); ++k) {
            f += m[k] == kCellFilled;
            h += m[k] == kCellHidden;
          }
          filled += f;
          hidden += h;
        },
        nullptr);
    state.counters["filled"] = static_cast<double>(filled);
    state.counters["hidden"] = static_cast<double>(hidden);
  }
  state.counters["per cell"] =
      benchmark::Counter(static_cast<double>(job.grid.Pixels()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Orthophoto(benchmark::State& state) {
  RenderJob job = Shared().plan.job;
  job.threads = static_cast<unsigned>(state.range(0));
  Draw(state, job);
}
BENCHMARK(Orthophoto)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The terrain's heights, with what it hides decided a ray a cell (no
// shared proof), or with every cell taken as seen: what the visibility
// costs beside the heights, the projection and the sampling.
class RayPerCell final : public Relief {
 public:
  explicit RayPerCell(const Relief& relief, bool rays) : relief_(relief), rays_(rays) {}
  std::optional<double> Height(double X, double Y) const override { return relief_.Height(X, Y); }
  void Heights(double X, double Y, double dX, double dY, int count, double* heights) const override {
    relief_.Heights(X, Y, dX, dY, count, heights);
  }
  bool Hidden(const Eigen::Vector3d& point, const Eigen::Vector3d& centre) const override {
    return rays_ && relief_.Hidden(point, centre);
  }
  bool SeesAll(double, double, double, double, const Eigen::Vector3d&) const override { return !rays_; }

 private:
  const Relief& relief_;
  bool rays_;
};

void Visibility(benchmark::State& state, Setup& s, int mode) {
  RenderJob job = s.plan.job;
  job.threads = 1;
  const RayPerCell rays(*s.plan.relief, mode == 1);
  if (mode > 0) job.relief = &rays;
  Draw(state, job);
}

// mode 0: the shared visibility; 1: a ray a cell; 2: no visibility test.
void OrthophotoRayPerCell(benchmark::State& state) { Visibility(state, Shared(), 1); }
void OrthophotoWithoutVisibility(benchmark::State& state) { Visibility(state, Shared(), 2); }
void SteepOrthophoto(benchmark::State& state) { Visibility(state, Steep(), 0); }
void SteepOrthophotoRayPerCell(benchmark::State& state) { Visibility(state, Steep(), 1); }
void SteepOrthophotoWithoutVisibility(benchmark::State& state) { Visibility(state, Steep(), 2); }
BENCHMARK(OrthophotoRayPerCell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(OrthophotoWithoutVisibility)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SteepOrthophoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SteepOrthophotoRayPerCell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SteepOrthophotoWithoutVisibility)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same photograph rectified on the plane Z = 200 over the same grid:
// the projection and sampling paths without a terrain, one core.
void PlaneRectification(benchmark::State& state) {
  Setup& s = Shared();
  RenderJob job = s.plan.job;
  job.relief = nullptr;
  job.grid.origin.z() = 200;
  job.threads = 1;
  Draw(state, job);
}
BENCHMARK(PlaneRectification)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The orthophoto with its precision raster: what mapping a lattice of its
// cells with their covariance adds to the drawing (the tiles go nowhere,
// so neither raster's compression is in it). The orientation is adjusted
// to twelve points measured with noise, so that it has a covariance.
ProductPlan& PrecisionPlan() {
  static ProductPlan* plan = [] {
    Setup& s = Shared();
    const Camera& camera = s.plan.job.camera;
    const Solution& pose = s.plan.job.solution;
    const Eigen::Vector3d centre(10, -20, 1700);
    Photograph photograph;
    photograph.camera = camera;
    for (int k = 0; k < 12; ++k) {
      const double x = 300 + 5400.0 * (k % 4) / 3, y = 300 + 3400.0 * (k / 4) / 2;
      const mapping::Hit hit = s.terrain->Intersect(centre, RayDirection(camera, pose, x, y));
      if (!hit.ok()) continue;
      std::optional<ImagePoint> at = ProjectPoint(camera, pose, hit.point.x(), hit.point.y(), hit.point.z());
      at->x += (k % 3 - 1) * 0.4;
      at->y += (k % 2 == 0 ? 0.3 : -0.3);
      photograph.points.push_back({static_cast<long double>(k + 1), hit.point.x(), hit.point.y(), hit.point.z(), at});
    }
    const Expected<ResectionResult> result = FinalOrientation(photograph, {}, ResectionSettings{}, nullptr);
    if (!result || !result->hasPrecision) {
      std::fprintf(stderr, "the benchmark's orientation has no precision\n");
      std::abort();
    }
    auto* p = new ProductPlan(s.plan);
    p->precision = std::make_shared<const PrecisionSource>(PrecisionSource{camera, *result, {}});
    p->surface = s.terrain.get();
    return p;
  }();
  return *plan;
}

class Discarded final : public TileOutput {
 public:
  bool Write(const Tile&, std::string&) noexcept override { return true; }
  bool Finish(std::string&) noexcept override { return true; }
};

class DiscardedPrecision final : public PrecisionOutput {
 public:
  bool Write(const PrecisionTile& tile, std::string&) noexcept override {
    benchmark::DoNotOptimize(tile.sigma.data());
    return true;
  }
  bool Finish(std::string&) noexcept override { return true; }
  void Withdraw() noexcept override {}
};

void OrthophotoWithPrecision(benchmark::State& state) {
  ProductPlan plan = PrecisionPlan();
  plan.job.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    Discarded ortho;
    DiscardedPrecision sigma;
    PrecisionCompanion companion(plan, sigma);
    std::string error;
    if (!WriteProduct(plan, ortho, &companion, nullptr, error)) state.SkipWithError(error.c_str());
    state.counters["median sigma [m]"] = companion.Summary().median;
  }
  state.counters["Mcells/s"] =
      benchmark::Counter(static_cast<double>(kSide * kSide) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OrthophotoWithPrecision)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Bilinear resampling over precomputed float maps, one core: what remap
// does (positions in pixel-centre coordinates, border cells outside).
void BilinearRemap(benchmark::State& state) {
  Setup& s = Shared();
  const std::size_t cells = s.mapX.size();
  std::vector<std::uint8_t> out(cells);
  const std::uint8_t* src = s.photo.samples8.data();
  const int w = kPhotoWidth, h = kPhotoHeight;
  for (auto _ : state) {
    for (std::size_t k = 0; k < cells; ++k) {
      const float x = s.mapX[k], y = s.mapY[k];
      const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
      if (ix < 0 || iy < 0 || ix >= w - 1 || iy >= h - 1) {
        out[k] = 0;
        continue;
      }
      const float ax = x - static_cast<float>(ix), ay = y - static_cast<float>(iy);
      const std::uint8_t* p = src + static_cast<std::size_t>(iy) * w + ix;
      const float top = p[0] + ax * (p[1] - p[0]), bottom = p[w] + ax * (p[w + 1] - p[w]);
      out[k] = static_cast<std::uint8_t>(top + ay * (bottom - top) + 0.5f);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mcells/s"] =
      benchmark::Counter(static_cast<double>(cells) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BilinearRemap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The tiles of the drawn orthophoto, written as the product writes them.
std::vector<Tile>& Tiles() {
  static std::vector<Tile>* tiles = [] {
    auto* all = new std::vector<Tile>;
    Render(
        Shared().plan.job, [&](const Tile& tile) { all->push_back(tile); }, nullptr);
    return all;
  }();
  return *tiles;
}

std::string Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/stelvar-rectify-bench-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return folder;
}

void GeoTiffWrite(benchmark::State& state) {
  std::vector<Tile>& tiles = Tiles();
  RasterLayout layout = LayoutOf(Shared().plan, Folder() + "/ortho.tif", "");
  for (auto _ : state) {
    std::unique_ptr<gis::RasterWriter> writer = gis::CreateRaster(layout);
    for (const Tile& tile : tiles) writer->Write(tile);
    writer->Finish();
  }
}
BENCHMARK(GeoTiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// gdal_translate of the same raster, uncompressed and stripped, into the
// same tiled DEFLATE GeoTIFF: GDAL's own tool, as a user would run it.
void GdalTranslate(benchmark::State& state) {
  std::vector<Tile>& tiles = Tiles();
  RasterLayout layout = LayoutOf(Shared().plan, Folder() + "/source.tif", "");
  {
    // A plain raster to start from: the writer's stage, re-saved uncompressed.
    std::unique_ptr<gis::RasterWriter> writer = gis::CreateRaster(layout);
    for (const Tile& tile : tiles) writer->Write(tile);
    writer->Finish();
  }
  const std::string plain = Folder() + "/plain.tif";
  const std::string make = "gdal_translate -q -co COMPRESS=NONE " + layout.path + " " + plain;
  if (std::system(make.c_str()) != 0) state.SkipWithError("gdal_translate did not run");
  const std::string command =
      "gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=2 "
      "-co NUM_THREADS=ALL_CPUS -co BIGTIFF=IF_SAFER " +
      plain + " " + Folder() + "/translated.tif";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("gdal_translate failed");
  }
}
BENCHMARK(GdalTranslate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace stelvar::rectify

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(stelvar::rectify::Folder());
  return 0;
}
