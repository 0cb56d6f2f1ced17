#pragma once
// The settings of each approximate method as one typed struct: its fields,
// their ranges and Check(), stated here once. The method table's rows take
// their ranges from these, and the table's value lists become these structs
// in one place (methods.h) before a method runs. The final orientation's
// settings are ResectionSettings (resection/resection.h). Each struct's
// fields are in its row's order: the list is read into them by that order.

#include <limits>
#include <variant>

#include "resection/resection.h"

namespace stelvar {

// A range of a real setting, both bounds excluded: an unbounded one still
// refuses infinity and NaN.
inline constexpr long double kAnyFiniteValue[2] = {-std::numeric_limits<long double>::infinity(),
                                                   std::numeric_limits<long double>::infinity()};

struct VoxelSettings {
  // Every int is taken: a precision beyond what extended precision holds
  // asks for the tolerance at that limit (Tolerance()).
  bool Check() const;
  // The tolerance the search stops at: 1/10^decimals.
  long double Tolerance() const;

  int distance = 5;   // approximate distance of the camera from the object [m]
  int decimals = 11;  // precision of the computation in decimal places
  bool operator==(const VoxelSettings&) const = default;
};

struct GeneticSettings {
  // Every failed attempt costs one misfit, and the step is only halved after
  // this many in a row: a count in the billions would keep the window blocked
  // for hours. The dialog offers at most 100.
  static constexpr int kMostFailures = 1000000;
  static constexpr const long double (&kToleranceRange)[2] = kAnyFiniteValue;
  bool Check() const;

  int failures = 15;                // failed attempts before the step is halved
  int distance = 5;                 // approximate distance of the camera from the object [m]
  long double tolerance = 0.0001L;  // precision of the entrance pupil; see the range
  bool operator==(const GeneticSettings&) const = default;
};

struct MinimalSetSettings {
  static constexpr const long double (&kToleranceRange)[2] = kAnyFiniteValue;
  bool Check() const;

  long double tolerance = 0.1L;  // see the range
  bool operator==(const MinimalSetSettings&) const = default;
};

// One method's settings, as every face hands them to the operations. The
// alternatives are in the order of OrientationMethod (voxel, genetic, least
// squares, final orientation), so the alternative held names the method.
using OrientationSettings = std::variant<VoxelSettings, GeneticSettings, MinimalSetSettings, ResectionSettings>;

}  // namespace stelvar
