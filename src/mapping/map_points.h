#pragma once
// Image points of an oriented photograph mapped onto a surface, each with
// the covariance of its object coordinates.
//
// A measured point is corrected for lens distortion as the orientation
// corrects its control points; the ray from the projection centre through
// it meets the surface (surface.h) first at the mapped point. Its covariance
// carries three errors through the meeting's Jacobian: the orientation's
// (its full covariance, sigma0^2 Qxx, with the interior parameters where the
// orientation estimated them), the measurement's (sigma0 of the orientation,
// or a given sigma, on each image coordinate) and the surface's own (a
// height sigma for a terrain model, a sigma along the normal for a plane).
// Near-grazing rays make it large; a point whose horizontal error exceeds a
// limit is flagged, never dropped.

#include <Eigen/Core>
#include <optional>
#include <string>
#include <vector>

#include "core/prediction.h"
#include "core/types.h"
#include "mapping/surface.h"
#include "resection/resection.h"

namespace stelvar::mapping {

struct MappingSettings {
  std::optional<double> imageSigmaPx;  // of each measured coordinate; none: sigma0 of the orientation
  double surfaceSigmaM = 0;            // of the surface's height (terrain) or position along its normal (plane)
  double horizontalLimitM = 1;         // a point whose larger horizontal sigma exceeds it is flagged
  // Checked once: every value finite and not negative, the limit positive.
  bool Check(std::string& error) const;
};

enum class MapFailure {
  None,
  NotCorrected,  // the distortion correction failed at this point (an arithmetic fault)
  Parallel,      // the ray runs parallel to the plane
  Behind,        // the surface is behind the camera along the ray
  Misses,        // the ray leaves the model or passes only through its holes
  NotFinite,     // the point or its covariance came out not finite
};

struct MappedPoint {
  MapFailure failure = MapFailure::None;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();    // [m], in the control points' frame
  double distanceM = 0;                                  // from the projection centre
  bool hasPrecision = false;                             // the orientation had precision (four or more used points)
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();  // of X, Y, Z [m^2]
  Ellipse horizontal;                                    // the 99.7 % ellipse of X, Y (angle from +X towards +Y)
  double sigmaHorizontalM = 0;  // the larger horizontal sigma (semi-axis of the 1-sigma ellipse)
  double sigmaZM = 0;
  double intervalZ997M = 0;  // half-width of the 99.7 % interval of Z
  bool flagged = false;      // sigmaHorizontalM above the settings' limit
  bool ok() const { return failure == MapFailure::None; }
};

// The Czech cause of a point that could not be mapped.
const char* MapFailureText(MapFailure failure);

// The camera the orientation was computed with: the estimated one when it
// estimated interior parameters (a field model's as its estimated lens).
Camera OrientedCamera(const Camera& given, const ResectionResult& result);

// Maps the measured points (x right, y down [px], lens distortion included)
// through the final orientation `result` of a photograph taken with `camera`
// (as given: OrientedCamera is applied here) onto `surface`, in their order,
// on up to `threads` threads (0: one per core). `result` must be ok and in a
// frame whose positions are Cartesian (not a local frame of geographic
// points): the caller checks.
std::vector<MappedPoint> MapImagePoints(const Camera& camera, const ResectionResult& result, const Surface& surface,
                                        const std::vector<ImagePoint>& measured, const MappingSettings& settings,
                                        std::size_t threads = 0);

// The scale of the 99.7 % region of a horizontal position, 2 F(2, f; 0.997)
// with f the orientation's degrees of freedom, as the predicted ellipses take it.
double HorizontalRegionScale(const ResectionResult& result);

}  // namespace stelvar::mapping
