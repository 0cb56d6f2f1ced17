#include "core/prediction.h"

#include <Eigen/Core>
#include <array>
#include <cmath>

#include "core/operations.h"
#include "geometry/rotation_angles.h"

namespace stelvar {
namespace {

// One unknown of the orientation moved by `step`: angles and centre as
// ResectionResult::covariance orders them. The angles are those of the
// right-handed frame, the centre the user's; the row is handed back as the
// result's own row is, the map into the user's axes.
Solution Moved(const ResectionResult& result, int unknown, double step) {
  geometry::Angles<double> angles{result.omega, result.phi, result.kappa};
  std::array<long double, 3> centre = result.centre;
  if (unknown == 0) angles.omega += step;
  if (unknown == 1) angles.phi += step;
  if (unknown == 2) angles.kappa += step;
  if (unknown >= 3) centre[static_cast<std::size_t>(unknown - 3)] += step;
  const Eigen::Matrix3d r = geometry::RotationFromAngles(angles);
  std::array<long double, 12> row{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) row[static_cast<std::size_t>(3 * i + j)] = r(i, j);
    row[static_cast<std::size_t>(9 + i)] = centre[static_cast<std::size_t>(i)];
  }
  return Solution::FromRow(StatedRow(result.frame, row));
}

// d(x, y) / d(unknowns) by central differences through ProjectPoint itself,
// so the lens distortion and the y-down convention are in the derivatives
// exactly as in the position. Each step moves the point by about a pixel:
// far above the projection's settling (1e-9 px), and small enough that the
// differences' own error (of order step^2) is negligible.
bool ProjectionJacobian(const Camera& camera, const ResectionResult& result, long double X, long double Y,
                        long double Z, UnknownRows& jacobian) {
  const long double dx = X - result.centre[0], dy = Y - result.centre[1], dz = Z - result.centre[2];
  const double distance = static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
  const double c = static_cast<double>(camera.c);
  for (int k = 0; k < kUnknownCount; ++k) {
    const double step = k < 3 ? 1.0 / c : distance / c;
    const std::optional<ImagePoint> ahead = ProjectPoint(camera, Moved(result, k, step), X, Y, Z);
    const std::optional<ImagePoint> back = ProjectPoint(camera, Moved(result, k, -step), X, Y, Z);
    if (!ahead || !back) return false;
    jacobian(0, k) = static_cast<double>(ahead->x - back->x) / (2 * step);
    jacobian(1, k) = static_cast<double>(ahead->y - back->y) / (2 * step);
  }
  return jacobian.allFinite();
}

}  // namespace

double PredictionRegionScale(int degreesOfFreedom, double probability) {
  // F(2, f) has the closed upper tail (1 + 2 x / f)^(-f / 2).
  const double f = degreesOfFreedom;
  return f * (std::pow(1.0 - probability, -2.0 / f) - 1.0);
}

std::optional<PredictedPoint> PredictPoint(const Camera& camera, const ResectionResult& result, long double X,
                                           long double Y, long double Z) {
  if (!result.ok || !result.hasPrecision || result.degreesOfFreedom < 1) return std::nullopt;
  if (!(camera.c > 0) || !std::isfinite(result.sigma0Px) || !result.covariance.allFinite()) return std::nullopt;
  const std::optional<ImagePoint> at = ProjectPoint(camera, Solution::FromRow(result.row), X, Y, Z);
  if (!at) return std::nullopt;
  UnknownRows jacobian;
  if (!ProjectionJacobian(camera, result, X, Y, Z, jacobian)) return std::nullopt;
  Eigen::Matrix2d covariance = jacobian * result.covariance * jacobian.transpose();
  covariance += result.sigma0Px * result.sigma0Px * Eigen::Matrix2d::Identity();
  if (!covariance.allFinite()) return std::nullopt;
  PredictedPoint p;
  p.at = *at;
  p.sxx = covariance(0, 0);
  p.sxy = 0.5 * (covariance(0, 1) + covariance(1, 0));
  p.syy = covariance(1, 1);
  p.scale997 = PredictionRegionScale(result.degreesOfFreedom, 0.997);
  return p;
}

Ellipse EllipseOf(const PredictedPoint& p) {
  const double mean = 0.5 * (p.sxx + p.syy);
  const double half = 0.5 * (p.sxx - p.syy);
  const double spread = std::hypot(half, p.sxy);
  Ellipse e;
  e.a = std::sqrt(std::max(0.0, p.scale997 * (mean + spread)));
  e.b = std::sqrt(std::max(0.0, p.scale997 * (mean - spread)));
  e.angle = 0.5 * std::atan2(2.0 * p.sxy, p.sxx - p.syy);
  return e;
}

}  // namespace stelvar
