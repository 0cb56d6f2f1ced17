#pragma once
// Robust pose from points some of which carry gross errors: samples of three
// points solved by P3P, each hypothesis scored by the truncated quadratic
// (MSAC) of its reprojection errors [px] against the threshold, the promising
// ones refitted on their inliers (LO-RANSAC), the number of samples adapted
// to the confidence that an all-inlier sample has been drawn. Up to 30 points
// the triples are taken in a fixed order, each at most once, and the search
// stops as the random one does; on a small photograph with some point in
// disagreement (the confidence asks for a quarter of all triples or more)
// it takes three times the triples the confidence asks for. Beyond 30
// points the triples are drawn at random. From
// 100 points on a hypothesis is scored on a growing part of the points first
// and given up as soon as it is clearly worse than the best (a sequential
// test), so a wrong hypothesis costs a few hundred points, not all of them.

#include <cstdint>
#include <vector>

#include "resection/pose.h"

namespace stelvar::resection {

struct RobustSettings {
  double thresholdPx = 3;
  double confidence = 0.99;
  std::uint64_t seed = 0;
  int maxSamples = 10000;  // the work is bounded too (about a second)
  // Distinct hypotheses besides the best to return, for the adjustment to
  // start from as well; with any, every hypothesis that comes within one
  // outlier's cost of the best is refitted, and up to 30 points every
  // triple is tried.
  int alternatives = 0;
};

struct RobustOutcome {
  bool found = false;  // some hypothesis had its three points in front
  Pose pose;
  int inliers = 0;   // reprojection error below the threshold, in front
  int samples = 0;   // samples drawn
  double score = 0;  // sum of min(e^2, t^2) [px^2]
  // The search stopped because the confidence was reached or every triple
  // was tried, not because the samples or the work ran out.
  bool confidenceReached = false;
  // Up to `alternatives` refitted poses, best first, each apart from the
  // best and from one another (centre by more than 1e-3 of its distance to
  // the points, or turned by more than 1e-3 rad).
  std::vector<Pose> alternatives;
};

// `starts` are poses from elsewhere (approximate methods); each is scored and
// refined like a sampled hypothesis before any sample is drawn. The same
// observations, starts and seed give the same outcome bit for bit; up to 30
// points the seed plays no part.
RobustOutcome RobustPose(const Observations& obs, const std::vector<Pose>& starts, const RobustSettings& settings);

// Indices of the points whose reprojection error at `pose` is below
// `thresholdPx` (points behind the camera never are).
std::vector<int> InlierIndices(const Observations& obs, const Pose& pose, double thresholdPx);

// The threshold that fits the photograph's own noise, from the squared
// errors of its points: the scatter sigma of the errors within the
// threshold, from their median corrected for the truncation, times the
// 0.999 quantile of a two-dimensional error, sqrt(-2 ln 0.001) = 3.72; the
// threshold follows the estimate until it stands still. Never below
// `lowestPx`, where it starts; where too few errors lie within it to say
// anything, `lowestPx`. `fitted`: unknowns a pose fitted to these points,
// which leaves their errors smaller than the noise (0 for errors each
// predicted from the other points, which have the noise's own scatter).
double NoiseThreshold(std::vector<double> squaredErrors, double lowestPx, int fitted);
// The fewest marked points whose errors tell the noise for the threshold:
// with eight, 2n - 6 = 10 degrees of freedom, sigma is within a quarter of
// the truth two times in three; with fewer the lower bound stands.
constexpr int kNoiseThresholdPoints = 8;
// The same from the reprojection errors at `pose` (the best hypothesis,
// fitted on about its inliers).
double NoiseThreshold(const Observations& obs, const Pose& pose, double lowestPx);

}  // namespace stelvar::resection
