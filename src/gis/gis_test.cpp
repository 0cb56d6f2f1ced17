#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gis/gis_client.h"
#include "gis/linked_entries.h"

namespace stelvar::gis {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("stelvar-gis-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A GeoTIFF of `width` x `height` Float32 heights h(i, j) in `epsg`, nodata -9999.
void WriteModel(const std::string& path, int width, int height, int epsg, const double transform[6],
                double (*h)(int, int)) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDataset* d = driver->Create(path.c_str(), width, height, 1, GDT_Float32, nullptr);
  ASSERT_NE(d, nullptr);
  double gt[6];
  std::copy(transform, transform + 6, gt);
  d->SetGeoTransform(gt);
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  d->SetSpatialRef(&srs);
  std::vector<float> values(static_cast<std::size_t>(width * height));
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) values[static_cast<std::size_t>(j * width + i)] = static_cast<float>(h(i, j));
  }
  GDALRasterBand* band = d->GetRasterBand(1);
  band->SetNoDataValue(-9999);
  ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, width, height, values.data(), width, height, GDT_Float32, 0, 0), CE_None);
  GDALClose(d);
}

double Slope(int i, int j) { return (i == 3 && j == 2) ? -9999 : 200 + 2 * i + 0.5 * j; }
double Flat(int, int) { return 300; }

TEST(Gis, ReadsTerrainModelsWithTheirCellsAndHoles) {
  Folder folder;
  const double gt[6] = {-740000, 10, 0, -1040000, 0, -10};
  WriteModel(folder / "dem.tif", 12, 8, 5514, gt, Slope);
  std::string error;
  const auto terrain = ReadTerrain(LinkedEntries, folder / "dem.tif", "", error);
  ASSERT_TRUE(terrain) << error;
  EXPECT_EQ(terrain->Width(), 12);
  EXPECT_EQ(*terrain->Cell(5, 4), 212);
  EXPECT_FALSE(terrain->Cell(3, 2));
  EXPECT_DOUBLE_EQ(*terrain->HeightAt(-740000 + 55, -1040000 - 45), 212);
  // The points' own system: read as it is.
  ASSERT_TRUE(ReadTerrain(LinkedEntries, folder / "dem.tif", "EPSG:5514", error)) << error;

  // A model in UTM 33N for points in UTM 34N: resampled into their system.
  const double utm[6] = {690000, 100, 0, 5500000, 0, -100};
  WriteModel(folder / "utm.tif", 40, 40, 32633, utm, Flat);
  const auto moved = ReadTerrain(LinkedEntries, folder / "utm.tif", "EPSG:32634", error);
  ASSERT_TRUE(moved) << error;
  const std::array<double, 4> e = moved->Extent();
  EXPECT_LT(e[2], 300000);  // zone 34's eastings west of its centre
  const std::optional<double> h = moved->HeightAt(0.5 * (e[0] + e[2]), 0.5 * (e[1] + e[3]));
  ASSERT_TRUE(h);
  EXPECT_NEAR(*h, 300, 1e-3);
}

TEST(Gis, RefusesModelsItCannotUseWithTheirCause) {
  Folder folder;
  std::ofstream(folder / "broken.tif") << "not a raster";
  const double gt[6] = {0, 1, 0, 0, 0, -1};
  WriteModel(folder / "line.tif", 1, 50, 5514, gt, Flat);
  struct Case {
    std::string path, crs, cause;
  } cases[] = {
      {folder / "broken.tif", "", "rastr"},
      {folder / "missing.tif", "", "rastr"},
      {folder / "line.tif", "", "2 sloupce"},
      {folder / "line.tif", "EPSG:999999", "GDAL nezná"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadTerrain(LinkedEntries, c.path, c.crs, error));
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
}

TEST(Gis, ReadsImageFeaturesAndRefusesBrokenGeometry) {
  Folder folder;
  std::ofstream(folder / "features.geojson") << R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":"strom"},"geometry":{"type":"Point","coordinates":[100.5,200.25]}},
{"type":"Feature","properties":{"id":"cesta"},"geometry":{"type":"LineString","coordinates":[[1,2],[3,4],[5,6]]}},
{"type":"Feature","properties":{"id":"pole"},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,0]]]}}]})";
  std::vector<mapping::ImageFeature> features;
  std::string error;
  ASSERT_TRUE(ReadImageFeatures(LinkedEntries, folder / "features.geojson", features, error)) << error;
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].id, "strom");
  EXPECT_EQ(features[0].vertices[0].y, 200.25L);
  EXPECT_EQ(features[1].kind, mapping::FeatureKind::Line);
  EXPECT_EQ(features[2].kind, mapping::FeatureKind::Polygon);
  EXPECT_EQ(features[2].vertices.size(), 3u);  // the closing repeat dropped

  std::ofstream(folder / "empty.geojson") << R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":"nic"},"geometry":null}]})";
  EXPECT_FALSE(ReadImageFeatures(LinkedEntries, folder / "empty.geojson", features, error));
  EXPECT_NE(error.find("nic"), std::string::npos) << error;
  EXPECT_EQ(features.size(), 3u);
}

TEST(Gis, WritesMappedFeaturesInEveryFormatWithTheirSystem) {
  Folder folder;
  std::vector<mapping::ImageFeature> features = {{"a", mapping::FeatureKind::Point, {{1, 2}}},
                                                 {"b", mapping::FeatureKind::Polygon, {{1, 2}, {3, 4}, {5, 6}}}};
  std::vector<mapping::MappedVertex> vertices;
  for (std::size_t f = 0; f < features.size(); ++f) {
    for (std::size_t v = 0; v < features[f].vertices.size(); ++v) {
      mapping::MappedVertex m{f, v, features[f].vertices[v], {}};
      m.mapped.position = Eigen::Vector3d(-740000 + 10.0 * v, -1040000 + 5.0 * f, 250);
      m.mapped.hasPrecision = true;
      m.mapped.covariance = Eigen::Matrix3d::Identity() * 0.04;
      vertices.push_back(m);
    }
  }
  for (const char* name : {"out.gpkg", "out.geojson", "out.shp", "out.dxf", "out.csv"}) {
    std::string error;
    ASSERT_TRUE(WriteMappedFeatures(LinkedEntries, folder / name, "EPSG:5514", features, vertices, error))
        << name << ": " << error;
    if (std::string(name) == "out.csv") continue;
    GDALDataset* d = GDALDataset::Open((folder / name).c_str(), GDAL_OF_VECTOR);
    ASSERT_NE(d, nullptr) << name;
    OGRLayer* layer = d->GetLayer(0);
    int points = 0;
    for (auto& f : *layer) {
      const OGRGeometry* g = f->GetGeometryRef();
      if (g != nullptr && wkbFlatten(g->getGeometryType()) == wkbPoint) {
        ++points;
        EXPECT_EQ(g->toPoint()->getZ(), 250) << name;
        if (std::string(name) != "out.dxf") {
          EXPECT_NEAR(f->GetFieldAsDouble("sigma_X"), 0.2, 1e-9) << name;
        }
      }
    }
    EXPECT_EQ(points, 4) << name;
    if (std::string(name) != "out.dxf") {
      ASSERT_NE(layer->GetSpatialRef(), nullptr) << name;
      EXPECT_NE(std::string(layer->GetSpatialRef()->GetName()).find("Krovak"), std::string::npos) << name;
    }
    GDALClose(d);
  }
  // A failed write leaves the old file as it was.
  const auto before = fs::file_size(folder / "out.gpkg");
  std::string error;
  EXPECT_FALSE(WriteMappedFeatures(LinkedEntries, folder / "out.gpkg", "EPSG:999999", features, vertices, error));
  EXPECT_EQ(fs::file_size(folder / "out.gpkg"), before);
  EXPECT_FALSE(WriteMappedFeatures(LinkedEntries, folder / "out.kml", "", features, vertices, error));
  EXPECT_NE(error.find(".gpkg"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".stelvar-map", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace stelvar::gis
