#pragma once
// Robust pose from points some of which carry gross errors: random samples of
// three points solved by P3P, each hypothesis scored by the truncated
// quadratic (MSAC) of its reprojection errors [px] against the threshold, the
// promising ones refitted on their inliers (LO-RANSAC), the number of samples
// adapted to the confidence that an all-inlier sample has been drawn.

#include <cstdint>
#include <vector>

#include "resection/pose.h"

namespace stelvar::resection {

struct RobustSettings {
  double thresholdPx = 3;
  double confidence = 0.99;
  std::uint64_t seed = 0;
  int maxSamples = 10000;  // lowered further for very large tables (a bound on the work)
};

struct RobustOutcome {
  bool found = false;  // some hypothesis had its three points in front
  Pose pose;
  int inliers = 0;     // reprojection error below the threshold, in front
  int samples = 0;     // samples drawn
  double score = 0;    // sum of min(e^2, t^2) [px^2]
};

// `starts` are poses from elsewhere (approximate methods); each is scored and
// refined like a sampled hypothesis before any sample is drawn. The same
// observations, starts and seed give the same outcome bit for bit.
RobustOutcome RobustPose(const Observations& obs, const std::vector<Pose>& starts, const RobustSettings& settings);

// Indices of the points whose reprojection error at `pose` is below
// `thresholdPx` (points behind the camera never are).
std::vector<int> InlierIndices(const Observations& obs, const Pose& pose, double thresholdPx);

}  // namespace stelvar::resection
