#include "gis/raster_write.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/operations.h"
#include "gis/photo_read.h"
#include "mapping/terrain.h"
#include "rectify/ray.h"
#include "rectify/synthetic_photo.h"

namespace stelvar::gis {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    char name[] = "/tmp/stelvar-raster-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path;
};

// A small photograph of a textured ground plane Z = 0 and its rectification plan.
struct Scene {
  explicit Scene(int channels, int bits, const mapping::Plane& plane = mapping::Plane::Horizontal(0)) {
    rectify::SyntheticScene s;
    s.camera.c = 300;
    s.camera.x0 = 160;
    s.camera.y0 = 120;
    s.camera.k1 = 1e-7;
    s.solution = rectify::SolutionOf(0.3, -0.1, 0.05, Eigen::Vector3d(0, -1, 4));
    s.width = 320;
    s.height = 240;
    s.channels = channels;
    s.bits = bits;
    s.samples = 1;
    s.meet = [plane](const Eigen::Vector3d& o, const Eigen::Vector3d& d) -> std::optional<Eigen::Vector3d> {
      const mapping::Hit hit = plane.Intersect(o, d);
      return hit.ok() ? std::optional<Eigen::Vector3d>(hit.point) : std::nullopt;
    };
    s.texture = [](const Eigen::Vector3d& p, int c) {
      return 0.5 + 0.3 * std::sin(9 * p.x() + c) * std::cos(7 * p.y());
    };
    photo = rectify::RenderPhoto(s);
    request.photo = &photo;
    request.camera = s.camera;
    request.solution = s.solution;
    request.pixelSize = 0.01;
    // Wider than the photograph sees, so that nodata is written too.
    request.extent = rectify::Extent{-3, -1, 3, 3};
    plan = rectify::PlanRectified(request, plane);
  }
  rectify::PhotoPixels photo;
  rectify::ProductRequest request;
  rectify::ProductPlan plan;
};

struct DatasetClose {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetClose>;
Dataset Open(const std::string& path) {
  GDALAllRegister();
  return Dataset(GDALDataset::FromHandle(GDALOpen(path.c_str(), GA_ReadOnly)));
}

bool Write(const rectify::ProductPlan& plan, const RasterLayout& layout, std::string& error) {
  const std::unique_ptr<rectify::TileOutput> output = OpenTileOutput(layout, error);
  return output && rectify::WriteProduct(plan, *output, nullptr, error);
}

TEST(RasterWrite, GeoTiffIsTiledCompressedPlacedAndKeepsItsDepth) {
  for (const auto& [channels, bits] : {std::pair{1, 8}, std::pair{3, 16}}) {
    const Scene scene(channels, bits);
    ASSERT_TRUE(scene.plan.ok()) << scene.plan.text;
    Folder folder;
    const std::string path = folder.path + "/ground.tif";
    std::string error;
    ASSERT_TRUE(Write(scene.plan, rectify::LayoutOf(scene.plan, path, "EPSG:32633"), error)) << error;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"ground.tif"});
    const Dataset d = Open(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetRasterXSize(), 600);
    EXPECT_EQ(d->GetRasterYSize(), 400);
    ASSERT_EQ(d->GetRasterCount(), channels + 1);
    EXPECT_EQ(d->GetRasterBand(1)->GetRasterDataType(), bits == 16 ? GDT_UInt16 : GDT_Byte);
    double t[6];
    ASSERT_EQ(d->GetGeoTransform(t), CE_None);
    EXPECT_DOUBLE_EQ(t[0], -3);
    EXPECT_DOUBLE_EQ(t[3], 3);
    EXPECT_DOUBLE_EQ(t[1], 0.01);
    EXPECT_DOUBLE_EQ(t[5], -0.01);
    ASSERT_NE(d->GetSpatialRef(), nullptr);
    EXPECT_STREQ(d->GetSpatialRef()->GetAuthorityCode(nullptr), "32633");
    int hasNodata = 0;
    EXPECT_EQ(d->GetRasterBand(1)->GetNoDataValue(&hasNodata), 0);
    EXPECT_TRUE(hasNodata);
    int bx = 0, by = 0;
    d->GetRasterBand(1)->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 256);
    EXPECT_EQ(by, 256);
    EXPECT_STREQ(d->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
    // The mask: filled where the value is, 0 off the photograph.
    std::vector<std::uint16_t> value(600 * 400), mask(600 * 400);
    ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 600, 400, value.data(), 600, 400, GDT_UInt16, 0, 0),
              CE_None);
    ASSERT_EQ(
        d->GetRasterBand(channels + 1)->RasterIO(GF_Read, 0, 0, 600, 400, mask.data(), 600, 400, GDT_UInt16, 0, 0),
        CE_None);
    std::size_t filled = 0, empty = 0;
    for (std::size_t k = 0; k < value.size(); ++k) {
      ASSERT_TRUE(mask[k] == 0 || mask[k] == 255);
      ASSERT_EQ(value[k] == 0, mask[k] == 0);
      (mask[k] == 255 ? filled : empty)++;
    }
    EXPECT_GT(filled, 10000u);
    EXPECT_GT(empty, 10000u);
    // 16 bits are 16 bits: levels no 8-bit photograph has.
    if (bits == 16) {
      EXPECT_TRUE(std::any_of(value.begin(), value.end(), [](std::uint16_t v) { return v > 255 && v % 257 != 0; }));
    }
  }
}

TEST(RasterWrite, PictureFormatsCarryAWorldFileAndFacadesTheirPixelSize) {
  const Scene ground(3, 8);
  Folder folder;
  std::string error;
  ASSERT_TRUE(Write(ground.plan, rectify::LayoutOf(ground.plan, folder.path + "/ground.png", ""), error)) << error;
  ASSERT_TRUE(Write(ground.plan, rectify::LayoutOf(ground.plan, folder.path + "/ground.JPG", ""), error)) << error;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"ground.JPG", "ground.jgw", "ground.pgw", "ground.png"}));
  std::ifstream world(folder.path + "/ground.pgw");
  double w[6];
  for (double& value : w) world >> value;
  EXPECT_DOUBLE_EQ(w[0], 0.01);
  EXPECT_DOUBLE_EQ(w[3], -0.01);
  EXPECT_DOUBLE_EQ(w[4], -3 + 0.005);  // the top-left pixel's centre
  EXPECT_DOUBLE_EQ(w[5], 3 - 0.005);
  const Dataset png = Open(folder.path + "/ground.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->GetRasterCount(), 4);
  EXPECT_EQ(png->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
  const Dataset jpeg = Open(folder.path + "/ground.JPG");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->GetRasterCount(), 3);

  // A wall: its pixel size in the metadata and the TIFF's resolution, no reference system.
  const Scene wall(1, 8, mapping::Plane::Through(Eigen::Vector3d(0, 2, 0), Eigen::Vector3d(0, 1, 0.2).normalized()));
  ASSERT_TRUE(wall.plan.ok()) << wall.plan.text;
  ASSERT_FALSE(wall.plan.horizontal);
  const std::string facade = folder.path + "/wall.tif";
  ASSERT_TRUE(Write(wall.plan, rectify::LayoutOf(wall.plan, facade, "EPSG:32633"), error)) << error;
  const Dataset d = Open(facade);
  ASSERT_TRUE(d);
  EXPECT_STREQ(d->GetMetadataItem("PIXEL_SIZE_M"), "0.01");
  EXPECT_STREQ(d->GetMetadataItem("TIFFTAG_RESOLUTIONUNIT"), "3 (pixels/cm)");
  EXPECT_EQ(d->GetSpatialRef(), nullptr);
}

TEST(RasterWrite, RefusedOrFailedRunsLeaveNothing) {
  const Scene scene(1, 16);
  Folder folder;
  std::string error;
  // A 16-bit JPEG, a folder that does not exist, one that cannot be written.
  EXPECT_FALSE(OpenTileOutput(rectify::LayoutOf(scene.plan, folder.path + "/out.jpg", ""), error));
  EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
  EXPECT_FALSE(OpenTileOutput(rectify::LayoutOf(scene.plan, folder.path + "/no/out.tif", ""), error));
  EXPECT_NE(error.find("neexistuje"), std::string::npos) << error;
  if (geteuid() != 0) {
    fs::create_directory(folder.path + "/locked");
    fs::permissions(folder.path + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(OpenTileOutput(rectify::LayoutOf(scene.plan, folder.path + "/locked/out.tif", ""), error));
    EXPECT_NE(error.find("nelze zapisovat"), std::string::npos) << error;
    fs::permissions(folder.path + "/locked", fs::perms::owner_all);
    fs::remove(folder.path + "/locked");
  }
  // An old file under the name survives a cancelled run, and nothing is left beside it.
  const std::string path = folder.path + "/out.tif";
  { std::ofstream(path) << "old"; }
  rectify::ProductPlan plan = scene.plan;
  CancelToken token;
  plan.job.cancel = &token;
  plan.job.tileSize = 64;
  {
    std::unique_ptr<rectify::TileOutput> output = OpenTileOutput(rectify::LayoutOf(plan, path, ""), error);
    ASSERT_TRUE(output) << error;
    EXPECT_THROW(rectify::WriteProduct(
                     plan, *output,
                     [&](std::int64_t done, std::int64_t) {
                       if (done == 2) token.Cancel();
                     },
                     error),
                 ComputationCancelled);
  }
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.tif"});
  std::ifstream old(path);
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
}

TEST(PhotoRead, KeepsDepthAndChannels) {
  Folder folder;
  GDALAllRegister();
  GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  const std::string path = folder.path + "/photo.tif";
  {
    Dataset d(tiff->Create(path.c_str(), 5, 4, 4, GDT_UInt16, nullptr));
    std::vector<std::uint16_t> values(5 * 4 * 4);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::uint16_t>(1000 + k);
    ASSERT_EQ(d->RasterIO(GF_Write, 0, 0, 5, 4, values.data(), 5, 4, GDT_UInt16, 4, nullptr, 0, 0, 0, nullptr),
              CE_None);
  }
  const rectify::PhotoPixels photo = ReadPhotoPixels(path);
  EXPECT_EQ(photo.bits, 16);
  EXPECT_EQ(photo.channels, 3);  // the fourth band is not a colour
  ASSERT_EQ(photo.samples16.size(), 5u * 4u * 3u);
  // Band-sequential in the file, interleaved here: pixel 1's green is band 2's second value.
  EXPECT_EQ(photo.samples16[3 + 1], 1000 + 20 + 1);
  EXPECT_THROW(ReadPhotoPixels(folder.path + "/none.tif"), std::runtime_error);
}

// An orthophoto of a ridge along Y (Z = max(0, 6 - |X - 20.5|), 1 m cells)
// seen across it from X = 5, so that it hides the ground behind it, from an
// orientation adjusted to ten points measured with noise: its precision
// asked, 150 x 120 cells in tiles of 64 (the last ones partial).
struct RidgeScene {
  RidgeScene() {
    mapping::TerrainGrid grid;
    grid.width = grid.height = 40;
    grid.transform = {0, 1, 0, 40, 0, -1};
    for (int j = 0; j < 40; ++j) {
      for (int i = 0; i < 40; ++i) grid.heights.push_back(static_cast<float>(std::max(0.0, 6 - std::fabs(i - 20.0))));
    }
    mapping::TerrainFailure failure = mapping::TerrainFailure::None;
    terrain = mapping::Terrain::Create(grid, failure);
    rectify::SyntheticScene s;
    s.camera.c = 400;
    s.camera.x0 = 322.5;
    s.camera.y0 = 236;
    s.camera.k1 = 1e-7;
    s.solution = rectify::SolutionOf(0, -std::atan2(20.0, 14.0), -1.5707963, Eigen::Vector3d(5, 20, 14));
    s.width = 640;
    s.height = 480;
    s.samples = 1;
    s.meet = [this](const Eigen::Vector3d& o, const Eigen::Vector3d& d) -> std::optional<Eigen::Vector3d> {
      const mapping::Hit hit = terrain->Intersect(o, d);
      return hit.ok() ? std::optional<Eigen::Vector3d>(hit.point) : std::nullopt;
    };
    s.texture = [](const Eigen::Vector3d& p, int) { return 0.5 + 0.3 * std::sin(3 * p.x()) * std::cos(2 * p.y()); };
    photo = rectify::RenderPhoto(s);

    Photograph photograph;
    photograph.camera = s.camera;
    const Eigen::Vector3d centre(5, 20, 14);
    for (int k = 0; k < 10; ++k) {
      const double x = 60 + 520.0 * (k % 5) / 4, y = k < 5 ? 200 : 440;
      const mapping::Hit hit = terrain->Intersect(centre, rectify::RayDirection(s.camera, s.solution, x, y));
      if (!hit.ok()) continue;
      std::optional<ImagePoint> at = ProjectPoint(s.camera, s.solution, hit.point.x(), hit.point.y(), hit.point.z());
      at->x += k % 2 == 0 ? 0.4 : -0.3;
      at->y += k % 3 == 0 ? -0.5 : 0.2;
      photograph.points.push_back({static_cast<long double>(k + 1), hit.point.x(), hit.point.y(), hit.point.z(), at});
    }
    const Expected<ResectionResult> adjusted = FinalOrientation(photograph, {}, ResectionSettings{}, nullptr);
    if (!adjusted) return;
    result = *adjusted;
    settings.surfaceSigmaM = 0.05;
    request.photo = &photo;
    request.camera = mapping::OrientedCamera(s.camera, result);
    request.solution = Solution::FromRow(result.row);
    request.points = photograph.points;
    request.pixelSize = 0.2;
    request.extent = rectify::Extent{8, 8, 38, 32};
    request.precision =
        std::make_shared<const rectify::PrecisionSource>(rectify::PrecisionSource{s.camera, result, settings});
    plan = rectify::PlanOrthophoto(request, *terrain);
    plan.job.tileSize = 64;
  }
  std::unique_ptr<mapping::Terrain> terrain;
  rectify::PhotoPixels photo;
  ResectionResult result;
  mapping::MappingSettings settings;
  rectify::ProductRequest request;
  rectify::ProductPlan plan;
};

template <typename T>
std::vector<T> Band(GDALDataset& d, int band, GDALDataType type) {
  std::vector<T> values(static_cast<std::size_t>(d.GetRasterXSize()) * static_cast<std::size_t>(d.GetRasterYSize()));
  EXPECT_EQ(d.GetRasterBand(band)->RasterIO(GF_Read, 0, 0, d.GetRasterXSize(), d.GetRasterYSize(), values.data(),
                                            d.GetRasterXSize(), d.GetRasterYSize(), type, 0, 0),
            CE_None);
  return values;
}

TEST(PrecisionRaster, TheMappedSigmaOfEveryFilledCellOnTheOrthophotosGrid) {
  const RidgeScene scene;
  ASSERT_TRUE(scene.result.hasPrecision);
  ASSERT_TRUE(scene.plan.ok()) << scene.plan.text;
  Folder folder;
  const std::string orthoPath = folder.path + "/ortho.tif", sigmaPath = folder.path + "/sigma.tif";
  RasterLayout layout = rectify::LayoutOf(scene.plan, orthoPath, "EPSG:5514");
  std::string error;
  const std::unique_ptr<rectify::TileOutput> ortho = OpenTileOutput(layout, error);
  ASSERT_TRUE(ortho) << error;
  layout.path = sigmaPath;
  const std::unique_ptr<rectify::PrecisionOutput> sigma = OpenPrecisionOutput(layout, error);
  ASSERT_TRUE(sigma) << error;
  rectify::PrecisionCompanion companion(scene.plan, *sigma);
  ASSERT_TRUE(rectify::WriteProduct(scene.plan, *ortho, &companion, nullptr, error)) << error;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"ortho.tif", "sigma.tif"}));

  const Dataset o = Open(orthoPath), d = Open(sigmaPath);
  ASSERT_TRUE(o && d);
  ASSERT_EQ(d->GetRasterCount(), 1);
  EXPECT_EQ(d->GetRasterXSize(), 150);
  EXPECT_EQ(d->GetRasterYSize(), 120);
  EXPECT_EQ(d->GetRasterBand(1)->GetRasterDataType(), GDT_Float32);
  double ot[6], t[6];
  ASSERT_EQ(o->GetGeoTransform(ot), CE_None);
  ASSERT_EQ(d->GetGeoTransform(t), CE_None);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], ot[k]);
  ASSERT_NE(d->GetSpatialRef(), nullptr);
  EXPECT_STREQ(d->GetSpatialRef()->GetAuthorityCode(nullptr), "5514");
  int hasNodata = 0;
  EXPECT_TRUE(std::isnan(d->GetRasterBand(1)->GetNoDataValue(&hasNodata)));
  EXPECT_TRUE(hasNodata);
  int bx = 0, by = 0;
  d->GetRasterBand(1)->GetBlockSize(&bx, &by);
  EXPECT_EQ(bx, 256);
  EXPECT_STREQ(d->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");

  const std::vector<float> values = Band<float>(*d, 1, GDT_Float32);
  const std::vector<std::uint8_t> mask = Band<std::uint8_t>(*o, 2, GDT_Byte);
  // Every filled cell against its ground point mapped from the photograph.
  const Camera camera = scene.request.camera;
  std::vector<ImagePoint> measured;
  std::vector<std::size_t> cells;
  int hidden = 0, outside = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    ASSERT_EQ(std::isnan(values[k]), mask[k] != rectify::kCellFilled) << "cell " << k;
    hidden += mask[k] == rectify::kCellHidden;
    outside += mask[k] == rectify::kCellOutside;
    if (mask[k] != rectify::kCellFilled) continue;
    Eigen::Vector3d p = scene.plan.job.grid.At(static_cast<double>(k % 150) + 0.5, static_cast<double>(k / 150) + 0.5);
    p.z() = *scene.terrain->HeightAt(p.x(), p.y());
    measured.push_back(*ProjectPoint(camera, scene.request.solution, p.x(), p.y(), p.z()));
    cells.push_back(k);
  }
  EXPECT_GT(hidden, 1000);
  EXPECT_GT(outside, 100);
  const std::vector<mapping::MappedPoint> exact =
      mapping::MapImagePoints(camera, scene.result, *scene.terrain, measured, scene.settings);
  double worstNode = 0, worst = 0;
  int nodes = 0;
  for (std::size_t n = 0; n < cells.size(); ++n) {
    ASSERT_TRUE(exact[n].ok() && exact[n].hasPrecision);
    const double wanted = exact[n].sigmaHorizontalM, got = values[cells[n]];
    const std::size_t i = cells[n] % 150, j = cells[n] / 150;
    const double off = std::fabs(got - wanted) / wanted;
    const auto step = static_cast<std::size_t>(rectify::kPrecisionNodeStep);
    const bool node =
        (i % 64 % step == 0 || i % 64 == 63 || i == 149) && (j % 64 % step == 0 || j % 64 == 63 || j == 119);
    if (node) {
      worstNode = std::max(worstNode, off);
      ++nodes;
    }
    worst = std::max(worst, off);
  }
  EXPECT_GT(nodes, 50);
  EXPECT_LT(worstNode, 1e-6);
  EXPECT_LT(worst, 0.03);

  // The summary is of the values written.
  std::vector<float> written;
  for (float v : values) {
    if (!std::isnan(v)) written.push_back(v);
  }
  std::sort(written.begin(), written.end());
  const rectify::PrecisionSummary summary = companion.Summary();
  EXPECT_EQ(summary.cells, static_cast<std::int64_t>(written.size()));
  EXPECT_EQ(summary.min, written.front());
  EXPECT_EQ(summary.max, written.back());
  const double median = 0.5 * (written[(written.size() - 1) / 2] + written[written.size() / 2]);
  EXPECT_NEAR(summary.median, median, median / 4096);
  EXPECT_LT(summary.min, 0.8 * summary.max);
}

// Where the orthophoto's output fails at its end; its tiles go nowhere.
class FailingEnd final : public rectify::TileOutput {
 public:
  bool Write(const rectify::Tile&, std::string&) noexcept override { return true; }
  bool Finish(std::string& error) noexcept override {
    error = "Chyba - disk je plný";
    return false;
  }
};

TEST(PrecisionRaster, RefusedCancelledOrFailedRunsLeaveNeitherFile) {
  const RidgeScene scene;
  ASSERT_TRUE(scene.plan.ok()) << scene.plan.text;
  Folder folder;
  std::string error;
  RasterLayout layout = rectify::LayoutOf(scene.plan, folder.path + "/sigma.png", "");
  EXPECT_FALSE(OpenPrecisionOutput(layout, error));
  EXPECT_NE(error.find("jen jako GeoTIFF"), std::string::npos) << error;

  // An orientation without precision is refused before anything is drawn.
  rectify::ProductRequest request = scene.request;
  ResectionResult three = scene.result;
  three.hasPrecision = false;
  request.precision =
      std::make_shared<const rectify::PrecisionSource>(rectify::PrecisionSource{scene.request.camera, three, {}});
  const rectify::ProductPlan refused = rectify::PlanOrthophoto(request, *scene.terrain);
  EXPECT_EQ(refused.failure, rectify::ProductFailure::NoPrecision);
  EXPECT_NE(refused.text.find("orientace nemá přesnost"), std::string::npos) << refused.text;

  // Cancelled after two of many tiles, their precision still being
  // computed beside: both rasters go with their writers.
  layout = rectify::LayoutOf(scene.plan, folder.path + "/ortho.tif", "");
  rectify::ProductPlan plan = scene.plan;
  CancelToken token;
  plan.job.cancel = &token;
  plan.job.threads = 2;
  plan.job.tileSize = 16;
  {
    const std::unique_ptr<rectify::TileOutput> ortho = OpenTileOutput(layout, error);
    layout.path = folder.path + "/sigma.tif";
    const std::unique_ptr<rectify::PrecisionOutput> sigma = OpenPrecisionOutput(layout, error);
    ASSERT_TRUE(ortho && sigma) << error;
    rectify::PrecisionCompanion companion(plan, *sigma);
    EXPECT_THROW(rectify::WriteProduct(
                     plan, *ortho, &companion,
                     [&](std::int64_t done, std::int64_t) {
                       if (done == 2) token.Cancel();
                     },
                     error),
                 ComputationCancelled);
  }
  EXPECT_EQ(folder.Files(), std::vector<std::string>{});

  // The orthophoto's end failing takes back the finished precision raster.
  {
    FailingEnd ortho;
    const std::unique_ptr<rectify::PrecisionOutput> sigma = OpenPrecisionOutput(layout, error);
    ASSERT_TRUE(sigma) << error;
    rectify::PrecisionCompanion companion(scene.plan, *sigma);
    EXPECT_FALSE(rectify::WriteProduct(scene.plan, ortho, &companion, nullptr, error));
    EXPECT_EQ(error, "Chyba - disk je plný");
  }
  EXPECT_EQ(folder.Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace stelvar::gis
