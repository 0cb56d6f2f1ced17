#pragma once
// A row of the solutions table read as a Solution, for the rating, the JSON,
// the pictures' scenes and Python alike; the projection through it is
// geometry/solution.h's.

#include <array>
#include <cmath>
#include <cstdint>

#include "core/types.h"
#include "geometry/solution.h"
#include "matrix/matice.h"

namespace stelvar {

// Row `row` (1-based) of a solutions table of at least 12 columns.
inline Solution SolutionOfRow(const Matice& table, std::int32_t row) {
  std::array<long double, 12> values{};
  for (std::int32_t j = 1; j <= 12; ++j) values[static_cast<std::size_t>(j - 1)] = table.GetPrvek(row, j);
  return Solution::FromRow(values);
}

}  // namespace stelvar
