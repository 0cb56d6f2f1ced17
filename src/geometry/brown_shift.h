#pragma once
// The Brown lens model, written once: the shift (deltaX, deltaY) [px] that
// the correction adds to a measured point (x, y), y pointing down, for the
// radial coefficients k1 k2 k3 and the tangential p1 p2, applied to offsets
// from the principal point (x0, y0); and, when asked, its derivatives.
//
// The tables' correction (extended precision) and the adjustment with
// interior unknowns (double) take the same formula at their own precision.
// They form the radial powers differently, and each keeps its way so that
// every result stays as it was:
// - kFromRadius: r = sqrt(dx^2 + dy^2), then r^2, r^4 and r^6 as plain
//   products of r, as the camera files' coefficients have always been applied
//   to the tables (the protocols of the approximate methods show those bits);
// - kFromSquare: r^2 = dx^2 + dy^2, r^4 = r^2 r^2, r^6 = r^4 r^2, fewer
//   roundings and no square root, whose derivative the adjustment would not
//   have at the principal point.
// Powers as plain products in both, so the shift is the same bits on every
// build whatever the library's pow does.

#include <cmath>

namespace stelvar::geometry {

enum class RadialPowers { kFromRadius, kFromSquare };

template <typename T>
struct BrownCoefficients {
  T x0{}, y0{};  // principal point [px], as the camera file has it
  T k1{}, k2{}, k3{};
  T p1{}, p2{};
};

template <typename T>
struct BrownShift {
  T dx{}, dy{};  // offsets of the measured point from the principal point
  T r2{};        // dx^2 + dy^2, formed as the RadialPowers say
  T deltaX{}, deltaY{};
  // d(deltaX, deltaY) / d(dx, dy), filled only when the Jacobian is asked for.
  T xByDx{}, xByDy{}, yByDx{}, yByDy{};
};

// The shift at (x, y); with `WithJacobian` also its derivatives by the offsets.
template <RadialPowers Powers, bool WithJacobian = false, typename T>
BrownShift<T> ShiftAt(T x, T y, const BrownCoefficients<T>& k) {
  BrownShift<T> s;
  s.dx = x - k.x0;
  s.dy = y - k.y0;
  const T dx = s.dx;
  const T dy = s.dy;
  T r4;
  T r6;
  if constexpr (Powers == RadialPowers::kFromRadius) {
    using std::sqrt;
    const T r = sqrt(dx * dx + dy * dy);
    s.r2 = r * r;
    r4 = r * r * r * r;
    r6 = r * r * r * r * r * r;
  } else {
    s.r2 = dx * dx + dy * dy;
    r4 = s.r2 * s.r2;
    r6 = r4 * s.r2;
  }
  const T r2 = s.r2;
  const T radial = k.k1 * r2 + k.k2 * r4 + k.k3 * r6;
  // Each axis takes its own tangential coefficient in both of its terms.
  // 2 * (dx * dx) and 2 * dx * dx are the same bits: doubling is exact.
  s.deltaX = dx * radial + k.p1 * (r2 + 2 * (dx * dx)) + 2 * k.p1 * dx * dy;
  s.deltaY = dy * radial + k.p2 * (r2 + 2 * (dy * dy)) + 2 * k.p2 * dx * dy;
  if constexpr (WithJacobian) {
    const T g = 2 * k.k1 + 4 * k.k2 * r2 + 6 * k.k3 * r4;  // d(radial) / d(r2) times 2
    s.xByDx = radial + g * dx * dx + k.p1 * (6 * dx + 2 * dy);
    s.xByDy = g * dx * dy + k.p1 * (2 * dy + 2 * dx);
    s.yByDx = g * dx * dy + k.p2 * (2 * dx + 2 * dy);
    s.yByDy = radial + g * dy * dy + k.p2 * (6 * dy + 2 * dx);
  }
  return s;
}

enum class BrownTerm { kK1, kK2, kK3, kP1, kP2 };

// d(deltaX, deltaY) / d(coefficient) at the shift's point: the shift is
// linear in each coefficient, so this is the coefficient's term without it.
template <typename T>
void TermDerivative(const BrownShift<T>& s, BrownTerm term, T& byX, T& byY) {
  const T dx = s.dx;
  const T dy = s.dy;
  const T r2 = s.r2;
  switch (term) {
    case BrownTerm::kK1:
      byX = dx * r2;
      byY = dy * r2;
      return;
    case BrownTerm::kK2:
      byX = dx * r2 * r2;
      byY = dy * r2 * r2;
      return;
    case BrownTerm::kK3:
      byX = dx * r2 * r2 * r2;
      byY = dy * r2 * r2 * r2;
      return;
    case BrownTerm::kP1:
      byX = r2 + 2 * dx * dx + 2 * dx * dy;
      byY = 0;
      return;
    case BrownTerm::kP2:
      byX = 0;
      byY = r2 + 2 * dy * dy + 2 * dx * dy;
      return;
  }
}

}  // namespace stelvar::geometry
