#pragma once
// The final orientation's own checks and helpers, shared with the
// orientation of a camera with interior unknowns (calibration.cpp).

#include <Eigen/Dense>
#include <utility>
#include <vector>

#include "matrix/matice.h"
#include "numeric/fp.h"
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

// Finite and within the magnitudes a photograph can have.
bool FiniteValue(long double v);
// The first failure of the points marked for use (a value not finite, fewer
// than three of them); `used` counts them.
ResectionFailure UsedPointsFailure(const std::vector<ResectionPoint>& points, int& used);
ResectionResult FailedResult(ResectionFailure failure);
bool DegenerateObjects(const Observations& obs);
std::vector<Pose> StartRowPoses(const Matice* rows, const long double (&centroid)[3]);
void SetResultOrientation(ResectionResult& result, const Pose& pose, const long double (&centroid)[3]);
// The critical standardised residual of data snooping (resection.cpp).
double CriticalValue(int dof, int tests, double significance);
// StudentUpperQuantile, remembering the last two values asked for.
double StudentQuantile(double upper, int dof);
// Which points are inliers at an adjusted camera: each point's residual as
// predicted from the inliers (`predict` gives it and its cofactor A Qxx A^T)
// against the threshold. For a point outside the adjustment the prediction
// is v with cofactor I + Q; for a point inside it the prediction from the
// others is Qvv^-1 v with cofactor Qvv^-1 (Qvv = I - Q), which puts it at
// v^T Qvv^-1 v. Points in `excluded` never join.
template <typename Predict>
bool PredictedMeasure(int k, bool member, double leastRedundancy, Predict& predict, double& measure) {
  Eigen::Vector2d v;
  Eigen::Matrix2d cofactor;
  if (!predict(k, v, cofactor)) return false;
  if (!member) {
    measure = v.dot((Eigen::Matrix2d::Identity() + cofactor).inverse() * v);
  } else {
    const Eigen::Matrix2d qvv = Eigen::Matrix2d::Identity() - cofactor;
    // A point the others do not check at all keeps its plain residual:
    // nothing can be said about it.
    measure = qvv.determinant() > leastRedundancy ? v.dot(qvv.inverse() * v) : v.squaredNorm();
  }
  return true;
}

template <typename Predict>
std::vector<int> ClassifyPoints(int count, const std::vector<int>& current, const std::vector<bool>& excluded,
                                double thresholdPx, double leastRedundancy, Predict predict) {
  std::vector<bool> member(count, false);
  for (int k : current) member[k] = true;
  const double t2 = thresholdPx * thresholdPx;
  std::vector<int> next;
  for (int k = 0; k < count; ++k) {
    if (excluded[k]) continue;
    double measure;
    if (!PredictedMeasure(k, member[k], leastRedundancy, predict, measure)) continue;
    if (measure < t2) next.push_back(k);
  }
  return next;
}

// The same measure of every point that has one, for the noise they show:
// for a good point it is sigma^2 times a chi-square of two degrees of
// freedom, whether inside the adjustment or not.
template <typename Predict>
std::vector<double> PredictedMeasures(int count, const std::vector<int>& current, double leastRedundancy,
                                      Predict predict) {
  std::vector<bool> member(count, false);
  for (int k : current) member[k] = true;
  std::vector<double> measures;
  for (int k = 0; k < count; ++k) {
    double measure;
    if (PredictedMeasure(k, member[k], leastRedundancy, predict, measure)) measures.push_back(measure);
  }
  return measures;
}

// The last word of both resections on what `compute` returned: no pose
// found from points (nearly) on a line is the line's failure, a value not
// finite is a numerical fault; the settings it ran with are noted.
ResectionResult CheckedResult(const std::vector<ResectionPoint>& points, const ResectionSettings& settings,
                              ResectionResult result);

// Runs a resection where a floating-point fault or any exception is a
// numerical fault, then checks its result as above.
template <typename Compute>
ResectionResult FinishedResection(const std::vector<ResectionPoint>& points, const ResectionSettings& settings,
                                  Compute compute) {
  try {
    FpScope scope;
    ResectionResult result = compute();
    FpCheck();
    return CheckedResult(points, settings, std::move(result));
  } catch (...) {
    return FailedResult(ResectionFailure::NumericalFault);
  }
}

ReducedPoints ReducePoints(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0);

}  // namespace stelvar::resection::detail
