#pragma once
// How far an adjustment can be trusted (Baarda): per point its redundancy
// numbers, the smallest gross error the data-snooping test detects with a
// given power, and the shift of the centre such an error leaves behind when
// it goes undetected. (How well an approximate row fits is the core's:
// core/rating.h.)

#include <vector>

#include "matrix/matice.h"
#include "resection/pose.h"
#include "resection/resection.h"

namespace stelvar {

namespace resection {

// Power of the data-snooping test at which the minimal detectable error is
// given: an error of that size is found in this share of photographs.
constexpr double kTestPower = 0.80;

// Baarda's non-centrality: the size, in standard deviations of one
// residual's prediction, of the smallest error a two-sided test at
// `significancePerTest` detects with probability `power`.
double NonCentrality(double significancePerTest, double power);

// Of x and y of one point. The last two only for a point whose two
// residuals are both checked by the others (redundancy above
// `leastRedundancy`), else `detectable` is false and they are zero.
struct Reliability {
  Eigen::Vector2d redundancy = Eigen::Vector2d::Zero();  // in [0, 1]
  bool detectable = false;
  Eigen::Vector2d minimalErrorPx = Eigen::Vector2d::Zero();  // minimal detectable error [px]
  Eigen::Vector2d centreShiftM = Eigen::Vector2d::Zero();    // the centre shift it causes undetected [m]
};

// One entry per index of `use` (the adjusted points of `obs` at the adjusted
// `pose`): the minimal detectable error delta0 sigma / sqrt(r) of each
// coordinate and the centre shift Qxx a^T of that error. False when a point
// is not in front or the points do not determine the six unknowns.
bool PointReliability(const Observations& obs, const std::vector<int>& use, const Pose& pose, double sigmaPx,
                      double delta0, double leastRedundancy, std::vector<Reliability>& out);

}  // namespace resection

}  // namespace stelvar
