#pragma once
// Perspective-four-point with an unknown camera constant (P4Pf): every pose and
// camera constant c > 0 that put four object points on their image points, the
// image points given as offsets from a known principal point, conventions of
// pose.h (x - x0 = -c u1 / u3, y + y0 = -c u2 / u3, u = R^T (P - O), u3 < 0).
//
// The problem: M. Bujnak, Z. Kukelova, T. Pajdla, "A general solution to the
// P4P problem for camera with unknown focal length", CVPR 2008; V. Larsson,
// Z. Kukelova, Y. Zheng, "Making minimal solvers for absolute pose estimation
// compact and robust", ICCV 2017. Seven unknowns (pose and c) meet eight image
// coordinates, so noisy data have no exact solution; like them we return the
// poses that fit the four points best, each a local least-squares fit.
//
// Method (not the papers' elimination templates): for a trial c the three
// points of the best-shaped triangle give up to four poses by P3P (p3p.h), and
// the fourth point's squared reprojection error along each of those branches
// is a smooth function of ln c that vanishes at the true c for exact data.
// Its minima are bracketed on a logarithmic grid of c (the branches linked
// between grid nodes by the nearest pose), each found by Brent's method on
// its branch, and the result polished by Gauss-Newton on all eight image
// coordinates (pose and ln c). Chosen because it is built on the tried P3P,
// has no elimination template to derive and check, and every step is
// bounded; the price is some hundred P3P solves a call (see the benchmark).
// A minimum on the grid's ends, or two closer than a grid step, may be
// missed: the default range covers the fields of view a photograph can have,
// and the default grid finds the true solution of exact data in all but a
// few per thousand random configurations.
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
  // Range of c searched [px]; zero takes 0.1 to 200 times the largest image
  // offset of the four points (half fields of view from about 84 down to 0.3
  // degrees over the points).
  double cMin = 0, cMax = 0;
  int gridNodes = 80;  // 8 to 400; more finds close minima at more cost
};

struct P4PfResult {
  P4PfStatus status = P4PfStatus::NoSolution;
  int count = 0;  // solutions, best fitting first
  std::array<PoseWithFocal, kMaxP4PfSolutions> solutions;
};

P4PfResult SolveP4Pf(const std::array<Eigen::Vector2d, 4>& image, const std::array<Eigen::Vector3d, 4>& object,
                     const P4PfSettings& settings = {});

}  // namespace stelvar::resection
