#pragma once
// stelvar-cli --photo P --rectify OUT --plane ... --pixel-size M and
// --photo P --ortho OUT --surface DEM: with the final orientation computed,
// the photograph redrawn to scale on a plane or as an orthophoto on a
// terrain model (rectify/product.h), written through the GIS library.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli.h"

namespace stelvar {

class PhotographRun;

// --rectify, --ortho, --plane, --surface, --pixel-size, --extent,
// --resampling, into `options`.
void AddRectifyOptions(CLI::App& app, CliOptions& options);

// What is wrong with them (a product without --photo or the final
// orientation, --rectify without --plane, a bad extent ...); nothing when fine.
std::optional<std::string> RectifyProblem(const CLI::App& app, const CliOptions& options);

// Draws and writes it after the final orientation of `run`, and keeps its
// placement for the --json block "rectified". False (with its "Chyba" line)
// when it was refused or not written; nothing is then under its name.
bool WriteRectified(const CliOptions& options, PhotographRun& run);

}  // namespace stelvar
