#pragma once
// Direct linear transformation (Y. I. Abdel-Aziz, H. M. Karara, "Direct linear
// transformation from comparator coordinates into object space coordinates in
// close-range photogrammetry", 1971): the 3x4 projection matrix from six or
// more points not on one plane, by homogeneous linear least squares (SVD) on
// coordinates conditioned as R. Hartley proposes ("In defense of the
// eight-point algorithm", 1997), then split by an RQ decomposition into the
// interior orientation, a proper rotation and the projection centre.
//
// Image points as in the corrected table: x and the reversed (upward) y, the
// principal point not subtracted. The camera found satisfies
//   x - x0 = -(cx u1 + skew u2) / u3,   y + y0 = -cy u2 / u3,
// u = R^T (P - O) as in pose.h, u3 < 0 for every point. The DLT has eleven
// unknowns, so cx and cy come out apart and with a skew: for a real camera
// they agree to the noise, and c = sqrt(cx cy) is the start for an adjustment.
//
// Refusals: fewer than six points, non-finite or absurd coordinates (beyond
// 1e15), all points on a plane (or a line) within a millionth of their extent,
// a solution space of more than one dimension, and a matrix that is no real
// camera (points on both sides of it, a mirror image, a centre at infinity).

#include <Eigen/Core>
#include <vector>

#include "resection/pose.h"

namespace stelvar::resection {

enum class DltStatus {
  Solved,
  InvalidInput,  // sizes differ, or a coordinate is non-finite or beyond 1e15
  TooFewPoints,  // fewer than six
  Coplanar,      // the object points lie on one plane or line
  Degenerate,    // the projection matrix is not determined by the points
  NotACamera,    // the matrix found is no camera in front of every point
};

struct DltCamera {
  Pose pose;     // R proper (det +1), O in the object points' frame
  double c = 0;  // sqrt(cx cy) [px]
  double cx = 0, cy = 0, skew = 0;
  double x0 = 0, y0 = 0;  // principal point, conventions of the camera file [px]
  double rmsError = 0;    // reprojection error with this camera [px]
};

struct DltResult {
  DltStatus status = DltStatus::InvalidInput;
  DltCamera camera;
};

DltResult SolveDlt(const std::vector<Eigen::Vector3d>& object, const std::vector<Eigen::Vector2d>& image);

}  // namespace stelvar::resection
