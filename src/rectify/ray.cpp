#include "rectify/ray.h"

#include "geometry/brown_shift.h"

namespace stelvar::rectify {

Eigen::Matrix3d RotationOf(const Solution& solution) {
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r(i, j) = static_cast<double>(solution.rotation[static_cast<std::size_t>(3 * i + j)]);
  }
  return r;
}

Eigen::Vector3d RayDirection(const Camera& k, const Solution& solution, double x, double y) {
  // The tables' correction: the Brown shift with the radius' powers as they form them.
  const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius, false, long double>(
      x, y, geometry::BrownCoefficients<long double>{k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2});
  const long double dx = shift.deltaX, dy = shift.deltaY;
  const Eigen::Vector3d camera(static_cast<double>(x + dx - k.x0), static_cast<double>(k.y0 - (y + dy)),
                               -static_cast<double>(k.c));
  return RotationOf(solution) * camera;
}

}  // namespace stelvar::rectify
