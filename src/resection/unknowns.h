#pragma once
// The unknowns of the final orientation's adjustment as one parameter block
// list: the exterior orientation now (a small turn omega, phi, kappa [rad]
// and the centre X0, Y0, Z0 [m]). The adjustment's matrices, the result's
// covariance and standard deviations, the degrees of freedom, the JSON and
// Python take their size and names from here, so interior unknowns (camera
// constant, principal point, distortion) are a block added to this list and
// to the derivatives of the adjustment, not a change of every face.

#include <Eigen/Core>
#include <array>

namespace stelvar {

struct UnknownBlock {
  const char* name;
  int first;  // index of its first unknown
  int size;
};

inline constexpr std::array<UnknownBlock, 2> kUnknownBlocks{{
    {"turn", 0, 3},    // omega, phi, kappa [rad]
    {"centre", 3, 3},  // X0, Y0, Z0 [m]
}};

inline constexpr int kUnknownCount = 6;
// The names of the unknowns in their order, as the JSON writes them.
inline constexpr std::array<const char*, kUnknownCount> kUnknownNames{"omega", "phi", "kappa", "X0", "Y0", "Z0"};

using UnknownVector = Eigen::Matrix<double, kUnknownCount, 1>;
using UnknownMatrix = Eigen::Matrix<double, kUnknownCount, kUnknownCount>;
// The derivatives of one point's two image coordinates by the unknowns.
using UnknownRows = Eigen::Matrix<double, 2, kUnknownCount>;

static_assert(kUnknownBlocks.back().first + kUnknownBlocks.back().size == kUnknownCount,
              "the blocks cover the unknowns");

}  // namespace stelvar
