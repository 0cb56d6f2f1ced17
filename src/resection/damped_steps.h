#pragma once
// What the adjustments of the final orientation (six exterior unknowns, and
// those with interior unknowns) share: the normal equations, their solution
// scaled to a unit diagonal, Levenberg-Marquardt with Nielsen's damping rule
// and the statistics at the minimum. Templates over the unknowns' types, so
// that the six-unknown adjustment keeps its fixed-size matrices.

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/cancel.h"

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

// A step that lowers the sum of squares by less than this share of it (its
// length in the metric of the normal matrix, N^-1 sigma0^2 being the
// covariance) moves the unknowns by less than 1e-5 of their standard
// deviations.
inline constexpr double kNegligibleDecrease = 1e-10;

// Normal equations N = A^T A, g = A^T v and the sum v^T v over the points
// `use`, of `size` unknowns; `linearise(k, v, a)` gives point k's residual
// and derivative rows (of type Rows), false where it has none.
template <typename Rows, typename Matrix, typename Vector, typename Linearise>
bool AccumulateNormalEquations(const std::vector<int>& use, int size, Linearise&& linearise, Matrix& n, Vector& g,
                               double& cost) {
  n.setZero(size, size);
  g.setZero(size);
  cost = 0.0;
  Eigen::Vector2d v;
  Rows a;
  for (int k : use) {
    if (!linearise(k, v, a)) return false;
    n.noalias() += a.transpose() * a;
    g.noalias() += a.transpose() * v;
    cost += v.squaredNorm();
  }
  return true;
}

template <typename State>
struct DampedOutcome {
  bool converged = false;
  int iterations = 0;  // linearisations, accepted or not
  State state;
};

// Whether the damped `step` ends the adjustment at the minimum: the sum of
// squares is flat to rounding there, and comparing it would reject the last
// tiny steps one by one. A step this short says so without that comparison;
// so does a Gauss-Newton step that would lower the sum by a negligible share
// (where a direction is barely determined, a narrow lens over flat ground,
// the steps shrink only by a constant factor, and the unknowns are then
// already within a hundred-thousandth of their standard deviations of the
// minimum). With Problem::kFinishWithNewton, `step` becomes that undamped
// step, the one to take last.
template <typename Problem, typename Matrix, typename Vector>
bool MinimumReached(const Problem& problem, const Matrix& n, const Vector& g, double cost, Vector& step) {
  if (problem.ShortStep(step)) return true;
  if (!(step.dot(n * step) <= kNegligibleDecrease * cost)) return false;
  Vector newton;
  if (!SolveScaledNormal<Matrix, Vector>(n, -g, newton, nullptr)) return false;
  if (!(newton.dot(n * newton) <= kNegligibleDecrease * cost)) return false;
  if constexpr (Problem::kFinishWithNewton) step = newton;
  return true;
}

// The unknowns' types an adjustment declares for DampedLeastSquares by
// deriving from this: its State, the Matrix and Vector of its normal
// equations, and whether it ends on the undamped step (MinimumReached).
template <typename StateType, typename MatrixType, typename VectorType, bool finishWithNewton>
struct DampedProblem {
  using State = StateType;
  using Matrix = MatrixType;
  using Vector = VectorType;
  static constexpr bool kFinishWithNewton = finishWithNewton;
};

// Levenberg-Marquardt with Nielsen's damping from `start`, for both
// adjustments of the final orientation. `problem` is a DampedProblem with
//   bool Linearise(const State&, Matrix& n, Vector& g, double& cost)
//       normal equations at a state, false where a point has no residual;
//   bool SumOfSquares(const State&, double& cost)
//       false for a state the adjustment may not enter;
//   State Apply(const State&, const Vector& step);
//   bool ShortStep(const Vector& step)   the step is below the unknowns' rounding.
// Not converged after `maxIterations` linearisations, or when no step keeps
// every point usable.
template <typename Problem>
DampedOutcome<typename Problem::State> DampedLeastSquares(Problem& problem, const typename Problem::State& start,
                                                          int maxIterations) {
  using Matrix = typename Problem::Matrix;
  using Vector = typename Problem::Vector;
  DampedOutcome<typename Problem::State> out;
  out.state = start;
  Matrix n;
  Vector g;
  double cost;
  if (!problem.Linearise(out.state, n, g, cost)) return out;
  NielsenDamping lm;
  const double& damping = lm.damping;
  while (out.iterations < maxIterations) {
    ThrowIfCancelled();
    ++out.iterations;
    if (cost == 0.0) {
      out.converged = true;
      break;
    }
    Matrix damped = n;
    for (int i = 0; i < n.rows(); ++i) damped(i, i) *= 1.0 + damping;
    Vector step;
    const bool solved = SolveScaledNormal<Matrix, Vector>(damped, -g, step, nullptr);
    if (solved && damping < 1.0 && MinimumReached(problem, n, g, cost, step)) {
      out.state = problem.Apply(out.state, step);
      out.converged = true;
      break;
    }
    typename Problem::State candidate;
    double candidateCost = 0.0;
    if (solved) candidate = problem.Apply(out.state, step);
    if (solved && problem.SumOfSquares(candidate, candidateCost) && candidateCost <= cost) {
      // Decrease the linear model promised: -2 step.g - step.N.step.
      const double predicted = -2.0 * step.dot(g) - step.dot(n * step);
      const double gain = predicted > 0.0 ? (cost - candidateCost) / predicted : 0.0;
      out.state = candidate;
      lm.Accept(gain);
      const double previous = cost;
      if (!problem.Linearise(out.state, n, g, cost)) return out;
      if (cost == previous) {
        out.converged = true;
        break;
      }
    } else if (!lm.Reject()) {
      // No step, however short, lowers the sum: converged when the undamped
      // model promised no decrease worth having either.
      Vector newton;
      out.converged = SolveScaledNormal<Matrix, Vector>(n, -g, newton, nullptr) && -g.dot(newton) <= 1e-12 * cost;
      break;
    }
  }
  return out;
}

// Precision and residual statistics at an adjusted state.
template <typename Matrix>
struct FitStatistics {
  int dof = 0;                       // 2 n - unknowns
  double sigma0 = 0;                 // [px], sqrt(v^T v / dof)
  Matrix qxx;                        // (A^T A)^-1 in the adjustment's unknowns
  std::vector<Eigen::Vector2d> v;    // per used point, computed - measured [px]
  std::vector<Eigen::Vector2d> qvv;  // diagonal of Qvv = I - A Qxx A^T (redundancy numbers)
};

// The statistics over the points `use` with `size` unknowns; `linearise` as
// for AccumulateNormalEquations. False when a point has no residual or the
// normal matrix is singular (the unknowns are not determined by these points).
template <typename Rows, typename Vector, typename Matrix, typename Linearise>
bool ComputeFitStatistics(const std::vector<int>& use, int size, Linearise&& linearise, FitStatistics<Matrix>& stats) {
  const int count = static_cast<int>(use.size());
  std::vector<Rows> rows(use.size());
  stats.v.assign(use.size(), Eigen::Vector2d::Zero());
  stats.qvv.assign(use.size(), Eigen::Vector2d::Zero());
  Matrix n = Matrix::Zero(size, size);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!linearise(use[i], stats.v[i], rows[i])) return false;
    n.noalias() += rows[i].transpose() * rows[i];
    sum += stats.v[i].squaredNorm();
  }
  Vector unused;
  if (!SolveScaledNormal<Matrix, Vector>(n, Vector::Zero(size), unused, &stats.qxx)) return false;
  stats.dof = 2 * count - size;
  stats.sigma0 = stats.dof > 0 ? std::sqrt(sum / stats.dof) : 0.0;
  for (int i = 0; i < count; ++i) {
    for (int r = 0; r < 2; ++r) {
      const auto a = rows[i].row(r);
      // Rounding may leave a hair below zero for an observation the others
      // do not check at all.
      stats.qvv[i](r) = std::max(0.0, 1.0 - a.dot(stats.qxx * a.transpose()));
    }
  }
  return true;
}

}  // namespace stelvar::resection
