#include "mapping/plane.h"

#include <Eigen/SVD>
#include <cmath>

#include "numeric/number_text.h"

namespace stelvar::mapping {
namespace {

// A normal is taken for vertical when its Z share is below this: the plane
// then holds no height function worth the name.
constexpr double kVerticalZ = 1e-12;
// A ray is taken for parallel to a plane when the cosine of its angle with
// the plane's normal is below this: the meeting point would lie beyond any
// distance a photograph measures (a million times the camera's distance).
constexpr double kParallelCosine = 1e-6;

}  // namespace

const char* HitFailureText(HitFailure failure) {
  switch (failure) {
    case HitFailure::None:
      return "";
    case HitFailure::Parallel:
      return "paprsek je rovnoběžný s rovinou";
    case HitFailure::Behind:
      return "rovina leží za kamerou";
    case HitFailure::Misses:
      return "paprsek nepotká povrch (vede mimo model nebo místy bez dat)";
  }
  return "";
}

Plane::Plane(const Eigen::Vector3d& origin, const Eigen::Vector3d& normal) : origin_(origin), normal_(normal) {
  const Eigen::Vector3d across = Eigen::Vector3d::UnitZ().cross(normal_);
  axisU_ = across.norm() > kVerticalZ ? Eigen::Vector3d(across.normalized()) : Eigen::Vector3d::UnitX();
  if (across.norm() <= kVerticalZ && normal_.z() < 0) axisU_ = -axisU_;
  axisV_ = normal_.cross(axisU_).normalized();
}

Plane Plane::Horizontal(double height) { return Plane(Eigen::Vector3d(0, 0, height), Eigen::Vector3d::UnitZ()); }

Plane Plane::Through(const Eigen::Vector3d& origin, const Eigen::Vector3d& normal) {
  return Plane(origin, normal.normalized());
}

Plane Plane::Facing(const Eigen::Vector3d& viewpoint) const {
  if (Distance(viewpoint) >= 0) return *this;
  return Plane(origin_, -normal_);
}

Eigen::Vector2d Plane::InPlane(const Eigen::Vector3d& point) const {
  const Eigen::Vector3d d = point - origin_;
  return {axisU_.dot(d), axisV_.dot(d)};
}

Eigen::Vector3d Plane::FromPlane(double u, double v) const { return origin_ + u * axisU_ + v * axisV_; }

Hit Plane::Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const {
  Hit hit;
  const double length = direction.norm();
  if (!origin.allFinite() || !std::isfinite(length) || !(length > 0)) {
    hit.failure = HitFailure::Misses;
    return hit;
  }
  // Along the unit direction, so no length given overflows the parameter.
  const Eigen::Vector3d unit = direction / length;
  const double along = normal_.dot(unit);
  if (std::abs(along) <= kParallelCosine) {
    hit.failure = HitFailure::Parallel;
    return hit;
  }
  // Measured from the plane's origin, so a far-off frame (national grid
  // coordinates of a million metres) costs no digits of the distance.
  const double t = normal_.dot(origin_ - origin) / along;
  if (!(t > 0)) {
    hit.failure = HitFailure::Behind;
    return hit;
  }
  const Eigen::Vector3d point = origin + t * unit;
  if (!point.allFinite() || !std::isfinite(t / length) || !(t / length > 0)) {
    hit.failure = HitFailure::Misses;
    return hit;
  }
  hit.failure = HitFailure::None;
  hit.t = t / length;
  hit.point = point;
  // Put the point onto the plane exactly: the step above leaves rounding
  // of the order of the distance's last digit along the normal.
  hit.point -= Distance(hit.point) * normal_;
  hit.gradient = normal_;
  return hit;
}

std::optional<double> Plane::HeightAt(double X, double Y) const {
  if (std::abs(normal_.z()) <= kVerticalZ) return std::nullopt;
  return origin_.z() - (normal_.x() * (X - origin_.x()) + normal_.y() * (Y - origin_.y())) / normal_.z();
}

double OnPlaneTolerance(const std::vector<PlanePoint>& points) {
  if (points.empty()) return 0;
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const PlanePoint& p : points) centroid += p.position;
  centroid /= static_cast<double>(points.size());
  double extent = 0;
  for (const PlanePoint& p : points) extent = std::max(extent, (p.position - centroid).norm());
  return 0.01 * extent;
}

PlaneFit FitPlane(const std::vector<PlanePoint>& points, std::optional<double> toleranceM) {
  PlaneFit fit;
  if (points.size() < 3) {
    fit.failure = PlaneFailure::TooFewPoints;
    return fit;
  }
  for (const PlanePoint& p : points) {
    if (!p.position.allFinite()) {
      fit.failure = PlaneFailure::NotFinite;
      fit.worst = p.number;
      return fit;
    }
  }
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const PlanePoint& p : points) centroid += p.position;
  centroid /= static_cast<double>(points.size());
  Eigen::MatrixXd spread(static_cast<Eigen::Index>(points.size()), 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    spread.row(static_cast<Eigen::Index>(i)) = (points[i].position - centroid).transpose();
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(spread, Eigen::ComputeThinV);
  const Eigen::Vector3d sigma = svd.singularValues();
  // Collinear (or coincident): the second spread vanishes beside the first,
  // and the plane's normal is any direction across the line.
  if (!(sigma(0) > 0) || sigma(1) <= 1e-9 * sigma(0)) {
    fit.failure = PlaneFailure::Collinear;
    return fit;
  }
  Eigen::Vector3d normal = svd.matrixV().col(2).normalized();
  const bool flip = std::abs(normal.z()) > kVerticalZ
                        ? normal.z() < 0
                        : (std::abs(normal.y()) > kVerticalZ ? normal.y() < 0 : normal.x() < 0);
  if (flip) normal = -normal;
  const Plane plane = Plane::Through(centroid, normal);
  double sum = 0;
  for (const PlanePoint& p : points) {
    const double d = std::abs(plane.Distance(p.position));
    sum += d * d;
    if (d >= fit.maxDistanceM) {
      fit.maxDistanceM = d;
      fit.worst = p.number;
    }
  }
  fit.rmsM = std::sqrt(sum / static_cast<double>(points.size()));
  if (toleranceM && fit.maxDistanceM > *toleranceM) {
    fit.failure = PlaneFailure::NotOnePlane;
    // One point off the plane pulls the least-squares plane towards itself
    // and pushes the others off it: the point to name is the one farthest
    // from the plane of all the others.
    if (points.size() >= 4) {
      double farthest = -1;
      for (std::size_t k = 0; k < points.size(); ++k) {
        std::vector<PlanePoint> others = points;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
        const PlaneFit rest = FitPlane(others);
        if (!rest.ok()) continue;
        const double d = std::abs(rest.plane->Distance(points[k].position));
        if (d > farthest) {
          farthest = d;
          fit.worst = points[k].number;
          fit.maxDistanceM = d;
        }
      }
    }
    return fit;
  }
  fit.plane = plane;
  return fit;
}

std::string PlaneFailureText(const PlaneFit& fit) {
  switch (fit.failure) {
    case PlaneFailure::None:
      return "";
    case PlaneFailure::TooFewPoints:
      return "rovinu určují alespoň 3 body";
    case PlaneFailure::NotFinite:
      return "souřadnice bodu " + FormatGeneral(fit.worst, '.') + " není konečné číslo";
    case PlaneFailure::Collinear:
      return "body leží na přímce, rovinu neurčují";
    case PlaneFailure::NotOnePlane:
      return "body neleží v jedné rovině: bod " + FormatGeneral(fit.worst, '.') + " je od ní " +
             FormatGeneral(static_cast<long double>(std::round(fit.maxDistanceM * 1000) / 1000), '.') + " m";
  }
  return "";
}

}  // namespace stelvar::mapping
