#include "resection/quality.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "numeric/fp.h"
#include "resection/quantiles.h"
#include "resection/unknowns.h"

namespace stelvar {

namespace resection {

namespace {

using Matrix6d = UnknownMatrix;
using Rows = UnknownRows;

// Derivatives of the projection by a small turn theta of the camera
// (R exp([theta]x)) and by its centre. With u = R^T (P - O) the turn moves u
// by u x theta, the centre by -R^T dO, and m = -c (u1, u2) / u3.
bool Derivatives(const Pose& pose, double c, const Eigen::Vector3d& point, Rows& a) {
  const Eigen::Vector3d u = pose.R.transpose() * (point - pose.O);
  if (!InFront(u)) return false;
  Eigen::Matrix<double, 2, 3> projection;
  projection << 1.0 / u.z(), 0.0, -u.x() / (u.z() * u.z()), 0.0, 1.0 / u.z(), -u.y() / (u.z() * u.z());
  projection *= -c;
  Eigen::Matrix3d cross;
  cross << 0.0, -u.z(), u.y(), u.z(), 0.0, -u.x(), -u.y(), u.x(), 0.0;
  a.leftCols<3>() = projection * cross;
  a.rightCols<3>() = -projection * pose.R.transpose();
  return a.allFinite();
}

}  // namespace

double NonCentrality(double significancePerTest, double power) {
  return NormalUpperQuantile(significancePerTest / 2.0) + NormalUpperQuantile(1.0 - power);
}

bool PointReliability(const Observations& obs, const std::vector<int>& use, const Pose& pose, double sigmaPx,
                      double delta0, double leastRedundancy, std::vector<Reliability>& out) {
  std::vector<Rows> rows(use.size());
  Matrix6d n = Matrix6d::Zero();
  for (std::size_t i = 0; i < use.size(); ++i) {
    if (!Derivatives(pose, obs.c, obs.object[use[i]], rows[i])) return false;
    n.noalias() += rows[i].transpose() * rows[i];
  }
  // Radians and metres differ by orders of magnitude: invert at a unit diagonal.
  UnknownVector d;
  for (int k = 0; k < kUnknownCount; ++k) {
    if (!(n(k, k) > 0.0)) return false;
    d(k) = 1.0 / std::sqrt(n(k, k));
  }
  Eigen::LDLT<Matrix6d> ldlt(d.asDiagonal() * n * d.asDiagonal());
  if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().minCoeff() > 1e-13)) return false;
  const Matrix6d qxx = d.asDiagonal() * ldlt.solve(Matrix6d::Identity()) * d.asDiagonal();

  out.assign(use.size(), Reliability{});
  for (std::size_t i = 0; i < use.size(); ++i) {
    Reliability& r = out[i];
    r.detectable = true;
    for (int j = 0; j < 2; ++j) {
      const UnknownVector effect = qxx * rows[i].row(j).transpose();  // unknowns per px of error
      r.redundancy(j) = std::clamp(1.0 - rows[i].row(j).dot(effect), 0.0, 1.0);
      if (!(r.redundancy(j) > leastRedundancy)) {
        r.detectable = false;
        continue;
      }
      r.minimalErrorPx(j) = delta0 * sigmaPx / std::sqrt(r.redundancy(j));
      r.centreShiftM(j) = r.minimalErrorPx(j) * effect.tail<3>().norm();
    }
    if (!r.detectable) r.minimalErrorPx = r.centreShiftM = Eigen::Vector2d::Zero();
  }
  return true;
}

}  // namespace resection

}  // namespace stelvar
