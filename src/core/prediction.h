#pragma once
// Where a control point not yet measured is expected on the photograph of a
// final orientation, and how sure that is: the measuring view's guidance.

#include <optional>

#include "core/types.h"
#include "measure/target_centring.h"
#include "resection/resection.h"

namespace stelvar {

// Where a control point is expected on the photograph of a final orientation, and how sure that is.
struct PredictedPoint {
  ImagePoint at;                     // as measured: x right, y down [px], lens distortion included (as ProjectPoint)
  double sxx = 0, sxy = 0, syy = 0;  // covariance of where a measurement of the point will lie [px^2]
  double scale997 = 0;               // the 99.7 % region is { d : d^T C^-1 d <= scale997 }
};

// The orientation's uncertainty (its covariance of omega, phi, kappa and the
// centre, carried through the projection) plus the measurement's own
// (sigma0^2 on each coordinate). The region's scale is 2 F(2, f; 0.997) with
// f the adjustment's degrees of freedom: sigma0 is estimated from few
// points, and the chi-square scale would draw regions far too small when f
// is 2 or 4. Nothing when the result has no precision (fewer than four used
// points) or the point does not project (behind the camera, distortion not
// invertible there).
std::optional<PredictedPoint> PredictPoint(const Camera& camera, const ResectionResult& result, long double X,
                                           long double Y, long double Z);

struct Ellipse {
  double a = 0, b = 0, angle = 0;
};                                           // semi-axes [px], angle of a from +x towards +y (down) [rad]
Ellipse EllipseOf(const PredictedPoint& p);  // the 99.7 % ellipse

// 2 F(2, f; p): the scale of the p region of a two-dimensional prediction
// whose variance factor is estimated with f degrees of freedom (f >= 1).
double PredictionRegionScale(int degreesOfFreedom, double probability);

// The target of an unmeasured point searched for where the orientation
// expects it: the window holds the prediction's 99.7 % ellipse and the
// largest target (`targetSize`, its diameter [px]) with a ring of its
// background around any point of it; a target found beyond that ellipse is
// another point's and is not taken. Without a region (no precision) the
// window is the target's own about `at`.
struct PredictedTarget {
  TargetCentre centre;            // as centred, or why not
  bool beyondPrediction = false;  // centred, but outside the prediction's region
  bool Found() const { return centre.found && !beyondPrediction; }
};
PredictedTarget FindPredictedTarget(const PixelView& image, const ImagePoint& at, const PredictedPoint* region,
                                    double targetSize);

}  // namespace stelvar
