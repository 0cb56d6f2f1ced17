#include "resection/p4pf.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "resection/angles.h"
#include "resection/p3p.h"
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
constexpr int kMaxGridNodes = 400;
// Brent's search per bracket: ln c to 1e-12 takes some ten steps on a
// quadratic error, the cap bounds a contrived one.
constexpr int kBrentSteps = 40;
constexpr double kLnFTolerance = 1e-12;
constexpr int kPolishSteps = 12;
constexpr int kHalvings = 6;
constexpr double kDamping = 1e-16;
// Brackets polished at most (the lowest errors first): a plateau of equal
// errors (a plane parallel to the image) must not cost one polish per node.
constexpr int kMaxBrackets = 2 * kMaxP4PfSolutions;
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

struct Node {
  int count = 0;
  std::array<Pose, 4> poses;
  std::array<double, 4> error;  // fourth point's squared reprojection error
};

// P3P on the triple at camera constant f, and the fourth point's error at each pose.
void Evaluate(const Problem& p, double f, Node& node) {
  std::array<Vector3d, 3> rays, points;
  for (int k = 0; k < 3; ++k) {
    const Vector2d& m = p.m[p.triple[k]];
    rays[k] = Vector3d(m.x(), m.y(), -f).normalized();
    points[k] = p.X[p.triple[k]];
  }
  node.count = SolveP3P(rays, points, node.poses);
  for (int s = 0; s < node.count; ++s) {
    Vector2d m;
    node.error[s] = Project(node.poses[s], f, p.X[p.fourth], m) ? (m - p.m[p.fourth]).squaredNorm() : kInf;
  }
}

double PoseDistance(const Pose& a, const Pose& b) { return (a.R - b.R).norm() + (a.O - b.O).norm(); }

// The pose of `node` on the same branch as `reference`: the nearest one.
int Nearest(const Node& node, const Pose& reference) {
  int best = -1;
  double distance = kInf;
  for (int s = 0; s < node.count; ++s) {
    const double d = PoseDistance(node.poses[s], reference);
    if (d < distance) {
      distance = d;
      best = s;
    }
  }
  return best;
}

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
// until it lowers the sum of squares. False when the start has a point behind
// the camera, or the end is not determined by the points.
bool Polish(const Problem& p, Fit& fit) {
  Residuals r;
  Jacobian jacobian;
  if (!Linearise(p, fit.pose, std::exp(fit.lnF), r, nullptr)) return false;
  fit.cost = r.squaredNorm();
  for (int step = 0; step < kPolishSteps && fit.cost > 1e-30; ++step) {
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
    bool accepted = false;
    // A turn of more than a radian or a factor of e in c is no local step.
    double scale = 1.0 / std::max({1.0, delta.head<3>().norm(), std::fabs(delta(6))});
    for (int h = 0; h < kHalvings && !accepted; ++h, scale *= 0.5) {
      Fit trial;
      trial.pose.R = fit.pose.R * RotationExp(scale * delta.head<3>());
      trial.pose.O = fit.pose.O + scale * delta.segment<3>(3);
      trial.lnF = fit.lnF + scale * delta(6);
      Residuals rt;
      if (!std::isfinite(trial.lnF) || !Linearise(p, trial.pose, std::exp(trial.lnF), rt, nullptr)) continue;
      trial.cost = rt.squaredNorm();
      if (trial.cost < fit.cost) {
        fit = trial;
        accepted = true;
      }
    }
    if (!accepted || scale * delta.norm() < 1e-13) break;
  }
  fit.pose.R = NearestRotation(fit.pose.R);
  if (!Linearise(p, fit.pose, std::exp(fit.lnF), r, &jacobian)) return false;
  fit.cost = r.squaredNorm();
  // A Jacobian of deficient rank leaves a direction of pose and c that the
  // four points do not see (a plane parallel to the image: c against the
  // distance): such a fit is one of infinitely many, not a solution.
  Eigen::MatrixXd scaled(8, 7);  // dynamic: GCC's flow analysis misreads the fixed-size SVD
  for (int k = 0; k < 7; ++k) {
    const double length = jacobian.col(k).norm();
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    scaled.col(k) = jacobian.col(k) / length;
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled);
  const Eigen::VectorXd& values = svd.singularValues();  // descending
  return values(6) > kSmallestConditioning * values(0);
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

bool ScaleProblem(const std::array<Vector2d, 4>& image, const std::array<Vector3d, 4>& object, Units& u,
                  Problem& p) {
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

// The triple with the best-shaped object and image triangles carries the
// P3P; when none has both, the points lie on a line (in space or in the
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

// Minima of the fourth point's error along a branch, inside the grid.
struct Bracket {
  int node, pose;
  double error, before, after;  // at the node and its neighbours on the branch
};

// The lowest errors first, at most kMaxBrackets of them.
std::vector<Bracket> FindBrackets(const std::vector<Node>& grid) {
  const int count = static_cast<int>(grid.size());
  std::vector<Bracket> brackets;
  for (int j = 1; j + 1 < count; ++j) {
    const Node& node = grid[j];
    for (int s = 0; s < node.count; ++s) {
      const double e = node.error[s];
      if (!std::isfinite(e)) continue;
      const int before = Nearest(grid[j - 1], node.poses[s]), after = Nearest(grid[j + 1], node.poses[s]);
      const double eBefore = before >= 0 ? grid[j - 1].error[before] : kInf;
      const double eAfter = after >= 0 ? grid[j + 1].error[after] : kInf;
      if (e <= eBefore && e <= eAfter && (e < eBefore || e < eAfter)) brackets.push_back({j, s, e, eBefore, eAfter});
    }
  }
  std::sort(brackets.begin(), brackets.end(), [](const Bracket& a, const Bracket& b) { return a.error < b.error; });
  if (static_cast<int>(brackets.size()) > kMaxBrackets) brackets.resize(kMaxBrackets);
  return brackets;
}

// Brent's minimisation over ln f on the branch of `reference`, from `best`
// between its neighbours lnStep away: parabolic steps (the error is nearly
// quadratic about its minimum, so they converge fast), golden-section ones
// when a parabola would not shrink the bracket enough. `node` is scratch.
void BrentOnBranch(const Problem& p, const Pose& reference, double lnStep, Node& node, Fit& best) {
  auto error = [&](double lnF, Pose& pose) {
    Evaluate(p, std::exp(lnF), node);
    const int s = Nearest(node, reference);
    if (s < 0) return kInf;
    pose = node.poses[s];
    return node.error[s];
  };
  constexpr double kGoldenShare = 0.3819660112501051;
  double a = best.lnF - lnStep, c = best.lnF + lnStep;
  double x = best.lnF, w = x, v = x, fx = best.cost, fw = fx, fv = fx;
  double step = 0.0, previous = 0.0;
  for (int k = 0; k < kBrentSteps; ++k) {
    const double middle = 0.5 * (a + c), tolerance = kLnFTolerance * (1.0 + std::fabs(x));
    if (std::fabs(x - middle) <= 2.0 * tolerance - 0.5 * (c - a) || !(fx > 0.0)) break;
    bool parabolic = false;
    if (std::fabs(previous) > tolerance && std::isfinite(fw) && std::isfinite(fv)) {
      double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw);
      double num = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) num = -num;
      q = std::fabs(q);
      if (std::isfinite(num) && std::isfinite(q) && std::fabs(num) < std::fabs(0.5 * q * previous) &&
          num > q * (a - x) && num < q * (c - x)) {
        previous = step;
        step = num / q;
        parabolic = true;
        const double u = x + step;
        if (u - a < 2.0 * tolerance || c - u < 2.0 * tolerance) step = x < middle ? tolerance : -tolerance;
      }
    }
    if (!parabolic) {
      previous = (x < middle ? c : a) - x;
      step = kGoldenShare * previous;
    }
    const double u = std::fabs(step) >= tolerance ? x + step : x + (step > 0 ? tolerance : -tolerance);
    Pose poseU;
    const double fu = error(u, poseU);
    if (fu <= fx) {
      (u < x ? c : a) = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
      best.pose = poseU;
      best.lnF = u;
      best.cost = fu;
    } else {
      (u < x ? a : c) = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
}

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
  const int count = std::clamp(settings.gridNodes, 8, kMaxGridNodes);
  const double lnLow = std::log(low), lnStep = (std::log(high) - lnLow) / (count - 1);
  std::vector<Node> grid(count);
  for (int j = 0; j < count; ++j) Evaluate(p, std::exp(lnLow + j * lnStep), grid[j]);

  std::vector<Fit> fits;
  Node node;
  for (const Bracket& b : FindBrackets(grid)) {
    const Pose& reference = grid[b.node].poses[b.pose];
    Fit best;
    best.pose = reference;
    best.lnF = lnLow + b.node * lnStep;
    best.cost = b.error;
    BrentOnBranch(p, reference, lnStep, node, best);
    if (!Polish(p, best)) continue;
    AddFit(fits, best);
  }
  std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.cost < b.cost; });
  SetSolutions(fits, units, object, result);
  result.status = result.count > 0 ? P4PfStatus::Solved : P4PfStatus::NoSolution;
  return result;
}

}  // namespace stelvar::resection
