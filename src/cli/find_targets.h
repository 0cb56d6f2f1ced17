#pragma once
// stelvar-cli --photo P --find-targets OUT: with the final orientation
// computed, every control point whose prediction lies on the photograph is
// searched for around it and centred (measure/target_centring.h); the
// points centred are written to OUT as a control-point file, by point
// number, and the others are named on standard error with the reason.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli.h"

namespace stelvar {

class PhotographRun;

// --find-targets and --target-size, into `options`.
void AddFindTargetsOptions(CLI::App& app, CliOptions& options);

// What is wrong with them beside the other options (--photo missing, a
// method other than the final orientation, --batch); nothing when fine.
std::optional<std::string> FindTargetsProblem(const CLI::App& app, const CliOptions& options);

// Runs it after the final orientation of `run`. False (with its "Chyba"
// line) when the photograph cannot be read, no target was centred or the
// file could not be written.
bool FindTargets(const CliOptions& options, PhotographRun& run);

}  // namespace stelvar
