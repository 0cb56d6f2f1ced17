#pragma once
// Adjustment of one pose together with chosen interior parameters (camera
// constant, principal point, distortion coefficients) on the collinearity
// equations: analytic derivatives, damped Gauss-Newton (Levenberg-Marquardt)
// as the six-unknown adjustment, the unknowns in the order omega-like turn
// theta (R <- R exp([theta]x)), centre O, then the estimated interior
// parameters in the order of InteriorIndex. Residuals v = computed -
// corrected [px], the corrected point being the measured one plus the Brown
// shift of the current interior values (interior.h); unit weights.

#include <Eigen/Core>
#include <array>
#include <optional>
#include <vector>

#include "resection/damped_steps.h"
#include "resection/interior.h"
#include "resection/pose.h"

namespace stelvar::resection {

inline constexpr int kMostUnknowns = 6 + kInteriorCount;
using DynamicMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kMostUnknowns, kMostUnknowns>;
using DynamicVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMostUnknowns, 1>;
using DynamicRows = Eigen::Matrix<double, 2, Eigen::Dynamic, 0, 2, kMostUnknowns>;

// Points of one photograph as the calibration sees them: object points
// reduced to their centroid, image points as measured (x right, y down) [px].
//
// With a camera of a field model the adjustment projects as the model does:
// the residual is the projected pixel less the measured one (x right, y up),
// `measured` holds the pixels as measured (y down), and the interior values
// are the model's lens terms by InteriorTerm (fx, cx, cy in pixels).
struct FieldCalibration {
  BrownLens given;  // its terms outside the estimated ones stay as they are
  std::array<int, kInteriorCount> term{};
};

struct CalibrationObservations {
  std::vector<Eigen::Vector3d> object;
  std::vector<Eigen::Vector2d> measured;
  std::optional<FieldCalibration> field;
  int size() const { return static_cast<int>(object.size()); }
};

struct CameraState {
  Pose pose;
  InteriorValues interior{};
};

// The corrected point as offsets from the principal point, (x - x0, y + y0)
// with y up, as pose.h takes it.
Eigen::Vector2d CorrectedOffset(const Eigen::Vector2d& measured, const InteriorValues& interior);

// The measured point whose correction with `interior` is the corrected
// point (x, y up) of the table. False when the correction cannot be undone
// (it folds the image there, or does not settle in a bounded number of steps).
bool UndoCorrection(const Eigen::Vector2d& corrected, const InteriorValues& interior, Eigen::Vector2d& measured);

// The field camera's setup for a model, and its lens at interior values.
FieldCalibration FieldCalibrationOf(const BrownLens& given, CameraModel model);
BrownLens LensAt(const FieldCalibration& field, const InteriorValues& interior);

// The residual of the object point seen at `measured` (as `obs` holds its
// points) at `state`; false behind the camera.
bool ResidualAt(const CalibrationObservations& obs, const Eigen::Vector3d& object, const Eigen::Vector2d& measured,
                const CameraState& state, Eigen::Vector2d& v);

// Residual of point k and its derivatives by the unknowns (6 + the active
// interior parameters). False behind the camera.
bool LineariseCalibrated(const CalibrationObservations& obs, int k, const CameraState& state, InteriorMask active,
                         Eigen::Vector2d& v, DynamicRows& a);

struct CalibrationOutcome {
  bool converged = false;
  int iterations = 0;
  CameraState state;
};

// Adjusts `start` on the points `use`; the interior parameters outside
// `active` stay as they are. Not converged after `maxIterations`
// linearisations, or when no step keeps every point in front and c > 0.
CalibrationOutcome AdjustCalibrated(const CalibrationObservations& obs, const std::vector<int>& use,
                                    const CameraState& start, InteriorMask active, int maxIterations);

// qxx in (theta, O, interior).
using CalibrationStatistics = FitStatistics<DynamicMatrix>;

// False when a point is not in front or the normal matrix is singular.
bool ComputeCalibrationStatistics(const CalibrationObservations& obs, const std::vector<int>& use,
                                  const CameraState& state, InteriorMask active, CalibrationStatistics& stats);

// The scaled normal matrix (unit diagonal) of the unknowns at `state`; false
// when a point is behind the camera or an unknown is not seen at all.
bool ScaledNormalMatrix(const CalibrationObservations& obs, const std::vector<int>& use, const CameraState& state,
                        InteriorMask active, DynamicMatrix& scaled);

// Residual of point k with the cofactor of its prediction A_k Qxx A_k^T.
bool PredictedCalibratedResidual(const CalibrationObservations& obs, int k, const CameraState& state,
                                 InteriorMask active, const DynamicMatrix& qxx, Eigen::Vector2d& v,
                                 Eigen::Matrix2d& cofactor);

}  // namespace stelvar::resection
