#pragma once
// stelvar-cli's interior unknowns of the final orientation: --calibrate LIST,
// --save-camera FILE and the batch manifest's "calibrate" key.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace CLI {
class App;
}

namespace stelvar {

class PhotographRun;

// Adds --calibrate and --save-camera; their texts land in `options`.
void AddCalibrationOptions(CLI::App& app, CliOptions& options);

// --calibrate's list converted; the usage error when it is no list.
std::optional<std::string> ReadCalibrateOption(CliOptions& options);

// The options --calibrate and --save-camera go with; the usage error.
std::optional<std::string> CalibrationProblem(const CliOptions& options);

// The manifest's "calibrate": "c,x0,y0" or ["c", "x0", "y0"].
std::optional<std::string> ReadCalibrateKey(const nlohmann::json& value, CliOptions& options);

// --save-camera with --calibrate: the camera as loaded with the estimates in
// place of the given values, written as "Uložit kameru" writes the camera
// fields (the camera file's format, or the format the file's name or the
// camera's model asks for). False when it failed.
bool SaveEstimatedCamera(const CliOptions& options, PhotographRun& run);
// --save-camera without --calibrate: the camera as loaded, so written.
bool SaveLoadedCamera(const CliOptions& options, PhotographRun& run);

}  // namespace stelvar
