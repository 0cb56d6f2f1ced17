#include "cli/find_targets.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "cli/photograph.h"
#include "core/prediction.h"
#include "core/tables.h"
#include "mapping/map_points.h"
#include "measure/target_centring.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"
#ifdef STELVAR_WITH_PLOT
#include "cli/picture_library.h"
#endif

namespace stelvar {

namespace {

constexpr double kSmallestTarget = 5;
constexpr double kLargestTarget = 100;

std::string PointText(long double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0Lf", number);
  return text;
}

}  // namespace

void AddFindTargetsOptions(CLI::App& app, CliOptions& options) {
  app.add_option("--find-targets", options.findTargets,
                 "With --photo and --method resection: centre the circular\n"
                 "target of every point around its predicted position and\n"
                 "write the points centred to FILE (a control-point file);\n"
                 "the others are named on standard error")
      ->type_name("FILE");
  app.add_option("--target-size", options.targetSize,
                 "--find-targets: the largest target's diameter on the\n"
                 "photograph in pixels, 5 to 100 (default 20)")
      ->type_name("PX");
}

std::optional<std::string> FindTargetsProblem(const CLI::App& app, const CliOptions& options) {
  if (app.count("--target-size") > 0) {
    if (!options.findTargets) return std::string("--target-size applies to --find-targets only");
    if (!(options.targetSize >= kSmallestTarget && options.targetSize <= kLargestTarget)) {
      return std::string("--target-size: a diameter from 5 to 100 pixels");
    }
  }
  if (!options.findTargets) return std::nullopt;
  if (options.batch) return std::string("--find-targets does not go with --batch: it measures one photograph");
  if (!options.plotPhoto) return std::string("--find-targets needs --photo, the photograph to measure on");
  if (options.method != OrientationMethod::Resection) {
    return std::string("--find-targets needs --method resection: its orientation predicts where each point lies");
  }
  return std::nullopt;
}

bool FindTargets(const CliOptions& options, PhotographRun& run) {
#ifdef STELVAR_WITH_PLOT
  const ResectionResult& result = *run.finalOrientation;
  PhotoPixels pixels;
  std::string error;
  if (!ReadPhotoPixelsWithLibrary(*options.plotPhoto, pixels, error)) {
    run.Status(error);
    return false;
  }
  const Expected<Camera> shown = CameraAsShown(run.photograph->camera);
  if (!shown) {
    run.Status(messages::kCameraValuesWrong);
    return false;
  }
  const Camera camera = mapping::OrientedCamera(*shown, result);
  // As for a picture: the predictions would lie off their targets on a
  // photograph that is not the camera's frame.
  if (const std::optional<std::string> line =
          messages::FrameMismatchLine(pixels.width, pixels.height, run.photograph->camera, run.DecimalSeparator())) {
    run.Status(*line);
  }
  PixelView view;
  view.data = pixels.bytes.data();
  view.width = pixels.width;
  view.height = pixels.height;
  view.channels = pixels.channels;
  view.bits = 8;
  view.stride = static_cast<std::ptrdiff_t>(pixels.width) * pixels.channels;
  const Solution solution = Solution::FromRow(result.row);
  std::vector<ControlPoint> centred;
  std::vector<std::string> missed;
  int searched = 0;
  const std::vector<ControlPoint>& points = run.photograph->points;
  for (std::size_t index = 0; index < points.size(); ++index) {
    const ControlPoint& point = points[index];
    const std::optional<PredictedPoint> predicted = PredictPoint(camera, result, point.X, point.Y, point.Z);
    std::optional<ImagePoint> at = predicted ? std::optional<ImagePoint>(predicted->at) : std::nullopt;
    if (!at) at = ProjectPoint(camera, solution, point.X, point.Y, point.Z);
    const std::string name = "Bod " + PointText(point.number) + ": terč nevystředěn - ";
    if (!at) {
      missed.push_back(name + "bod se na snímek nepromítá");
      continue;
    }
    const double px = static_cast<double>(at->x), py = static_cast<double>(at->y);
    if (!(px >= 0 && py >= 0 && px < pixels.width && py < pixels.height)) continue;  // off the photograph
    ++searched;
    const PredictedTarget found = FindPredictedTarget(view, *at, predicted ? &*predicted : nullptr, options.targetSize);
    if (!found.Found()) {
      missed.push_back(name + messages::TargetNotCentredReason(found));
      continue;
    }
    // Written with the object coordinates as the file gave them, not in a
    // declared system's local frame.
    ControlPoint measured = run.givenPoints.size() == points.size() ? run.givenPoints[index] : point;
    measured.image = ImagePoint{found.centre.x, found.centre.y};
    centred.push_back(measured);
  }
  for (const std::string& line : missed) run.Status(line);
  run.Status("Vystředěno terčů: " + std::to_string(centred.size()) + " z " + std::to_string(searched) +
             " bodů na snímku");
  if (centred.empty()) {
    run.Status("Chyba - žádný terč nevystředěn, měření neuloženo");
    return false;
  }
  std::sort(centred.begin(), centred.end(),
            [](const ControlPoint& a, const ControlPoint& b) { return a.number < b.number; });
  try {
    // The dump marks no image: the file is one photograph's, as a
    // control-point file is ("Uložit měření").
    PointTableOf(centred)->VypisDoSouboruPocet(false, *options.findTargets, Matice(0, 1));
  } catch (const std::exception& failure) {
    run.Message(messages::kMeasurementsNotWritten + std::string(failure.what()));
    return false;
  }
  run.Status(messages::kMeasurementsSaved + FullFileName(*options.findTargets));
  return true;
#else
  (void)options;
  run.Status("Chyba - tento stelvar-cli neumí číst snímky (sestaven bez Qt)");
  return false;
#endif
}

}  // namespace stelvar
