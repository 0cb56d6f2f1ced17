#include "resection/calibration_adjustment.h"

#include <Eigen/Dense>
#include <cmath>

#include "geometry/brown_shift.h"
#include "geometry/rotation_angles.h"
#include "resection/damped_steps.h"
#include "resection/resection_adjustment.h"

namespace stelvar::resection {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

// Undoing the correction: steps of the fixed-point iteration, and the
// agreement asked of the result [px].
constexpr int kUndoSteps = 50;
constexpr double kUndoTolerance = 1e-9;

// The Brown shift at the measured point (x, y down) with its derivatives by
// the offsets dx = x - x0, dy = y - y0, its powers formed from r^2.
using Shift = geometry::BrownShift<double>;

Shift BrownShift(const Vector2d& measured, const InteriorValues& in) {
  const geometry::BrownCoefficients<double> k{in[kInteriorX0], in[kInteriorY0], in[kInteriorK1], in[kInteriorK2],
                                              in[kInteriorK3], in[kInteriorP1], in[kInteriorP2]};
  return geometry::ShiftAt<geometry::RadialPowers::kFromSquare, true>(measured.x(), measured.y(), k);
}

Vector2d Delta(const Shift& s) { return Vector2d(s.deltaX, s.deltaY); }

Eigen::Matrix2d Jacobian(const Shift& s) {
  Eigen::Matrix2d jac;
  jac << s.xByDx, s.xByDy, s.yByDx, s.yByDy;
  return jac;
}

// d(corrected offset) / d(coefficient): the shift's term, y reversed. p1
// does not move y at all: a plain zero there, not a reversed one.
Vector2d TermColumn(const Shift& s, geometry::BrownTerm term) {
  double byX = 0;
  double byY = 0;
  geometry::TermDerivative(s, term, byX, byY);
  return Vector2d(byX, term == geometry::BrownTerm::kP1 ? 0.0 : -byY);
}

int ActiveCount(InteriorMask active) {
  int n = 0;
  for (int i = 0; i < kInteriorCount; ++i) n += (active & InteriorBit(i)) ? 1 : 0;
  return n;
}

// Point k's residual and derivative rows at `state`.
auto PointLinearisation(const CalibrationObservations& obs, const CameraState& state, InteriorMask active) {
  return [&obs, &state, active](int k, Vector2d& v, DynamicRows& a) {
    return LineariseCalibrated(obs, k, state, active, v, a);
  };
}

bool NormalEquations(const CalibrationObservations& obs, const std::vector<int>& use, const CameraState& state,
                     InteriorMask active, DynamicMatrix& n, DynamicVector& g, double& cost) {
  return AccumulateNormalEquations<DynamicRows>(use, 6 + ActiveCount(active), PointLinearisation(obs, state, active), n,
                                                g, cost);
}

// The adjustment with interior unknowns as damped_steps.h's loop takes it:
// plain steps in (theta, O, interior), never to a camera constant of zero
// or below.
struct CalibratedAdjustment : DampedProblem<CameraState, DynamicMatrix, DynamicVector, true> {
  const CalibrationObservations& obs;
  const std::vector<int>& use;
  InteriorMask active;
  double distance = 0;  // the camera's mean distance to its points, the scale of a short centre step
  double c = 0;         // the start's camera constant [px], the scale of the frame

  CalibratedAdjustment(const CalibrationObservations& o, const std::vector<int>& u, InteriorMask a,
                       const CameraState& start)
      : obs(o), use(u), active(a), c(start.interior[kInteriorC]) {
    for (int k : use) distance += (obs.object[k] - start.pose.O).norm();
    distance /= static_cast<double>(use.size());
  }

  bool Linearise(const CameraState& state, DynamicMatrix& n, DynamicVector& g, double& cost) const {
    return NormalEquations(obs, use, state, active, n, g, cost);
  }

  bool SumOfSquares(const CameraState& state, double& cost) const {
    if (!(state.interior[kInteriorC] > 0.0)) return false;
    cost = 0.0;
    for (int k : use) {
      Vector2d v;
      if (!ResidualAt(obs, obs.object[k], obs.measured[k], state, v)) return false;
      cost += v.squaredNorm();
    }
    return true;
  }

  CameraState Apply(const CameraState& state, const DynamicVector& step) const {
    CameraState next = state;
    next.pose.R = state.pose.R * geometry::RotationExp(step.head<3>());
    next.pose.O = state.pose.O + step.segment<3>(3);
    int j = 6;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (active & InteriorBit(i)) next.interior[i] += step(j++);
    }
    return next;
  }

  // Every unknown moves the picture by less than 1e-10 of the frame: a turn
  // and a shift of the centre as for the fixed camera, an interior
  // parameter by the shift it makes at a distance c from the principal
  // point. Photographs without noise end here, where the sum of squares is
  // rounding alone and its comparisons say nothing.
  bool ShortStep(const DynamicVector& step) const {
    if (!(step.head<3>().norm() < 1e-10) || !(step.segment<3>(3).norm() < 1e-10 * distance)) return false;
    const double c2 = c * c;
    int j = 6;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (!(active & InteriorBit(i))) continue;
      double shift = std::fabs(step(j++));
      // A field lens's coefficients act on normalised rays, about one at the
      // frame's edge: times fx they are pixels there.
      if (obs.field) {
        if (i >= kInteriorK1) shift *= (i >= kInteriorP1 ? 3.0 : 1.0) * c;
        if (!(shift < 1e-10 * c)) return false;
        continue;
      }
      switch (i) {
        case kInteriorK1:
          shift *= c2 * c;
          break;
        case kInteriorK2:
          shift *= c2 * c2 * c;
          break;
        case kInteriorK3:
          shift *= c2 * c2 * c2 * c;
          break;
        case kInteriorP1:
        case kInteriorP2:
          shift *= 3.0 * c2;
          break;
        default:
          break;
      }
      if (!(shift < 1e-10 * c)) return false;
    }
    return true;
  }
};

// The field model's residual at an object point: the pose's normalised ray
// (x, y down) through the lens to its pixel, less the measured pixel, in the
// upward sense of y; with `a`, its derivatives by the unknowns.
bool FieldResidual(const FieldCalibration& field, const Vector3d& object, const Vector2d& measured,
                   const CameraState& state, InteriorMask active, Vector2d& v, DynamicRows* a) {
  Vector2d ray;
  UnknownRows byPose;
  if (!Linearise(state.pose, 1.0, object, Vector2d::Zero(), ray, byPose)) return false;
  const BrownLens lens = LensAt(field, state.interior);
  const LensProjection p = ProjectWithDerivatives(lens, ray.x(), -ray.y());
  v = Vector2d(static_cast<double>(p.u) - measured.x(), -(static_cast<double>(p.v) - measured.y()));
  if (a == nullptr) return true;
  a->resize(2, 6 + ActiveCount(active));
  const auto d = [&p](int k) { return static_cast<double>(p.byRay[static_cast<std::size_t>(k)]); };
  // (x, y down) = (ray x, -ray y): the pixel's rows by the pose through them.
  a->block<1, 6>(0, 0) = d(0) * byPose.row(0) - d(1) * byPose.row(1);
  a->block<1, 6>(1, 0) = -(d(2) * byPose.row(0) - d(3) * byPose.row(1));
  int j = 6;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(active & InteriorBit(i))) continue;
    const auto& by = p.byTerm[static_cast<std::size_t>(field.term[static_cast<std::size_t>(i)])];
    a->col(j++) = Vector2d(static_cast<double>(by[0]), -static_cast<double>(by[1]));
  }
  return true;
}

}  // namespace

FieldCalibration FieldCalibrationOf(const BrownLens& given, CameraModel model) {
  FieldCalibration field;
  field.given = given;
  for (int i = 0; i < kInteriorCount; ++i) field.term[static_cast<std::size_t>(i)] = InteriorTerm(model, i);
  return field;
}

BrownLens LensAt(const FieldCalibration& field, const InteriorValues& interior) {
  std::array<long double, kLensTermCount> terms = TermsOf(field.given);
  for (int i = 0; i < kInteriorCount; ++i) {
    terms[static_cast<std::size_t>(field.term[static_cast<std::size_t>(i)])] = interior[static_cast<std::size_t>(i)];
  }
  return WithTerms(field.given, terms);
}

bool ResidualAt(const CalibrationObservations& obs, const Vector3d& object, const Vector2d& measured,
                const CameraState& state, Vector2d& v) {
  if (obs.field) return FieldResidual(*obs.field, object, measured, state, 0, v, nullptr);
  Vector2d m;
  if (!Project(state.pose, state.interior[kInteriorC], object, m)) return false;
  v = m - CorrectedOffset(measured, state.interior);
  return true;
}

Vector2d CorrectedOffset(const Vector2d& measured, const InteriorValues& in) {
  const Shift s = BrownShift(measured, in);
  // Corrected x minus x0, and the reversed corrected y plus y0.
  return Vector2d(s.dx + s.deltaX, -(s.dy + s.deltaY));
}

bool UndoCorrection(const Vector2d& corrected, const InteriorValues& in, Vector2d& measured) {
  // The corrected point in the measured sense (y down): x + deltaX(x).
  const Vector2d target(corrected.x(), -corrected.y());
  measured = target;
  for (int step = 0; step < kUndoSteps; ++step) {
    const Shift s = BrownShift(measured, in);
    const Vector2d error = measured + Delta(s) - target;
    if (!error.allFinite()) return false;
    if (error.norm() <= kUndoTolerance * (1.0 + target.norm())) return true;
    const Eigen::Matrix2d jac = Eigen::Matrix2d::Identity() + Jacobian(s);
    // A fold of the correction (its Jacobian not positive) has no unique inverse.
    if (!(jac.determinant() > 0.0)) return false;
    measured -= jac.inverse() * error;
  }
  return false;
}

// The exterior columns as for the fixed camera; then c moves the projection
// m = -c (u1, u2) / u3 by m / c, and every other interior parameter moves
// the corrected point (so the residual the other way): x0 and y0 through
// the offset and the shift's own dependence on them, the coefficients
// through their terms of the shift, which are linear in them.
bool LineariseCalibrated(const CalibrationObservations& obs, int k, const CameraState& state, InteriorMask active,
                         Vector2d& v, DynamicRows& a) {
  if (obs.field) return FieldResidual(*obs.field, obs.object[k], obs.measured[k], state, active, v, &a);
  const InteriorValues& in = state.interior;
  const Shift s = BrownShift(obs.measured[k], in);
  const Vector2d offset(s.dx + s.deltaX, -(s.dy + s.deltaY));
  UnknownRows exterior;
  if (!Linearise(state.pose, in[kInteriorC], obs.object[k], offset, v, exterior)) return false;
  a.resize(2, 6 + ActiveCount(active));
  a.leftCols<6>() = exterior;
  int j = 6;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(active & InteriorBit(i))) continue;
    // d(corrected offset) / d(parameter); the residual's column is its negative,
    // but for c, which moves the projection.
    Vector2d d;
    switch (i) {
      case kInteriorC:
        d = -(v + offset) / in[kInteriorC];
        break;
      case kInteriorX0:
        d = Vector2d(-1.0 - s.xByDx, s.yByDx);
        break;
      case kInteriorY0:
        d = Vector2d(-s.xByDy, 1.0 + s.yByDy);
        break;
      case kInteriorK1:
        d = TermColumn(s, geometry::BrownTerm::kK1);
        break;
      case kInteriorK2:
        d = TermColumn(s, geometry::BrownTerm::kK2);
        break;
      case kInteriorK3:
        d = TermColumn(s, geometry::BrownTerm::kK3);
        break;
      case kInteriorP1:
        d = TermColumn(s, geometry::BrownTerm::kP1);
        break;
      default:
        d = TermColumn(s, geometry::BrownTerm::kP2);
        break;
    }
    a.col(j++) = -d;
  }
  return true;
}

CalibrationOutcome AdjustCalibrated(const CalibrationObservations& obs, const std::vector<int>& use,
                                    const CameraState& start, InteriorMask active, int maxIterations) {
  CalibrationOutcome out;
  out.state = start;
  out.state.pose.R = Eigen::Quaterniond(start.pose.R).normalized().toRotationMatrix();
  if (use.size() < 3) return out;
  CalibratedAdjustment problem(obs, use, active, out.state);
  const DampedOutcome<CameraState> damped = DampedLeastSquares(problem, out.state, maxIterations);
  out.converged = damped.converged;
  out.iterations = damped.iterations;
  out.state = damped.state;
  return out;
}

bool ComputeCalibrationStatistics(const CalibrationObservations& obs, const std::vector<int>& use,
                                  const CameraState& state, InteriorMask active, CalibrationStatistics& stats) {
  return ComputeFitStatistics<DynamicRows, DynamicVector>(use, 6 + ActiveCount(active),
                                                          PointLinearisation(obs, state, active), stats);
}

bool ScaledNormalMatrix(const CalibrationObservations& obs, const std::vector<int>& use, const CameraState& state,
                        InteriorMask active, DynamicMatrix& scaled) {
  DynamicVector g;
  double cost;
  if (!NormalEquations(obs, use, state, active, scaled, g, cost)) return false;
  DynamicVector d(scaled.rows());
  for (int i = 0; i < scaled.rows(); ++i) {
    if (!(scaled(i, i) > 0.0)) return false;
    d(i) = 1.0 / std::sqrt(scaled(i, i));
  }
  scaled = d.asDiagonal() * scaled * d.asDiagonal();
  return scaled.allFinite();
}

bool PredictedCalibratedResidual(const CalibrationObservations& obs, int k, const CameraState& state,
                                 InteriorMask active, const DynamicMatrix& qxx, Vector2d& v,
                                 Eigen::Matrix2d& cofactor) {
  DynamicRows a;
  if (!LineariseCalibrated(obs, k, state, active, v, a)) return false;
  cofactor = a * qxx * a.transpose();
  return true;
}

}  // namespace stelvar::resection
