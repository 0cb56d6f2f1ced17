#include "mapping/features.h"

#include <cmath>
#include <cstdio>

#include "numeric/number_text.h"
#include "numeric/text_file.h"

namespace stelvar::mapping {
namespace {

constexpr double kCoordinateLimit = 1e7;  // [px]; a photograph's point beyond it is a broken file

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= line.size(); ++k) {
    if (k == line.size() || line[k] == ',' || line[k] == ';' || line[k] == '\t') {
      std::string_view f = line.substr(start, k - start);
      while (!f.empty() && (f.front() == ' ' || f.front() == '"')) f.remove_prefix(1);
      while (!f.empty() && (f.back() == ' ' || f.back() == '"')) f.remove_suffix(1);
      fields.push_back(f);
      start = k + 1;
    }
  }
  return fields;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

bool ReadImagePointsCsv(std::string_view text, std::vector<ImageFeature>& features, std::string& error) {
  std::vector<ImageFeature> read;
  std::size_t lineNumber = 0, start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::size_t blank = 0;
    while (blank < line.size() && (line[blank] == ' ' || line[blank] == '\t')) ++blank;
    if (blank == line.size() || line[blank] == '#') continue;
    const std::vector<std::string_view> f = Fields(line);
    const bool header = first;
    first = false;
    if (f.size() != 2 && f.size() != 3) {
      error = "řádek " + std::to_string(lineNumber) + " nemá tvar id,x,y ani x,y";
      return false;
    }
    long double x = 0, y = 0;
    const std::size_t at = f.size() - 2;
    const bool numbers = ParseFileNumber(f[at], x) && ParseFileNumber(f[at + 1], y);
    if (!numbers && header) continue;
    if (!numbers || !(std::abs(x) <= kCoordinateLimit && std::abs(y) <= kCoordinateLimit)) {
      error = "řádek " + std::to_string(lineNumber) + ": souřadnice snímku nejsou čísla v rozsahu ±1e7 px";
      return false;
    }
    if (read.size() >= kMaxFeatureVertices) {
      error = "soubor má víc než " + std::to_string(kMaxFeatureVertices) + " bodů";
      return false;
    }
    ImageFeature feature;
    feature.id = f.size() == 3 ? std::string(f[0]) : std::to_string(read.size() + 1);
    feature.vertices.push_back({x, y});
    read.push_back(std::move(feature));
  }
  if (read.empty()) {
    error = "soubor neobsahuje žádný bod";
    return false;
  }
  features = std::move(read);
  return true;
}

std::vector<MappedVertex> MapFeatures(const Camera& camera, const ResectionResult& result, const Surface& surface,
                                      const std::vector<ImageFeature>& features, const MappingSettings& settings) {
  std::vector<MappedVertex> vertices;
  std::vector<ImagePoint> measured;
  for (std::size_t f = 0; f < features.size(); ++f) {
    for (std::size_t v = 0; v < features[f].vertices.size(); ++v) {
      vertices.push_back({f, v, features[f].vertices[v], {}});
      measured.push_back(features[f].vertices[v]);
    }
  }
  const std::vector<MappedPoint> mapped = MapImagePoints(camera, result, surface, measured, settings);
  for (std::size_t k = 0; k < vertices.size(); ++k) vertices[k].mapped = mapped[k];
  return vertices;
}

std::vector<std::string> MappedValues(const std::vector<ImageFeature>& features, const MappedVertex& vertex) {
  const MappedPoint& m = vertex.mapped;
  std::vector<std::string> v;
  v.push_back(features[vertex.feature].id);
  v.push_back(std::to_string(vertex.vertex));
  v.push_back(Number(static_cast<double>(vertex.measured.x)));
  v.push_back(Number(static_cast<double>(vertex.measured.y)));
  const bool at = m.ok(), precise = at && m.hasPrecision;
  // Coordinates to a tenth of a millimetre, their errors to a micrometre:
  // more digits would only print the rounding.
  for (int k = 0; k < 3; ++k) v.push_back(at ? Fixed(m.position(k), 4) : "");
  const Eigen::Matrix3d& c = m.covariance;
  for (int k = 0; k < 3; ++k) v.push_back(precise ? Fixed(std::sqrt(std::max(0.0, c(k, k))), 6) : "");
  v.push_back(precise ? Number(c(0, 1)) : "");
  v.push_back(precise ? Number(c(0, 2)) : "");
  v.push_back(precise ? Number(c(1, 2)) : "");
  v.push_back(precise ? Fixed(m.horizontal.a, 6) : "");
  v.push_back(precise ? Fixed(m.horizontal.b, 6) : "");
  v.push_back(precise ? Fixed(m.horizontal.angle * 180 / M_PI, 3) : "");
  v.push_back(precise ? Fixed(m.sigmaHorizontalM, 6) : "");
  v.push_back(precise ? Fixed(m.intervalZ997M, 6) : "");
  v.push_back(precise && m.flagged ? "1" : "0");
  v.push_back(at ? (m.flagged ? "velká chyba polohy" : "ok") : MapFailureText(m.failure));
  return v;
}

void WriteMappedCsv(const std::string& path, const std::vector<ImageFeature>& features,
                    const std::vector<MappedVertex>& vertices) {
  std::string bytes;
  auto quoted = [](const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char ch : value) {
      out += ch;
      if (ch == '"') out += '"';
    }
    return out + "\"";
  };
  // Appended piece by piece (GCC 12 at -O3 takes "," + text for an
  // overlapping copy).
  bool firstColumn = true;
  for (const char* column : kMappedColumns) {
    if (!firstColumn) bytes += ',';
    bytes += column;
    firstColumn = false;
  }
  bytes += "\r\n";
  for (const MappedVertex& vertex : vertices) {
    const std::vector<std::string> values = MappedValues(features, vertex);
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k) bytes += ',';
      bytes += quoted(values[k]);
    }
    bytes += "\r\n";
  }
  WriteBytesAtomically(path, bytes);
}

}  // namespace stelvar::mapping
