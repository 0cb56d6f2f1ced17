#include "geometry/rotation_angles.h"

#include <algorithm>
#include <cmath>

namespace stelvar::geometry {

namespace {

constexpr double kSmallestCosPhi = 1e-12;

RotationRows<double> RowsOf(const Eigen::Matrix3d& r) {
  return {r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)};
}

// cos(phi) from the first row, which holds cos(phi) cos(kappa) and
// -cos(phi) sin(kappa); unlike sqrt(1 - r13^2) it stays accurate near +-90 degrees.
double CosPhi(const Eigen::Matrix3d& r) { return std::hypot(r(0, 0), r(0, 1)); }

}  // namespace

Angles<double> AnglesFromRotation(const Eigen::Matrix3d& r) { return AnglesFromRotation(RowsOf(r)); }

Eigen::Matrix3d RotationFromAngles(const Angles<double>& angles) {
  const RotationRows<double> e = RotationFromAngles<double>(angles);
  Eigen::Matrix3d r;
  r << e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8];
  return r;
}

Eigen::Matrix3d AngleJacobian(const Eigen::Matrix3d& r) {
  // Each angle is atan2(y, x) of two elements, whose differential is
  // (x dy - y dx) / (x^2 + y^2); the elements move by dR = R [e_k]x.
  Eigen::Matrix3d jacobian;
  const double h = std::max(CosPhi(r), kSmallestCosPhi);
  for (int k = 0; k < 3; ++k) {
    Eigen::Matrix3d axis = Eigen::Matrix3d::Zero();
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    axis(i, j) = -1.0;
    axis(j, i) = 1.0;
    const Eigen::Matrix3d d = r * axis;
    // omega = atan2(-r23, r33)
    const double yo = -r(1, 2), xo = r(2, 2);
    jacobian(0, k) = (xo * -d(1, 2) - yo * d(2, 2)) / std::max(xo * xo + yo * yo, kSmallestCosPhi * kSmallestCosPhi);
    // phi = atan2(r13, h), h = hypot(r11, r12), h^2 + r13^2 = 1
    const double dh = (r(0, 0) * d(0, 0) + r(0, 1) * d(0, 1)) / h;
    jacobian(1, k) = h * d(0, 2) - r(0, 2) * dh;
    // kappa = atan2(-r12, r11)
    const double yk = -r(0, 1), xk = r(0, 0);
    jacobian(2, k) = (xk * -d(0, 1) - yk * d(0, 0)) / std::max(xk * xk + yk * yk, kSmallestCosPhi * kSmallestCosPhi);
  }
  return jacobian;
}

Eigen::Matrix3d RotationExp(const Eigen::Vector3d& theta) {
  const double angle2 = theta.squaredNorm();
  Eigen::Matrix3d k;
  k << 0.0, -theta.z(), theta.y(), theta.z(), 0.0, -theta.x(), -theta.y(), theta.x(), 0.0;
  if (angle2 < 1e-16) {
    // Series to second order: the neglected terms are below 1e-24.
    return Eigen::Matrix3d::Identity() + k + 0.5 * k * k;
  }
  const double angle = std::sqrt(angle2);
  return Eigen::Matrix3d::Identity() + (std::sin(angle) / angle) * k + ((1.0 - std::cos(angle)) / angle2) * k * k;
}

}  // namespace stelvar::geometry
