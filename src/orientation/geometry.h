#pragma once
// The small vector geometry the methods share: image vectors, angles between
// rays, centroid and cross product, on plain long double values. Each is
// written once, in the operation order the methods' results depend on bit for
// bit (products accumulated from zero, sums in component order).
//
// A zero-length vector or an arccosine argument outside [-1, 1] raises the
// floating-point fault flags and leaves a NaN behind; the callers test the
// flags with FpCheck() before any result becomes visible.

#include <cmath>
#include <cstdint>

#include "matrix/matice.h"
#include "orientation/pin.h"

namespace stelvar {

// arccos(x) = atan2(sqrt((1 + x)(1 - x)), x), the form the whole program uses.
inline long double ArcCosUnchecked(long double x) { return std::atan2(std::sqrt((1.0L + x) * (1.0L - x)), x); }

// Dot product as a 1 x 3 by 3 x 1 matrix product: accumulated from exactly zero.
inline long double Dot3(const long double* a, const long double* b) {
  long double sum = 0.0L;
  sum += a[0] * b[0];
  sum += a[1] * b[1];
  sum += a[2] * b[2];
  return sum;
}

// Length: square root of the sum of the three squares, in component order.
inline long double Length3(const long double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

inline void Cross3(const long double* a, const long double* b, long double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Centroid of the first three points, summed in point order.
inline void Centroid3(const long double (*points)[3], long double* centroid) {
  for (int k = 0; k < 3; ++k) centroid[k] = ((points[0][k] + points[1][k]) + points[2][k]) / 3.0L;
}

// Angle between two vectors whose lengths are already known.
inline long double AngleBetween(const long double* a, long double lengthA, const long double* b, long double lengthB) {
  return ArcCosUnchecked(Dot3(a, b) / (lengthA * lengthB));
}

// Pairs of control points whose angles the methods compare. Three points:
// (1,2), (2,3), (3,1). Four points add (1,4), (2,4), (3,4). Zero-based here.
inline constexpr int kPointPairs[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};

// Camera-frame vector of a row of a prepared table: (x - x0, y + y0, third).
// Column 6 holds the reversed image y while y0 is given on the unreversed
// axis, hence the sum. The rotation step uses -c as the third component; the
// angle computations use +c, where only angles between rays matter.
inline void ImageVector(const Matice& table, std::int32_t row, long double x0, long double y0, long double third,
                        long double* vector) {
  vector[0] = table.GetPrvek(row, 5) - x0;
  vector[1] = table.GetPrvek(row, 6) + y0;
  vector[2] = third;
}

// The angles between the image rays of the first `Points` rows, for the
// pairs of kPointPairs (3 pairs for three points, 6 for four).
template <int Points>
void ImageAngles(const Matice& table, long double c, long double x0, long double y0, long double* angles) {
  static_assert(Points == 3 || Points == 4);
  long double ray[Points][3];
  long double rayLength[Points];
  for (int k = 0; k < Points; ++k) {
    ImageVector(table, k + 1, x0, y0, c, ray[k]);
    rayLength[k] = Length3(ray[k]);
  }
  for (int q = 0; q < (Points == 3 ? 3 : 6); ++q) {
    const int i = kPointPairs[q][0];
    const int j = kPointPairs[q][1];
    angles[q] = AngleBetween(ray[i], rayLength[i], ray[j], rayLength[j]);
    PinValue(angles[q]);
  }
}

}  // namespace stelvar
