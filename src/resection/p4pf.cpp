#include "resection/p4pf.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/rotation_angles.h"
#include "resection/resection_adjustment.h"

namespace stelvar::resection {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector2d;
using Eigen::Vector3d;
using Residuals = Eigen::Matrix<double, 8, 1>;
using Jacobian = Eigen::Matrix<double, 8, 7>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Coordinates beyond this are no measurement; their squares would overflow.
constexpr double kLargestValue = 1e15;
// A triple whose object or image triangle is flatter than this (in the units
// below, areas against sides of about one) carries no shape to solve from.
constexpr double kFlattestTriangle = 1e-9;
constexpr double kDefaultRangeLow = 0.1, kDefaultRangeHigh = 200.0;
// A root whose imaginary part is within this share of its size is real, split
// off the real axis by rounding or noise.
constexpr double kComplexShare = 0.05;
// Sum of squared residuals of the four points (largest image offset one)
// beyond which a root is no camera of theirs.
constexpr double kHopelessCost = 1.0;
// Spread across the points' plane, against the spread along it, below which
// the points count as coplanar (the closed form through the homography
// alone), and above which they count as spread in space (the general one
// alone); in between, both give their solutions.
constexpr double kFlat = 1e-4, kNearlyFlat = 0.05;
constexpr int kPolishSteps = 12;
// Steps of the rough polish: from a root of three of the equations, two
// bring the four points within a small share of their least-squares fit.
constexpr int kRoughSteps = 2;
constexpr int kHalvings = 6;
constexpr double kDamping = 1e-16;
// Smallest singular value of the column-scaled Jacobian, against the largest,
// for which the pose and c still count as determined by the four points.
constexpr double kSmallestConditioning = 1e-7;
// Polished fits this close (ln c, and pose in the scaled units) are one.
constexpr double kSameSolution = 1e-7;

// The four points in units where the object points have a root mean square
// distance of one from their centroid and the largest image offset is one.
struct Problem {
  std::array<Vector2d, 4> m;
  std::array<Vector3d, 4> X;
  int triple[3] = {0, 1, 2};
  int fourth = 3;
};

// Reprojection residuals of the four points (computed - measured) and their
// derivatives by a small turn theta (R <- R exp([theta]x)), the centre and
// ln f. False when a point is not in front.
bool Linearise(const Problem& p, const Pose& pose, double f, Residuals& r, Jacobian* jacobian) {
  for (int i = 0; i < 4; ++i) {
    const Vector3d u = pose.R.transpose() * (p.X[i] - pose.O);
    if (!InFront(u)) return false;
    const double iz = 1.0 / u.z();
    const Vector2d projected(-f * u.x() * iz, -f * u.y() * iz);
    r.segment<2>(2 * i) = projected - p.m[i];
    if (jacobian == nullptr) continue;
    Eigen::Matrix<double, 2, 3> dProjected;
    dProjected << -f * iz, 0.0, f * u.x() * iz * iz, 0.0, -f * iz, f * u.y() * iz * iz;
    Matrix3d turn;  // du/dtheta = [u]x
    turn << 0.0, -u.z(), u.y(), u.z(), 0.0, -u.x(), -u.y(), u.x(), 0.0;
    jacobian->block<2, 3>(2 * i, 0) = dProjected * turn;
    jacobian->block<2, 3>(2 * i, 3) = -dProjected * pose.R.transpose();
    jacobian->block<2, 1>(2 * i, 6) = projected;
  }
  return r.allFinite();
}

// Normal matrix of the Jacobian with its columns scaled to unit length, so
// its conditioning is that of the geometry, not of the units. False for a
// column that vanishes.
bool ScaledNormal(const Jacobian& jacobian, Eigen::Matrix<double, 7, 7>& normal,
                  Eigen::Matrix<double, 7, 1>& columnScale) {
  for (int k = 0; k < 7; ++k) {
    const double length = jacobian.col(k).norm();
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    columnScale(k) = 1.0 / length;
  }
  const Jacobian scaled = jacobian * columnScale.asDiagonal();
  normal = scaled.transpose() * scaled;
  return normal.allFinite();
}

// Solves N x = b in place for a symmetric positive definite N (Cholesky);
// false for a pivot that is not positive. Written out because GCC's flow
// analysis reports uninitialised values inside Eigen's fixed-size solvers.
bool CholeskySolve(Eigen::Matrix<double, 7, 7> n, Eigen::Matrix<double, 7, 1>& b) {
  for (int j = 0; j < 7; ++j) {
    double d = n(j, j);
    for (int k = 0; k < j; ++k) d -= n(j, k) * n(j, k);
    if (!(d > 0.0)) return false;
    const double root = std::sqrt(d);
    n(j, j) = root;
    for (int i = j + 1; i < 7; ++i) {
      double e = n(i, j);
      for (int k = 0; k < j; ++k) e -= n(i, k) * n(j, k);
      n(i, j) = e / root;
    }
  }
  for (int i = 0; i < 7; ++i) {
    for (int k = 0; k < i; ++k) b(i) -= n(i, k) * b(k);
    b(i) /= n(i, i);
  }
  for (int i = 6; i >= 0; --i) {
    for (int k = i + 1; k < 7; ++k) b(i) -= n(k, i) * b(k);
    b(i) /= n(i, i);
  }
  return b.allFinite();
}

struct Fit {
  Pose pose;
  double lnF = 0;
  double cost = kInf;  // sum of squared residuals
};

// Gauss-Newton on the eight image coordinates from `start`, each step halved
// until it lowers the sum of squares, at most `steps` of them. False when the
// start has a point behind the camera, or (checkRank) the end is not
// determined by the points.
bool Polish(const Problem& p, Fit& fit, int steps = kPolishSteps, bool checkRank = true) {
  Residuals r;
  Jacobian jacobian;
  if (!Linearise(p, fit.pose, std::exp(fit.lnF), r, nullptr)) return false;
  fit.cost = r.squaredNorm();
  for (int step = 0; step < steps && fit.cost > 1e-30; ++step) {
    if (!Linearise(p, fit.pose, std::exp(fit.lnF), r, &jacobian)) return false;
    Eigen::Matrix<double, 7, 7> normal;
    Eigen::Matrix<double, 7, 1> columnScale;
    if (!ScaledNormal(jacobian, normal, columnScale)) return false;
    // A touch of damping far below any conditioning accepted keeps every
    // pivot away from zero: a nearly singular fit takes a bounded step
    // instead of an overflowing one.
    normal.diagonal().array() += kDamping;
    Eigen::Matrix<double, 7, 1> delta = -(jacobian * columnScale.asDiagonal()).transpose() * r;
    if (!CholeskySolve(normal, delta)) break;
    delta = columnScale.asDiagonal() * delta;
    if (!delta.allFinite()) break;
    bool accepted = false, settled = false;
    // A turn of more than a radian or a factor of e in c is no local step.
    double scale = 1.0 / std::max({1.0, delta.head<3>().norm(), std::fabs(delta(6))});
    for (int h = 0; h < kHalvings && !accepted; ++h, scale *= 0.5) {
      Fit trial;
      trial.pose.R = fit.pose.R * geometry::RotationExp(scale * delta.head<3>());
      trial.pose.O = fit.pose.O + scale * delta.segment<3>(3);
      trial.lnF = fit.lnF + scale * delta(6);
      Residuals rt;
      if (!std::isfinite(trial.lnF) || !Linearise(p, trial.pose, std::exp(trial.lnF), rt, nullptr)) continue;
      trial.cost = rt.squaredNorm();
      if (trial.cost < fit.cost) {
        // A step that hardly lowers the sum is at its minimum, up to rounding.
        settled = trial.cost > (1.0 - 1e-10) * fit.cost;
        fit = trial;
        accepted = true;
      }
    }
    if (!accepted || settled || scale * delta.norm() < 1e-13) break;
  }
  fit.pose.R = NearestRotation(fit.pose.R);
  if (!Linearise(p, fit.pose, std::exp(fit.lnF), r, checkRank ? &jacobian : nullptr)) return false;
  fit.cost = r.squaredNorm();
  if (!checkRank) return true;
  // A Jacobian of deficient rank leaves a direction of pose and c that the
  // four points do not see (a plane parallel to the image: c against the
  // distance): such a fit is one of infinitely many, not a solution.
  // The column-pivoted QR's last diagonal against its first tells the rank
  // as the singular values would, within a small factor, at a fraction of
  // their cost.
  Jacobian scaled;
  for (int k = 0; k < 7; ++k) {
    const double length = jacobian.col(k).norm();
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    scaled.col(k) = jacobian.col(k) / length;
  }
  const Eigen::ColPivHouseholderQR<Jacobian> qr(scaled);
  const auto& triangle = qr.matrixQR();
  return std::fabs(triangle(6, 6)) > kSmallestConditioning * std::fabs(triangle(0, 0));
}

bool Usable(const Vector3d& v) { return v.allFinite() && v.cwiseAbs().maxCoeff() <= kLargestValue; }
bool Usable(const Vector2d& v) { return v.allFinite() && v.cwiseAbs().maxCoeff() <= kLargestValue; }

double Cross2(const Vector2d& a, const Vector2d& b) { return a.x() * b.y() - a.y() * b.x(); }

// Scaled units: the search and the fit then see numbers near one whatever
// the size of the object or of the photograph. False when the points have
// no extent.
struct Units {
  Vector3d centroid = Vector3d::Zero();
  double spread = 0.0, imageScale = 0.0;
};

bool ScaleProblem(const std::array<Vector2d, 4>& image, const std::array<Vector3d, 4>& object, Units& u, Problem& p) {
  for (const Vector3d& x : object) u.centroid += 0.25 * x;
  for (int i = 0; i < 4; ++i) {
    u.spread += 0.25 * (object[i] - u.centroid).squaredNorm();
    u.imageScale = std::max(u.imageScale, image[i].norm());
  }
  u.spread = std::sqrt(u.spread);
  if (!(u.spread > 0.0) || !(u.imageScale > 0.0) || !std::isfinite(u.spread)) return false;
  for (int i = 0; i < 4; ++i) {
    p.X[i] = (object[i] - u.centroid) / u.spread;
    p.m[i] = image[i] / u.imageScale;
  }
  return true;
}

// Some triple must span a proper triangle both in space and in the
// photograph; when none does, the points lie on a line (in space or in the
// photograph) and fix nothing.
bool ChooseTriple(Problem& p) {
  double bestShape = 0.0;
  for (int omit = 0; omit < 4; ++omit) {
    int t[3], n = 0;
    for (int i = 0; i < 4; ++i) {
      if (i != omit) t[n++] = i;
    }
    const double objectArea = (p.X[t[1]] - p.X[t[0]]).cross(p.X[t[2]] - p.X[t[0]]).norm();
    const double imageArea = std::fabs(Cross2(p.m[t[1]] - p.m[t[0]], p.m[t[2]] - p.m[t[0]]));
    if (!(objectArea > kFlattestTriangle) || !(imageArea > kFlattestTriangle)) continue;
    const double shape = objectArea * imageArea;
    if (shape > bestShape) {
      bestShape = shape;
      std::copy(t, t + 3, p.triple);
      p.fourth = omit;
    }
  }
  return bestShape > 0.0;
}

// ---- the closed-form solution ------------------------------------------
//
// The camera as a projection matrix with a reduced third row: with
// u = A X + b (A = R^T, b = -R^T O) the image point is m = (p1 . X~, p2 . X~)
// / (p3 . X~) for X~ = (X, 1), p1 = s (a1, b1), p2 = s (a2, b2) and
// p3 = -s (a3, b3) / f, s any non-zero scale. Each point gives two equations
// linear in the twelve entries: m_x (p3 . X~) - p1 . X~ = 0 and the same in y,
// so four points leave a four-dimensional space of projection matrices,
// P = sum alpha_k N_k. The camera's own matrix is the one whose left 3 x 3
// block M has orthogonal rows, the first two of equal length (the third is
// a3 scaled by 1/f): four quadratic equations in alpha, one more than the
// three unknowns once alpha_4 = 1. This is Bujnak, Kukelova and Pajdla's
// formulation through the camera matrix's null space as Larsson et al.
// reduce it; we solve three of the equations (M1 . M2 = 0, |M1|^2 = |M2|^2,
// M1 . M3 = 0: up to 8 solutions by Bezout's bound) in closed form and let
// the fourth, with the fit below, judge the roots. Coplanar points take
// the homography's way (below).
//
// The three quadratics are solved by hiding one unknown, z, in the
// coefficients: in the other two, u and w, each is a conic whose quadratic
// part is constant. Eliminating that part between the three expresses u^2,
// uw and w^2 through u, w and 1 with coefficients polynomial in z:
//   u^2 = d1 u + e1 w + f1,  uw = d2 u + e2 w + f2,  w^2 = d3 u + e3 w + f3
// (d, e of degree one in z, f of degree two). Reducing u^2 w and u w^2 in
// two ways each gives two relations linear in (u, w, 1), R1 and R2, and w
// times R1 reduced once more a third (u times R1 is a combination of the
// first two). At a root the 3 x 3 matrix of these relations has (u, w, 1)
// in its null space: its determinant, of degree 8 in z, vanishes at the
// eight roots and is the system's resultant. Its real roots (through the
// real roots of its derivatives, which bracket them) give z; the null
// vector of the matrix there gives u and w. A fixed amount of work:
// a 3 x 3 inverse, products of short polynomials and a univariate root
// search of degree eight.

using Quadric = Eigen::Matrix<double, 4, 4>;  // alpha^T Q alpha, alpha = (x, y, z, 1)
using Basis = Eigen::Matrix<double, 12, 4>;   // N_1 .. N_4
constexpr int kRoots = 8;

// (B_a alpha) . (B_b alpha), symmetrised; B_r: the 3 x 4 block of row r of M.
Quadric Product(const Basis& n, int ra, int rb) {
  const Eigen::Matrix<double, 3, 4> a = n.block<3, 4>(4 * ra, 0), b = n.block<3, 4>(4 * rb, 0);
  const Quadric q = a.transpose() * b;
  return 0.5 * (q + q.transpose());
}

// The four-dimensional space of projection matrices through the four points;
// false when the points leave a larger one (they fix too little).
bool ProjectionSpace(const Problem& p, Basis& basis) {
  Eigen::Matrix<double, 12, 8> ct = Eigen::Matrix<double, 12, 8>::Zero();  // the equations as columns
  for (int i = 0; i < 4; ++i) {
    const Eigen::Vector4d x(p.X[i].x(), p.X[i].y(), p.X[i].z(), 1.0);
    ct.block<4, 1>(0, 2 * i) = -x;
    ct.block<4, 1>(8, 2 * i) = p.m[i].x() * x;
    ct.block<4, 1>(4, 2 * i + 1) = -x;
    ct.block<4, 1>(8, 2 * i + 1) = p.m[i].y() * x;
  }
  Eigen::ColPivHouseholderQR<Eigen::Matrix<double, 12, 8>> qr(ct);
  qr.setThreshold(kFlattestTriangle);
  if (qr.rank() < 8) return false;
  const Eigen::Matrix<double, 12, 12> q = qr.householderQ();
  basis = q.rightCols<4>();
  return basis.allFinite();
}

// Polynomials in the hidden unknown, the coefficient of degree k at k.
template <std::size_t N>
using Poly = std::array<double, N>;

template <std::size_t A, std::size_t B>
Poly<A + B - 1> Mul(const Poly<A>& a, const Poly<B>& b) {
  Poly<A + B - 1> out{};
  for (std::size_t i = 0; i < A; ++i) {
    for (std::size_t j = 0; j < B; ++j) out[i + j] += a[i] * b[j];
  }
  return out;
}

template <std::size_t A, std::size_t B>
Poly<(A > B ? A : B)> Add(const Poly<A>& a, const Poly<B>& b, double sign = 1.0) {
  Poly<(A > B ? A : B)> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] += a[i];
  for (std::size_t i = 0; i < B; ++i) out[i] += sign * b[i];
  return out;
}

template <std::size_t A, std::size_t B>
Poly<(A > B ? A : B)> Sub(const Poly<A>& a, const Poly<B>& b) {
  return Add(a, b, -1.0);
}

template <std::size_t N>
double Evaluate(const Poly<N>& p, double t) {
  double v = p[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) v = v * t + p[i];
  return v;
}

// A relation a u + b w + c = 0 with coefficients polynomial in z.
template <std::size_t AB, std::size_t C>
struct Relation {
  Poly<AB> a, b;
  Poly<C> c;
};

// The reduced conics above: u^2, uw and w^2 as d u + e w + f.
struct Reduced {
  std::array<Poly<2>, 3> d, e;
  std::array<Poly<3>, 3> f;
};

// The 3 x 3 matrix of the relations at z.
struct Relations {
  Relation<3, 4> r1, r2;
  Relation<4, 5> r3;

  Matrix3d At(double z) const {
    Matrix3d m;
    m << Evaluate(r1.a, z), Evaluate(r1.b, z), Evaluate(r1.c, z), Evaluate(r2.a, z), Evaluate(r2.b, z),
        Evaluate(r2.c, z), Evaluate(r3.a, z), Evaluate(r3.b, z), Evaluate(r3.c, z);
    return m;
  }
};

Relations RelationsOf(const Reduced& q) {
  const auto& d = q.d;
  const auto& e = q.e;
  const auto& f = q.f;
  Relations r;
  // u (uw) - w (u^2)
  r.r1.a = Sub(Add(Mul(e[1], d[1]), f[1]), Mul(e[0], d[2]));
  r.r1.b = Sub(Sub(Add(Mul(d[1], e[0]), Mul(e[1], e[1])), Add(Mul(d[0], e[1]), Mul(e[0], e[2]))), f[0]);
  r.r1.c = Sub(Add(Mul(d[1], f[0]), Mul(e[1], f[1])), Add(Mul(d[0], f[1]), Mul(e[0], f[2])));
  // w (uw) - u (w^2)
  r.r2.a = Sub(Sub(Add(Mul(d[1], d[1]), Mul(e[1], d[2])), Add(Mul(d[2], d[0]), Mul(e[2], d[1]))), f[2]);
  r.r2.b = Sub(Add(Mul(d[1], e[1]), f[1]), Mul(d[2], e[0]));
  r.r2.c = Sub(Add(Mul(d[1], f[1]), Mul(e[1], f[2])), Add(Mul(d[2], f[0]), Mul(e[2], f[1])));
  // w R1, reduced
  r.r3.a = Add(Mul(r.r1.a, d[1]), Mul(r.r1.b, d[2]));
  r.r3.b = Add(Add(Mul(r.r1.a, e[1]), Mul(r.r1.b, e[2])), r.r1.c);
  r.r3.c = Add(Mul(r.r1.a, f[1]), Mul(r.r1.b, f[2]));
  return r;
}

Poly<9> Determinant(const Relations& r) {
  const Poly<9> first = Mul(r.r1.a, Sub(Mul(r.r2.b, r.r3.c), Mul(r.r2.c, r.r3.b)));
  const Poly<9> second = Mul(r.r1.b, Sub(Mul(r.r2.a, r.r3.c), Mul(r.r2.c, r.r3.a)));
  const Poly<9> third = Mul(r.r1.c, Sub(Mul(r.r2.a, r.r3.b), Mul(r.r2.b, r.r3.a)));
  return Add(Sub(first, second), third);
}

// Value and first two derivatives of p (degree `degree`, lowest first) at t.
void Derivatives(const double* p, int degree, double t, double& v, double& d1, double& d2) {
  v = p[degree];
  d1 = 0.0;
  d2 = 0.0;
  for (int i = degree - 1; i >= 0; --i) {
    d2 = d2 * t + 2.0 * d1;
    d1 = d1 * t + v;
    v = v * t + p[i];
  }
}

double Value(const double* p, int degree, double t) {
  double v = p[degree];
  for (int i = degree - 1; i >= 0; --i) v = v * t + p[i];
  return v;
}

// The root of p in [lo, hi], where p changes sign: Newton's steps, kept in
// the bracket by bisection.
double Bracketed(const double* p, int degree, double lo, double hi, double tolerance) {
  double flo = Value(p, degree, lo);
  double t = 0.5 * (lo + hi);
  for (int it = 0; it < 100; ++it) {
    double v = 0, d1 = 0, d2 = 0;
    Derivatives(p, degree, t, v, d1, d2);
    if (v == 0.0) return t;
    if ((v < 0.0) == (flo < 0.0)) {
      lo = t;
      flo = v;
    } else {
      hi = t;
    }
    double next = t - v / d1;
    const bool newton = next > lo && next < hi;
    if (!newton) next = 0.5 * (lo + hi);
    const double close = tolerance * (1.0 + std::fabs(t));
    if ((newton && std::fabs(next - t) <= close) || !(hi - lo > close)) return next;
    t = next;
  }
  return t;
}

// The real roots of p of degree up to 8 (lowest first), ascending, and the
// real parts of complex pairs within `share` of the real axis (rounding or
// noise splits a double root that way); the leading coefficients that
// vanish against the others dropped (their roots lie near infinity).
int RealRoots(const Poly<9>& polynomial, double share, std::array<double, 8>& roots) {
  double largest = 0.0;
  for (double a : polynomial) largest = std::max(largest, std::fabs(a));
  if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
  int degree = 8;
  while (degree > 0 && !(std::fabs(polynomial[degree]) > 1e-13 * largest)) --degree;
  if (degree == 0) return 0;
  // The derivatives, each scaled by its leading coefficient.
  double chain[9][9];
  for (int i = 0; i <= degree; ++i) chain[degree][i] = polynomial[i] / polynomial[degree];
  for (int k = degree - 1; k >= 1; --k) {
    for (int i = 0; i <= k; ++i) chain[k][i] = chain[k + 1][i + 1] * (i + 1) / (k + 1);
  }
  // Fujiwara's bound holds every root of p and, by Gauss and Lucas, of its
  // derivatives; it is far tighter than Cauchy's where the coefficients are
  // large.
  double bound = 0.0;
  for (int i = 0; i < degree; ++i) {
    const double a = std::fabs(chain[degree][i]) * (i == 0 ? 0.5 : 1.0);
    bound = std::max(bound, std::pow(a, 1.0 / (degree - i)));
  }
  bound = 2.0 * bound + 1e-300;
  // Roots of derivative k + 1 bracket those of derivative k, from the linear one up.
  std::array<double, 10> points{};
  int count = 1;
  points[0] = -chain[1][0];
  for (int k = 2; k <= degree; ++k) {
    std::array<double, 10> next{};
    int found = 0;
    double lo = -bound;
    for (int j = 0; j <= count; ++j) {
      const double hi = j < count ? points[j] : bound;
      const double flo = Value(chain[k], k, lo), fhi = Value(chain[k], k, hi);
      if (flo == 0.0) {
        next[found++] = lo;
      } else if ((flo < 0.0) != (fhi < 0.0) && hi > lo) {
        // The derivatives' roots only bracket: a rough place will do.
        next[found++] = Bracketed(chain[k], k, lo, hi, k == degree ? 1e-14 : 1e-9);
      }
      lo = hi;
    }
    if (k == degree) {
      // A local extremum near zero without a crossing: a complex pair near
      // the real axis, its imaginary part sqrt(2 p / p'') by the parabola.
      for (int j = 0; j < count; ++j) {
        double v = 0, d1 = 0, d2 = 0;
        Derivatives(chain[k], k, points[j], v, d1, d2);
        if (!((v > 0.0) == (d2 > 0.0)) || v == 0.0) continue;
        const double imaginary = std::sqrt(2.0 * v / d2);
        if (imaginary <= share * (1.0 + std::fabs(points[j])) && found < 8) next[found++] = points[j];
      }
    }
    // Insertion by hand: at most nine, and GCC's bounds analysis misreads std::sort here.
    for (int i = 1; i < found; ++i) {
      for (int j = i; j > 0 && next[j] < next[j - 1]; --j) std::swap(next[j], next[j - 1]);
    }
    points = next;
    count = found;
  }
  int n = 0;
  for (int j = 0; j < count && n < 8; ++j) {
    if (std::isfinite(points[j])) roots[n++] = points[j];
  }
  return n;
}

// The real roots (x, y, z) of three quadratics in closed form; at most eight.
int SolveQuadrics(const std::array<Quadric, 3>& quadrics, std::array<Vector3d, kRoots>& roots) {
  // The unknown hidden is the one whose elimination of the quadratic part
  // is best conditioned.
  int hidden = -1;
  double bestCondition = 0.0;
  Matrix3d quadratic;
  for (int h = 0; h < 3; ++h) {
    const int u = h == 0 ? 1 : 0, w = h == 2 ? 1 : 2;
    Matrix3d a;
    for (int i = 0; i < 3; ++i) a.row(i) << quadrics[i](u, u), 2.0 * quadrics[i](u, w), quadrics[i](w, w);
    const double norm = a.norm();
    const double condition = norm > 0.0 ? std::fabs(a.determinant()) / (norm * norm * norm) : 0.0;
    if (condition > bestCondition) {
      bestCondition = condition;
      hidden = h;
      quadratic = a;
    }
  }
  if (hidden < 0 || !(bestCondition > 1e-12)) return 0;
  const int u = hidden == 0 ? 1 : 0, w = hidden == 2 ? 1 : 2, z = hidden;
  const Matrix3d inverse = quadratic.inverse();
  // The remaining terms of each conic: coefficients of u, w and 1 in z.
  Eigen::Matrix<double, 3, 2> du, dw;
  Eigen::Matrix<double, 3, 3> dc;
  for (int i = 0; i < 3; ++i) {
    const Quadric& q = quadrics[i];
    du.row(i) << 2.0 * q(u, 3), 2.0 * q(u, z);
    dw.row(i) << 2.0 * q(w, 3), 2.0 * q(w, z);
    dc.row(i) << q(3, 3), 2.0 * q(z, 3), q(z, z);
  }
  const Eigen::Matrix<double, 3, 2> d = -inverse * du, e = -inverse * dw;
  const Eigen::Matrix<double, 3, 3> f = -inverse * dc;
  Reduced reduced;
  for (int k = 0; k < 3; ++k) {
    reduced.d[k] = {d(k, 0), d(k, 1)};
    reduced.e[k] = {e(k, 0), e(k, 1)};
    reduced.f[k] = {f(k, 0), f(k, 1), f(k, 2)};
  }
  const Relations relations = RelationsOf(reduced);
  std::array<double, 8> hiddenRoots{};
  const int found = RealRoots(Determinant(relations), kComplexShare, hiddenRoots);
  int count = 0;
  for (int k = 0; k < found; ++k) {
    const Matrix3d m = relations.At(hiddenRoots[k]);
    // The null vector: the largest cross product of two rows.
    Vector3d best = m.row(0).cross(m.row(1));
    for (const Vector3d& candidate : {Vector3d(m.row(0).cross(m.row(2))), Vector3d(m.row(1).cross(m.row(2)))}) {
      if (candidate.squaredNorm() > best.squaredNorm()) best = candidate;
    }
    if (!(std::fabs(best.z()) > 1e-12 * best.norm())) continue;  // at infinity
    Vector3d root;
    root(u) = best.x() / best.z();
    root(w) = best.y() / best.z();
    root(z) = hiddenRoots[k];
    if (root.allFinite()) roots[count++] = root;
  }
  return count;
}

// The camera of projection matrix P, the sign of its scale the one that
// makes c positive: false when it is no camera (no scale, no third row).
bool CameraOf(const Eigen::Matrix<double, 12, 1>& projection, Fit& fit) {
  const Vector3d m1 = projection.segment<3>(0), m2 = projection.segment<3>(4), m3 = projection.segment<3>(8);
  const double t1 = projection(3), t2 = projection(7), t3 = projection(11);
  const double scale = std::sqrt(0.5 * (m1.squaredNorm() + m2.squaredNorm()));
  Vector3d a3 = m1.cross(m2);
  if (!(scale > 0.0) || !(a3.norm() > 0.0)) return false;
  a3.normalize();
  // M3 = -s a3 / f with f > 0 fixes the sign of s.
  const double k = a3.dot(m3);
  if (!(std::fabs(k) > 0.0)) return false;
  const double s = k > 0.0 ? -scale : scale;
  const double f = -s / k;
  Matrix3d a;
  a.row(0) = m1 / s;
  a.row(1) = m2 / s;
  a.row(2) = a3;
  const Matrix3d r = NearestRotation(a.transpose());
  const Vector3d b(t1 / s, t2 / s, -f * t3 / s);
  fit.pose.R = r;
  fit.pose.O = -(r * b);
  fit.lnF = std::log(f);
  return std::isfinite(fit.lnF) && fit.pose.O.allFinite() && fit.pose.R.allFinite();
}

// The camera of the homography's columns for a given f, of the sign of s
// that puts the points in front.
bool PlanarCamera(const Problem& p, const Matrix3d& frame, const Vector3d& h1, const Vector3d& h2, const Vector3d& h3,
                  double f, Fit& fit) {
  const Vector3d k1(h1.x(), h1.y(), -f * h1.z()), k2(h2.x(), h2.y(), -f * h2.z()), k3(h3.x(), h3.y(), -f * h3.z());
  const double scale = std::sqrt(0.5 * (k1.squaredNorm() + k2.squaredNorm()));
  if (!(scale > 0.0)) return false;
  for (const double s : {scale, -scale}) {
    Matrix3d columns;  // R^T times the plane's frame
    columns.col(0) = k1 / s;
    columns.col(1) = k2 / s;
    columns.col(2) = columns.col(0).cross(columns.col(1));
    const Matrix3d r = NearestRotation(frame * columns.transpose());
    const Vector3d b = k3 / s;  // R^T (centroid - O), the centroid at the origin
    Fit trial;
    trial.pose.R = r;
    trial.pose.O = -(r * b);
    trial.lnF = std::log(f);
    Residuals residuals;
    if (Linearise(p, trial.pose, f, residuals, nullptr)) {
      fit = trial;
      return true;
    }
  }
  return false;
}

// Coplanar points (or nearly so) leave the plane's normal free in the space
// above, and the three quadratics then share a root that is no camera
// (the first two rows zero) and, for exactly coplanar points, a multiple
// one that spoils the resultant. There the homography H from the plane
// to the image (exact through four points) gives the camera directly, as in
// the planar case of Bujnak et al.: in a frame (e1, e2, n) of the plane its
// columns are h1 = s K r1, h2 = s K r2 and h3 = s K b with K = diag(1, 1,
// -1/f) and r1, r2 orthonormal, so K^-1 h1 . K^-1 h2 = 0 and |K^-1 h1| =
// |K^-1 h2| are two equations linear in f^2, solved together by least squares.
int PlanarCameras(const Problem& p, const Matrix3d& frame, std::array<Fit, 3>& fits) {
  Eigen::Matrix<double, 9, 8> ct = Eigen::Matrix<double, 9, 8>::Zero();
  for (int i = 0; i < 4; ++i) {
    const Vector3d inPlane = frame.transpose() * p.X[i];
    const Vector3d x(inPlane.x(), inPlane.y(), 1.0);
    ct.block<3, 1>(0, 2 * i) = x;
    ct.block<3, 1>(6, 2 * i) = -p.m[i].x() * x;
    ct.block<3, 1>(3, 2 * i + 1) = x;
    ct.block<3, 1>(6, 2 * i + 1) = -p.m[i].y() * x;
  }
  Eigen::ColPivHouseholderQR<Eigen::Matrix<double, 9, 8>> qr(ct);
  qr.setThreshold(kFlattestTriangle);
  if (qr.rank() < 8) return 0;
  const Eigen::Matrix<double, 9, 9> q = qr.householderQ();
  const Eigen::Matrix<double, 9, 1> h = q.col(8);
  // h holds H by rows; column k of H is (h(k), h(3 + k), h(6 + k)).
  const Vector3d h1(h(0), h(3), h(6)), h2(h(1), h(4), h(7)), h3(h(2), h(5), h(8));
  const double a1 = h1.z() * h2.z(), b1 = h1.head<2>().dot(h2.head<2>());
  const double a2 = h1.z() * h1.z() - h2.z() * h2.z(), b2 = h1.head<2>().squaredNorm() - h2.head<2>().squaredNorm();
  // With noise the two may disagree so far that together they give no
  // positive f^2 (a plane seen nearly square on): each alone is tried too.
  const double denominator = a1 * a1 + a2 * a2;
  if (!(denominator > 1e-24)) return 0;  // the plane parallel to the image: f is free
  const double squares[3] = {-(a1 * b1 + a2 * b2) / denominator, std::fabs(a1) > 1e-12 ? -b1 / a1 : -1.0,
                             std::fabs(a2) > 1e-12 ? -b2 / a2 : -1.0};
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    if (!(squares[k] > 0.0) || (k > 0 && squares[0] > 0.0)) continue;
    if (PlanarCamera(p, frame, h1, h2, h3, std::sqrt(squares[k]), fits[count])) ++count;
  }
  // None at all: the polish starts from the size of the combined estimate,
  // the least-squares fit of the four points lies near it.
  if (count == 0 && std::fabs(squares[0]) > 0.0 &&
      PlanarCamera(p, frame, h1, h2, h3, std::sqrt(std::fabs(squares[0])), fits[count])) {
    ++count;
  }
  return count;
}

// The plane's frame (its two directions and the normal, the least spread
// last) and the share of the spread across it.
double Flatness(const Problem& p, Matrix3d& frame) {
  Matrix3d scatter = Matrix3d::Zero();
  for (const Vector3d& x : p.X) scatter += x * x.transpose();
  const Eigen::SelfAdjointEigenSolver<Matrix3d> eigen(scatter);
  const Vector3d values = eigen.eigenvalues();  // ascending
  frame.col(0) = eigen.eigenvectors().col(2);
  frame.col(1) = eigen.eigenvectors().col(1);
  frame.col(2) = frame.col(0).cross(frame.col(1));
  return values(2) > 0.0 ? std::sqrt(std::max(0.0, values(0)) / values(2)) : 1.0;
}

double PoseDistance(const Pose& a, const Pose& b) { return (a.R - b.R).norm() + (a.O - b.O).norm(); }

// A fit the same as one already found replaces it when lower; a new one is added.
void AddFit(std::vector<Fit>& fits, const Fit& best) {
  for (Fit& f : fits) {
    if (std::fabs(f.lnF - best.lnF) < kSameSolution && PoseDistance(f.pose, best.pose) < kSameSolution) {
      if (best.cost < f.cost) f = best;
      return;
    }
  }
  fits.push_back(best);
}

// The fits back in the given units, lowest cost first; those not finite or
// with a point behind the camera left out.
void SetSolutions(const std::vector<Fit>& fits, const Units& units, const std::array<Vector3d, 4>& object,
                  P4PfResult& result) {
  for (const Fit& fit : fits) {
    if (result.count == kMaxP4PfSolutions) break;
    PoseWithFocal& out = result.solutions[result.count];
    out.c = std::exp(fit.lnF) * units.imageScale;
    out.pose.R = fit.pose.R;
    out.pose.O = fit.pose.O * units.spread + units.centroid;
    out.rmsError = std::sqrt(fit.cost / 4.0) * units.imageScale;
    bool inFront = true;
    for (const Vector3d& x : object) inFront = inFront && InFront(out.pose.R.transpose() * (x - out.pose.O));
    if (!(out.c > 0.0) || !std::isfinite(out.c) || !std::isfinite(out.rmsError) || !out.pose.R.allFinite() ||
        !out.pose.O.allFinite() || !inFront)
      continue;
    ++result.count;
  }
}

}  // namespace

P4PfResult SolveP4Pf(const std::array<Vector2d, 4>& image, const std::array<Vector3d, 4>& object,
                     const P4PfSettings& settings) {
  P4PfResult result;
  for (int i = 0; i < 4; ++i) {
    if (!Usable(image[i]) || !Usable(object[i])) {
      result.status = P4PfStatus::InvalidInput;
      return result;
    }
  }
  if (!std::isfinite(settings.cMin) || !std::isfinite(settings.cMax) || settings.cMin < 0 || settings.cMax < 0) {
    result.status = P4PfStatus::InvalidInput;
    return result;
  }

  Units units;
  Problem p;
  if (!ScaleProblem(image, object, units, p) || !ChooseTriple(p)) {
    result.status = P4PfStatus::Degenerate;
    return result;
  }
  const double imageScale = units.imageScale;

  const double low = settings.cMin > 0 ? settings.cMin / imageScale : kDefaultRangeLow;
  const double high = settings.cMax > 0 ? settings.cMax / imageScale : kDefaultRangeHigh;
  if (!(low > 0.0) || !(high > low) || !std::isfinite(high)) {
    result.status = P4PfStatus::InvalidInput;
    return result;
  }
  std::vector<Fit> fits;
  fits.reserve(kRoots + 3);
  auto polish = [&](Fit fit) {
    const double f = std::exp(fit.lnF);
    if (!(f >= low) || !(f <= high)) return;
    // A root of the three equations that breaks the fourth leaves the four
    // points far from their images: no polish brings it back.
    Residuals r;
    if (!Linearise(p, fit.pose, f, r, nullptr) || !(r.squaredNorm() < kHopelessCost)) return;
    fit.cost = r.squaredNorm();
    if (settings.polish ? Polish(p, fit) : Polish(p, fit, kRoughSteps, false)) AddFit(fits, fit);
  };
  Matrix3d frame;
  const double flatness = Flatness(p, frame);
  if (flatness < kNearlyFlat) {
    std::array<Fit, 3> planar;
    const int count = PlanarCameras(p, frame, planar);
    for (int k = 0; k < count; ++k) polish(planar[k]);
  }
  if (flatness > kFlat) {
    Basis basis;
    if (!ProjectionSpace(p, basis)) {
      result.status = P4PfStatus::Degenerate;
      return result;
    }
    const std::array<Quadric, 3> quadrics = {Product(basis, 0, 1), Quadric(Product(basis, 0, 0) - Product(basis, 1, 1)),
                                             Product(basis, 0, 2)};
    std::array<Vector3d, kRoots> roots;
    const int rootCount = SolveQuadrics(quadrics, roots);
    for (int k = 0; k < rootCount; ++k) {
      const Eigen::Matrix<double, 12, 1> projection =
          basis * Eigen::Vector4d(roots[k].x(), roots[k].y(), roots[k].z(), 1.0);
      Fit fit;
      if (CameraOf(projection, fit)) polish(fit);
    }
  }
  std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.cost < b.cost; });
  SetSolutions(fits, units, object, result);
  result.status = result.count > 0 ? P4PfStatus::Solved : P4PfStatus::NoSolution;
  return result;
}

bool PolishP4Pf(const std::array<Vector2d, 4>& image, const std::array<Vector3d, 4>& object, PoseWithFocal& solution) {
  for (int i = 0; i < 4; ++i) {
    if (!Usable(image[i]) || !Usable(object[i])) return false;
  }
  Units units;
  Problem p;
  if (!ScaleProblem(image, object, units, p) || !(solution.c > 0.0) || !std::isfinite(solution.c)) return false;
  Fit fit;
  fit.pose.R = solution.pose.R;
  fit.pose.O = (solution.pose.O - units.centroid) / units.spread;
  fit.lnF = std::log(solution.c / units.imageScale);
  if (!fit.pose.R.allFinite() || !fit.pose.O.allFinite() || !std::isfinite(fit.lnF) || !Polish(p, fit)) return false;
  P4PfResult result;
  SetSolutions({fit}, units, object, result);
  if (result.count == 0) return false;
  solution = result.solutions[0];
  return true;
}

}  // namespace stelvar::resection
