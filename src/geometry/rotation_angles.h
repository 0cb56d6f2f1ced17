#pragma once
// The angles omega, phi, kappa of R = Rx(omega) Ry(phi) Rz(kappa), written
// once for both stages: r13 = sin(phi), r12 = -cos(phi) sin(kappa),
// r23 = -sin(omega) cos(phi). R turns camera-frame directions into object
// directions. Rotations are passed as their nine elements row by row.
//
// Two ways of reading phi back:
// - AnglesFromRotation: cos(phi) = hypot(r11, r12), accurate at every kappa;
//   the final orientation reports these.
// - FixedFormulaAngles: cos(phi) = r11 / cos(kappa), the formula by which the
//   approximate methods have always rebuilt their rows. As kappa nears
//   +-pi/2 both are tiny and the rounding of r11 dominates the quotient, so
//   phi loses accuracy there (and could take the wrong branch if the
//   quotient's sign flipped: with r11 = +0 at kappa = pi/2 the cosine of
//   the rounded kappa is negative and phi comes out as pi); their protocols
//   show those bits, so it stays.

#include <Eigen/Core>
#include <array>
#include <cmath>

namespace stelvar::geometry {

template <typename T>
struct Angles {
  T omega = 0, phi = 0, kappa = 0;  // [rad]; phi in [-pi/2, pi/2]
};

// r11 r12 r13 r21 r22 r23 r31 r32 r33.
template <typename T>
using RotationRows = std::array<T, 9>;

template <typename T>
Angles<T> AnglesFromRotation(const RotationRows<T>& r) {
  using std::atan2;
  using std::hypot;
  Angles<T> a;
  a.phi = atan2(r[2], hypot(r[0], r[1]));
  a.kappa = atan2(-r[1], r[0]);
  a.omega = atan2(-r[5], r[8]);
  return a;
}

template <typename T>
Angles<T> FixedFormulaAngles(const RotationRows<T>& r) {
  using std::atan2;
  using std::cos;
  Angles<T> a;
  a.kappa = atan2(-r[1], r[0]);
  a.omega = atan2(-r[5], r[8]);
  a.phi = atan2(r[2], r[0] / cos(a.kappa));
  return a;
}

template <typename T>
RotationRows<T> RotationFromAngles(const Angles<T>& a) {
  using std::cos;
  using std::sin;
  const T so = sin(a.omega), co = cos(a.omega);
  const T sp = sin(a.phi), cp = cos(a.phi);
  const T sk = sin(a.kappa), ck = cos(a.kappa);
  return {
      cp * ck,                 //
      -cp * sk,                //
      sp,                      //
      co * sk + so * sp * ck,  //
      co * ck - so * sp * sk,  //
      -so * cp,                //
      so * sk - co * sp * ck,  //
      so * ck + co * sp * sk,  //
      co * cp,
  };
}

// The same for the final orientation's Eigen matrices.
Angles<double> AnglesFromRotation(const Eigen::Matrix3d& r);
Eigen::Matrix3d RotationFromAngles(const Angles<double>& angles);

// d(omega, phi, kappa) / d(theta) for R(theta) = R exp([theta]x) at theta = 0,
// the map that carries the covariance of the adjustment's rotation unknowns
// to the reported angles. At phi = +-90 degrees omega and kappa are not
// separable; cos(phi) is then held at 1e-12, so the angles' variances come
// out enormous and finite rather than infinite.
Eigen::Matrix3d AngleJacobian(const Eigen::Matrix3d& r);

// exp([theta]x): the rotation by |theta| about theta (Rodrigues).
Eigen::Matrix3d RotationExp(const Eigen::Vector3d& theta);

}  // namespace stelvar::geometry
