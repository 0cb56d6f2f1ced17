#pragma once
// The camera pose and the control points as every solver of this module sees
// them: object points reduced to their centroid, image points as offsets from
// the principal point in the camera frame, all in double precision.
//
// R turns camera-frame directions into object directions and O is the
// projection centre: u = R^T (P - O), x - x0 = -c u1 / u3, y + y0 = -c u2 / u3
// (y in the reversed, upward sense of the corrected table), u3 < 0 in front.

#include <Eigen/Core>
#include <vector>

namespace stelvar::resection {

struct Pose {
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d O = Eigen::Vector3d::Zero();
};

// Points of one photograph. `image` holds (x - x0, y + y0) [px] and `ray` the
// unit camera-frame vector of (x - x0, y + y0, -c).
struct Observations {
  double c = 0;
  std::vector<Eigen::Vector3d> object;
  std::vector<Eigen::Vector2d> image;
  std::vector<Eigen::Vector3d> ray;

  int size() const { return static_cast<int>(object.size()); }
};

// A point counts as in front only when it lies clearly ahead of the image
// plane through O; a point (almost) on that plane has no usable projection.
inline bool InFront(const Eigen::Vector3d& u) { return u.z() < -1e-12 * u.norm(); }

// Projection of an object point [px, offsets from the principal point].
// False (and `m` untouched) for a point not in front of the camera.
inline bool Project(const Pose& pose, double c, const Eigen::Vector3d& point, Eigen::Vector2d& m) {
  const Eigen::Vector3d u = pose.R.transpose() * (point - pose.O);
  if (!InFront(u)) return false;
  m = Eigen::Vector2d(-c * u.x() / u.z(), -c * u.y() / u.z());
  return true;
}

// Squared reprojection error of point k [px^2]; false behind the camera.
inline bool SquaredError(const Pose& pose, const Observations& obs, int k, double& e2) {
  Eigen::Vector2d m;
  if (!Project(pose, obs.c, obs.object[k], m)) return false;
  e2 = (m - obs.image[k]).squaredNorm();
  return true;
}

}  // namespace stelvar::resection
