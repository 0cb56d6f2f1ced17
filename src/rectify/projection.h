#pragma once
// The projection of object points into the photograph as the drawing of a
// rectified image needs it: ProjectPoint's answer (the collinearity, then
// where the lens puts the ideal ray), with everything that does not depend
// on the point taken once per job. The collinearity runs in double with the
// rotation and centre converted once; the lens is the camera's own: the
// inverse of Stelvar's correction by ProjectPoint's fixed-point steps in
// double, or a field model's forward direction through its LensModel, built once
// (ProjectPoint builds one a call). The positions agree with ProjectPoint's
// to well below a thousandth of a pixel, and where it gives nothing, so
// does this.

#include <Eigen/Core>
#include <optional>

#include "core/types.h"
#include "geometry/brown_shift.h"
#include "geometry/camera_models.h"

namespace stelvar::rectify {

class Projection {
 public:
  Projection(const Camera& camera, const Solution& solution);

  // The photograph position (x right, y down [px]) of `p`; false for a
  // point not in front of the camera, an empty solution, beyond a field
  // lens's valid radius, or where the distortion's inversion does not settle.
  bool operator()(const Eigen::Vector3d& p, double& x, double& y) const;
  // The same, with the position's derivative by the point's height (Z) [px/m].
  bool ByHeight(const Eigen::Vector3d& p, double& x, double& y, double& dx, double& dy) const;

 private:
  bool Project(const Eigen::Vector3d& p, double& x, double& y, double* byHeight) const;

  bool empty_ = true;
  Eigen::Matrix3d toCamera_;  // R^T
  Eigen::Vector3d centre_;
  double c_ = 0, x0_ = 0, y0_ = 0;
  geometry::BrownCoefficients<double> brown_;
  std::optional<LensModel> lens_;  // a field camera's
};

}  // namespace stelvar::rectify
