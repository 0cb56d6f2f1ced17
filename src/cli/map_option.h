#pragma once
// stelvar-cli --map FEATURES (--surface DEM | --plane fit|z=H|points=N,N,N)
// --map-out OUT: with the final orientation computed, every vertex of the
// image features is mapped onto the surface with its precision
// (mapping/map_points.h) and written to OUT (GeoPackage, GeoJSON,
// Shapefile, DXF or CSV by its suffix) in the points' system; the --json
// document gets a "mapped" block. Vertices that could not be mapped are
// named on standard error, kept in OUT without coordinates.

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/picture_source.h"
#include "cli/cli.h"
#include "cli/json_writer.h"
#include "mapping/features.h"
#include "mapping/map_points.h"

namespace stelvar {

class PhotographRun;

// What a run mapped, for its --json document.
struct MappingOutcome {
  std::string surface;  // "terrain" or "plane"
  double imageSigmaPx = 0, surfaceSigmaM = 0, limitM = 0, scale997 = 0;
  std::vector<mapping::ImageFeature> features;
  std::vector<mapping::MappedVertex> vertices;
};

// --map, --surface, --plane, --map-out, --surface-sigma, --image-sigma and
// --sigma-limit, into `options`.
void AddMapOptions(CLI::App& app, CliOptions& options);

// What is wrong with them as one photograph's run (also a batch line's):
// --map without a surface or an output, both surfaces, a method other than
// the final orientation, a plane or a sigma that does not read; nothing when fine.
std::optional<std::string> MapProblem(const CliOptions& options);

// Runs it after the final orientation of `run`. False (with its "Chyba"
// line) when a file cannot be read or written, the surface cannot be made,
// or no vertex could be mapped.
bool MapFeatures(const CliOptions& options, PhotographRun& run);

// The mapping's settings of --image-sigma, --surface-sigma and
// --sigma-limit, checked by MapProblem.
mapping::MappingSettings MappingSettingsOf(const CliOptions& options);

// The "mapped" block of a run that mapped.
void WriteMapped(JsonWriter& json, const MappingOutcome& outcome);

// --overlay: the object features of the file where they fall on the
// photograph (as measured: x right, y down, lens distortion included), a
// line split where a vertex does not project. False (with its "Chyba"
// line) when the file cannot be read, has no heights and no surface was
// given, or nothing falls in front of the camera.
bool OverlayLines(const CliOptions& options, PhotographRun& run, std::vector<OverlayLine>& lines);

}  // namespace stelvar
