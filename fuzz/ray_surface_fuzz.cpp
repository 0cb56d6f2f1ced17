// A ray against a terrain model and a plane built from arbitrary bytes: a
// small grid (up to 40 x 40) of any heights (NaN holes, infinities, huge
// values), any geotransform, any ray. The model is refused or made; a ray
// returns (the walk is bounded) and a meeting lies on the ray, in front of
// the camera, with a finite gradient, and on a model of sensible cells on
// the bilinear surface.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  double Next() {
    double v = 0;
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    at += sizeof v;
    return v;
  }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void CheckHit(const stelvar::mapping::Hit& hit, const Eigen::Vector3d& o, const Eigen::Vector3d& d) {
  if (!hit.ok()) return;
  stelvar::fuzz::Require(hit.t > 0, "a meeting behind the camera");
  stelvar::fuzz::Require(hit.point.allFinite() && hit.gradient.allFinite(), "a meeting that is not finite");
  const double scale = 1 + o.stableNorm() + hit.t * d.stableNorm();
  stelvar::fuzz::Require((o + hit.t * d - hit.point).stableNorm() <= 1e-6 * scale, "a meeting off the ray");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  stelvar::mapping::TerrainGrid grid;
  grid.width = in.Byte() % 41;
  grid.height = in.Byte() % 41;
  for (double& g : grid.transform) g = in.Next();
  const Eigen::Vector3d o(in.Next(), in.Next(), in.Next()), d(in.Next(), in.Next(), in.Next());
  grid.heights.resize(static_cast<std::size_t>(grid.width * grid.height));
  for (float& h : grid.heights) h = static_cast<float>(in.Next());
  stelvar::mapping::TerrainFailure failure;
  const auto terrain = stelvar::mapping::Terrain::Create(grid, failure);
  stelvar::fuzz::Require((terrain != nullptr) == (failure == stelvar::mapping::TerrainFailure::None),
                         "a model and a failure disagree");
  if (terrain) {
    const stelvar::mapping::Hit hit = terrain->Intersect(o, d);
    CheckHit(hit, o, d);
    // On the surface to the digits a model of sensible cells (a centimetre
    // to ten kilometres, not turned) and a ray of sensible length hold.
    const auto& g = grid.transform;
    const bool sensible = std::fabs(g[1]) >= 1e-2 && std::fabs(g[1]) <= 1e4 && std::fabs(g[5]) >= 1e-2 &&
                          std::fabs(g[5]) <= 1e4 && g[2] == 0 && g[4] == 0 && std::fabs(g[0]) <= 1e7 &&
                          std::fabs(g[3]) <= 1e7 && d.stableNorm() >= 1e-3 && d.stableNorm() <= 1e3 &&
                          o.stableNorm() <= 1e7;
    if (hit.ok() && sensible) {
      const std::optional<double> h = terrain->HeightAt(hit.point.x(), hit.point.y());
      if (h) {
        const double scale = 1 + std::fabs(*h) + std::fabs(terrain->MaxHeight() - terrain->MinHeight());
        stelvar::fuzz::Require(std::fabs(hit.point.z() - *h) <= 1e-6 * scale, "a meeting off the surface");
      }
    }
  }
  if (o.allFinite() && d.allFinite() && grid.transform[0] == grid.transform[0]) {
    const stelvar::mapping::Plane plane = stelvar::mapping::Plane::Horizontal(std::fmod(grid.transform[0], 1e6));
    CheckHit(plane.Intersect(o, d), o, d);
  }
  return 0;
}
