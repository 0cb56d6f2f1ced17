#include "rectify/ray.h"

#include "data/distortion.h"

namespace stelvar::rectify {

Eigen::Matrix3d RotationOf(const Solution& solution) {
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r(i, j) = static_cast<double>(solution.rotation[static_cast<std::size_t>(3 * i + j)]);
  }
  return r;
}

Eigen::Vector3d RayDirection(const Camera& k, const Solution& solution, double x, double y) {
  long double dx = 0, dy = 0;
  DistortionShift(x, y, k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2, dx, dy);
  const Eigen::Vector3d camera(static_cast<double>(x + dx - k.x0), static_cast<double>(k.y0 - (y + dy)),
                               -static_cast<double>(k.c));
  return RotationOf(solution) * camera;
}

}  // namespace stelvar::rectify
