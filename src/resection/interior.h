#pragma once
// The interior orientation as unknowns of the final orientation: which of
// the camera's parameters a photograph of an unknown camera estimates, their
// values, precision and what the geometry could not tell.
//
// Distortion unknowns act where the distortion correction acts: on the
// measured image coordinates, through the same Brown model (geometry/brown_shift.h).
// The corrected point of the adjustment is the measured point plus the shift
// of the current (x0, y0, k1, k2, k3, p1, p2), so an estimated camera, written
// to a camera file and used by the ordinary correction, gives the very points
// the adjustment fitted. The measured coordinates are recovered from the
// corrected table by undoing the correction with the camera's given values.

#include <Eigen/Core>
#include <array>
#include <string>

namespace stelvar {

enum InteriorIndex {
  kInteriorC,
  kInteriorX0,
  kInteriorY0,
  kInteriorK1,
  kInteriorK2,
  kInteriorK3,
  kInteriorP1,
  kInteriorP2,
  kInteriorCount
};

// The names in this order, as the CLI, the batch manifest, Python and the JSON spell them.
inline constexpr std::array<const char*, kInteriorCount> kInteriorNames{"c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"};

// One bit per InteriorIndex. k3 is never estimated: beside k1 and k2 it only
// follows the noise of the outermost points.
using InteriorMask = unsigned;
inline constexpr InteriorMask kEstimableInterior = 0xFFu & ~(1u << kInteriorK3);

inline constexpr InteriorMask InteriorBit(int index) { return 1u << index; }

// The camera as given (or estimated): c [px] > 0, x0, y0 [px] as the camera
// file has them, the distortion coefficients of the Brown model.
using InteriorValues = std::array<double, kInteriorCount>;

// "c,x0,y0,k1" (commas, no spaces needed; spaces around names allowed) into
// a mask; an empty text is the empty mask. False with `error` set (Czech)
// for an unknown or repeated name, or k3.
bool ParseInteriorList(const std::string& text, InteriorMask& mask, std::string& error);

// The names of a mask joined by ", " in the order above.
std::string InteriorListText(InteriorMask mask);

// Unknowns an interior block adds to the six of the exterior orientation,
// and the used points that many unknowns need (at least one redundant
// observation, and four for the sampling).
int InteriorUnknownCount(InteriorMask mask);
int PointsNeeded(InteriorMask mask);

struct InteriorResult {
  bool asked = false;                // the computation had interior unknowns
  InteriorMask requested = 0;        // as asked
  InteriorMask estimated = 0;        // estimated in the end
  InteriorMask notDeterminable = 0;  // asked, kept at the given value: the geometry cannot tell them
  InteriorValues value{};            // estimated or as given
  InteriorValues given{};
  InteriorValues stdDev{};  // of the estimated ones, else 0
  // Correlation of each interior parameter with omega, phi, kappa, X0, Y0, Z0
  // (rows of parameters not estimated are zero).
  Eigen::Matrix<double, kInteriorCount, 6> correlation = Eigen::Matrix<double, kInteriorCount, 6>::Zero();
  // The whole covariance of the exterior unknowns (omega, phi, kappa, X0,
  // Y0, Z0, as ResectionResult::covariance) followed by the interior
  // parameters in InteriorIndex order; rows and columns of parameters not
  // estimated are zero. What carries the orientation's error onward (a
  // mapped point's precision) needs the interior block and its cross terms.
  Eigen::Matrix<double, 6 + kInteriorCount, 6 + kInteriorCount> covariance =
      Eigen::Matrix<double, 6 + kInteriorCount, 6 + kInteriorCount>::Zero();
  // The Czech warning naming the non-determinable parameters; empty when none.
  std::string warning;
};

}  // namespace stelvar
