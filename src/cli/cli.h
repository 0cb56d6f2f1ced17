#pragma once
// stelvar-cli: the main window's commands from a terminal, on the core's
// operations (cli/photograph.h). Kept out of main() so tests can run it
// in-process.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reference.h"
#include "data/object_frame.h"
#include "resection/interior.h"
#include "workbench/compute.h"

namespace stelvar {

// The parts of the --json document a run writes (--fields); every part by
// default. "method" (and a batch line's "id", "line" and "error") is always
// written.
struct JsonFields {
  bool status = true;            // "status" and "messages"
  bool protocol = true;          // "protocol"
  bool solutions = true;         // "solutions"
  bool finalOrientation = true;  // "final": the orientation and its precision
  bool covariance = true;        // "final"'s "covariance"
  bool points = true;            // "final"'s "points"
  bool mapped = true;            // "mapped": the points --map mapped
  bool rectified = true;         // "rectified": the raster of --rectify or --ortho
};

// What the command line asks for. Numbers are kept as typed ('.' form) and
// read by the method table's rows, as the dialogs read their boxes.
struct CliOptions {
  std::string camera;
  std::string points;
  // --frame: the handedness of the points' object frame (`frameGiven` when
  // the command line or the manifest line named it); --crs: the reference
  // system they are in ("EPSG:4326").
  ObjectFrame frame;
  bool frameGiven = false;
  std::optional<std::string> crs;
  std::optional<std::string> exportCorrected;

  // Orientation: computed unless only the export was asked for.
  bool compute = true;
  OrientationMethod method = OrientationMethod::MinimalSet;
  std::vector<std::string> use;  // point numbers; empty: the dialog's default marks
  // The method's settings by option name ("tolerance", "distance", ...);
  // a setting not given takes its dialog box's initial text.
  std::map<std::string, std::string> settings;
  std::optional<std::uint64_t> seed;
  // The final orientation: an approximate method run first, whose rows are
  // the adjustment's starting candidates too.
  std::optional<OrientationMethod> start;
  std::optional<std::string> saveProtocol;
  // A picture of the computation's result (.png or .svg): the photograph,
  // or the plan with --plot-view plan, of --plot-size pixels.
  std::optional<std::string> plot;
  bool plotPlan = false;
  int plotWidth = 1200;
  int plotHeight = 900;
  // --photo: the photograph the photograph view is drawn over.
  std::optional<std::string> plotPhoto;
  bool json = false;
  // --fields: the parts of the --json document and of a --batch line.
  JsonFields fields;

  // --batch: the manifest of many photographs ("-": standard input); the
  // options above are every photograph's defaults. `jobs` 0: one per core.
  std::optional<std::string> batch;
  unsigned jobs = 0;

  // The final orientation's interior unknowns (--calibrate, as typed and
  // converted) and --save-camera.
  std::string calibrateText;
  InteriorMask calibrate = 0;
  std::optional<std::string> saveCamera;

  // --find-targets: the control-point file of the points centred on the
  // --photo photograph, and the largest target's diameter [px].
  std::optional<std::string> findTargets;
  double targetSize = 20;

  // --map: image features mapped through the final orientation onto the
  // --surface terrain model or the --plane, written to --map-out with their
  // precision (cli/map_option.h); the sigmas and the limit as typed.
  std::optional<std::string> map, surface, plane, mapOut;
  std::optional<std::string> surfaceSigma, imageSigma, sigmaLimit;
  // --overlay: object features drawn onto the --plot photograph view
  // through the final orientation (heights from --surface or --plane where
  // the file has none).
  std::optional<std::string> overlay;

  // --rectify (the --plane drawn to scale) or --ortho (the photograph on the
  // --surface terrain model): the raster of the --photo photograph, its
  // pixel size [m], extent (as typed) and resampling.
  std::optional<std::string> rectify;
  std::optional<std::string> ortho;
  // --ortho-sigma: the orthophoto's precision raster (cli/rectify_option.h).
  std::optional<std::string> orthoSigma;
  std::optional<double> pixelSize;
  std::optional<std::string> extent;
  std::string resampling = "bilinear";
};

// Exit status of stelvar-cli.
constexpr int kExitOk = 0;      // everything asked for succeeded
constexpr int kExitFailed = 1;  // a command failed; its "Chyba" line was printed
constexpr int kExitUsage = 2;   // wrong usage; a message and the usage were printed

// A seed as typed: decimal digits only, from 0 to 2^64 - 1 (a sign or a
// hexadecimal prefix would quietly name another seed). Nothing otherwise.
std::optional<std::uint64_t> ParseSeed(std::string_view text);

// --plot-size: "WIDTHxHEIGHT" (x, X or the multiplication sign), each side a
// whole number of pixels within these bounds. Nothing otherwise.
constexpr int kSmallestPicture = 16;
constexpr int kLargestPicture = 10000;
std::optional<std::pair<int, int>> ParsePictureSize(std::string_view text);

// Parses and checks the command line. Nothing when it is not a run: help was
// printed to `out` (exit status kExitOk) or a usage error to `err`
// (kExitUsage); `exitStatus` says which.
std::optional<CliOptions> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                           int& exitStatus);

// Runs what `options` ask for and prints the protocol or the JSON document;
// returns the exit status.
int RunCommands(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator);

// Parses the command line and runs the commands. Status lines and messages go
// to `err`, the protocol area's text (or the JSON document) to `out`.
// `decimalSeparator` is the locale's, used wherever the window would show or
// read a number.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, char decimalSeparator);

}  // namespace stelvar
