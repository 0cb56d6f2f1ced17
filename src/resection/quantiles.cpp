#include "resection/quantiles.h"

#include <algorithm>
#include <cmath>

namespace stelvar::resection {

namespace {

constexpr double kPi = 3.14159265358979323846;

// P(Z > x).
double NormalUpperTail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

double NormalDensity(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * kPi); }

// Above this many degrees of freedom the Cornish-Fisher expansion of t about
// the normal quantile is exact to far below the test's needs, and the exact
// sum below would take dof / 2 terms.
constexpr int kExpansionDof = 400;

// t quantile from the normal one (Cornish-Fisher, Abramowitz & Stegun 26.7.5).
double CornishFisher(double z, int dof) {
  const double n = dof;
  const double z2 = z * z;
  const double g1 = (z2 + 1.0) * z / 4.0;
  const double g2 = ((5.0 * z2 + 16.0) * z2 + 3.0) * z / 96.0;
  const double g3 = (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) * z / 384.0;
  const double g4 = ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) * z / 92160.0;
  return z + g1 / n + g2 / (n * n) + g3 / (n * n * n) + g4 / (n * n * n * n);
}

// P(|T| < t) by the finite sums for whole degrees of freedom (Abramowitz &
// Stegun 26.7.3, 26.7.4), with theta = atan(t / sqrt(dof)).
double StudentCentral(double t, int dof) {
  const double theta = std::atan(t / std::sqrt(static_cast<double>(dof)));
  const double s = std::sin(theta), c2 = std::cos(theta) * std::cos(theta);
  if (dof % 2 == 0) {
    double term = 1.0, sum = 1.0;
    for (int k = 2; k <= dof - 2; k += 2) {
      term *= c2 * (k - 1.0) / k;
      sum += term;
      if (term < 1e-18 * sum) break;
    }
    return s * sum;
  }
  double sum = 0.0;
  if (dof > 1) {
    const double c = std::cos(theta);
    double term = c;
    sum = term;
    for (int k = 3; k <= dof - 2; k += 2) {
      term *= c2 * (k - 1.0) / k;
      sum += term;
      if (term < 1e-18 * sum) break;
    }
  }
  return 2.0 / kPi * (theta + s * sum);
}

// Density of t, for Newton's steps only: its constant Gamma((n+1)/2) /
// (sqrt(n pi) Gamma(n/2)) by the recurrence over n in steps of two.
double StudentDensity(double t, int dof) {
  double ratio = dof % 2 == 0 ? std::sqrt(kPi) / 2.0 : 1.0 / std::sqrt(kPi);  // Gamma((n+1)/2) / Gamma(n/2)
  for (int n = dof % 2 == 0 ? 2 : 1; n < dof; n += 2) ratio *= (n + 1.0) / n;
  const double n = dof;
  return ratio / std::sqrt(n * kPi) * std::pow(1.0 + t * t / n, -(n + 1.0) / 2.0);
}

}  // namespace

double NormalUpperQuantile(double upper) {
  const bool lower = upper > 0.5;
  const double p = lower ? 1.0 - upper : upper;
  // Start from Abramowitz & Stegun 26.2.23 (error below 4.5e-4), then
  // Newton's steps on the tail itself, which erfc gives to full precision.
  const double w = std::sqrt(-2.0 * std::log(p));
  double x =
      w - (2.515517 + 0.802853 * w + 0.010328 * w * w) / (1.0 + 1.432788 * w + 0.189269 * w * w + 0.001308 * w * w * w);
  for (int step = 0; step < 6; ++step) {
    const double density = NormalDensity(x);
    if (!(density > 0.0)) break;
    const double delta = (NormalUpperTail(x) - p) / density;
    x += delta;
    if (std::fabs(delta) < 1e-15 * std::max(1.0, std::fabs(x))) break;
  }
  return lower ? -x : x;
}

double StudentUpperTail(double t, int dof) {
  const double central = StudentCentral(std::fabs(t), dof);
  const double tail = 0.5 * (1.0 - central);
  return t >= 0.0 ? tail : 1.0 - tail;
}

double StudentUpperQuantile(double upper, int dof) {
  const bool lower = upper > 0.5;
  const double p = lower ? 1.0 - upper : upper;
  const double z = NormalUpperQuantile(p);
  double t;
  if (dof == 1) {
    t = std::tan(kPi * (0.5 - p));
  } else if (dof == 2) {
    // P(|T| < t) = t / sqrt(2 + t^2) solved for t.
    const double central = 1.0 - 2.0 * p;
    t = central * std::sqrt(2.0 / ((1.0 - central) * (1.0 + central)));
  } else if (dof > kExpansionDof) {
    t = CornishFisher(z, dof);
  } else {
    // Newton's steps from the expansion, bracketed so that a far start on
    // few degrees of freedom cannot run away.
    t = std::max(CornishFisher(z, dof), z);
    double low = 0.0, high = std::max(2.0 * t, 1.0);
    while (StudentUpperTail(high, dof) > p && high < 1e15) {
      low = high;
      high *= 2.0;
    }
    t = std::clamp(t, low, high);
    for (int step = 0; step < 60; ++step) {
      const double f = StudentUpperTail(t, dof) - p;  // decreasing in t
      if (f > 0.0)
        low = t;
      else
        high = t;
      const double density = StudentDensity(t, dof);
      double next = density > 0.0 ? t + f / density : 0.5 * (low + high);
      if (!(next > low && next < high)) next = 0.5 * (low + high);
      if (std::fabs(next - t) <= 1e-14 * t) {
        t = next;
        break;
      }
      t = next;
    }
  }
  return lower ? -t : t;
}

}  // namespace stelvar::resection
