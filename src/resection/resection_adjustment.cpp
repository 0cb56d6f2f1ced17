#include "resection/resection_adjustment.h"
#include "numeric/cancel.h"

#include <Eigen/Dense>
#include <cmath>

#include "resection/angles.h"
#include "resection/damped_steps.h"

namespace stelvar::resection {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector2d;
using Eigen::Vector3d;
using Matrix6d = UnknownMatrix;
using Vector6d = UnknownVector;
using Row2x6 = UnknownRows;

// A step whose decrease of the sum of squares (its length in the metric of
// the normal matrix, N^-1 sigma0^2 being the covariance) is below this share
// of the sum moves the unknowns by less than 1e-5 of their standard
// deviations.
constexpr double kNegligibleDecrease = 1e-10;

// Normal equations A^T A, A^T v and v^T v over the used points.
bool NormalEquations(const Observations& obs, const std::vector<int>& use, const Pose& pose, Matrix6d& n,
                     Vector6d& g, double& cost) {
  n.setZero();
  g.setZero();
  cost = 0.0;
  Vector2d v;
  Row2x6 a;
  for (int k : use) {
    if (!Linearise(pose, obs.c, obs.object[k], obs.image[k], v, a)) return false;
    n.noalias() += a.transpose() * a;
    g.noalias() += a.transpose() * v;
    cost += v.squaredNorm();
  }
  return true;
}

bool SumOfSquares(const Observations& obs, const std::vector<int>& use, const Pose& pose, double& cost) {
  cost = 0.0;
  for (int k : use) {
    double e2;
    if (!SquaredError(pose, obs, k, e2)) return false;
    cost += e2;
  }
  return true;
}

// The unknowns of a step: a turn theta of the camera about its own axes that
// carries the centre round the points' centroid P0 as well, and a shift t:
// R <- R exp([theta]x), O <- P0 + R exp([theta]x) R^T (O - P0) + t. Seen
// from far off through a narrow lens, turning the camera and moving it
// sideways nearly cancel in the image; the combination that does is the
// orbit about the points, a curved path in (theta, O) that straight steps
// can only follow by inches, while in these unknowns it is a straight line.
// To first order the centre moves by dO = t - R [q]x theta with
// q = R^T (O - P0): the normal equations in (theta, O) carry over through
// that map, and the statistics stay in (theta, O).
struct Orbit {
  Eigen::Vector3d centroid;
  Matrix6d map;  // (theta, t) -> (theta, dO): the identity but for its lower left block B

  Orbit(const Observations& obs, const std::vector<int>& use) : centroid(Vector3d::Zero()) {
    for (int k : use) centroid += obs.object[k];
    centroid /= static_cast<double>(use.size());
  }

  void At(const Pose& pose) {
    const Vector3d q = pose.R.transpose() * (pose.O - centroid);
    Matrix3d cross;
    cross << 0, -q.z(), q.y(), q.z(), 0, -q.x(), -q.y(), q.x(), 0;
    map.setIdentity();
    map.bottomLeftCorner<3, 3>() = -pose.R * cross;
  }

  Pose Apply(const Pose& pose, const Vector6d& step) const {
    Pose next;
    next.R = pose.R * RotationExp(step.head<3>());
    next.O = centroid + next.R * (pose.R.transpose() * (pose.O - centroid)) + step.tail<3>();
    return next;
  }
};

bool SolveScaled(const Matrix6d& n, const Vector6d& b, Vector6d& x, Matrix6d* inverse) {
  return SolveScaledNormal(n, b, x, inverse);
}

}  // namespace

// Residual v = computed - measured and its derivatives by (theta, O) for one
// point. With u = R^T (P - O), a turn R exp([theta]x) moves u by u x theta
// and a shift of O by -R^T dO; the projection m = -c (u1, u2) / u3 adds its
// own derivative -c / u3 [1 0 -p; 0 1 -q] (p = u1 / u3, q = u2 / u3) in
// front. The products are written out: this runs for every point of every
// iteration.
bool Linearise(const Pose& pose, double c, const Vector3d& point, const Vector2d& measured, Vector2d& v, Row2x6& a) {
  const Vector3d u = pose.R.transpose() * (point - pose.O);
  if (!InFront(u)) return false;
  const double iz = 1.0 / u.z();
  const double f = -c * iz, p = u.x() * iz, q = u.y() * iz;
  v.x() = f * u.x() - measured.x();
  v.y() = f * u.y() - measured.y();
  a(0, 0) = f * p * u.y();
  a(0, 1) = -f * (u.z() + p * u.x());
  a(0, 2) = f * u.y();
  a(1, 0) = f * (u.z() + q * u.y());
  a(1, 1) = -f * q * u.x();
  a(1, 2) = -f * u.x();
  for (int j = 0; j < 3; ++j) {
    a(0, 3 + j) = -f * (pose.R(j, 0) - p * pose.R(j, 2));
    a(1, 3 + j) = -f * (pose.R(j, 1) - q * pose.R(j, 2));
  }
  return true;
}

bool PredictedResidual(const Observations& obs, int k, const Pose& pose, const Matrix6d& qxx, Vector2d& v,
                       Eigen::Matrix2d& cofactor) {
  Row2x6 a;
  if (!Linearise(pose, obs.c, obs.object[k], obs.image[k], v, a)) return false;
  cofactor = a * qxx * a.transpose();
  return true;
}

Matrix3d NearestRotation(const Matrix3d& r) {
  Eigen::JacobiSVD<Matrix3d> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Matrix3d middle = Matrix3d::Identity();
  if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0.0) middle(2, 2) = -1.0;
  return svd.matrixU() * middle * svd.matrixV().transpose();
}

AdjustmentOutcome AdjustPose(const Observations& obs, const std::vector<int>& use, const Pose& start,
                             int maxIterations) {
  AdjustmentOutcome out;
  out.pose = start;
  // The starts are rotations up to rounding (P3P, earlier refits, checked
  // start rows); a unit quaternion removes that rounding for far less than
  // a decomposition.
  out.pose.R = Eigen::Quaterniond(start.R).normalized().toRotationMatrix();
  if (use.size() < 3) return out;

  // The centre's step is judged against the camera's distance to its points.
  double distance = 0.0;
  for (int k : use) distance += (obs.object[k] - out.pose.O).norm();
  distance /= static_cast<double>(use.size());

  // Normal equations in the orbit's unknowns.
  Orbit orbit(obs, use);
  Matrix6d n;
  Vector6d g;
  double cost;
  auto linearise = [&]() {
    if (!NormalEquations(obs, use, out.pose, n, g, cost)) return false;
    orbit.At(out.pose);
    // M^T N M and M^T g with M = [I 0; B I], block by block.
    const Matrix3d b = orbit.map.bottomLeftCorner<3, 3>();
    const Matrix3d lower = n.bottomLeftCorner<3, 3>() + n.bottomRightCorner<3, 3>() * b;
    const Matrix3d upper = n.topLeftCorner<3, 3>() + n.topRightCorner<3, 3>() * b + b.transpose() * lower;
    n.topLeftCorner<3, 3>() = upper;
    n.bottomLeftCorner<3, 3>() = lower;
    n.topRightCorner<3, 3>() = lower.transpose();
    g.head<3>() += b.transpose() * g.tail<3>();
    return true;
  };
  if (!linearise()) return out;
  // Levenberg-Marquardt (damped_steps.h).
  NielsenDamping lm;
  const double& damping = lm.damping;
  while (out.iterations < maxIterations) {
    ThrowIfCancelled();
    ++out.iterations;
    if (cost == 0.0) {
      out.converged = true;
      break;
    }
    Matrix6d damped = n;
    for (int i = 0; i < kUnknownCount; ++i) damped(i, i) *= 1.0 + damping;
    Vector6d step;
    const bool solved = SolveScaled(damped, -g, step, nullptr);
    // At the minimum the sum of squares is flat to rounding, and comparing
    // it would reject the last tiny steps one by one; a step this short says
    // the minimum is reached without that comparison. So does a Gauss-Newton
    // step that would lower the sum by a negligible share: where a direction
    // is barely determined (a narrow lens over flat ground) the steps shrink
    // only by a constant factor, and the unknowns are then already within a
    // hundred-thousandth of their standard deviations of the minimum.
    if (solved && damping < 1.0) {
      bool reached = step.head<3>().norm() < 1e-10 && (orbit.map.bottomRows<3>() * step).norm() < 1e-10 * distance;
      if (!reached && step.dot(n * step) <= kNegligibleDecrease * cost) {
        Vector6d newton;
        reached = SolveScaled(n, -g, newton, nullptr) && newton.dot(n * newton) <= kNegligibleDecrease * cost;
      }
      if (reached) {
        out.pose = orbit.Apply(out.pose, step);
        out.converged = true;
        break;
      }
    }
    Pose candidate;
    double candidateCost = 0.0;
    if (solved) candidate = orbit.Apply(out.pose, step);
    if (solved && SumOfSquares(obs, use, candidate, candidateCost) && candidateCost <= cost) {
      // Decrease the linear model promised: -2 step.g - step.N.step.
      const double predicted = -2.0 * step.dot(g) - step.dot(n * step);
      const double gain = predicted > 0.0 ? (cost - candidateCost) / predicted : 0.0;
      out.pose = candidate;
      lm.Accept(gain);
      const double previous = cost;
      if (!linearise()) return out;
      if (cost == previous) {
        out.converged = true;
        break;
      }
    } else {
      if (!lm.Reject()) {
        // No step, however short, lowers the sum: converged when the
        // undamped model promised no decrease worth having either.
        Vector6d newton;
        out.converged = SolveScaled(n, -g, newton, nullptr) && -g.dot(newton) <= 1e-12 * cost;
        break;
      }
    }
  }
  return out;
}

bool ComputeStatistics(const Observations& obs, const std::vector<int>& use, const Pose& pose,
                       AdjustmentStatistics& stats) {
  const int count = static_cast<int>(use.size());
  std::vector<Row2x6> rows(use.size());
  stats.v.assign(use.size(), Vector2d::Zero());
  stats.qvv.assign(use.size(), Vector2d::Zero());
  Matrix6d n = Matrix6d::Zero();
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const int k = use[i];
    if (!Linearise(pose, obs.c, obs.object[k], obs.image[k], stats.v[i], rows[i])) return false;
    n.noalias() += rows[i].transpose() * rows[i];
    sum += stats.v[i].squaredNorm();
  }
  Vector6d unused;
  if (!SolveScaled(n, Vector6d::Zero(), unused, &stats.qxx)) return false;
  stats.dof = 2 * count - kUnknownCount;
  stats.sigma0 = stats.dof > 0 ? std::sqrt(sum / stats.dof) : 0.0;
  for (int i = 0; i < count; ++i) {
    for (int r = 0; r < 2; ++r) {
      const auto a = rows[i].row(r);
      // Rounding may leave a hair below zero for an observation the others
      // do not check at all.
      stats.qvv[i](r) = std::max(0.0, 1.0 - a.dot(stats.qxx * a.transpose()));
    }
  }
  return true;
}

}  // namespace stelvar::resection
