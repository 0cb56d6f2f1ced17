#pragma once
// Perspective-four-point with an unknown camera constant (P4Pf): every pose and
// camera constant c > 0 that put four object points on their image points, the
// image points given as offsets from a known principal point, conventions of
// pose.h (x - x0 = -c u1 / u3, y + y0 = -c u2 / u3, u = R^T (P - O), u3 < 0).
//
// After M. Bujnak, Z. Kukelova, T. Pajdla, "A general solution to the P4P
// problem for camera with unknown focal length", CVPR 2008, and V. Larsson,
// Z. Kukelova, Y. Zheng, "Making minimal solvers for absolute pose
// estimation compact and robust", ICCV 2017: the projection matrices through
// the four points form a four-dimensional linear space, and the camera's is
// the one whose left 3 x 3 block has orthogonal rows, the first two of
// equal length. Seven unknowns (pose and c) meet eight image coordinates,
// so noisy data have no exact solution: three of those quadratic equations
// are solved in closed form (one unknown hidden in the coefficients, the
// system's resultant of degree eight in it and that polynomial's real
// roots, p4pf.cpp), and each real root that puts the points in front is
// polished by Gauss-Newton on all eight image coordinates (pose and ln c),
// so every solution returned is a local least-squares fit of the four
// points. A fixed amount of work a call, no search.
//
// Coplanar object points are fine (a plane and its four image points fix the
// pose and c), except a plane parallel to the image plane: there c and the
// distance trade off exactly, the fit's Jacobian is singular and the solution
// is dropped. All four object points on one line, coincident points, image
// points on one line or all at the principal point are refused. Any finite
// input gives solutions or a refusal within a fixed number of steps, and the
// solutions are finite, with c > 0 and all four points in front.

#include <Eigen/Core>
#include <array>

#include "resection/pose.h"

namespace stelvar::resection {

constexpr int kMaxP4PfSolutions = 10;

struct PoseWithFocal {
  Pose pose;
  double c = 0;         // [px]
  double rmsError = 0;  // of the four points' reprojection [px]
};

enum class P4PfStatus {
  Solved,
  InvalidInput,  // a non-finite coordinate, or one beyond 1e15
  Degenerate,    // see above
  NoSolution,    // the geometry is fine but no pose puts the points in front
};

struct P4PfSettings {
  // Range of c kept [px]; zero takes 0.1 to 200 times the largest image
  // offset of the four points (half fields of view from about 84 down to 0.3
  // degrees over the points).
  double cMin = 0, cMax = 0;
  // False: the closed form's roots after two steps of the polish only, each
  // close to a fit of the four points, ranked by their error and not yet
  // checked for a plane parallel to the image; PolishP4Pf completes the one
  // a caller keeps. A robust search scores them so, at a fraction of the
  // cost, and polishes only those that win.
  bool polish = true;
};

struct P4PfResult {
  P4PfStatus status = P4PfStatus::NoSolution;
  int count = 0;  // solutions, best fitting first
  std::array<PoseWithFocal, kMaxP4PfSolutions> solutions;
};

P4PfResult SolveP4Pf(const std::array<Eigen::Vector2d, 4>& image, const std::array<Eigen::Vector3d, 4>& object,
                     const P4PfSettings& settings = {});

// The polish of a solution given unpolished: the local least-squares fit of
// the four points from it. False (the solution unchanged) when the fit is
// not determined by the points, leaves a point behind the camera or the
// input is not usable.
bool PolishP4Pf(const std::array<Eigen::Vector2d, 4>& image, const std::array<Eigen::Vector3d, 4>& object,
                PoseWithFocal& solution);

}  // namespace stelvar::resection
