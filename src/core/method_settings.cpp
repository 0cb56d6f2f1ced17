#include "core/method_settings.h"

#include <cmath>

namespace stelvar {

namespace {

bool InRange(long double value, const long double (&range)[2]) { return value > range[0] && value < range[1]; }

// 10^p exists in extended precision up to |p| = 4931 (and 1/10^p stays a
// normal number); beyond it the power would overflow or its reciprocal
// divide by zero. Such a p asks for a tolerance no candidate can meet, or
// one every candidate meets, exactly as p = +-4931 does, so it is taken as that.
constexpr int kLargestDecimalPower = 4931;

}  // namespace

bool VoxelSettings::Check() const { return true; }

long double VoxelSettings::Tolerance() const {
  int power = decimals;
  if (power > kLargestDecimalPower) {
    power = kLargestDecimalPower;
  } else if (power < -kLargestDecimalPower) {
    power = -kLargestDecimalPower;
  }
  return 1.0L / std::pow(10.0L, static_cast<long double>(power));
}

bool GeneticSettings::Check() const { return failures <= kMostFailures && InRange(tolerance, kToleranceRange); }

bool MinimalSetSettings::Check() const { return InRange(tolerance, kToleranceRange); }

}  // namespace stelvar
