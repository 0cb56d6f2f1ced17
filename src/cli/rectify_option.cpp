#include "cli/rectify_option.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>

#include "mapping/map_points.h"
#include "cli/gis_library.h"
#include "cli/map_option.h"
#include "cli/photograph.h"
#include "cli/rectified_library.h"
#include "gis/gis_client.h"
#include "mapping/plane_option.h"
#include "numeric/cancel.h"
#include "numeric/number_text.h"
#include "rectify/precision_raster.h"
#include "rectify/product.h"
#include "rectify/raster_layout.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

namespace stelvar {
namespace {

// "A,B,C,D": four finite numbers ('.' decimal mark), the least before the greatest on each axis.
std::optional<rectify::Extent> ParseExtent(const std::string& text) {
  double values[4];
  std::istringstream in(text);
  std::string item;
  int count = 0;
  while (std::getline(in, item, ',')) {
    long double value = 0;
    if (count == 4 || !ParseFileNumber(item, value) || !std::isfinite(static_cast<double>(value))) {
      return std::nullopt;
    }
    values[count++] = static_cast<double>(value);
  }
  if (count != 4 || !(values[0] < values[2]) || !(values[1] < values[3])) return std::nullopt;
  return rectify::Extent{values[0], values[1], values[2], values[3]};
}

// The progress line of a long run on a terminal, as --batch writes its own.
class ProgressLine {
 public:
  explicit ProgressLine(const char* what) : what_(what), shown_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    if (shown_ && drawn_) std::cerr << "\r\033[K" << std::flush;
  }
  void operator()(std::int64_t done, std::int64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && done < total) return;
    last_ = now;
    drawn_ = true;
    std::cerr << "\r\033[K" << what_ << ": " << (100 * done / std::max<std::int64_t>(total, 1)) << " %" << std::flush;
  }

 private:
  const char* what_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Ctrl-C or a termination during the write stops the drawing at the next
// tile: the raster is then removed, not left half written beside the output.
CancelToken* stopping = nullptr;

extern "C" void StopDrawing(int) {
  if (stopping != nullptr) stopping->Cancel();
}

class StopOnSignals {
 public:
  explicit StopOnSignals(CancelToken& token) {
    stopping = &token;
    struct sigaction action {};
    action.sa_handler = StopDrawing;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &interrupt_);
    sigaction(SIGTERM, &action, &terminate_);
  }
  ~StopOnSignals() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGTERM, &terminate_, nullptr);
    stopping = nullptr;
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction interrupt_ {
  }, terminate_{};
};

}  // namespace

void AddRectifyOptions(CLI::App& app, CliOptions& options) {
  app.add_option("--rectify", options.rectify,
                 "With --photo and --method resection: the photograph redrawn\n"
                 "to scale on --plane at --pixel-size, written to FILE\n"
                 "(.tif, .png or .jpg)")
      ->type_name("FILE");
  app.add_option("--ortho", options.ortho,
                 "With --photo and --method resection: the orthophoto on the\n"
                 "--surface terrain model, written to FILE (.tif, .png, .jpg)")
      ->type_name("FILE");
  app.add_option("--ortho-sigma", options.orthoSigma,
                 "With --ortho: its precision, written to FILE (.tif): one\n"
                 "Float32 band on the orthophoto's grid, the larger\n"
                 "horizontal sigma [m] of each cell's ground point mapped as\n"
                 "--map maps it (--image-sigma, --surface-sigma), NaN where\n"
                 "the orthophoto has no pixel; mapped exactly at every 16th\n"
                 "cell of a tile and interpolated bilinearly between (cell\n"
                 "by cell where that is off by over 2 %, as over a crest)")
      ->type_name("FILE");
  app.add_option("--pixel-size", options.pixelSize,
                 "--rectify, --ortho: the output's pixel size in metres\n"
                 "(--ortho default: the photograph's own on the ground)")
      ->type_name("M");
  app.add_option("--extent", options.extent,
                 "--rectify, --ortho: the output's extent A,B,C,D: least and\n"
                 "greatest along the plane and up it (X and Y for a\n"
                 "horizontal plane or an orthophoto); default: what the\n"
                 "photograph covers")
      ->type_name("A,B,C,D");
  app.add_option("--resampling", options.resampling, "--rectify, --ortho: bilinear (default), bicubic or nearest")
      ->type_name("NAME");
}

std::optional<std::string> RectifyProblem(const CLI::App& app, const CliOptions& options) {
  const bool product = options.rectify || options.ortho;
  if (options.orthoSigma && !options.ortho) return std::string("--ortho-sigma applies to --ortho only");
  if (!product) {
    for (const char* option : {"--pixel-size", "--extent", "--resampling"}) {
      if (app.count(option) > 0) return std::string(option) + " applies to --rectify and --ortho only";
    }
    return std::nullopt;
  }
  if (options.rectify && options.ortho) return std::string("--rectify and --ortho: one product a run");
  if (options.batch) return std::string("--rectify and --ortho do not go with --batch: they draw one photograph");
  if (!options.plotPhoto) return std::string("--rectify and --ortho need --photo, the photograph to redraw");
  if (options.method != OrientationMethod::Resection) {
    return std::string("--rectify and --ortho need --method resection: they project through the final orientation");
  }
  const std::string& out = options.rectify ? *options.rectify : *options.ortho;
  if (!rectify::RasterFormatOf(out)) return out + ": the output must end in .tif, .tiff, .png, .jpg or .jpeg";
  if (options.rectify) {
    if (!options.plane) return std::string("--rectify needs --plane");
    mapping::PlaneOption plane;
    std::string error;
    if (!mapping::ParsePlaneOption(*options.plane, plane, error)) {
      return "--plane: '" + *options.plane + "' is not fit, z=H or points=N,N,N[,...]";
    }
    if (!options.pixelSize) return std::string("--rectify needs --pixel-size");
    if (options.surface && !options.map) return std::string("--surface applies to --ortho and --map only");
  } else {
    if (!options.surface) return std::string("--ortho needs --surface, the terrain model");
    if (options.plane && !options.map) return std::string("--plane applies to --rectify and --map only");
  }
  if (options.pixelSize && !(*options.pixelSize > 0 && std::isfinite(*options.pixelSize))) {
    return std::string("--pixel-size: a size in metres above zero");
  }
  if (options.extent && !ParseExtent(*options.extent)) {
    return "--extent " + *options.extent + ": four numbers A,B,C,D with A < C and B < D";
  }
  if (!rectify::ResamplingByName(options.resampling)) {
    return "--resampling " + options.resampling + ": bilinear, bicubic or nearest";
  }
  return std::nullopt;
}

bool WriteRectified(const CliOptions& options, PhotographRun& run) {
  const bool ortho = options.ortho.has_value();
  const std::string& out = ortho ? *options.ortho : *options.rectify;
  const Photograph& photograph = *run.photograph;
  if (IsLeftHanded(photograph.frame) || IsLocalFrame(photograph.frame)) {
    run.Status(
        "Chyba - překreslení a ortofoto kreslí v pravotočivých souřadnicích bodů, ne v levotočivém "
        "ani místním rámu: " +
        out + " nezapsán");
    return false;
  }
  if (options.orthoSigma) {
    const std::string& sigma = *options.orthoSigma;
    if (rectify::RasterFormatOf(sigma) != rectify::RasterFormat::GeoTiff) {
      run.Status("Chyba - přesnost ortofota se ukládá jen jako GeoTIFF (.tif, .tiff): " + sigma + " nezapsán");
      return false;
    }
    if (FullFileName(sigma) == FullFileName(out)) {
      run.Status("Chyba - přesnost ortofota patří do jiného souboru než ortofoto: " + sigma + " nezapsán");
      return false;
    }
  }
  const ResectionResult& result = *run.finalOrientation;
  const Expected<Camera> shown = CameraAsShown(photograph.camera);
  if (!shown) {
    run.Status(messages::kCameraValuesWrong);
    return false;
  }
  rectify::PhotoPixels pixels;
  std::string error;
  if (!ReadPhotoWithGis(*options.plotPhoto, pixels, error)) {
    run.Status(error);
    return false;
  }
  // A photograph scaled or cropped after the calibration is not the one
  // the orientation projects into: every cell would take a wrong pixel.
  if (const std::optional<std::string> line =
          messages::FrameMismatchLine(pixels.width, pixels.height, photograph.camera, run.DecimalSeparator())) {
    const std::string::size_type dash = line->find(" - ");
    run.Status("Chyba - " + (dash == std::string::npos ? *line : line->substr(dash + 3)) + ": " + out + " nezapsán");
    return false;
  }
  rectify::ProductRequest request;
  request.photo = &pixels;
  request.camera = mapping::OrientedCamera(*shown, result);
  request.solution = Solution::FromRow(result.row);
  request.points = photograph.points;
  request.pixelSize = options.pixelSize.value_or(0);
  if (options.extent) request.extent = ParseExtent(*options.extent);
  request.resampling = *rectify::ResamplingByName(options.resampling);
  if (options.orthoSigma) {
    request.precision = std::make_shared<const rectify::PrecisionSource>(
        rectify::PrecisionSource{*shown, result, MappingSettingsOf(options)});
  }

  const std::string crs = photograph.frame.crs ? photograph.frame.crs->code : std::string();
  std::unique_ptr<mapping::Terrain> terrain;
  rectify::ProductPlan plan;
  if (ortho) {
    terrain = gis::ReadTerrain(OpenedGisEntries, *options.surface, crs, error);
    if (!terrain) {
      run.Status("Chyba - model terénu " + *options.surface + " nelze použít: " + error);
      return false;
    }
    plan = rectify::PlanOrthophoto(request, *terrain);
  } else {
    mapping::PlaneOption option;
    std::optional<mapping::Plane> plane;
    mapping::ParsePlaneOption(*options.plane, option, error);
    if (!mapping::ResolvePlane(option, photograph.points, &result, plane, error)) {
      run.Status("Chyba - " + error + ": " + out + " nezapsán");
      return false;
    }
    plan = rectify::PlanRectified(request, *plane);
  }
  if (!plan.ok()) {
    run.Status(plan.text + ": " + out + " nezapsán");
    return false;
  }
  const rectify::RasterLayout layout = rectify::LayoutOf(plan, out, crs);
  std::unique_ptr<rectify::TileOutput> output = OpenRasterWithGis(layout, error);
  if (!output) {
    run.Status(error);
    return false;
  }
  std::unique_ptr<rectify::PrecisionOutput> sigmaOutput;
  std::optional<rectify::PrecisionCompanion> sigma;
  if (options.orthoSigma) {
    rectify::RasterLayout sigmaLayout = layout;
    sigmaLayout.path = *options.orthoSigma;
    sigmaOutput = OpenPrecisionWithGis(sigmaLayout, error);
    if (!sigmaOutput) {
      run.Status(error);
      return false;
    }
    sigma.emplace(plan, *sigmaOutput);
  }
  CancelToken token;
  plan.job.cancel = &token;
  bool written = false;
  try {
    const StopOnSignals signals(token);
    ProgressLine progress(ortho ? "Ortofoto" : "Překreslení");
    written = rectify::WriteProduct(plan, *output, sigma ? &*sigma : nullptr, std::ref(progress), error);
  } catch (const ComputationCancelled&) {
    error =
        "Chyba - kreslení přerušeno, " + out + (sigma ? " ani " + *options.orthoSigma : std::string()) + " nezapsán";
  }
  if (!written) {
    output.reset();
    // The precision's pool ends before the raster it writes into goes.
    sigma.reset();
    sigmaOutput.reset();
    run.Status(error);
    return false;
  }
  const rectify::OutputGrid& g = plan.job.grid;
  RectifiedOutput placed;
  placed.file = out;
  placed.kind = ortho ? "orthophoto" : "plane";
  placed.resampling = rectify::ResamplingName(request.resampling);
  // + 0.0: a zero component is written as 0, not -0.
  for (int k = 0; k < 3; ++k) {
    placed.origin[static_cast<std::size_t>(k)] = g.origin[k] + 0.0;
    placed.u[static_cast<std::size_t>(k)] = g.u[k] + 0.0;
    placed.v[static_cast<std::size_t>(k)] = g.v[k] + 0.0;
  }
  placed.pixelSize = g.pixelSize;
  placed.width = g.width;
  placed.height = g.height;
  if (sigma) {
    const rectify::PrecisionSummary summary = sigma->Summary();
    placed.sigma = RectifiedSigma{*options.orthoSigma, summary.min, summary.median, summary.max};
  }
  run.rectified = placed;
  run.Status(std::string(ortho ? "Ortofoto uloženo: " : "Překreslený snímek uložen: ") + FullFileName(out) + " (" +
             std::to_string(g.width) + " × " + std::to_string(g.height) + " pixelů po " +
             FormatGeneral(g.pixelSize, run.DecimalSeparator()) + " m)" +
             (sigma ? ", přesnost: " + FullFileName(*options.orthoSigma) : std::string()));
  return true;
}

}  // namespace stelvar
