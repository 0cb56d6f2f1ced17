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

bool Projection::operator()(const Eigen::Vector3d& p, double& x, double& y) const { return Project(p, x, y, nullptr); }

bool Projection::ByHeight(const Eigen::Vector3d& p, double& x, double& y, double& dx, double& dy) const {
  double d[2] = {0, 0};
  if (!Project(p, x, y, d)) return false;
  dx = d[0];
  dy = d[1];
  return std::isfinite(dx) && std::isfinite(dy);
}

bool Projection::Project(const Eigen::Vector3d& p, double& x, double& y, double* byHeight) const {
  if (empty_) return false;
  const Eigen::Vector3d u = toCamera_ * (p - centre_);
  // In front of the camera as ProjectCorrected has it.
  if (!(u.z() < -1e-12 * u.norm())) return false;
  const double cx = x0_ - c_ * u.x() / u.z(), cy = y0_ + c_ * u.y() / u.z();
  // The corrected position's derivative by the height: u moves by the third column of R^T.
  const Eigen::Vector3d t = toCamera_.col(2);
  const double dcx = -c_ * (t.x() * u.z() - u.x() * t.z()) / (u.z() * u.z());
  const double dcy = c_ * (t.y() * u.z() - u.y() * t.z()) / (u.z() * u.z());
  if (lens_) {
    long double mx = 0, my = 0;
    if (!lens_->Project((cx - x0_) / c_, (cy - y0_) / c_, mx, my)) return false;
    x = static_cast<double>(mx);
    y = static_cast<double>(my);
    if (byHeight != nullptr) {
      // The lens's derivative along that direction, centrally over a
      // thousandth of a pixel's step on the ideal ray.
      const double h = 1e-3 / std::max(std::hypot(dcx, dcy), 1e-300);
      long double ax = 0, ay = 0, bx = 0, by = 0;
      if (!lens_->Project((cx + h * dcx - x0_) / c_, (cy + h * dcy - y0_) / c_, ax, ay) ||
          !lens_->Project((cx - h * dcx - x0_) / c_, (cy - h * dcy - y0_) / c_, bx, by)) {
        return false;
      }
      byHeight[0] = static_cast<double>(ax - bx) / (2 * h);
      byHeight[1] = static_cast<double>(ay - by) / (2 * h);
    }
    return std::isfinite(x) && std::isfinite(y);
  }
  // The measured point m of the corrected c is the fixed point of
  // m = c - shift(m), found by ProjectPoint's own steps from c and ended as
  // it ends them (the radial powers formed from r^2, without its square
  // root: in double the two ways differ only in the last bits): a quicker
  // root finder (Newton's) can find a root those steps never reach where a
  // strong lens folds, which ProjectPoint does not give.
  const auto measured = [&](double mx, double my) {
    x = mx;
    y = my;
    if (byHeight != nullptr) {
      // dm / dc = (I + d shift / dm)^-1.
      const auto at = geometry::ShiftAt<geometry::RadialPowers::kFromSquare, true>(mx, my, brown_);
      const double a = 1 + at.xByDx, b = at.xByDy, c = at.yByDx, d = 1 + at.yByDy;
      const double det = a * d - b * c;
      byHeight[0] = (d * dcx - b * dcy) / det;
      byHeight[1] = (a * dcy - c * dcx) / det;
    }
    return true;
  };
  double mx = cx, my = cy;
  for (int step = 0; step < 100; ++step) {
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromSquare>(mx, my, brown_);
    const double nx = cx - shift.deltaX, ny = cy - shift.deltaY;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
    const bool settled = std::fabs(nx - mx) <= 1e-9 && std::fabs(ny - my) <= 1e-9;
    mx = nx;
    my = ny;
    if (settled) return measured(mx, my);
  }
  return false;
}

}  // namespace stelvar::rectify
