#include "rectify/output_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stelvar::rectify {

std::optional<OutputGrid> GridOver(const Eigen::Vector3d& point, const Eigen::Vector3d& u, const Eigen::Vector3d& v,
                                   const Extent& extent, double pixelSize) {
  const double along = extent.maxAlong - extent.minAlong, up = extent.maxUp - extent.minUp;
  if (!(pixelSize > 0) || !std::isfinite(pixelSize) || !(along > 0) || !(up > 0) || !std::isfinite(along) ||
      !std::isfinite(up)) {
    return std::nullopt;
  }
  const double columns = std::ceil(along / pixelSize - 1e-6), rows = std::ceil(up / pixelSize - 1e-6);
  // Counts far beyond any output still convert without overflow, so the
  // face can say how many pixels a mistyped size would ask for.
  constexpr double kCountLimit = 4e18;
  if (!(columns <= kCountLimit / std::max(rows, 1.0))) return std::nullopt;
  OutputGrid grid;
  grid.u = u;
  grid.v = v;
  grid.pixelSize = pixelSize;
  grid.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(columns));
  grid.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(rows));
  // The plane point with coordinates (minAlong, maxUp): u . P = minAlong and -v . P = maxUp.
  grid.origin = point + (extent.minAlong - u.dot(point)) * u + (-extent.maxUp - v.dot(point)) * v;
  return grid;
}

std::optional<Extent> ExtentOf(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& u,
                               const Eigen::Vector3d& v, double pixelSize) {
  if (points.empty() || !(pixelSize > 0)) return std::nullopt;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Extent e{kInf, kInf, -kInf, -kInf};
  for (const Eigen::Vector3d& p : points) {
    const double a = u.dot(p), b = -v.dot(p);
    e.minAlong = std::min(e.minAlong, a);
    e.maxAlong = std::max(e.maxAlong, a);
    e.minUp = std::min(e.minUp, b);
    e.maxUp = std::max(e.maxUp, b);
  }
  e.minAlong = std::floor(e.minAlong / pixelSize) * pixelSize;
  e.minUp = std::floor(e.minUp / pixelSize) * pixelSize;
  e.maxAlong = std::ceil(e.maxAlong / pixelSize) * pixelSize;
  e.maxUp = std::ceil(e.maxUp / pixelSize) * pixelSize;
  if (!std::isfinite(e.minAlong + e.maxAlong + e.minUp + e.maxUp)) return std::nullopt;
  return e;
}

std::optional<Extent> Overlap(const Extent& a, const Extent& b) {
  const Extent e{std::max(a.minAlong, b.minAlong), std::max(a.minUp, b.minUp), std::min(a.maxAlong, b.maxAlong),
                 std::min(a.maxUp, b.maxUp)};
  if (!(e.maxAlong > e.minAlong) || !(e.maxUp > e.minUp)) return std::nullopt;
  return e;
}

bool Covers(const Extent& outer, const Extent& inner) {
  constexpr double kSlack = 1e-6;
  return inner.minAlong >= outer.minAlong - kSlack && inner.minUp >= outer.minUp - kSlack &&
         inner.maxAlong <= outer.maxAlong + kSlack && inner.maxUp <= outer.maxUp + kSlack;
}

}  // namespace stelvar::rectify
