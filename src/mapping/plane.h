#pragma once
// A plane as mapping and rectification take it: Z = H, or the least-squares
// plane through three or more object points, or the plane the used control
// points lie on. Besides its normal it carries two axes in the plane, the
// frame rectified images are drawn in.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <optional>
#include <string>
#include <vector>

#include "mapping/surface.h"

namespace stelvar::mapping {

struct PlanePoint {
  long double number = 0;  // the point's number, to name it
  Eigen::Vector3d position = Eigen::Vector3d::Zero();
};

class Plane : public Surface {
 public:
  // Z = height: normal +Z, axes +X and +Y, origin (0, 0, height).
  static Plane Horizontal(double height);
  // The plane with unit `normal` through `origin`.
  static Plane Through(const Eigen::Vector3d& origin, const Eigen::Vector3d& normal);

  Hit Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const override;
  std::optional<double> HeightAt(double X, double Y) const override;

  // Unit normal n; the plane is n . P = Offset().
  const Eigen::Vector3d& Normal() const { return normal_; }
  double Offset() const { return normal_.dot(origin_); }
  const Eigen::Vector3d& Origin() const { return origin_; }
  // Axes in the plane, right-handed with the normal (u x v = n): u is
  // horizontal whenever the plane is not, so on a facade u runs along it
  // and v up it (for a viewer on the normal's side); on a horizontal plane
  // u = +X and v = +Y.
  const Eigen::Vector3d& AxisU() const { return axisU_; }
  const Eigen::Vector3d& AxisV() const { return axisV_; }
  // Plane coordinates (along u, along v, from the origin) of a point and back.
  Eigen::Vector2d InPlane(const Eigen::Vector3d& point) const;
  Eigen::Vector3d FromPlane(double u, double v) const;
  // Signed distance of a point from the plane, positive on the normal's side.
  double Distance(const Eigen::Vector3d& point) const { return normal_.dot(point) - Offset(); }
  // The same plane with its normal turned towards `viewpoint` (a camera),
  // the axes following it.
  Plane Facing(const Eigen::Vector3d& viewpoint) const;

 private:
  Plane(const Eigen::Vector3d& origin, const Eigen::Vector3d& normal);
  Eigen::Vector3d origin_, normal_, axisU_, axisV_;
};

enum class PlaneFailure {
  None,
  TooFewPoints,  // fewer than three points
  NotFinite,     // a coordinate or the height is not a finite number
  Collinear,     // the points lie on a line (or coincide): no plane through them
  NotOnePlane,   // the points lie too far from their best plane: `worst` names the farthest
};

struct PlaneFit {
  PlaneFailure failure = PlaneFailure::None;
  std::optional<Plane> plane;
  double rmsM = 0;          // of the points' distances from the plane
  double maxDistanceM = 0;  // of the worst point (for NotOnePlane: from the plane of the others)
  long double worst = 0;    // number of the point farthest from the plane
  bool ok() const { return failure == PlaneFailure::None; }
};

// The least-squares plane through the points (the normal is the direction
// of their least spread about the centroid, oriented with Z up, or for a
// vertical plane with +Y, then +X). With `toleranceM` the points must all
// lie within it of that plane (NotOnePlane otherwise); without, any spread
// is accepted.
PlaneFit FitPlane(const std::vector<PlanePoint>& points, std::optional<double> toleranceM = std::nullopt);

// How far control points may lie from the plane they are taken to lie on:
// one per cent of their extent (the largest distance from their centroid).
double OnPlaneTolerance(const std::vector<PlanePoint>& points);

// The Czech cause of a refused plane (the number of the worst point included).
std::string PlaneFailureText(const PlaneFit& fit);

}  // namespace stelvar::mapping
