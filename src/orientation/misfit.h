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

#include "orientation/geometry.h"

namespace stelvar {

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
    const int i = kPointPairs[p][0];
    const int j = kPointPairs[p][1];
    const long double diff = AngleBetween(ray[i], length[i], ray[j], length[j]) - data.imageAngle[p];
    difference[p] = diff;
    misfit = p == 0 ? diff * diff : misfit + diff * diff;
  }
  return misfit;
}

}  // namespace stelvar
