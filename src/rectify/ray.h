#pragma once
// The ray of a measured image position, for the footprint of a photograph
// on a surface and for generated photographs.

#include <Eigen/Core>

#include "core/types.h"

namespace stelvar::rectify {

// The rotation of a solution row (camera directions into object directions).
Eigen::Matrix3d RotationOf(const Solution& solution);

// The object direction of the ray through a measured image position (x
// right, y down [px]): its distortion correction as the point table's (the
// camera's own model), then R (x - x0, y0 - y, -c); NaN where a field
// model's lens does not correct it (beyond its valid radius).
Eigen::Vector3d RayDirection(const Camera& camera, const Solution& solution, double x, double y);

}  // namespace stelvar::rectify
