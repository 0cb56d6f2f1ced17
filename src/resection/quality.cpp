#include "resection/quality.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "core/solution.h"
#include "numeric/fp.h"
#include "resection/quantiles.h"
#include "resection/unknowns.h"

namespace stelvar {

namespace {

// One row, in extended precision like the tables themselves: the rows come
// from the approximate methods as they are, rotation not re-orthogonalised,
// and P - O is taken before anything is rounded to double.
RowQuality Measure(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                   const Matice& solutions, int row) {
  RowQuality q;
  const Solution solution = SolutionOfRow(solutions, row);
  if (solution.empty) return q;
  q.present = true;
  for (long double x : solution.Row()) {
    if (!std::isfinite(x)) return q;
  }
  try {
    FpScope scope;
    long double sum = 0;
    for (const ResectionPoint& p : points) {
      long double x = 0;
      long double y = 0;
      if (!ProjectCorrected(solution, c, x0, y0, p.X, p.Y, p.Z, x, y)) {
        ++q.behind;
        continue;
      }
      const long double ex = x - p.x;
      const long double ey = y - p.y;
      sum += ex * ex + ey * ey;
      ++q.inFront;
    }
    const long double rms = q.inFront > 0 ? std::sqrt(sum / q.inFront) : 0.0L;
    FpCheck();
    if (!std::isfinite(rms) || rms > 1e300L) return q;
    q.rmsPx = static_cast<double>(rms);
    q.valid = true;
    q.allInFront = q.behind == 0 && q.inFront > 0;
  } catch (...) {
    q = RowQuality{};
    q.present = true;
  }
  return q;
}

}  // namespace

std::vector<RowQuality> RankSolutionRows(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                         long double y0, const Matice& solutions) {
  std::vector<RowQuality> out(solutions.r());
  if (solutions.s() < 12) return out;
  for (int i = 1; i <= solutions.r(); ++i) out[i - 1] = Measure(points, c, x0, y0, solutions, i);
  return out;
}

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
