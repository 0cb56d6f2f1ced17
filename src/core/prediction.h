#pragma once
// Where a control point not yet measured is expected on the photograph of a
// final orientation, and how sure that is: the measuring view's guidance.

#include <optional>

#include "core/types.h"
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

}  // namespace stelvar
