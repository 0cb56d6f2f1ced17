#pragma once
// One iterated least-squares stage of the minimal-set resection: linearised
// steps solved through the pseudo-inverse, stopped on the relative change of
// the unit standard deviation, in percent, against a tolerance.

#include <functional>
#include <memory>

#include "matrix/matice.h"

namespace stelvar {

// Bound on the iterations of one stage. With measured data a stage ends after
// a handful of steps; a stage that has not settled after this many is treated
// as a failure of the method.
inline constexpr int kAdjustmentIterationLimit = 1000;

// A correction this small against the unknowns (largest magnitudes compared)
// changes nothing that could be printed or used: the stage has reached its
// fixed point. With data consistent to rounding the stopping measure keeps
// jumping about at the rounding level and would never settle by itself.
inline constexpr long double kNegligibleCorrection = 1e-13L;

// Builds the design matrix A (n x u) and the misclosure g (n x 1) from the
// current unknowns (u x 1).
using DesignBuilder =
    std::function<void(const Matice& unknowns, std::unique_ptr<Matice>& a, std::unique_ptr<Matice>& g)>;

// While tolerance < H: count += 1; dx = SolveLeastSquares(A, -g); sigma = the
// unit standard deviation of AdjustmentStatistics(A, g, dx); unknowns += dx;
// H = |(sigma_prev - sigma) / sigma * 100|. H starts at 100, so a tolerance of
// 100 or more runs no step. The stage also ends converged when sigma is
// exactly 0 (an exact fit) and, from the second step on, when the correction
// is negligible (kNegligibleCorrection). Returns false when `limit` steps did
// not settle it.
// `count` and `sigma` are written as the stage goes (0 and 0 at its start).
// Floating-point faults are not caught here: FloatingPointError travels on.
bool RunAdjustmentStage(long double tolerance, int limit, Matice& unknowns, const DesignBuilder& build, int& count,
                        long double& sigma);

}  // namespace stelvar
