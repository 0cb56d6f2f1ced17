#pragma once
// The guidance while measuring: the final orientation of the points measured
// so far, and where it expects each point not measured yet. Plain values in
// and out, so that it runs off the window's thread.

#include <QPointF>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/photo_view.h"
#include "core/prediction.h"
#include "core/types.h"
#include "resection/resection.h"

namespace stelvar {

class Workbench;

// Where the orientation expects an unmeasured point, with its 99.7 % ellipse
// when the orientation has a precision (four points or more).
struct PhotoPrediction {
  QPointF at;
  std::optional<PhotoEllipse> ellipse;
  std::optional<PredictedPoint> region;  // the prediction itself, where it has a precision
};

struct GuidanceInput {
  Camera camera;
  std::vector<ControlPoint> points;  // measured or not
  std::vector<Solution> start;       // an approximate orientation, for three measured points
  ObjectFrame frame;                 // the points' frame, as the window's computations take it
  std::set<long double> excluded;    // measured points left out of the orientation (check points)
};

struct GuidanceResult {
  std::optional<ResectionResult> orientation;  // nothing when it failed
  std::map<long double, PhotoPrediction> predictions;
};

// Nothing when there is nothing to orient: a camera field not a number, fewer
// than four measured points, or three without an approximate orientation.
// `excluded`: measured points the orientation leaves out (their tick boxes cleared).
std::optional<GuidanceInput> GuidanceInputOf(const Workbench& bench, char decimal,
                                             const std::set<long double>& excluded = {});

GuidanceResult ComputeGuidance(const GuidanceInput& input);

}  // namespace stelvar
