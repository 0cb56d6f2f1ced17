#include "app/photo_guidance.h"

#include <algorithm>

#include "core/methods.h"
#include "core/operations.h"
#include "core/prediction.h"
#include "core/tables.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

// The guidance repeats for the same points: the same samples every time.
constexpr std::uint64_t kGuidanceSeed = 1;
constexpr std::size_t kOrientingPoints = 4;

}  // namespace

std::optional<GuidanceInput> GuidanceInputOf(const Workbench& bench, char decimal,
                                             const std::set<long double>& excluded) {
  GuidanceInput input;
  if (bench.ModelFields()) {
    // A field model's camera predicts through its own lens.
    const std::optional<CameraParameters> camera = bench.CameraOfFields();
    if (!camera) return std::nullopt;
    input.camera = *camera;
  } else if (!ReadCameraFromEdits(bench.CameraFields(), decimal, input.camera)) {
    return std::nullopt;
  }
  // In the frame the computations take (a geographic system's local one).
  const std::optional<std::vector<ControlPoint>> points = bench.ComputingPoints();
  if (!points) return std::nullopt;
  input.points = *points;
  input.frame = bench.GetObjectFrame();
  input.excluded = excluded;
  const auto measured =
      static_cast<std::size_t>(std::count_if(input.points.begin(), input.points.end(), [&](const ControlPoint& p) {
        return p.image.has_value() && excluded.count(p.number) == 0;
      }));
  if (measured + 1 == kOrientingPoints && bench.OrientationSolutions() != nullptr) {
    for (const Solution& solution : SolutionsOfTable(*bench.OrientationSolutions())) {
      if (!solution.empty) input.start.push_back(solution);
    }
  }
  if (measured < kOrientingPoints && (measured + 1 != kOrientingPoints || input.start.empty())) return std::nullopt;
  return input;
}

GuidanceResult ComputeGuidance(const GuidanceInput& input) {
  GuidanceResult result;
  Photograph photograph{input.camera, {}, input.frame};
  std::vector<bool> use;
  for (const ControlPoint& p : input.points) {
    if (!p.image) continue;
    photograph.points.push_back(p);
    use.push_back(input.excluded.count(p.number) == 0);
  }
  if (input.excluded.empty()) use.clear();
  ResectionSettings settings;
  settings.seed = kGuidanceSeed;
  const Expected<ResectionResult> oriented =
      FinalOrientation(photograph, use, settings, input.start.empty() ? nullptr : &input.start);
  if (!oriented || !oriented->ok) return result;
  result.orientation = *oriented;
  const Solution solution = Solution::FromRow(oriented->row);
  for (const ControlPoint& p : input.points) {
    if (p.image) continue;
    if (const std::optional<PredictedPoint> predicted = PredictPoint(input.camera, *oriented, p.X, p.Y, p.Z)) {
      const Ellipse e = EllipseOf(*predicted);
      result.predictions[p.number] = {
          QPointF(static_cast<double>(predicted->at.x), static_cast<double>(predicted->at.y)),
          PhotoEllipse{e.a, e.b, e.angle}, *predicted};
      continue;
    }
    if (const std::optional<ImagePoint> at = ProjectPoint(input.camera, solution, p.X, p.Y, p.Z)) {
      // No precision from three points: the position alone.
      result.predictions[p.number] = {QPointF(static_cast<double>(at->x), static_cast<double>(at->y)), std::nullopt,
                                      std::nullopt};
    }
  }
  return result;
}

}  // namespace stelvar
