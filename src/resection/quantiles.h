#pragma once
// Quantiles of the standard normal and of Student's t distribution, for the
// gross-error test and the confidence intervals of the adjustment.

namespace stelvar::resection {

// x with P(Z > x) = upper, Z standard normal; upper in (0, 1).
double NormalUpperQuantile(double upper);

// t with P(T > t) = upper, T Student-distributed with `dof` >= 1 degrees of
// freedom; upper in (0, 1).
double StudentUpperQuantile(double upper, int dof);

// P(T > t) for the same distribution.
double StudentUpperTail(double t, int dof);

}  // namespace stelvar::resection
