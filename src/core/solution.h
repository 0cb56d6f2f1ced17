#pragma once
// A row of the solutions table read as a Solution, and the projection of an
// object point through it: each written once, for the rating, the JSON, the
// pictures' scenes and Python alike. Header-only, so the modules below the
// core (the final orientation's rating) use the very same arithmetic.

#include <array>
#include <cmath>
#include <cstdint>

#include "core/types.h"
#include "matrix/matice.h"

namespace stelvar {

// Row `row` (1-based) of a solutions table of at least 12 columns.
inline Solution SolutionOfRow(const Matice& table, std::int32_t row) {
  std::array<long double, 12> values{};
  for (std::int32_t j = 1; j <= 12; ++j) values[static_cast<std::size_t>(j - 1)] = table.GetPrvek(row, j);
  return Solution::FromRow(values);
}

// Where an object point falls on the photograph of `solution`, in the
// corrected table's coordinates (x, and y pointing up; principal point not
// subtracted): u = R^T (P - O), x = x0 - c u1 / u3, y = -y0 - c u2 / u3. In
// extended precision, P - O taken before anything is rounded, and the
// rotation used as the method gave it (not re-orthogonalised). False for a
// point not clearly in front of the camera: it has no usable projection.
inline bool ProjectCorrected(const Solution& solution, long double c, long double x0, long double y0, long double X,
                             long double Y, long double Z, long double& x, long double& y) {
  const std::array<long double, 9>& r = solution.rotation;
  const long double d[3] = {X - solution.centre[0], Y - solution.centre[1], Z - solution.centre[2]};
  long double u[3];
  for (std::size_t k = 0; k < 3; ++k) u[k] = r[k] * d[0] + r[3 + k] * d[1] + r[6 + k] * d[2];
  const long double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (!(u[2] < -1e-12L * length)) return false;
  x = x0 - c * u[0] / u[2];
  y = -y0 - c * u[1] / u[2];
  return true;
}

}  // namespace stelvar
