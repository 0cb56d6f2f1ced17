#include "resection/resection_adjustment.h"

#include <Eigen/Dense>
#include <cmath>

#include "geometry/rotation_angles.h"
#include "resection/damped_steps.h"

namespace stelvar::resection {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector2d;
using Eigen::Vector3d;
using Matrix6d = UnknownMatrix;
using Vector6d = UnknownVector;
using Row2x6 = UnknownRows;

// Point k's residual and derivative rows at `pose`.
auto PointLinearisation(const Observations& obs, const Pose& pose) {
  return [&obs, &pose](int k, Vector2d& v, Row2x6& a) {
    return Linearise(pose, obs.c, obs.object[k], obs.image[k], v, a);
  };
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
    next.R = pose.R * geometry::RotationExp(step.head<3>());
    next.O = centroid + next.R * (pose.R.transpose() * (pose.O - centroid)) + step.tail<3>();
    return next;
  }
};

// The six-unknown adjustment as damped_steps.h's loop takes it: normal
// equations in the orbit's unknowns, steps along the orbit.
struct OrbitAdjustment : DampedProblem<Pose, Matrix6d, Vector6d, false> {
  const Observations& obs;
  const std::vector<int>& use;
  Orbit orbit;
  double distance;  // the camera's mean distance to its points, the scale of a short centre step

  OrbitAdjustment(const Observations& o, const std::vector<int>& u, const Pose& start)
      : obs(o), use(u), orbit(o, u), distance(0.0) {
    for (int k : use) distance += (obs.object[k] - start.O).norm();
    distance /= static_cast<double>(use.size());
  }

  bool Linearise(const Pose& pose, Matrix6d& n, Vector6d& g, double& cost) {
    if (!AccumulateNormalEquations<Row2x6>(use, kUnknownCount, PointLinearisation(obs, pose), n, g, cost)) {
      return false;
    }
    orbit.At(pose);
    // M^T N M and M^T g with M = [I 0; B I], block by block.
    const Matrix3d b = orbit.map.bottomLeftCorner<3, 3>();
    const Matrix3d lower = n.bottomLeftCorner<3, 3>() + n.bottomRightCorner<3, 3>() * b;
    const Matrix3d upper = n.topLeftCorner<3, 3>() + n.topRightCorner<3, 3>() * b + b.transpose() * lower;
    n.topLeftCorner<3, 3>() = upper;
    n.bottomLeftCorner<3, 3>() = lower;
    n.topRightCorner<3, 3>() = lower.transpose();
    g.head<3>() += b.transpose() * g.tail<3>();
    return true;
  }

  bool SumOfSquares(const Pose& pose, double& cost) const {
    cost = 0.0;
    for (int k : use) {
      double e2;
      if (!SquaredError(pose, obs, k, e2)) return false;
      cost += e2;
    }
    return true;
  }

  Pose Apply(const Pose& pose, const Vector6d& step) const { return orbit.Apply(pose, step); }

  bool ShortStep(const Vector6d& step) const {
    return step.head<3>().norm() < 1e-10 && (orbit.map.bottomRows<3>() * step).norm() < 1e-10 * distance;
  }
};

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
  OrbitAdjustment problem(obs, use, out.pose);
  const DampedOutcome<Pose> damped = DampedLeastSquares(problem, out.pose, maxIterations);
  out.converged = damped.converged;
  out.iterations = damped.iterations;
  out.pose = damped.state;
  return out;
}

bool ComputeStatistics(const Observations& obs, const std::vector<int>& use, const Pose& pose,
                       AdjustmentStatistics& stats) {
  return ComputeFitStatistics<Row2x6, Vector6d>(use, kUnknownCount, PointLinearisation(obs, pose), stats);
}

}  // namespace stelvar::resection
