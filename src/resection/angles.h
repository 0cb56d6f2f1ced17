#pragma once
// The angles omega, phi, kappa of R = Rx(omega) Ry(phi) Rz(kappa) (r13 =
// sin(phi), r12 = -cos(phi) sin(kappa), r23 = -sin(omega) cos(phi)) and the
// rotation for a small turn about the camera axes, R exp([d]x).

#include <Eigen/Core>

namespace stelvar::resection {

struct Angles {
  double omega = 0, phi = 0, kappa = 0;  // [rad]; phi in [-pi/2, pi/2]
};

Angles AnglesFromRotation(const Eigen::Matrix3d& r);

Eigen::Matrix3d RotationFromAngles(const Angles& angles);

// d(omega, phi, kappa) / d(theta) for R(theta) = R exp([theta]x) at theta = 0,
// the map that carries the covariance of the adjustment's rotation unknowns
// to the reported angles. At phi = +-90 degrees omega and kappa are not
// separable; cos(phi) is then held at 1e-12, so the angles' variances come
// out enormous and finite rather than infinite.
Eigen::Matrix3d AngleJacobian(const Eigen::Matrix3d& r);

// exp([theta]x): the rotation by |theta| about theta (Rodrigues).
Eigen::Matrix3d RotationExp(const Eigen::Vector3d& theta);

}  // namespace stelvar::resection
