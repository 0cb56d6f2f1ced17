#pragma once
// Singular value decomposition (Golub-Reinsch) and the least-squares steps
// built on it. Every adjustment step goes through a pseudo-inverse with a
// relative singular-value threshold, so a nearly singular normal matrix
// never stops a computation by itself.

#include <memory>
#include <stdexcept>
#include <string>

#include "matrix/matice.h"

namespace stelvar {

class SvdNoConvergence : public std::runtime_error {
 public:
  SvdNoConvergence() : std::runtime_error("no convergence in 30 SVDCMP iterations") {}
};

// A (m x n) is overwritten with U; w (n x 1) and V (n x n) are new. Singular
// values are non-negative and left where the diagonalisation puts them.
// Throws SvdNoConvergence or FloatingPointError (outputs then released).
void SingularValueDecomposition(Matice& a, std::unique_ptr<Matice>& w, std::unique_ptr<Matice>& v);

// W+ (n x n): 1 / w_i above t, else 0. True when at least one value was kept.
bool ReciprocalSingularValues(const Matice& w, long double t, std::unique_ptr<Matice>& wPlus);
// t = w_max * (0.5 * sqrt(m + n + 1)) * 1e-16.
bool SingularThreshold(const Matice& w, int m, int n, std::unique_ptr<Matice>& wPlus);
// A+ (n x m) = (V W+) U^T, or nullptr when every singular value was dropped.
// Errors travel to the caller.
std::unique_ptr<Matice> PseudoInverse(const Matice& a, bool& flag);

// dx = (N+ A^T) l with N = A^T A. Catches every error: false, dx as it stood.
bool SolveLeastSquares(const Matice& a, const Matice& l, std::unique_ptr<Matice>& dx);

// v = A dx - l, vtv = v^T v, ltl = l^T l - l^T A dx, sigma0 = sqrt(vtv / (n - u)),
// sd_i = sqrt(Q_ii) sigma0 with Q = (A^T A)+. Catches every error: false,
// outputs already written stay written.
bool AdjustmentStatistics(const Matice& a, const Matice& l, const Matice& dx, std::unique_ptr<Matice>& v,
                          std::unique_ptr<Matice>& vtv, std::unique_ptr<Matice>& ltl, long double& sigma0,
                          std::unique_ptr<Matice>& sd);

}  // namespace stelvar
