#include "rectify/ray.h"

#include <limits>

#include "geometry/brown_shift.h"
#include "geometry/camera_models.h"

namespace stelvar::rectify {

Eigen::Matrix3d RotationOf(const Solution& solution) {
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r(i, j) = static_cast<double>(solution.rotation[static_cast<std::size_t>(3 * i + j)]);
  }
  return r;
}

Eigen::Vector3d RayDirection(const Camera& k, const Solution& solution, double x, double y) {
  // The corrected position, y down, as the point table's correction gives
  // it: Stelvar's Brown shift, or a field model's own lens (its ideal ray
  // scaled by the one constant c about the principal point).
  long double correctedX = 0, correctedY = 0;
  if (IsFieldCamera(k)) {
    long double idealX = 0, idealY = 0;
    if (!LensModel(k.lens).Correct(x, y, idealX, idealY)) {
      return Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
    }
    correctedX = k.x0 + k.c * idealX;
    correctedY = k.y0 + k.c * idealY;
  } else {
    const geometry::BrownCoefficients<long double> brown{k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2};
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(static_cast<long double>(x),
                                                                              static_cast<long double>(y), brown);
    correctedX = x + shift.deltaX;
    correctedY = y + shift.deltaY;
  }
  const Eigen::Vector3d camera(static_cast<double>(correctedX - k.x0), static_cast<double>(k.y0 - correctedY),
                               -static_cast<double>(k.c));
  return RotationOf(solution) * camera;
}

}  // namespace stelvar::rectify
