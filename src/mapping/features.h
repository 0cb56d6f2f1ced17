#pragma once
// Features measured on the photograph (points, lines, polygons in image
// coordinates) and the same mapped into object coordinates: what --map
// reads and writes. The CSV forms are read and written here, without GDAL;
// the vector formats go through src/gis/.
//
// A CSV of image points has one point a line: "id,x,y" or "x,y" (x right, y
// down [px], '.' decimal mark; ',' ';' or a tab between values). A first
// line whose values are not numbers is a header; empty lines and lines
// starting with '#' are skipped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "mapping/map_points.h"

namespace stelvar::mapping {

enum class FeatureKind { Point, Line, Polygon };

struct ImageFeature {
  std::string id;
  FeatureKind kind = FeatureKind::Point;
  std::vector<ImagePoint> vertices;  // a polygon's ring without its closing repeat
};

// At most this many vertices in one feature file: a million points map in
// seconds; more is not a photograph's measurement.
inline constexpr std::size_t kMaxFeatureVertices = 1000000;

// The features of a CSV text. False with `error` (Czech, naming the line)
// for a value that is not a number, a line of the wrong shape, no point at
// all, or too many.
bool ReadImagePointsCsv(std::string_view text, std::vector<ImageFeature>& features, std::string& error);

// One mapped vertex, as every writer takes it.
struct MappedVertex {
  std::size_t feature = 0;  // index into the features
  std::size_t vertex = 0;   // within its feature
  ImagePoint measured;
  MappedPoint mapped;
};

// Every vertex of every feature mapped, in order.
std::vector<MappedVertex> MapFeatures(const Camera& camera, const ResectionResult& result, const Surface& surface,
                                      const std::vector<ImageFeature>& features, const MappingSettings& settings);

// The columns of a written point, in order; the CSV's header and the vector
// files' attributes.
inline constexpr const char* kMappedColumns[] = {
    "feature", "vertex", "x_px",   "y_px",  "X",     "Y",         "Z",       "sigma_X",    "sigma_Y", "sigma_Z",
    "cov_XY",  "cov_XZ", "cov_YZ", "ell_a", "ell_b", "ell_angle", "sigma_h", "interval_Z", "flagged", "status"};

// The values of a written point as text ('.' decimal mark, full precision;
// the precision columns empty without precision, the coordinates empty for
// a vertex that was not mapped, `status` then saying why).
std::vector<std::string> MappedValues(const std::vector<ImageFeature>& features, const MappedVertex& vertex);

// The CSV of the mapped vertices (header, one line a vertex, CR LF), saved
// atomically. Throws TextFileError when it cannot be written.
void WriteMappedCsv(const std::string& path, const std::vector<ImageFeature>& features,
                    const std::vector<MappedVertex>& vertices);

}  // namespace stelvar::mapping
