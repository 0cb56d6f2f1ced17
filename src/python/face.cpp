#include "python/face.h"

#include "numeric/number_text.h"
#include "workbench/messages.h"

namespace stelvar::python {

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// An English line for a failed final orientation, by its kind.
std::string ResectionSummary(int kind) {
  switch (static_cast<ResectionFailure>(kind)) {
    case ResectionFailure::BadSettings:
      return "the final orientation failed: the settings are out of range";
    case ResectionFailure::BadCamera:
      return "the final orientation failed: the camera constant is not positive or not finite";
    case ResectionFailure::BadPrincipalPoint:
      return "the final orientation failed: the principal point is not finite or absurdly large";
    case ResectionFailure::NonFiniteValue:
      return "the final orientation failed: an object coordinate is not finite or absurdly large";
    case ResectionFailure::BadImageCoordinates:
      return "the final orientation failed: the distortion correction gave unusable image coordinates";
    case ResectionFailure::TooFewPoints:
      return "the final orientation failed: fewer than 3 points are marked for use";
    case ResectionFailure::DegenerateGeometry:
      return "the final orientation failed: the object points are coincident or collinear";
    case ResectionFailure::BehindCamera:
      return "the final orientation failed: every hypothesis leaves points behind the camera";
    case ResectionFailure::TooFewInliers:
      return "the final orientation failed: no orientation agrees with 4 points within the threshold";
    case ResectionFailure::NoConvergence:
      return "the final orientation failed: the adjustment did not converge";
    case ResectionFailure::NumericalFault:
      return "the final orientation failed: a floating-point fault stopped the computation";
    case ResectionFailure::TooFewPointsForUnknowns:
      return "the final orientation failed: too few points for the interior unknowns";
    case ResectionFailure::None:
      break;
  }
  return "the final orientation failed";
}

// What every computation may say before its method runs.
[[noreturn]] void ThrowCommon(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::TooFewPoints:
      throw OrientError(messages::TooFewPoints(1),
                        "a photograph needs at least 3 points, got " + std::to_string(failure.count));
    case FailureKind::TooManyPoints:
      throw OrientError("Chyba - snímek má " + std::to_string(failure.count) + " bodů; program jich načte nejvýše " +
                            std::to_string(kMaxMatrixSize) + ".",
                        "more points than a point table can hold (65535)");
    case FailureKind::NotCorrected:
      if (failure.number != 0) {
        throw OrientError(
            JoinLines(messages::NotCorrectedLines(failure)),
            "point " + FormatGeneral(failure.number, '.') + " lies beyond the radius the camera model corrects");
      }
      throw OrientError(messages::kNotCorrected, "the distortion correction failed (an arithmetic fault)");
    case FailureKind::MirroredFrame:
      throw OrientError(messages::FrameFailureLine(failure),
                        "the points fit their mirror image: pass frame=\"" + failure.text + "\"");
    case FailureKind::GeographicCoordinates:
      throw OrientError(messages::kGeographicCoordinates,
                        "the points look like longitude and latitude in degrees, not metres");
    default:
      break;
  }
  throw OrientError("Chyba", "the computation failed");
}

}  // namespace

OrientationSettings SettingsFromTexts(const MethodInfo& method, const std::vector<std::optional<std::string>>& given) {
  const Expected<OrientationSettings> values = MethodSettings(method, given);
  if (values) return *values;
  for (const MethodSetting& setting : method.settings) {
    if (values.failure().setting == setting.option) {
      throw OrientError(SettingFailureText(setting, values.failure()),
                        std::string(setting.option) + " is refused by its dialog's check");
    }
  }
  throw OrientError("Chyba", "a setting is refused");
}

Approximation RunApproximate(const Camera& camera, const Photo& photo, const std::vector<bool>& use,
                             const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                             char decimalSeparator, const ObjectFrame& frame) {
  const MethodInfo& method = MethodOf(settings);
  Expected<Approximation> outcome =
      ApproximateOrientation(Photograph{camera, photo, frame}, use, settings, seed, decimalSeparator);
  if (outcome) return std::move(*outcome);
  const Failure& failure = outcome.failure();
  switch (failure.kind) {
    case FailureKind::WrongCount:
      throw OrientError(messages::kWrongCount, std::string(method.name) + " needs exactly " +
                                                   std::to_string(failure.wanted) + " marked points, " +
                                                   std::to_string(failure.count) + " are marked");
    case FailureKind::MethodFailed:
      throw OrientError(JoinLines(messages::MethodFailureLines(method, failure)),
                        std::string("the ") + method.name + " method found no orientation");
    case FailureKind::ProtocolFailed:
      throw OrientError(method.failedStatus, std::string("the ") + method.name + " method's protocol failed");
    default:
      ThrowCommon(failure);
  }
}

ResectionResult RunResection(const Camera& camera, const Photo& photo, const std::vector<bool>& use,
                             const ResectionSettings& settings, const std::vector<Solution>* start,
                             const ObjectFrame& frame) {
  Expected<ResectionResult> result = FinalOrientation(Photograph{camera, photo, frame}, use, settings, start);
  if (result) return std::move(*result);
  const Failure& failure = result.failure();
  switch (failure.kind) {
    case FailureKind::WrongCount:
      throw OrientError(messages::kWrongCount, "the final orientation needs at least 3 marked points");
    case FailureKind::MethodFailed:
      throw OrientError(JoinLines(messages::MethodFailureLines(MethodOf(OrientationMethod::Resection), failure)),
                        ResectionSummary(failure.methodReason));
    default:
      ThrowCommon(failure);
  }
}

Camera ReadCamera(const std::string& path) {
  const Expected<Camera> read = LoadCamera(path);
  if (!read) {
    const Failure& failure = read.failure();
    const bool unreadable = failure.file.kind != FileReadFailure::Kind::None;
    throw OrientError(JoinLines(messages::CameraLoadFailureLines(failure)),
                      "the camera file could not be read: " + path +
                          (unreadable ? " - " + messages::FileFailureLine(path, failure.file) : ""));
  }
  // The window and stelvar-cli compute with the camera fields, which show
  // each value to 15 significant digits; so does the module.
  const Expected<Camera> shown = CameraAsShown(*read);
  if (!shown) throw OrientError(messages::kCameraValuesWrong, "the camera fields do not read back");
  return *shown;
}

std::vector<ControlPoint> ReadPoints(const std::string& path) {
  Expected<std::vector<ControlPoint>> points = LoadControlPoints(path);
  if (!points) {
    const Failure& failure = points.failure();
    const bool unreadable = failure.file.kind != FileReadFailure::Kind::None;
    throw OrientError(JoinLines(messages::PointLoadFailureLines(failure)),
                      "the control-point file could not be read: " + path +
                          (unreadable ? " - " + messages::FileFailureLine(path, failure.file) : ""));
  }
  return std::move(*points);
}

std::vector<ImagePoint> CorrectPoints(const Camera& camera, const std::vector<ImagePoint>& measured) {
  Expected<std::vector<ImagePoint>> corrected = CorrectImagePoints(camera, measured);
  if (!corrected) ThrowCommon(corrected.failure());
  return std::move(*corrected);
}

}  // namespace stelvar::python
