#pragma once
// Perspective-three-point: every pose that puts three object points on three
// camera-frame unit rays, each point in front of the camera (positive depth).
// Convention of pose.h: R * ray_i is the direction of X_i - O.

#include <Eigen/Core>
#include <array>

#include "resection/pose.h"

namespace stelvar::resection {

// Writes up to four solutions to `poses` and returns their number (0 for a
// degenerate triple: coincident or collinear points, parallel rays). Raises
// no floating-point fault for any finite input.
int SolveP3P(const std::array<Eigen::Vector3d, 3>& rays, const std::array<Eigen::Vector3d, 3>& points,
             std::array<Pose, 4>& poses);

}  // namespace stelvar::resection
