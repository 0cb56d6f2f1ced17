#pragma once
// The final orientation's own checks and helpers, shared with the
// orientation of a camera with interior unknowns (calibration.cpp).

#include <vector>

#include "matrix/matice.h"
#include "resection/pose.h"
#include "resection/resection.h"

namespace stelvar::resection::detail {

// The points marked for use, reduced to their centroid (pose.h), with the
// position of each in the given list.
struct ReducedPoints {
  Observations obs;
  std::vector<int> index;
  long double centroid[3] = {0, 0, 0};
};

bool InvalidSettings(const ResectionSettings& settings);
// Finite and within the magnitudes a photograph can have.
bool FiniteValue(long double v);
ResectionResult FailedResult(ResectionFailure failure);
bool DegenerateObjects(const Observations& obs);
bool PointsNearlyCollinear(const std::vector<ResectionPoint>& points);
bool FiniteResult(const ResectionResult& result);
std::vector<Pose> StartRowPoses(const Matice* rows, const long double (&centroid)[3]);
void SetResultOrientation(ResectionResult& result, const Pose& pose, const long double (&centroid)[3]);
// The critical standardised residual of data snooping (resection.cpp).
double CriticalValue(int dof, int tests, double significance);
ReducedPoints ReducePoints(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0);

}  // namespace stelvar::resection::detail
