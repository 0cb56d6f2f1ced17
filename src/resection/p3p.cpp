#include "resection/p3p.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace stelvar::resection {

// Lambda Twist (M. Persson, K. Nordberg: "Lambda Twist: An Accurate Fast
// Robust Perspective Three Point (P3P) Solver", ECCV 2018). The depths
// lambda_i along the rays satisfy three quadrics
//   lambda_i^2 + lambda_j^2 - 2 b_ij lambda_i lambda_j = a_ij,
// b_ij the cosine between rays i and j, a_ij the squared object distance.
// Two homogeneous combinations D1, D2 of them vanish at every solution, so
// does every member D1 + g D2 of their pencil. A member of rank two is a
// pair of planes through the origin; it is found from one real root of the
// cubic det(D1 + g D2) = 0. Each plane makes the depths linear in one ratio,
// a second pencil member then gives a quadratic in that ratio, and one of
// the original quadrics fixes the scale. A few Gauss-Newton steps on the
// three quadrics clean up the rounding of that chain.
//
// Everything runs on distances divided by the largest one, so the cubic's
// coefficients stay near one whatever the size of the object; every
// division and square root is guarded, so a degenerate triple yields no
// solution instead of a floating-point fault.

namespace {

constexpr double kPi = 3.14159265358979323846;

using Eigen::Matrix3d;
using Eigen::Vector3d;

// Real roots of x^3 + a x^2 + b x + c = 0, each polished by Newton steps.
int MonicCubicRoots(double a, double b, double c, double roots[3]) {
  const double q = (a * a - 3.0 * b) / 9.0;
  const double r = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 54.0;
  const double q3 = q * q * q;
  int count = 0;
  if (r * r < q3) {
    // Three real roots; q > 0 follows from r^2 < q^3.
    const double sq = std::sqrt(q);
    const double ratio = std::clamp(r / (q * sq), -1.0, 1.0);
    const double theta = std::acos(ratio);
    roots[0] = -2.0 * sq * std::cos(theta / 3.0) - a / 3.0;
    roots[1] = -2.0 * sq * std::cos((theta + 2.0 * kPi) / 3.0) - a / 3.0;
    roots[2] = -2.0 * sq * std::cos((theta - 2.0 * kPi) / 3.0) - a / 3.0;
    count = 3;
  } else {
    const double big = std::cbrt(std::fabs(r) + std::sqrt(r * r - q3));
    const double first = r > 0 ? -big : big;
    const double second = first != 0.0 ? q / first : 0.0;
    roots[0] = first + second - a / 3.0;
    count = 1;
  }
  for (int k = 0; k < count; ++k) {
    double x = roots[k];
    for (int step = 0; step < 2; ++step) {
      const double f = ((x + a) * x + b) * x + c;
      const double df = (3.0 * x + 2.0 * a) * x + b;
      if (df == 0.0) break;
      const double next = x - f / df;
      if (!std::isfinite(next)) break;
      x = next;
    }
    roots[k] = x;
  }
  return count;
}

// The longest of the three row cross products: a null vector of a rank-2
// symmetric matrix. False when every product vanishes (rank below two).
bool NullVector(const Matrix3d& m, Vector3d& n) {
  const Vector3d r0 = m.row(0).transpose(), r1 = m.row(1).transpose(), r2 = m.row(2).transpose();
  const Vector3d c[3] = {r0.cross(r1), r0.cross(r2), r1.cross(r2)};
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (c[k].squaredNorm() > c[best].squaredNorm()) best = k;
  }
  const double length = c[best].norm();
  if (!(length > 0.0)) return false;
  n = c[best] / length;
  return true;
}

// A rank-2 pencil member D0 = s1 e1 e1^T + s2 e2 e2^T with s1 s2 < 0 vanishes
// on the two planes (e1 -+ k e2) . lambda = 0, k = sqrt(-s2 / s1). False when
// D0 is not indefinite: its planes then are complex.
bool PlanePair(const Matrix3d& d0, Vector3d planes[2]) {
  Vector3d e3;
  if (!NullVector(d0, e3)) return false;
  const double p = d0.trace();
  const double q = d0(0, 0) * d0(1, 1) - d0(0, 1) * d0(1, 0) + d0(0, 0) * d0(2, 2) - d0(0, 2) * d0(2, 0) +
                   d0(1, 1) * d0(2, 2) - d0(1, 2) * d0(2, 1);
  if (!(q < 0.0)) return false;
  const double root = std::sqrt(p * p - 4.0 * q);
  // The eigenvalue of larger magnitude directly, the other from the product
  // q, so neither comes from a cancelling difference.
  const double s1 = p >= 0.0 ? (p + root) / 2.0 : (p - root) / 2.0;
  const double s2 = q / s1;
  Vector3d e1;
  if (!NullVector(d0 - s1 * Matrix3d::Identity(), e1)) return false;
  Vector3d e2 = e3.cross(e1);
  const double length = e2.norm();
  if (!(length > 0.0)) return false;
  e2 /= length;
  const double k = std::sqrt(-s2 / s1);
  planes[0] = e1 - k * e2;
  planes[1] = e1 + k * e2;
  return true;
}

struct Triple {
  double a[3][3];  // squared distances, scaled to a largest of one
  double b[3][3];  // ray cosines
};

// Gauss-Newton on the three quadrics; keeps the depths that fit best.
void RefineDepths(const Triple& t, Vector3d& lambda) {
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  auto residual = [&](const Vector3d& l, Vector3d& r) {
    for (int p = 0; p < 3; ++p) {
      const int i = kPairs[p][0], j = kPairs[p][1];
      r(p) = l(i) * l(i) + l(j) * l(j) - 2.0 * t.b[i][j] * l(i) * l(j) - t.a[i][j];
    }
  };
  Vector3d r;
  residual(lambda, r);
  for (int step = 0; step < 5 && r.squaredNorm() > 1e-30; ++step) {
    Matrix3d jac = Matrix3d::Zero();
    for (int p = 0; p < 3; ++p) {
      const int i = kPairs[p][0], j = kPairs[p][1];
      jac(p, i) = 2.0 * (lambda(i) - t.b[i][j] * lambda(j));
      jac(p, j) = 2.0 * (lambda(j) - t.b[i][j] * lambda(i));
    }
    const double det = jac.determinant();
    if (!(std::fabs(det) > 1e-12)) return;
    const Vector3d candidate = lambda - jac.inverse() * r;
    Vector3d rc;
    residual(candidate, rc);
    if (!(rc.squaredNorm() < r.squaredNorm())) return;
    lambda = candidate;
    r = rc;
  }
}

// [a, b, a x b]^-1 by cross products; false when a and b are (nearly) parallel.
bool InverseOfFrame(const Vector3d& a, const Vector3d& b, Matrix3d& inverse) {
  const Vector3d n = a.cross(b);
  const double det = n.squaredNorm();
  if (!(det > 1e-24 * a.squaredNorm() * b.squaredNorm()) || !(det > 0.0)) return false;
  inverse.row(0) = b.cross(n).transpose() / det;
  inverse.row(1) = n.cross(a).transpose() / det;
  inverse.row(2) = n.transpose() / det;
  return true;
}

// The triple's squared distances scaled to a largest of one (`scale` the
// largest distance itself) and its ray cosines; false when nothing finite
// is left or the rays are nearly parallel, leaving no triangle to fit.
bool ScaledTriple(const std::array<Vector3d, 3>& rays, const std::array<Vector3d, 3>& points, Triple& t,
                  double& scale) {
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      t.a[i][j] = (points[i] - points[j]).squaredNorm();
      t.b[i][j] = rays[i].dot(rays[j]);
      largest = std::max(largest, t.a[i][j]);
    }
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  scale = std::sqrt(largest);
  for (auto& row : t.a) {
    for (double& v : row) v /= largest;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (!(std::fabs(t.b[i][j]) < 1.0 - 1e-12)) return false;
    }
  }
  return true;
}

// Members of the pencil D1 + g D2 whose determinant vanishes, each with the
// other member that spans the pencil with it. The cubic is made monic on
// the larger of its end coefficients (in g or in 1/g), so its other
// coefficients cannot blow up; when both ends vanish D1 itself is singular
// and serves directly.
int SingularMembers(const Matrix3d& d1, const Matrix3d& d2, Matrix3d members[3], Matrix3d other[3]) {
  // det(D1 + g D2) = c3 g^3 + c2 g^2 + c1 g + c0, by multilinearity in the columns.
  auto det3 = [](const Vector3d& x, const Vector3d& y, const Vector3d& z) { return x.dot(y.cross(z)); };
  const Vector3d p0 = d1.col(0), p1 = d1.col(1), p2 = d1.col(2);
  const Vector3d q0 = d2.col(0), q1 = d2.col(1), q2 = d2.col(2);
  const double c0 = det3(p0, p1, p2);
  const double c1 = det3(q0, p1, p2) + det3(p0, q1, p2) + det3(p0, p1, q2);
  const double c2 = det3(p0, q1, q2) + det3(q0, p1, q2) + det3(q0, q1, p2);
  const double c3 = det3(q0, q1, q2);

  int memberCount = 0;
  const double coefficientSize = std::max({std::fabs(c0), std::fabs(c1), std::fabs(c2), std::fabs(c3)});
  double roots[3];
  if (std::max(std::fabs(c0), std::fabs(c3)) <= 1e-12 * coefficientSize) {
    members[0] = d1;
    other[0] = d2;
    memberCount = 1;
  } else if (std::fabs(c3) >= std::fabs(c0)) {
    const int n = MonicCubicRoots(c2 / c3, c1 / c3, c0 / c3, roots);
    for (int k = 0; k < n; ++k) {
      members[memberCount] = d1 + roots[k] * d2;
      other[memberCount] = std::fabs(roots[k]) <= 1.0 ? d2 : d1;
      ++memberCount;
    }
  } else {
    // det(m D1 + D2) = c0 m^3 + c1 m^2 + c2 m + c3.
    const int n = MonicCubicRoots(c1 / c0, c2 / c0, c3 / c0, roots);
    for (int k = 0; k < n; ++k) {
      members[memberCount] = roots[k] * d1 + d2;
      other[memberCount] = std::fabs(roots[k]) <= 1.0 ? d1 : d2;
      ++memberCount;
    }
  }
  return memberCount;
}

// On the plane n . lambda = 0 the depths are lambda = s (u + tau v):
// component i is 1, component j is tau, component k follows the plane. The
// second pencil member `e` on the plane gives A tau^2 + B tau + C = 0; its
// roots go to `taus`, their number is returned.
int PlaneRoots(const Vector3d& n, const Matrix3d& e, Vector3d& u, Vector3d& v, double taus[2]) {
  int k = 0;
  for (int m = 1; m < 3; ++m) {
    if (std::fabs(n(m)) > std::fabs(n(k))) k = m;
  }
  if (!(std::fabs(n(k)) > 0.0)) return 0;
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  u = Vector3d::Zero();
  v = Vector3d::Zero();
  u(i) = 1.0;
  u(k) = -n(i) / n(k);
  v(j) = 1.0;
  v(k) = -n(j) / n(k);
  const double qa = v.dot(e * v), qb = 2.0 * u.dot(e * v), qc = u.dot(e * u);
  int tauCount = 0;
  const double size = std::fabs(qa) + std::fabs(qb) + std::fabs(qc);
  if (!(size > 0.0)) return 0;
  if (std::fabs(qa) <= 1e-14 * size) {
    if (std::fabs(qb) > 1e-14 * size) taus[tauCount++] = -qc / qb;
  } else {
    double disc = qb * qb - 4.0 * qa * qc;
    // A tangent plane meets the quadric twice at one point; rounding may
    // push its discriminant a hair below zero.
    if (disc < 0.0 && disc > -1e-12 * (qb * qb + std::fabs(4.0 * qa * qc))) disc = 0.0;
    if (disc >= 0.0) {
      const double w = -0.5 * (qb + (qb >= 0.0 ? std::sqrt(disc) : -std::sqrt(disc)));
      taus[tauCount++] = w / qa;
      if (disc > 0.0 && w != 0.0) taus[tauCount++] = qc / w;
    }
  }
  return tauCount;
}

// The camera-frame points at depths `lambda`; the rotation carries their
// triangle onto the object triangle, the centre follows from the first point.
bool PoseOfDepths(const std::array<Vector3d, 3>& rays, const std::array<Vector3d, 3>& points,
                  const Matrix3d& objectFrame, const Vector3d& lambda, Pose& pose) {
  const Vector3d y0 = lambda(0) * rays[0], y1 = lambda(1) * rays[1], y2 = lambda(2) * rays[2];
  Matrix3d cameraInverse;
  if (!InverseOfFrame(y1 - y0, y2 - y0, cameraInverse)) return false;
  pose.R = objectFrame * cameraInverse;
  pose.O = points[0] - pose.R * y0;
  return pose.R.allFinite() && pose.O.allFinite();
}

}  // namespace

int SolveP3P(const std::array<Vector3d, 3>& rays, const std::array<Vector3d, 3>& points, std::array<Pose, 4>& poses) {
  Triple t{};
  double scale = 0.0;
  if (!ScaledTriple(rays, points, t, scale)) return 0;

  const double a12 = t.a[0][1], a13 = t.a[0][2], a23 = t.a[1][2];
  const double b12 = t.b[0][1], b13 = t.b[0][2], b23 = t.b[1][2];
  Matrix3d d1, d2;
  d1 << a23, -a23 * b12, 0.0, -a23 * b12, a23 - a12, a12 * b23, 0.0, a12 * b23, -a12;
  d2 << a23, 0.0, -a23 * b13, 0.0, -a13, a13 * b23, -a23 * b13, a13 * b23, a23 - a13;

  Matrix3d members[3];
  Matrix3d other[3];
  const int memberCount = SingularMembers(d1, d2, members, other);
  int chosen = -1;
  Vector3d planes[2];
  for (int k = 0; k < memberCount && chosen < 0; ++k) {
    if (PlanePair(members[k], planes)) chosen = k;
  }
  if (chosen < 0) return 0;
  const Matrix3d& e = other[chosen];

  // The pair with the longest side fixes the scale best.
  int sp = 0, sq = 1;
  if (a13 > t.a[sp][sq]) sp = 0, sq = 2;
  if (a23 > t.a[sp][sq]) sp = 1, sq = 2;

  // Collinear object points have no triangle to carry over.
  const Vector3d objectA = points[1] - points[0], objectB = points[2] - points[0];
  Matrix3d objectFrame;
  objectFrame.col(0) = objectA;
  objectFrame.col(1) = objectB;
  objectFrame.col(2) = objectA.cross(objectB);
  if (!(objectFrame.col(2).squaredNorm() > 1e-24 * objectA.squaredNorm() * objectB.squaredNorm())) return 0;

  int count = 0;
  for (const Vector3d& n : planes) {
    Vector3d u = Vector3d::Zero(), v = Vector3d::Zero();
    double taus[2] = {0.0, 0.0};
    const int tauCount = PlaneRoots(n, e, u, v, taus);
    for (int r = 0; r < tauCount; ++r) {
      const Vector3d l = u + taus[r] * v;
      if (!(l.minCoeff() > 0.0)) continue;
      const double g = l(sp) * l(sp) + l(sq) * l(sq) - 2.0 * t.b[sp][sq] * l(sp) * l(sq);
      if (!(g > 0.0)) continue;
      Vector3d lambda = std::sqrt(t.a[sp][sq] / g) * l;
      RefineDepths(t, lambda);
      if (!(lambda.minCoeff() > 0.0)) continue;
      lambda *= scale;
      if (!PoseOfDepths(rays, points, objectFrame, lambda, poses[count])) continue;
      if (++count == 4) return count;
    }
  }
  return count;
}

}  // namespace stelvar::resection
