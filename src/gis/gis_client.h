#pragma once
// The GIS library's entries as the faces use them: a terrain model read into
// a Terrain, image features read, mapped features written. CSV files are
// read and written without the library (mapping/features.h); every other
// format goes through its entries, which the command line opens only for a
// run that needs them and Python links.

#include <memory>
#include <string>
#include <vector>

#include "gis/gis_entry.h"
#include "mapping/features.h"
#include "mapping/terrain.h"

namespace stelvar::gis {

struct GisEntries {
  StelvarGisReadGrid readGrid = nullptr;
  StelvarGisReadFeatures readFeatures = nullptr;
  StelvarGisReadObjectFeatures readObjectFeatures = nullptr;
  StelvarGisWriteFeatures writeFeatures = nullptr;
};

// How a face finds the entries: null with `error` when they cannot be had.
using EntriesSource = const GisEntries* (*)(std::string& error);

// A file name ends with ".csv" (any case).
bool IsCsv(const std::string& path);

// The terrain model of `path` in the points' system `pointsCrs` ("" none:
// the model's own coordinates are taken for the points'). Null with
// `error` (Czech) when it cannot be read or used.
std::unique_ptr<mapping::Terrain> ReadTerrain(EntriesSource entries, const std::string& path,
                                              const std::string& pointsCrs, std::string& error);

// Image features of a CSV or a vector file.
bool ReadImageFeatures(EntriesSource entries, const std::string& path, std::vector<mapping::ImageFeature>& features,
                       std::string& error);

// Object features of a vector file in the points' system: every vertex's
// X, Y, Z (Z NaN where the file holds none).
struct ObjectFeature {
  std::string id;
  mapping::FeatureKind kind = mapping::FeatureKind::Point;
  std::vector<std::array<double, 3>> vertices;
};
bool ReadObjectFeatures(EntriesSource entries, const std::string& path, const std::string& pointsCrs,
                        std::vector<ObjectFeature>& features, std::string& error);

// The mapped vertices into `path` (its format by its suffix), with `crs`.
bool WriteMappedFeatures(EntriesSource entries, const std::string& path, const std::string& crs,
                         const std::vector<mapping::ImageFeature>& features,
                         const std::vector<mapping::MappedVertex>& vertices, std::string& error);

}  // namespace stelvar::gis
