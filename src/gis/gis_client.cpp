#include "gis/gis_client.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "numeric/text_file.h"

namespace stelvar::gis {
namespace {

constexpr std::size_t kErrorSize = 1024;
constexpr std::size_t kCsvLimit = 64u << 20;  // a feature CSV beyond 64 MiB is not a photograph's points

float* Allocate(void* context, long long count) {
  auto* heights = static_cast<mapping::Heights*>(context);
  try {
    heights->resize(static_cast<std::size_t>(count));
  } catch (...) {
    return nullptr;
  }
  return heights->data();
}

mapping::FeatureKind KindOf(int kind) {
  return kind == 1   ? mapping::FeatureKind::Line
         : kind == 2 ? mapping::FeatureKind::Polygon
                     : mapping::FeatureKind::Point;
}

void AddImageVertex(void* context, long long feature, int kind, const char* id, double x, double y, double) {
  auto* features = static_cast<std::vector<mapping::ImageFeature>*>(context);
  if (static_cast<long long>(features->size()) <= feature) {
    features->push_back({id, KindOf(kind), {}});
  }
  features->back().vertices.push_back({x, y});
}

void AddObjectVertex(void* context, long long feature, int kind, const char* id, double x, double y, double z) {
  auto* features = static_cast<std::vector<ObjectFeature>*>(context);
  if (static_cast<long long>(features->size()) <= feature) features->push_back({id, KindOf(kind), {}});
  features->back().vertices.push_back({x, y, z});
}

}  // namespace

bool IsCsv(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == ".csv";
}

std::unique_ptr<mapping::Terrain> ReadTerrain(EntriesSource entries, const std::string& path,
                                              const std::string& pointsCrs, std::string& error) {
  const GisEntries* e = entries(error);
  if (e == nullptr) return nullptr;
  mapping::TerrainGrid grid;
  StelvarGisGrid read{};
  char reason[kErrorSize] = {};
  if (e->readGrid(kGisInterface, path.c_str(), pointsCrs.c_str(), &read, Allocate, &grid.heights, reason,
                  sizeof reason) != 1) {
    error = reason[0] != '\0' ? reason : "knihovna GIS je z jiného sestavení";
    return nullptr;
  }
  grid.width = read.width;
  grid.height = read.height;
  for (int k = 0; k < 6; ++k) grid.transform[static_cast<std::size_t>(k)] = read.transform[k];
  // A nodata value a float cannot hold stands nowhere in the heights.
  if (read.hasNodata && std::isfinite(read.nodata) && std::abs(read.nodata) <= 3e38) {
    grid.nodata = static_cast<float>(read.nodata);
  }
  mapping::TerrainFailure failure;
  std::unique_ptr<mapping::Terrain> terrain = mapping::Terrain::Create(std::move(grid), failure);
  if (!terrain) error = mapping::TerrainFailureText(failure);
  return terrain;
}

bool ReadImageFeatures(EntriesSource entries, const std::string& path, std::vector<mapping::ImageFeature>& features,
                       std::string& error) {
  if (IsCsv(path)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "soubor nelze otevřít";
      return false;
    }
    std::string text;
    text.resize(kCsvLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kCsvLimit) {
      error = "soubor je větší než 64 MiB";
      return false;
    }
    return mapping::ReadImagePointsCsv(text, features, error);
  }
  const GisEntries* e = entries(error);
  if (e == nullptr) return false;
  std::vector<mapping::ImageFeature> read;
  char reason[kErrorSize] = {};
  if (e->readFeatures(kGisInterface, path.c_str(), AddImageVertex, &read, reason, sizeof reason) != 1) {
    error = reason[0] != '\0' ? reason : "knihovna GIS je z jiného sestavení";
    return false;
  }
  for (const mapping::ImageFeature& f : read) {
    for (const ImagePoint& p : f.vertices) {
      if (!(std::abs(p.x) <= 1e7L && std::abs(p.y) <= 1e7L)) {
        error = "prvek " + f.id + ": souřadnice snímku nejsou v rozsahu ±1e7 px";
        return false;
      }
    }
  }
  features = std::move(read);
  return true;
}

bool ReadObjectFeatures(EntriesSource entries, const std::string& path, const std::string& pointsCrs,
                        std::vector<ObjectFeature>& features, std::string& error) {
  const GisEntries* e = entries(error);
  if (e == nullptr) return false;
  std::vector<ObjectFeature> read;
  char reason[kErrorSize] = {};
  if (e->readObjectFeatures(kGisInterface, path.c_str(), pointsCrs.c_str(), AddObjectVertex, &read, reason,
                            sizeof reason) != 1) {
    error = reason[0] != '\0' ? reason : "knihovna GIS je z jiného sestavení";
    return false;
  }
  features = std::move(read);
  return true;
}

bool WriteMappedFeatures(EntriesSource entries, const std::string& path, const std::string& crs,
                         const std::vector<mapping::ImageFeature>& features,
                         const std::vector<mapping::MappedVertex>& vertices, std::string& error) {
  if (IsCsv(path)) {
    try {
      mapping::WriteMappedCsv(path, features, vertices);
      return true;
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }
  const GisEntries* e = entries(error);
  if (e == nullptr) return false;
  std::vector<std::vector<std::string>> texts;
  texts.reserve(vertices.size());
  std::vector<std::vector<const char*>> pointers(vertices.size());
  std::vector<StelvarGisMappedVertex> out(vertices.size());
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    texts.push_back(mapping::MappedValues(features, vertices[k]));
    for (const std::string& t : texts.back()) pointers[k].push_back(t.c_str());
    const mapping::MappedVertex& v = vertices[k];
    const mapping::FeatureKind kind = features[v.feature].kind;
    out[k] = {static_cast<long long>(v.feature),
              kind == mapping::FeatureKind::Line      ? 1
              : kind == mapping::FeatureKind::Polygon ? 2
                                                      : 0,
              v.mapped.ok() ? 1 : 0,
              v.mapped.position.x(),
              v.mapped.position.y(),
              v.mapped.position.z(),
              pointers[k].data()};
  }
  char reason[kErrorSize] = {};
  if (e->writeFeatures(kGisInterface, path.c_str(), crs.c_str(), out.size(), out.data(), reason, sizeof reason) != 1) {
    error = reason[0] != '\0' ? reason : "knihovna GIS je z jiného sestavení";
    return false;
  }
  return true;
}

}  // namespace stelvar::gis
