#pragma once
// The final orientation's names for the angle readings of
// geometry/rotation_angles.h, for the resection's wrappers that still spell
// them in this namespace; new code includes that header itself.

#include "geometry/rotation_angles.h"

namespace stelvar::resection {

using Angles = geometry::Angles<double>;
using geometry::AngleJacobian;
using geometry::AnglesFromRotation;
using geometry::RotationExp;
using geometry::RotationFromAngles;

}  // namespace stelvar::resection
