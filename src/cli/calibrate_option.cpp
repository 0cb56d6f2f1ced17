#include "cli/calibrate_option.h"

#include <CLI/CLI.hpp>

#include "cli/photograph.h"
#include "data/camera_formats.h"
#include "numeric/text_file.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

namespace stelvar {

void AddCalibrationOptions(CLI::App& app, CliOptions& options) {
  app.add_option("--calibrate", options.calibrateText,
                 "Resection: estimate these interior parameters with\n"
                 "the orientation, from " +
                     InteriorListText(kEstimableInterior) +
                     "\n"
                     "(e.g. c or c,x0,y0,k1); c may then be a rough guess;\n"
                     "a field model's camera: its own names (f, cx, cy, k1, ..)")
      ->type_name("LIST");
  app.add_option("--save-camera", options.saveCamera,
                 "write the camera (with --calibrate: with the estimated\n"
                 "values) to FILE, as \"Uložit kameru\" does; .yml/.yaml,\n"
                 ".xml, .json or cameras.txt write OpenCV's, Metashape's,\n"
                 "OpenSfM's or COLMAP's format, else the model's own")
      ->type_name("FILE");
}

std::optional<std::string> ReadCalibrateOption(CliOptions& options) {
  std::string error;
  if (!ParseAnyInteriorList(options.calibrateText, options.calibrate, error)) {
    return "--calibrate: '" + options.calibrateText + "' is not a list of " + InteriorListText(kEstimableInterior);
  }
  return std::nullopt;
}

std::optional<std::string> CalibrationProblem(const CliOptions& options) {
  if (options.calibrate != 0 && options.method != OrientationMethod::Resection) {
    return "--calibrate applies to the resection method only";
  }
  if (options.saveCamera && options.batch) {
    return "--save-camera does not go with --batch: one camera file cannot hold many photographs";
  }
  return std::nullopt;
}

namespace {

std::string NotAnInteriorList() { return "\"calibrate\": not a list of " + InteriorListText(kEstimableInterior); }

}  // namespace

std::optional<std::string> ReadCalibrateKey(const nlohmann::json& value, CliOptions& options) {
  std::string list;
  if (value.is_string()) {
    list = value.get<std::string>();
  } else if (value.is_array()) {
    for (const nlohmann::json& name : value) {
      if (!name.is_string()) return NotAnInteriorList();
      list += (list.empty() ? "" : ",") + name.get<std::string>();
    }
  } else {
    return NotAnInteriorList();
  }
  std::string error;
  if (!ParseAnyInteriorList(list, options.calibrate, error)) {
    return NotAnInteriorList();
  }
  options.calibrateText = list;
  return std::nullopt;
}

namespace {

// The camera into --save-camera's file: Stelvar's camera file as "Uložit
// kameru" writes it (its field texts), or the format the name asks for, or
// the model's own; refused when that format cannot hold the camera exactly.
bool WriteCamera(const std::string& path, const CameraParameters& camera, const CameraFieldTexts& fields,
                 PhotographRun& run) {
  std::string reason;
  if (!SaveCameraFile(path, camera, fields, reason)) {
    run.Status(messages::kCameraNotWritten + reason);
    return false;
  }
  run.Status(messages::kFileSaved + FullFileName(path));
  return true;
}

}  // namespace

bool SaveLoadedCamera(const CliOptions& options, PhotographRun& run) {
  if (!options.saveCamera || options.calibrate != 0 || !run.photograph) return true;
  const CameraParameters& camera = run.photograph->camera;
  return WriteCamera(*options.saveCamera, camera, CameraFieldsFromParameters(camera, '.'), run);
}

bool SaveEstimatedCamera(const CliOptions& options, PhotographRun& run) {
  if (!options.saveCamera || options.calibrate == 0 || !run.finalOrientation || !run.photograph) return true;
  // Parameters the points could not determine keep the values read: the
  // file is then the camera as given, which the warning has said.
  if (IsFieldCamera(run.photograph->camera)) {
    const CameraParameters estimated = FieldCamera(run.finalOrientation->interior.lens);
    return WriteCamera(*options.saveCamera, estimated, CameraFieldsFromParameters(estimated, '.'), run);
  }
  const CameraFieldTexts fields =
      WithEstimatedInterior(CameraFieldsFromParameters(run.photograph->camera, run.DecimalSeparator()),
                            run.finalOrientation->interior, run.DecimalSeparator());
  CameraParameters estimated = run.photograph->camera;
  if (!ReadCameraFromEdits(fields, run.DecimalSeparator(), estimated)) {
    run.Status(messages::kCameraNotWritten);
    return false;
  }
  return WriteCamera(*options.saveCamera, estimated, fields, run);
}

}  // namespace stelvar
