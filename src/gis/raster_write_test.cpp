#include "gis/raster_write.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gis/photo_read.h"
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

}  // namespace
}  // namespace stelvar::gis
