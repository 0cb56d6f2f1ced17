#pragma once
// Adjustment of one pose on the collinearity equations of chosen points: six
// unknowns (a small turn theta about the camera axes, R <- R exp([theta]x),
// and the centre), analytic derivatives, damped Gauss-Newton (Levenberg-
// Marquardt). Residuals v = computed - measured [px]; unit weights.

#include <Eigen/Core>
#include <vector>

#include "resection/damped_steps.h"
#include "resection/pose.h"
#include "resection/unknowns.h"

namespace stelvar::resection {

struct AdjustmentOutcome {
  bool converged = false;
  int iterations = 0;  // linearisations, accepted or not
  Pose pose;
};

// Adjusts `start` on the points `use` (indices into obs, at least three).
// Stops when a step no longer changes the pose (relative 1e-10) or the sum
// of squares no longer falls; not converged after `maxIterations`
// linearisations, or when no step keeps every point in front.
AdjustmentOutcome AdjustPose(const Observations& obs, const std::vector<int>& use, const Pose& start,
                             int maxIterations);

// Precision and residual statistics at an adjusted pose; qxx in
// (theta [rad], O [m]).
using AdjustmentStatistics = FitStatistics<UnknownMatrix>;

// False when a point is not in front or the normal matrix is singular
// (the unknowns are not determined by these points).
bool ComputeStatistics(const Observations& obs, const std::vector<int>& use, const Pose& pose,
                       AdjustmentStatistics& stats);

// Residual of point k at `pose` (computed - measured [px]) and the cofactor
// A_k Qxx A_k^T of its prediction from the adjusted unknowns. False when the
// point is not in front.
bool PredictedResidual(const Observations& obs, int k, const Pose& pose, const UnknownMatrix& qxx, Eigen::Vector2d& v,
                       Eigen::Matrix2d& cofactor);

// Residual of one point (computed - measured [px], `measured` as offsets from
// the principal point) and its derivatives by (theta, O); false behind the camera.
bool Linearise(const Pose& pose, double c, const Eigen::Vector3d& point, const Eigen::Vector2d& measured,
               Eigen::Vector2d& v, UnknownRows& a);

// Orthonormal rotation nearest to `r` (polar factor, determinant +1).
Eigen::Matrix3d NearestRotation(const Eigen::Matrix3d& r);

}  // namespace stelvar::resection
