#pragma once
// What the two pictures of a result are drawn from, in the core's values:
// the photograph, the computation that left the approximate rows and the
// one that left the final orientation, and those results. The window takes
// it from its state, stelvar-cli from its run; the scenes (app/plot_scene.h)
// are built from it alone, so both draw the same picture of the same values.

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "core/orientation_method.h"
#include "core/types.h"
#include "resection/resection.h"

namespace stelvar {

// Which computation left a result, and when: the pictures say it beside
// what they show.
struct ComputationStamp {
  OrientationMethod method = OrientationMethod::MinimalSet;
  std::chrono::system_clock::time_point time;
};

// A line of object features as it falls on the photograph (--overlay), in
// the photograph view's pixel coordinates (x right, row down).
struct OverlayLine {
  std::vector<std::pair<double, double>> points;
  bool closed = false;  // a polygon's ring, its last point joined to the first
};

struct PictureSource {
  // The camera, and image 1's measured points with their object coordinates
  // in the frame the centres are in (the plan).
  Photograph photograph;
  // The same points as corrected for the computation (x, and y pointing
  // up), the photograph view's; none when they were not corrected.
  std::optional<std::vector<ControlPoint>> corrected;
  // The points marked for the approximate method, by number (0: a free slot).
  std::vector<long double> chosen;
  // The approximate method's rows, an empty one all zero; none before any.
  std::optional<std::vector<Solution>> solutions;
  std::optional<ResectionResult> finalOrientation;
  std::optional<ComputationStamp> solutionsComputation;
  std::optional<ComputationStamp> finalComputation;
  std::optional<ComputationStamp> latestComputation;
  // Drawn over the photograph view.
  std::vector<OverlayLine> overlay;
};

// The pictures of one computation of `photograph` (its points in the
// computing frame) by `method`: the approximate method's rows (`start`
// names the method that made them when the final orientation started from
// them) and the final orientation, stamped now. The points are taken and
// corrected as the window takes and corrects a loaded photograph.
PictureSource PictureSourceOf(const Photograph& photograph, OrientationMethod method,
                              std::optional<OrientationMethod> start, const std::vector<long double>& chosen,
                              const std::vector<Solution>* solutions,
                              const std::optional<ResectionResult>& finalOrientation);

}  // namespace stelvar
