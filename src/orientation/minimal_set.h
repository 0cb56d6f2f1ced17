#pragma once
// Least-squares resection from a minimal set of four control points: the
// distances centre -> points from the six ray angles (law of cosines), then
// the centre as the intersection of four spheres, then the rotation.

#include <memory>

#include "matrix/matice.h"

namespace stelvar {

// `table` is the prepared point table; rows 1 to 4 are used (columns 2..4
// object X, Y, Z [m], 5..6 corrected image x, reversed y [pixel]). Image
// vectors v_k = (x_k - x0, y_k + y0, c). `tolerance` is in percent of the
// change of the stopping measure; 100 or more skips both adjustments.
//
// True when both stages settled and the rotation stage ran: `solutions` then
// holds a new 1 x 12 row (rotation row by row, X0, Y0, Z0). False on any
// floating-point fault, on a stage that did not settle within
// kAdjustmentIterationLimit steps, or on a table with fewer than four rows
// (nothing computed then); `solutions` is left as it was. The counts and
// sigmas are written as the stages go and keep what they held at a failure.
bool MinimalSetResection(const Matice& table, int& distanceIterations, long double& distanceSigma,
                         long double tolerance, long double c, long double x0, long double y0, int& centreIterations,
                         long double& centreSigma, std::unique_ptr<Matice>& solutions);

}  // namespace stelvar
