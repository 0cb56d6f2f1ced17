#pragma once
// The result types of the orientation: one solution, a rotation and a
// projection centre as a row of the solutions table holds them, with how it
// fits its photograph, and the projection of an object point through it.
// They keep the names every face spells (stelvar::Solution), so they live
// in the plain namespace.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace stelvar {

// How well one solution fits every measured point of its photograph.
struct SolutionRating {
  bool present = false;  // false for an empty slot (an all-zero row)
  bool valid = false;    // false when the row's values give no projection (not finite, a fault)
  double rmsPx = 0;      // sqrt(mean of vx^2 + vy^2) over the points in front; 0 when none is
  int inFront = 0;
  int behind = 0;
  bool allInFront = false;  // every point in front (and there is at least one)
};

// One row of the solutions table: rotation r11 .. r33 (row-major; R turns
// camera directions into object directions) and projection centre [m]. A
// slot the method found no solution for is all zero and reads as `empty`.
struct Solution {
  std::array<long double, 9> rotation{};
  std::array<long double, 3> centre{};
  bool empty = true;
  std::optional<SolutionRating> rating;  // when rated against its photograph
  // The 12 values in the table's order.
  std::array<long double, 12> Row() const {
    std::array<long double, 12> row{};
    for (std::size_t i = 0; i < 9; ++i) row[i] = rotation[i];
    for (std::size_t i = 0; i < 3; ++i) row[9 + i] = centre[i];
    return row;
  }
  static Solution FromRow(const std::array<long double, 12>& row) {
    Solution solution;
    for (std::size_t i = 0; i < 9; ++i) solution.rotation[i] = row[i];
    for (std::size_t i = 0; i < 3; ++i) solution.centre[i] = row[9 + i];
    for (long double value : row) solution.empty = solution.empty && value == 0;
    return solution;
  }
};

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
