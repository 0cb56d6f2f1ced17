#pragma once
// What the adjustments of the final orientation share: the solution of
// normal equations scaled to a unit diagonal, and Levenberg-Marquardt's
// damping by Nielsen's rule.

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>

namespace stelvar::resection {

// Solves N x = b after scaling N to a unit diagonal (the unknowns mix radians,
// metres and pixels, whose columns differ by orders of magnitude); with
// `inverse`, N^-1 as well. False when N is singular to working precision:
// some combination of unknowns is not seen by the points.
template <typename Matrix, typename Vector>
bool SolveScaledNormal(const Matrix& n, const Vector& b, Vector& x, Matrix* inverse) {
  const auto size = n.rows();
  Vector d(size);
  for (int i = 0; i < size; ++i) {
    if (!(n(i, i) > 0.0)) return false;
    d(i) = 1.0 / std::sqrt(n(i, i));
  }
  const Matrix scaled = d.asDiagonal() * n * d.asDiagonal();
  Eigen::LLT<Matrix> llt(scaled);
  if (llt.info() != Eigen::Success) return false;
  const Matrix l = llt.matrixL();
  for (int i = 0; i < size; ++i) {
    if (!(l(i, i) * l(i, i) > 1e-13)) return false;
  }
  x = d.asDiagonal() * llt.solve(d.asDiagonal() * b);
  if (inverse != nullptr) *inverse = d.asDiagonal() * llt.solve(Matrix::Identity(size, size)) * d.asDiagonal();
  return x.allFinite();
}

// The diagonal grows by the factor 1 + damping; the damping follows how well
// the linear model predicted the decrease (Nielsen's rule), so that a valley
// is followed by steps of the size it allows instead of swinging between too
// long and too short.
struct NielsenDamping {
  double damping = 1e-4;
  double growth = 2.0;

  // A step taken; `gain` is the decrease achieved over the decrease predicted.
  void Accept(double gain) {
    damping = std::max(damping * std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * gain - 1.0, 3)), 1e-12);
    growth = 2.0;
  }
  // A step refused; false once the damping is so large that no step, however
  // short, lowers the sum.
  bool Reject() {
    damping *= growth;
    growth *= 2.0;
    return !(damping > 1e10);
  }
};

}  // namespace stelvar::resection
