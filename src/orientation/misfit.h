#pragma once
// The angle misfit of a candidate projection centre, on plain long double
// values. The voxel and genetic searches evaluate it hundreds of thousands of
// times, so it allocates nothing; it performs the same operations in the same
// order as the matrix form of the computation (differences, sums of squares,
// products accumulated from zero), so both give the same bits.
//
// A zero-length vector or an arccosine argument outside [-1, 1] raises the
// floating-point fault flags and leaves a NaN behind; the callers test the
// flags with FpCheck() before any misfit becomes visible.

#include <cmath>

#include "orientation/pin.h"

namespace stelvar {

// arccos(x) = atan2(sqrt((1 + x)(1 - x)), x), the form the whole program uses.
inline long double ArcCosUnchecked(long double x) {
  return std::atan2(std::sqrt((1.0L + x) * (1.0L - x)), x);
}

// Dot product as a 1 x 3 by 3 x 1 matrix product: accumulated from exactly zero.
inline long double Dot3(const long double* a, const long double* b) {
  long double sum = 0.0L;
  sum += a[0] * b[0];
  sum += a[1] * b[1];
  sum += a[2] * b[2];
  return sum;
}

// Length: square root of the sum of the three squares, in component order.
inline long double Length3(const long double* a) {
  return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Angle between two vectors whose lengths are already known.
inline long double AngleBetween(const long double* a, long double lengthA, const long double* b,
                                long double lengthB) {
  return ArcCosUnchecked(Dot3(a, b) / (lengthA * lengthB));
}

// Pairs of control points whose angles are compared. Three points: (1,2),
// (2,3), (3,1). Four points add (1,4), (2,4), (3,4). Zero-based here.
inline constexpr int kMisfitPairs[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};

// Object points and the image angles of the pairs, fixed for one search.
template <int Points>
struct AngleMisfitData {
  static_assert(Points == 3 || Points == 4);
  static constexpr int kPairs = Points == 3 ? 3 : 6;
  long double point[Points][3];
  long double imageAngle[kPairs];
};

// Misfit F = sum over the pairs of (alpha - gamma)^2, added in pair order;
// `difference` receives the alpha - gamma of each pair.
template <int Points>
inline long double AngleMisfit(const AngleMisfitData<Points>& data, const long double* centre,
                               long double* difference) {
  long double ray[Points][3];
  long double length[Points];
  for (int k = 0; k < Points; ++k) {
    ray[k][0] = centre[0] - data.point[k][0];
    ray[k][1] = centre[1] - data.point[k][1];
    ray[k][2] = centre[2] - data.point[k][2];
    length[k] = Length3(ray[k]);
  }
  long double misfit = 0.0L;
  for (int p = 0; p < AngleMisfitData<Points>::kPairs; ++p) {
    const int i = kMisfitPairs[p][0];
    const int j = kMisfitPairs[p][1];
    const long double diff = AngleBetween(ray[i], length[i], ray[j], length[j]) - data.imageAngle[p];
    difference[p] = diff;
    misfit = p == 0 ? diff * diff : misfit + diff * diff;
  }
  return misfit;
}

}  // namespace stelvar
