#include "rectify/projection.h"

#include <algorithm>
#include <cmath>

#include "rectify/ray.h"

namespace stelvar::rectify {

Projection::Projection(const Camera& camera, const Solution& solution)
    : empty_(solution.empty),
      toCamera_(RotationOf(solution).transpose()),
      centre_(static_cast<double>(solution.centre[0]), static_cast<double>(solution.centre[1]),
              static_cast<double>(solution.centre[2])),
      c_(static_cast<double>(camera.c)),
      x0_(static_cast<double>(camera.x0)),
      y0_(static_cast<double>(camera.y0)),
      brown_{x0_,
             y0_,
             static_cast<double>(camera.k1),
             static_cast<double>(camera.k2),
             static_cast<double>(camera.k3),
             static_cast<double>(camera.p1),
             static_cast<double>(camera.p2)} {
  if (IsFieldCamera(camera)) lens_.emplace(camera.lens);
}

bool Projection::operator()(const Eigen::Vector3d& p, double& x, double& y) const {
  if (empty_) return false;
  const Eigen::Vector3d u = toCamera_ * (p - centre_);
  // In front of the camera as ProjectCorrected has it.
  if (!(u.z() < -1e-12 * u.norm())) return false;
  const double cx = x0_ - c_ * u.x() / u.z(), cy = y0_ + c_ * u.y() / u.z();
  if (lens_) {
    long double mx = 0, my = 0;
    if (!lens_->Project((cx - x0_) / c_, (cy - y0_) / c_, mx, my)) return false;
    x = static_cast<double>(mx);
    y = static_cast<double>(my);
    return std::isfinite(x) && std::isfinite(y);
  }
  // The measured point m of the corrected c is the fixed point of
  // m = c - shift(m). Newton's steps find it in three or four; where the
  // shift's derivatives are below 1/2 (row sums), the fixed-point steps
  // ProjectPoint takes settle on that same point well within their 100
  // steps, so the answer and where there is one are its. Elsewhere those
  // steps themselves, as it takes them.
  double mx = cx, my = cy;
  for (int step = 0; step < 8; ++step) {
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromSquare, true>(mx, my, brown_);
    const double fx = mx + shift.deltaX - cx, fy = my + shift.deltaY - cy;
    const double a = 1 + shift.xByDx, b = shift.xByDy, c = shift.yByDx, d = 1 + shift.yByDy;
    const double det = a * d - b * c;
    if (!(det > 0) || !std::isfinite(fx) || !std::isfinite(fy)) break;
    const double ex = (d * fx - b * fy) / det, ey = (a * fy - c * fx) / det;
    mx -= ex;
    my -= ey;
    if (std::fabs(ex) <= 1e-10 && std::fabs(ey) <= 1e-10) {
      const double contraction =
          std::max(std::fabs(shift.xByDx) + std::fabs(shift.xByDy), std::fabs(shift.yByDx) + std::fabs(shift.yByDy));
      if (!(contraction <= 0.5)) break;
      x = mx;
      y = my;
      return true;
    }
  }
  mx = cx;
  my = cy;
  for (int step = 0; step < 100; ++step) {
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(mx, my, brown_);
    const double nx = cx - shift.deltaX, ny = cy - shift.deltaY;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
    const bool settled = std::fabs(nx - mx) <= 1e-9 && std::fabs(ny - my) <= 1e-9;
    mx = nx;
    my = ny;
    if (settled) {
      x = mx;
      y = my;
      return true;
    }
  }
  return false;
}

}  // namespace stelvar::rectify
