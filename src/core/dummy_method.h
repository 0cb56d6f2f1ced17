#pragma once
// A dummy fourth approximate method, linked into test builds only: one row
// of the table and nothing else, to show that the chooser, stelvar-cli and
// Python offer whatever the table holds. Its settings stand on least
// squares' struct (the settings variant is closed to a test build), so the
// faces' offering of it is what the tests look at, not its run.

#include "core/orientation_method.h"

namespace stelvar::testing {

inline constexpr OrientationMethod kDummyMethod = static_cast<OrientationMethod>(4);
inline constexpr int kDummyMarks = 5;

}  // namespace stelvar::testing
