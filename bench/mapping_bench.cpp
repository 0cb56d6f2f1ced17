// Mapping from the photograph: one ray on a 10 000 x 10 000 terrain model
// (the median of single rays is printed as a counter), 100 000 image points
// mapped with their covariance on one thread and on every core, and a
// terrain model loaded through the GIS library beside gdal_translate of the
// same file to memory.

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include "core/operations.h"
#include "gis/linked_entries.h"
#include "mapping/map_points.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"
#include "numeric/thread_pool.h"

namespace {

using Eigen::Vector3d;
using stelvar::mapping::Terrain;

float HillHeight(std::int64_t i, std::int64_t j) {
  const double x = i * 1e-3, y = j * 1e-3;
  return static_cast<float>(500 + 120 * std::sin(0.7 * x) * std::cos(0.5 * y) + 40 * std::sin(3.1 * x + 1.3 * y) +
                            8 * std::sin(17 * x) * std::sin(13 * y));
}

// 10 000 x 10 000 cells of 1 m, built once.
const Terrain& BigModel() {
  static const std::unique_ptr<Terrain> terrain = [] {
    stelvar::mapping::TerrainGrid grid;
    grid.width = grid.height = 10000;
    grid.transform = {0, 1, 0, 10000, 0, -1};
    grid.heights.resize(static_cast<std::size_t>(grid.width * grid.height));
    stelvar::ParallelFor(0, 10000, [&](std::size_t j) {
      for (std::int64_t i = 0; i < 10000; ++i) grid.heights[j * 10000 + static_cast<std::size_t>(i)] = HillHeight(i, j);
    });
    stelvar::mapping::TerrainFailure failure;
    return Terrain::Create(std::move(grid), failure);
  }();
  return *terrain;
}

// Rays from cameras 100 m to 600 m above the model, 2 to 40 degrees below
// the horizon in every direction.
std::vector<std::pair<Vector3d, Vector3d>> Rays(int count) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::pair<Vector3d, Vector3d>> rays;
  for (int k = 0; k < count; ++k) {
    const double x = 1000 + 8000 * unit(random), y = 1000 + 8000 * unit(random);
    const Vector3d o(x, y, 800 + 500 * unit(random));
    const double azimuth = 2 * M_PI * unit(random), down = (2 + 38 * unit(random)) * M_PI / 180;
    rays.emplace_back(
        o, Vector3d(std::cos(azimuth) * std::cos(down), std::sin(azimuth) * std::cos(down), -std::sin(down)));
  }
  return rays;
}

void BM_RayOnTenThousandSquaredModel(benchmark::State& state) {
  const Terrain& terrain = BigModel();
  const auto rays = Rays(4096);
  std::size_t k = 0, met = 0;
  for (auto _ : state) {
    const auto& [o, d] = rays[k++ % rays.size()];
    const stelvar::mapping::Hit hit = terrain.Intersect(o, d);
    met += hit.ok();
    benchmark::DoNotOptimize(hit);
  }
  // The median of single rays, each timed on its own.
  std::vector<double> times;
  for (const auto& [o, d] : rays) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(terrain.Intersect(o, d));
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["met"] = static_cast<double>(met) / static_cast<double>(std::max<std::size_t>(1, k));
}
BENCHMARK(BM_RayOnTenThousandSquaredModel)->Unit(benchmark::kMicrosecond);

// The example photograph, oriented; 100 000 image points onto its wall.
void BM_MapHundredThousandPoints(benchmark::State& state) {
  static const stelvar::Camera camera = *stelvar::LoadCamera(STELVAR_EXAMPLES_DIR "/camera.txt");
  static const stelvar::ResectionResult result = [] {
    stelvar::Photograph photograph{camera, *stelvar::LoadControlPoints(STELVAR_EXAMPLES_DIR "/points.txt")};
    return *stelvar::FinalOrientation(photograph, {}, stelvar::ResectionSettings{}, nullptr);
  }();
  std::vector<stelvar::ImagePoint> xy;
  for (int k = 0; k < 100000; ++k) xy.push_back({50 + (k % 400) * 14.0L, 50 + (k / 400) * 15.0L});
  const stelvar::mapping::Plane wall = stelvar::mapping::Plane::Horizontal(20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        stelvar::mapping::MapImagePoints(camera, result, wall, xy, {}, static_cast<std::size_t>(state.range(0))));
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  state.counters["threads"] = static_cast<double>(state.range(0) == 0 ? stelvar::ThreadPool::Cores() : state.range(0));
}
BENCHMARK(BM_MapHundredThousandPoints)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4000 x 4000 Float32 GeoTIFF with nodata, written once.
const std::string& ModelFile() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("stelvar-mapping-bench-" + std::to_string(getpid()) + ".tif"))
            .string();
    GDALAllRegister();
    GDALDataset* d =
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(file.c_str(), 4000, 4000, 1, GDT_Float32, nullptr);
    double gt[6] = {-740000, 2, 0, -1040000, 0, -2};
    d->SetGeoTransform(gt);
    std::vector<float> row(4000);
    for (int j = 0; j < 4000; ++j) {
      for (int i = 0; i < 4000; ++i) row[static_cast<std::size_t>(i)] = HillHeight(i, j);
      if (d->GetRasterBand(1)->RasterIO(GF_Write, 0, j, 4000, 1, row.data(), 4000, 1, GDT_Float32, 0, 0) != CE_None) {
        std::abort();
      }
    }
    d->GetRasterBand(1)->SetNoDataValue(-9999);
    GDALClose(d);
    std::atexit([] { std::filesystem::remove(ModelFile()); });
    return file;
  }();
  return path;
}

void BM_LoadModelThroughGisLibrary(benchmark::State& state) {
  const std::string& file = ModelFile();
  for (auto _ : state) {
    std::string error;
    auto terrain = stelvar::gis::ReadTerrain(stelvar::gis::LinkedEntries, file, "", error);
    if (!terrain) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(terrain);
  }
}
BENCHMARK(BM_LoadModelThroughGisLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model made from heights already read (the nodata pass and the
// pyramid): the part of a load that is not GDAL's.
void BM_MakeModelFromHeights(benchmark::State& state) {
  stelvar::mapping::TerrainGrid grid;
  grid.width = grid.height = 4000;
  grid.transform = {-740000, 2, 0, -1040000, 0, -2};
  grid.nodata = -9999;
  grid.heights.resize(4000 * 4000);
  for (std::int64_t j = 0; j < 4000; ++j) {
    for (std::int64_t i = 0; i < 4000; ++i) grid.heights[static_cast<std::size_t>(j * 4000 + i)] = HillHeight(i, j);
  }
  for (auto _ : state) {
    state.PauseTiming();
    stelvar::mapping::TerrainGrid copy = grid;
    state.ResumeTiming();
    stelvar::mapping::TerrainFailure failure;
    benchmark::DoNotOptimize(Terrain::Create(std::move(copy), failure));
  }
}
BENCHMARK(BM_MakeModelFromHeights)->Unit(benchmark::kMillisecond)->UseRealTime();

// gdal_translate -of MEM of the same file, reading every pixel.
void BM_GdalTranslateToMemory(benchmark::State& state) {
  const std::string& file = ModelFile();
  char* args[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), nullptr};
  for (auto _ : state) {
    GDALDatasetH source = GDALOpen(file.c_str(), GA_ReadOnly);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    GDALDatasetH copy = GDALTranslate("", source, options, nullptr);
    GDALTranslateOptionsFree(options);
    benchmark::DoNotOptimize(copy);
    GDALClose(copy);
    GDALClose(source);
  }
}
BENCHMARK(BM_GdalTranslateToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
