#include "cli/map_option.h"

#include <cmath>
#include <memory>

#include "cli/gis_library.h"
#include "cli/photograph.h"
#include "mapping/plane_option.h"
#include "numeric/number_text.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

namespace stelvar {
namespace {

// Vertices that could not be mapped are named one a line up to this many;
// the rest are counted.
constexpr int kNamedFailures = 20;

bool KnownOutput(const std::string& path) {
  std::string lower = path;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* suffix : {".gpkg", ".geojson", ".json", ".shp", ".dxf", ".csv"}) {
    const std::string s = suffix;
    if (lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

// A sigma as typed: a number in [least, most]; `positive` excludes 0.
std::optional<double> Sigma(const std::optional<std::string>& text, double most, bool positive) {
  if (!text) return std::nullopt;
  long double value = 0;
  if (!ParseFileNumber(*text, value) || !(value >= 0 && value <= most) || (positive && !(value > 0))) {
    return std::nullopt;
  }
  return static_cast<double>(value);
}

// --surface-sigma, --image-sigma and --sigma-limit that do not read.
std::optional<std::string> SigmaProblem(const CliOptions& options) {
  if (options.surfaceSigma && !Sigma(options.surfaceSigma, 1e4, false)) {
    return "--surface-sigma: '" + *options.surfaceSigma + "' is not a number of metres from 0 to 10000";
  }
  if (options.imageSigma && !Sigma(options.imageSigma, 1e4, true)) {
    return "--image-sigma: '" + *options.imageSigma + "' is not a number of pixels above 0, at most 10000";
  }
  if (options.sigmaLimit && !Sigma(options.sigmaLimit, 1e7, true)) {
    return "--sigma-limit: '" + *options.sigmaLimit + "' is not a number of metres above 0";
  }
  return std::nullopt;
}

}  // namespace

mapping::MappingSettings MappingSettingsOf(const CliOptions& options) {
  mapping::MappingSettings settings;
  settings.imageSigmaPx = Sigma(options.imageSigma, 1e4, true);
  settings.surfaceSigmaM = Sigma(options.surfaceSigma, 1e4, false).value_or(0);
  settings.horizontalLimitM = Sigma(options.sigmaLimit, 1e7, true).value_or(settings.horizontalLimitM);
  return settings;
}

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The surface of --surface or --plane in the points' system; null with
// its "Chyba" line said.
std::unique_ptr<mapping::Surface> SurfaceOf(const CliOptions& options, PhotographRun& run, std::string& kind) {
  const ObjectFrame& frame = run.photograph->frame;
  std::string error;
  if (options.plane) {
    mapping::PlaneOption option;
    std::optional<mapping::Plane> plane;
    if (!mapping::ParsePlaneOption(*options.plane, option, error) ||
        !mapping::ResolvePlane(option, run.photograph->points, &*run.finalOrientation, plane, error)) {
      run.Status("Chyba - " + error);
      return nullptr;
    }
    kind = "plane";
    return std::make_unique<mapping::Plane>(*plane);
  }
  if (IsLeftHanded(frame)) {
    run.Status("Chyba - model terénu " + Quoted(*options.surface) +
               " nelze použít s body v levotočivém systému; zadejte je v pravotočivém (X východ, Y sever)");
    return nullptr;
  }
  std::unique_ptr<mapping::Surface> terrain =
      gis::ReadTerrain(OpenedGisEntries, *options.surface, frame.crs ? frame.crs->code : "", error);
  if (!terrain) {
    run.Status("Chyba - model terénu " + Quoted(*options.surface) + " nelze použít: " + error);
    return nullptr;
  }
  kind = "terrain";
  return terrain;
}

}  // namespace

void AddMapOptions(CLI::App& app, CliOptions& options) {
  app.add_option("--map", options.map,
                 "With --method resection: map the image features of FILE\n"
                 "(a CSV of points id,x,y or a vector file in image\n"
                 "coordinates, y down) onto --surface or --plane")
      ->type_name("FILE");
  app.add_option("--surface", options.surface,
                 "--map: the terrain model (any raster GDAL reads) in\n"
                 "the points' system")
      ->type_name("DEM");
  app.add_option("--plane", options.plane,
                 "--map: the plane instead: fit (the used control points'\n"
                 "plane), z=H, or points=N,N,N[,...] (their plane)")
      ->type_name("PLANE");
  app.add_option("--map-out", options.mapOut,
                 "--map: the mapped points with their precision, a\n"
                 ".gpkg, .geojson, .shp, .dxf or .csv")
      ->type_name("FILE");
  app.add_option("--surface-sigma", options.surfaceSigma,
                 "--map: the surface's own height error in metres\n"
                 "(default 0)")
      ->type_name("M");
  app.add_option("--image-sigma", options.imageSigma,
                 "--map: the image points' error in pixels (default:\n"
                 "sigma0 of the orientation)")
      ->type_name("PX");
  app.add_option("--overlay", options.overlay,
                 "--plot with --method resection: draw the object features\n"
                 "of FILE (a vector file in the points' system; without\n"
                 "heights on --surface or --plane) onto the photograph")
      ->type_name("FILE");
  app.add_option("--sigma-limit", options.sigmaLimit,
                 "--map: flag points whose horizontal sigma exceeds M\n"
                 "metres (default 1)")
      ->type_name("M");
}

std::optional<std::string> MapProblem(const CliOptions& options) {
  if (options.overlay) {
    if (!options.plot || options.plotPlan) {
      return std::string("--overlay applies to --plot's photograph view only");
    }
    if (options.method != OrientationMethod::Resection) {
      return std::string("--overlay needs --method resection: the final orientation projects the features");
    }
    if (options.surface && options.plane) return std::string("--surface and --plane: one surface only");
  }
  if (!options.map) {
    const std::pair<const char*, bool> given[] = {{"--map-out", options.mapOut.has_value()},
                                                  {"--sigma-limit", options.sigmaLimit.has_value()}};
    for (const auto& [name, present] : given) {
      if (present) return std::string(name) + " applies to --map only";
    }
    // The orthophoto's precision is mapped as --map maps (cli/rectify_option.h).
    const std::pair<const char*, bool> sigmas[] = {{"--surface-sigma", options.surfaceSigma.has_value()},
                                                   {"--image-sigma", options.imageSigma.has_value()}};
    for (const auto& [name, present] : sigmas) {
      if (present && !options.orthoSigma) return std::string(name) + " applies to --map and --ortho-sigma only";
    }
    if (std::optional<std::string> problem = SigmaProblem(options)) return problem;
    const std::pair<const char*, bool> surfaces[] = {{"--surface", options.surface.has_value()},
                                                     {"--plane", options.plane.has_value()}};
    for (const auto& [name, present] : surfaces) {
      // --ortho takes a --surface and --rectify a --plane too (cli/rectify_option.h).
      const bool taken = options.overlay || (options.ortho && name[2] == 's') || (options.rectify && name[2] == 'p');
      if (present && !taken) return std::string(name) + " applies to --map, --overlay, --rectify and --ortho only";
    }
    if (options.plane) {
      mapping::PlaneOption plane;
      std::string error;
      if (!mapping::ParsePlaneOption(*options.plane, plane, error)) {
        return "--plane: '" + *options.plane + "' is not fit, z=H or points=N,N,N[,...]";
      }
    }
    return std::nullopt;
  }
  if (options.method != OrientationMethod::Resection) {
    return std::string("--map needs --method resection: the final orientation maps the features");
  }
  if (options.surface.has_value() == options.plane.has_value()) {
    return std::string("--map needs one surface: --surface DEM or --plane fit|z=H|points=N,N,N");
  }
  if (!options.mapOut) return std::string("--map needs --map-out, the file of the mapped features");
  if (!KnownOutput(*options.mapOut)) {
    return "--map-out: '" + *options.mapOut + "' does not end in .gpkg, .geojson, .shp, .dxf or .csv";
  }
  if (options.plane) {
    mapping::PlaneOption plane;
    std::string error;
    if (!mapping::ParsePlaneOption(*options.plane, plane, error)) {
      return "--plane: '" + *options.plane + "' is not fit, z=H or points=N,N,N[,...]";
    }
  }
  return SigmaProblem(options);
}

bool MapFeatures(const CliOptions& options, PhotographRun& run) {
  const ResectionResult& result = *run.finalOrientation;
  const ObjectFrame& frame = run.photograph->frame;
  if (IsLocalFrame(frame)) {
    run.Status("Chyba - mapování potřebuje body v pravoúhlých souřadnicích (projekci), ne v zeměpisných");
    return false;
  }
  const Expected<Camera> shown = CameraAsShown(run.photograph->camera);
  if (!shown) {
    run.Status(messages::kCameraValuesWrong);
    return false;
  }
  std::string error;
  auto outcome = std::make_shared<MappingOutcome>();
  if (!gis::ReadImageFeatures(OpenedGisEntries, *options.map, outcome->features, error)) {
    run.Status("Chyba - soubor prvků " + Quoted(*options.map) + " nelze načíst: " + error);
    return false;
  }
  const std::string crs = frame.crs ? frame.crs->code : "";
  const std::unique_ptr<mapping::Surface> surface = SurfaceOf(options, run, outcome->surface);
  if (!surface) return false;
  const mapping::MappingSettings settings = MappingSettingsOf(options);
  outcome->vertices =
      mapping::MapFeatures(mapping::OrientedCamera(*shown, result), result, *surface, outcome->features, settings);
  outcome->imageSigmaPx = settings.imageSigmaPx.value_or(result.sigma0Px);
  outcome->surfaceSigmaM = settings.surfaceSigmaM;
  outcome->limitM = settings.horizontalLimitM;
  outcome->scale997 = mapping::HorizontalRegionScale(result);
  int mapped = 0, flagged = 0, named = 0, failed = 0;
  for (const mapping::MappedVertex& v : outcome->vertices) {
    if (v.mapped.ok()) {
      ++mapped;
      flagged += v.mapped.flagged;
      continue;
    }
    if (++failed > kNamedFailures) continue;
    ++named;
    run.Status("Prvek " + outcome->features[v.feature].id + ", vrchol " + std::to_string(v.vertex) + ": nezmapován - " +
               mapping::MapFailureText(v.mapped.failure));
  }
  if (failed > named) run.Status("Nezmapováno dalších vrcholů: " + std::to_string(failed - named));
  if (mapped == 0) {
    run.Status(options.surface ? "Chyba - model terénu " + Quoted(*options.surface) +
                                     " nepokrývá pohled snímku: žádný paprsek ho nepotkal, nic neuloženo"
                               : std::string("Chyba - žádný paprsek rovinu nepotkal, nic neuloženo"));
    return false;
  }
  run.Status("Zmapováno vrcholů: " + std::to_string(mapped) + " z " + std::to_string(outcome->vertices.size()) +
             ", s polohovou chybou nad mezí: " + std::to_string(flagged));
  if (!gis::WriteMappedFeatures(OpenedGisEntries, *options.mapOut, crs, outcome->features, outcome->vertices, error)) {
    run.Status("Chyba - mapované prvky nelze uložit do souboru " + Quoted(*options.mapOut) + ": " + error);
    return false;
  }
  run.Status("Uloženy mapované prvky: " + FullFileName(*options.mapOut));
  run.mapped = std::move(outcome);
  return true;
}

void WriteMapped(JsonWriter& json, const MappingOutcome& outcome) {
  json.BeginObject();
  json.Field("surface", outcome.surface);
  json.Field("imageSigmaPx", outcome.imageSigmaPx);
  json.Field("surfaceSigmaM", outcome.surfaceSigmaM);
  json.Field("sigmaLimitM", outcome.limitM);
  json.Field("scale997", outcome.scale997);
  json.Key("points").BeginArray();
  for (const mapping::MappedVertex& v : outcome.vertices) {
    const mapping::MappedPoint& m = v.mapped;
    json.BeginObject();
    json.Field("feature", outcome.features[v.feature].id);
    json.Field("vertex", static_cast<std::int64_t>(v.vertex));
    json.Field("x", static_cast<double>(v.measured.x));
    json.Field("y", static_cast<double>(v.measured.y));
    json.Field("mapped", m.ok());
    if (!m.ok()) {
      json.Field("failure", std::string(mapping::MapFailureText(m.failure)));
      json.EndObject();
      continue;
    }
    json.Key("XYZ").BeginArray();
    for (int k = 0; k < 3; ++k) json.Number(m.position(k));
    json.EndArray();
    if (m.hasPrecision) {
      // The upper triangle row by row: XX, XY, XZ, YY, YZ, ZZ [m^2].
      json.Key("covariance").BeginArray();
      for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) json.Number(m.covariance(i, j));
      }
      json.EndArray();
      json.Key("ellipse997").BeginObject();
      json.Field("a", m.horizontal.a);
      json.Field("b", m.horizontal.b);
      json.Field("angle", m.horizontal.angle);
      json.EndObject();
      json.Field("sigmaHorizontal", m.sigmaHorizontalM);
      json.Field("sigmaZ", m.sigmaZM);
      json.Field("intervalZ997", m.intervalZ997M);
      json.Field("flagged", m.flagged);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

bool OverlayLines(const CliOptions& options, PhotographRun& run, std::vector<OverlayLine>& lines) {
  const ResectionResult& result = *run.finalOrientation;
  const ObjectFrame& frame = run.photograph->frame;
  const std::string& file = *options.overlay;
  if (IsLocalFrame(frame)) {
    run.Status("Chyba - překryv potřebuje body v pravoúhlých souřadnicích (projekci), ne v zeměpisných");
    return false;
  }
  const Expected<Camera> shown = CameraAsShown(run.photograph->camera);
  if (!shown) {
    run.Status(messages::kCameraValuesWrong);
    return false;
  }
  std::string error;
  std::vector<gis::ObjectFeature> features;
  if (!gis::ReadObjectFeatures(OpenedGisEntries, file, frame.crs ? frame.crs->code : "", features, error)) {
    run.Status("Chyba - vrstvu " + Quoted(file) + " nelze načíst: " + error);
    return false;
  }
  bool flat = false;
  for (const gis::ObjectFeature& f : features) {
    for (const auto& v : f.vertices) flat = flat || std::isnan(v[2]);
  }
  std::unique_ptr<mapping::Surface> surface;
  if (flat) {
    if (!options.surface && !options.plane) {
      run.Status("Chyba - vrstva " + Quoted(file) + " nemá výšky (Z): zadejte --surface nebo --plane");
      return false;
    }
    std::string kind;
    surface = SurfaceOf(options, run, kind);
    if (!surface) return false;
  }
  const Camera camera = mapping::OrientedCamera(*shown, result);
  const Solution solution = Solution::FromRow(result.row);
  std::size_t total = 0, projected = 0;
  for (const gis::ObjectFeature& f : features) {
    OverlayLine line;
    line.closed = f.kind == mapping::FeatureKind::Polygon;
    for (const auto& v : f.vertices) {
      ++total;
      const std::optional<double> z = std::isnan(v[2]) ? surface->HeightAt(v[0], v[1]) : std::optional<double>(v[2]);
      const std::optional<ImagePoint> at = z ? ProjectPoint(camera, solution, v[0], v[1], *z) : std::nullopt;
      if (!at) {
        // A line broken where a vertex lies behind the camera (or off the
        // surface); a ring broken so is drawn open.
        if (!line.points.empty()) lines.push_back(line);
        line.points.clear();
        line.closed = false;
        continue;
      }
      ++projected;
      line.points.emplace_back(static_cast<double>(at->x), static_cast<double>(at->y));
    }
    if (!line.points.empty()) lines.push_back(line);
  }
  if (projected == 0) {
    run.Status("Chyba - žádný vrchol vrstvy " + Quoted(file) + " neleží před kamerou, obrázek neuložen");
    return false;
  }
  run.Status("Překryv: promítnuto vrcholů " + std::to_string(projected) + " z " + std::to_string(total));
  return true;
}

}  // namespace stelvar
