#include "cli/photograph.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "cli/calibrate_option.h"
#include "cli/final_camera.h"
#include "cli/find_targets.h"
#include "cli/map_option.h"
#include "cli/rectify_option.h"
#include "cli/reference_library.h"
#include "core/reference.h"
#include "numeric/number_text.h"
#include "numeric/text_file.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"
#ifdef STELVAR_WITH_PLOT
#include "cli/picture_library.h"
#endif

namespace stelvar {

void PhotographRun::Status(const std::string& text) {
  status_.push_back(text);
  // One write a line: standard error is unbuffered.
  err_ << (text + '\n');
  err_.flush();
}

void PhotographRun::Message(const std::string& text) {
  messages_.push_back(text);
  // One write a line: standard error is unbuffered.
  err_ << (text + '\n');
  err_.flush();
}

namespace {

// "Načíst kameru" and "Načíst orientaci", both asked for, each saying what it
// did; true when both loaded.
bool LoadPhotograph(const CliOptions& options, PhotographRun& run) {
  const Expected<Camera> camera = LoadCamera(options.camera);
  if (camera) {
    run.Status(messages::kFileLoaded + FullFileName(options.camera));
    run.Status(messages::kCameraLoaded);
  } else {
    const std::vector<std::string> lines = messages::CameraLoadFailureLines(camera.failure());
    if (lines.size() > 1) run.cameraFileFailure = lines.front();
    for (const std::string& line : lines) run.Status(line);
  }
  Expected<std::vector<ControlPoint>> points = LoadControlPoints(options.points);
  ObjectFrame frame = options.frame;
  if (points && options.crs) {
    // The system resolved and the points converted before anything is
    // computed: a code PROJ does not know, or a point it cannot convert,
    // and the points are not loaded.
    LibraryCrsService service;
    Expected<ObjectFrame> declared =
        DeclareCrs(service, *options.crs, options.frameGiven ? std::optional(options.frame.handedness) : std::nullopt);
    Expected<std::vector<ControlPoint>> local = declared ? PointsInLocalFrame(service, *declared, *points)
                                                         : Expected<std::vector<ControlPoint>>(declared.failure());
    if (!local) {
      run.Status(messages::kFileLoaded + FullFileName(options.points));
      run.pointFileFailure = messages::CrsFailureLine(local.failure());
      run.Status(run.pointFileFailure);
      run.Status(messages::kPointsNotLoaded);
      return false;
    }
    frame = *declared;
    if (IsLocalFrame(frame)) run.givenPoints = std::move(*points);
    points = std::move(local);
  }
  if (points) {
    run.Status(messages::kFileLoaded + FullFileName(options.points));
    run.Status(messages::kPointsLoaded);
  } else {
    // The file's own line (read, or why not), the message box of a count,
    // then the fixed line.
    const Failure& failure = points.failure();
    if (failure.file.kind != FileReadFailure::Kind::None) {
      run.pointFileFailure = messages::FileFailureLine(options.points, failure.file);
      run.Status(run.pointFileFailure);
    } else {
      run.Status(messages::kFileLoaded + FullFileName(options.points));
    }
    if (failure.valueLine > 0) {
      run.pointFileFailure = messages::PointNumberLine(failure);
      run.Status(run.pointFileFailure);
    }
    if (failure.kind == FailureKind::TooManyPoints) run.Message(messages::TooManyPointsInFile(failure.count));
    if (failure.kind == FailureKind::TooFewPoints) run.Message(messages::TooFewPoints(1));
    run.Status(messages::kPointsNotLoaded);
  }
  if (!camera || !points) return false;
  run.photograph = Photograph{*camera, std::move(*points), frame};
  return true;
}

// The camera a computation takes: the loaded one as its fields show it.
std::optional<Camera> ComputingCamera(PhotographRun& run) {
  const Expected<Camera> shown = CameraAsShown(run.photograph->camera);
  if (!shown) {
    run.Status(messages::kCameraValuesWrong);
    return std::nullopt;
  }
  return *shown;
}

// "Oprava distorze" of Výpočty, then of Výsledky into `file`.
bool ExportCorrected(const std::string& file, PhotographRun& run) {
  const std::optional<Camera> camera = ComputingCamera(run);
  if (!camera) return false;
  // The object coordinates pass through as the file gave them.
  const std::vector<ControlPoint>& points = run.givenPoints.empty() ? run.photograph->points : run.givenPoints;
  const Expected<std::vector<ControlPoint>> corrected = CorrectedPoints(Photograph{*camera, points});
  if (!corrected) {
    for (const std::string& line : messages::NotCorrectedLines(corrected.failure())) run.Status(line);
    return false;
  }
  run.Status(messages::kCorrected);
  try {
    WriteCorrectedPoints(file, *corrected);
  } catch (const std::exception& error) {
    run.Message(messages::kExportNotWritten + std::string(error.what()));
    return false;
  }
  run.Status(messages::kPointsExported + FullFileName(file));
  run.protocol = messages::ExportProtocolLines(corrected->size());
  return true;
}

// The marks "Dále" sets and the user leaves: every row of each listed
// number, or the method's first rows (every row for the final orientation).
std::vector<bool> MarksOf(const std::vector<std::string>& use, const MethodInfo& method,
                          const std::vector<ControlPoint>& points, std::ostream& warnings) {
  std::vector<bool> marks(points.size());
  for (std::size_t row = 0; row < points.size(); ++row) {
    marks[row] = method.marks == kEveryMarkedPoint || row < static_cast<std::size_t>(method.marks);
  }
  if (use.empty()) return marks;
  marks.assign(points.size(), false);
  for (const std::string& text : use) {
    long double number = 0;
    ParseFileNumber(text, number);
    int found = 0;
    for (std::size_t row = 0; row < points.size(); ++row) {
      if (points[row].number != number) continue;
      marks[row] = true;
      ++found;
    }
    if (found == 0) {
      warnings << "stelvar-cli: --use: point " << text << " is not in the control-point file\n";
    } else if (found > 1) {
      // Every row of the number is marked, as the dialog would mark them.
      warnings << "stelvar-cli: --use: point " << text << " occurs " << found << " times in the control-point file\n";
    }
  }
  return marks;
}

// What a failed computation says, by its kind.
void ReportComputeFailure(const MethodInfo& method, const Failure& failure, PhotographRun& run) {
  const messages::ComputeFailureReport report = messages::ComputeFailureOf(method, failure);
  if (!report.message.empty()) run.Message(report.message);
  for (const std::string& line : report.status) run.Status(line);
}

// The marked numbers of an approximate method, as its slots hold them.
std::vector<long double> ChosenNumbers(const MethodInfo& method, const std::vector<ControlPoint>& points,
                                       const std::vector<bool>& marks) {
  std::vector<long double> chosen;
  for (std::size_t i = 0; i < points.size() && chosen.size() < static_cast<std::size_t>(method.marks); ++i) {
    if (marks[i]) chosen.push_back(points[i].number);
  }
  return chosen;
}

// When the protocol says it was computed: now, or SOURCE_DATE_EPOCH (whole
// seconds since 1970) when set, so that a rerun writes the same protocol.
std::chrono::system_clock::time_point ComputationTime() {
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed != nullptr && *fixed != '\0') {
    long long seconds = 0;
    const char* end = fixed + std::strlen(fixed);
    const auto [stop, ec] = std::from_chars(fixed, end, seconds);
    if (ec == std::errc() && stop == end && seconds >= 0) {
      return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
  }
  return std::chrono::system_clock::now();
}

// "Výpočet" of one method's dialog: the marks, the settings, the camera as
// its fields show it, the method and its protocol, then its status lines.
RunResult Compute(const CliOptions& options, const MethodInfo& method, const std::vector<std::string>& use,
                  PhotographRun& run, std::ostream& warnings) {
  const std::vector<ControlPoint>& points = run.photograph->points;
  const std::vector<bool> marks = MarksOf(use, method, points, warnings);
  const Expected<OrientationSettings> settings = SettingsOf(options, method);
  if (!settings) {
    // The command line's check converts every setting first: the last guard.
    for (const MethodSetting& setting : method.settings) {
      if (settings.failure().setting == setting.option) run.Message(SettingFailureText(setting, settings.failure()));
    }
    return RunResult::BadSetting;
  }
  const Expected<Camera> camera = CameraAsShown(run.photograph->camera);
  if (!camera) {
    // The window counts the marks before it reads the camera fields.
    const auto marked = std::count(marks.begin(), marks.end(), true);
    const bool fits = method.marks == kEveryMarkedPoint ? marked >= kFewestMarkedPoints : marked == method.marks;
    fits ? run.Status(messages::kCameraValuesWrong) : run.Message(messages::kWrongCount);
    return RunResult::Failed;
  }
  const Photograph photograph{*camera, points, run.photograph->frame};
  try {
    if (method.method == OrientationMethod::Resection) {
      const std::vector<Solution>* start = run.solutions ? &*run.solutions : nullptr;
      Expected<ResectionResult> result =
          FinalOrientation(photograph, marks, std::get<ResectionSettings>(*settings), start);
      if (!result) return ReportComputeFailure(method, result.failure(), run), RunResult::Failed;
      ProtocolInputs inputs;
      inputs.camera = CameraFieldsFromParameters(run.photograph->camera, run.DecimalSeparator());
      if (IsFieldCamera(run.photograph->camera)) {
        inputs.model = ModelNameOf(run.photograph->camera);
        inputs.modelValues = NamedModelFields(ModelFieldsOf(run.photograph->camera.lens, run.DecimalSeparator()));
      }
      inputs.cameraFile = FullFileName(options.camera);
      inputs.pointsFile = FullFileName(options.points);
      if (options.plotPhoto) inputs.photograph = FullFileName(*options.plotPhoto);
      inputs.time = ComputationTime();
      for (std::string& line : ResectionProtocol(*result, run.DecimalSeparator(), &inputs)) {
        run.protocol.push_back(line);
      }
      run.finalOrientation = std::move(*result);
    } else {
      Expected<Approximation> result =
          ApproximateOrientation(photograph, marks, *settings, options.seed, run.DecimalSeparator());
      if (!result) return ReportComputeFailure(method, result.failure(), run), RunResult::Failed;
      for (std::string& line : result->protocol) run.protocol.push_back(line);
      run.solutions = std::move(result->solutions);
      run.chosen = ChosenNumbers(method, points, marks);
    }
  } catch (const std::exception&) {
    // Nothing the methods raise gets here; anything else (memory) ends the
    // computation as a failure.
    run.Status(method.failedStatus);
    return RunResult::Failed;
  }
  run.Status(messages::kCorrectedForComputation);
  run.Status(method.doneStatus);
  // Interior parameters the points could not determine are named after the
  // result's own lines.
  if (method.method == OrientationMethod::Resection && !run.finalOrientation->interior.warning.empty()) {
    run.Status(run.finalOrientation->interior.warning);
  }
  return RunResult::Ok;
}

// --plot: a view of the result, drawn as the window draws it.
bool WritePlot(const CliOptions& options, PhotographRun& run) {
  const std::string& file = *options.plot;
#ifdef STELVAR_WITH_PLOT
  PictureSource source = PictureSourceOf(*run.photograph, options.method, options.start, run.chosen,
                                         run.solutions ? &*run.solutions : nullptr, run.finalOrientation);
  if (options.overlay && !OverlayLines(options, run, source.overlay)) return false;
  std::string error;
  std::pair<int, int> photoSize;
  const bool drawn = DrawPictureWithLibrary(source, file, options.plotPlan, options.plotWidth, options.plotHeight,
                                            run.DecimalSeparator(), error, options.plotPhoto.value_or(""), &photoSize);
  // As the measuring window says it: the points would be drawn off their
  // places on a photograph that is not the camera's frame.
  if (photoSize.first > 0) {
    const CameraParameters& camera = run.photograph->camera;
    if (const std::optional<std::string> line =
            messages::FrameMismatchLine(photoSize.first, photoSize.second, camera, run.DecimalSeparator())) {
      run.Status(*line);
    }
  }
  if (!drawn) {
    run.Status(error);
    return false;
  }
  run.Status("Uložen obrázek: " + FullFileName(file));
  return true;
#else
  (void)file;
  run.Status("Chyba - tento stelvar-cli neumí kreslit obrázky (sestaven bez Qt)");
  return false;
#endif
}

// "Ulož protokol": the protocol area as it stands.
bool SaveProtocol(const std::string& file, PhotographRun& run) {
  try {
    WriteTextFileAtomically(file, run.protocol);
  } catch (const std::exception& error) {
    run.Message(messages::kProtocolNotWritten + std::string(error.what()));
    return false;
  }
  run.Status(messages::kProtocolSaved + FullFileName(file));
  return true;
}

}  // namespace

Expected<OrientationSettings> SettingsOf(const CliOptions& options, const MethodInfo& method) {
  std::vector<std::optional<std::string>> given;
  for (const MethodSetting& setting : method.settings) {
    const auto found = options.settings.find(setting.option);
    given.push_back(found == options.settings.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  Expected<OrientationSettings> settings = MethodSettings(method, given);
  if (auto* final = settings ? std::get_if<ResectionSettings>(&*settings) : nullptr) {
    if (options.seed) final->seed = *options.seed;
    final->calibrate = options.calibrate;
  }
  return settings;
}

RunResult RunPhotograph(const CliOptions& options, PhotographRun& run, std::ostream& warnings) {
  if (!LoadPhotograph(options, run)) return RunResult::Failed;
  if (!SaveLoadedCamera(options, run)) return RunResult::Failed;
  if (options.exportCorrected && !ExportCorrected(*options.exportCorrected, run)) return RunResult::Failed;
  if (options.compute) {
    // The starting method with its dialog's marks; --use is the final
    // orientation's.
    if (options.start) {
      const RunResult started = Compute(options, MethodOf(*options.start), {}, run, warnings);
      if (started != RunResult::Ok) return started;
    }
    const RunResult result = Compute(options, MethodOf(options.method), options.use, run, warnings);
    if (result != RunResult::Ok) return result;
    run.computed = true;
    if (options.plot && !WritePlot(options, run)) return RunResult::Failed;
    if (options.findTargets && !FindTargets(options, run)) return RunResult::Failed;
    if (options.map && !MapFeatures(options, run)) return RunResult::Failed;
    if ((options.rectify || options.ortho) && !WriteRectified(options, run)) return RunResult::Failed;
    if (!SaveEstimatedCamera(options, run)) return RunResult::Failed;
  }
  if (options.saveProtocol && !SaveProtocol(*options.saveProtocol, run)) return RunResult::Failed;
  return RunResult::Ok;
}

namespace {

// 21 significant digits carry the 64-bit mantissa exactly. A whole number
// (a point number) is written as its digits, as %.21Lg writes it, without
// the cost of the general formatting.
std::string FullPrecision(long double value) {
  char text[64];
  if (std::fabs(value) < 1e18L && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    return std::string(text, std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr);
  }
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

// A centre's X0, Y0, Z0: in the declared system, and where the points were
// converted into a local frame, the local values beside them.
void WriteCentre(JsonWriter& json, const ObjectFrame& frame, const std::array<long double, 3>& centre) {
  std::optional<std::array<long double, 3>> declared = centre;
  if (IsLocalFrame(frame)) {
    LibraryCrsService service;
    declared = FromLocalFrame(service, frame, centre);
  }
  static const char* const kNames[3] = {"X0", "Y0", "Z0"};
  static const char* const kLocal[3] = {"X0Local", "Y0Local", "Z0Local"};
  for (std::size_t k = 0; k < 3; ++k) {
    if (declared) {
      json.Field(kNames[k], FullPrecision((*declared)[k]));
    } else {
      json.Field(kNames[k], nullptr);
    }
  }
  if (!IsLocalFrame(frame)) return;
  for (std::size_t k = 0; k < 3; ++k) json.Field(kLocal[k], FullPrecision(centre[k]));
}

// A number, or null where there is none to give.
void NumberOrNull(JsonWriter& json, std::string_view key, bool present, double value) {
  json.Key(key);
  if (present) {
    json.Number(value);
  } else {
    json.Null();
  }
}

// Every point's residuals and role.
void WriteFinalPoints(JsonWriter& json, const ResectionResult& result) {
  json.Key("points").BeginArray();
  for (const PointResidual& point : result.points) {
    json.BeginObject();
    json.Field("number", FullPrecision(point.number));
    json.Field("role", point.role == PointRole::Used         ? "used"
                       : point.role == PointRole::GrossError ? "grossError"
                                                             : "notUsed");
    NumberOrNull(json, "vx", point.hasResidual, point.vx);
    NumberOrNull(json, "vy", point.hasResidual, point.vy);
    NumberOrNull(json, "standardised", point.hasStandardised, point.standardised);
    NumberOrNull(json, "redundancy", point.role == PointRole::Used && result.hasPrecision, point.redundancy);
    NumberOrNull(json, "minimalErrorPx", point.hasReliability, point.minimalErrorPx);
    NumberOrNull(json, "centreShiftM", point.hasReliability, point.centreShiftM);
    json.EndObject();
  }
  json.EndArray();
}

// The covariance matrix of the unknowns, row by row.
void WriteCovariance(JsonWriter& json, const ResectionResult& result) {
  json.Key("covariance").BeginArray();
  for (int i = 0; i < kUnknownCount; ++i) {
    json.BeginArray();
    for (int j = 0; j < kUnknownCount; ++j) json.Number(static_cast<double>(result.covariance(i, j)));
    json.EndArray();
  }
  json.EndArray();
}

// "final": the orientation with its precision, covariance and points, or
// the parts of it `fields` asks for.
void WriteFinalOrientation(JsonWriter& json, const ResectionResult& result, const JsonFields& fields) {
  json.BeginObject();
  if (!fields.finalOrientation) {
    // Only the bulky parts asked for, in their places.
    if (fields.covariance && result.hasPrecision) WriteCovariance(json, result);
    if (fields.points) WriteFinalPoints(json, result);
    json.EndObject();
    return;
  }
  json.Field("pointsUsed", result.usedCount);
  json.Field("grossErrors", result.grossCount);
  json.Field("notUsed", result.notUsedCount);
  json.Field("thresholdPx", result.thresholdPx);
  json.Field("thresholdAuto", result.thresholdAuto);
  json.Field("confidence", result.confidence);
  json.Field("seed", result.seed);
  json.Key("rotation").BeginArray();
  const std::array<long double, 12> stated = StatedRow(result.frame, result.row);
  for (int i = 0; i < 9; ++i) json.String(FullPrecision(stated[static_cast<std::size_t>(i)]));
  json.EndArray();
  WriteCentre(json, result.frame, result.centre);
  json.Field("omega", result.omega);
  json.Field("phi", result.phi);
  json.Field("kappa", result.kappa);
  json.Field("hasPrecision", result.hasPrecision);
  if (result.hasPrecision) {
    json.Field("sigma0Px", result.sigma0Px);
    json.Field("degreesOfFreedom", result.degreesOfFreedom);
    json.Key("stdDev").BeginObject();
    for (std::size_t i = 0; i < kUnknownNames.size(); ++i) json.Field(kUnknownNames[i], result.stdDev[i]);
    json.EndObject();
    if (fields.covariance) WriteCovariance(json, result);
    json.Field("intervalFactor997", result.intervalFactor997);
    json.Field("criticalStandardised", result.criticalStandardised);
    json.Field("significance", result.significance);
  }
  json.Field("grossErrorMayRemain", result.grossErrorMayRemain);
  json.Field("confidenceReached", result.confidenceReached);
  if (fields.points) WriteFinalPoints(json, result);
  if (!result.solutions.empty() && !result.hasPrecision) {
    json.Key("p3pSolutions").BeginArray();
    for (const RankedSolution& solution : result.solutions) {
      json.BeginObject();
      json.Key("row").BeginArray();
      for (long double value : StatedRow(result.frame, solution.row)) json.String(FullPrecision(value));
      json.EndArray();
      json.Field("behind", solution.behind);
      NumberOrNull(json, "rmsPx", solution.hasRms, solution.rmsPx);
      json.EndObject();
    }
    json.EndArray();
  }
  WriteFinalCamera(json, result);
  json.Field("samples", result.samples);
  json.Field("iterations", result.iterations);
  json.Field("rounds", result.rounds);
  json.EndObject();
}

// "solutions": every row of the last approximate method with its rating.
void WriteSolutions(JsonWriter& json, const PhotographRun& run) {
  static const char* const kColumns[12] = {"r11", "r12", "r13", "r21", "r22", "r23",
                                           "r31", "r32", "r33", "X0",  "Y0",  "Z0"};
  json.Key("solutions").BeginArray();
  if (run.computed && run.solutions) {
    for (const Solution& solution : *run.solutions) {
      json.BeginObject();
      const ObjectFrame& frame = run.photograph->frame;
      const std::array<long double, 12> values = StatedRow(frame, solution.Row());
      for (std::size_t j = 0; j < 9; ++j) json.Field(kColumns[j], FullPrecision(values[j]));
      if (solution.empty) {
        for (std::size_t j = 9; j < 12; ++j) json.Field(kColumns[j], FullPrecision(values[j]));
      } else {
        WriteCentre(json, frame, {values[9], values[10], values[11]});
      }
      // A slot the method found no solution for (the voxel method's four
      // rows, the protocol's fixed lines): kept in its place, marked, so a
      // script does not take its zeros for an orientation.
      if (solution.empty) {
        json.Field("empty", true).Field("rmsPx", nullptr).Field("allInFront", nullptr);
        json.EndObject();
        continue;
      }
      const std::optional<SolutionRating>& rating = solution.rating;
      const bool rated = rating && rating->present && rating->valid;
      // No point in front of the camera: no reprojection to measure.
      NumberOrNull(json, "rmsPx", rated && rating->inFront > 0, rated ? static_cast<double>(rating->rmsPx) : 0.0);
      json.Key("allInFront");
      if (rated) {
        json.Bool(rating->allInFront);
      } else {
        json.Null();
      }
      json.EndObject();
    }
  }
  json.EndArray();
}

}  // namespace

void WritePhotographFields(JsonWriter& json, const CliOptions& options, const PhotographRun& run) {
  // Only the export asked for: no method ran, and the document says so.
  json.Key("method");
  if (options.compute) {
    json.String(MethodOf(options.method).name);
  } else {
    json.Null();
  }
  // Which frame the numbers below refer to, where it is not a plain
  // right-handed one: the centres and coordinates are the points' own, the
  // rotation and its angles those of `rotationAxes`. A right-handed frame
  // needs no word, and its documents stay as they were.
  if (run.photograph && (IsLeftHanded(run.photograph->frame) || run.photograph->frame.crs)) {
    const ObjectFrame& frame = run.photograph->frame;
    if (frame.crs) json.Field("crs", frame.crs->code);
    json.Key("objectFrame").BeginObject();
    json.Field("handedness", FrameName(frame.handedness));
    json.Key("rotationAxes").BeginArray();
    if (IsLocalFrame(frame)) {
      for (const char* axis : {"east", "north", "up"}) json.String(axis);
    } else {
      for (const char* axis : IsLeftHanded(frame) ? std::array{"Y", "X", "Z"} : std::array{"X", "Y", "Z"}) {
        json.String(axis);
      }
    }
    json.EndArray();
    if (frame.crs) {
      const DeclaredCrs& crs = *frame.crs;
      json.Field("crsName", crs.name);
      json.Field("crsKind", crs.kind == CrsKind::Geographic   ? "geographic"
                            : crs.kind == CrsKind::Geocentric ? "geocentric"
                                                              : "projected");
      if (IsLocalFrame(frame)) {
        json.Key("localOrigin").BeginArray();
        for (double value : crs.origin) json.Number(value);
        json.EndArray();
      }
    }
    json.EndObject();
  }
  // The camera model, where it is not Stelvar's own (whose documents stay as
  // they were): its name and its own parameters, in its program's units.
  if (run.photograph && IsFieldCamera(run.photograph->camera)) {
    const FieldLens& lens = run.photograph->camera.lens;
    const CameraModelInfo& info = ModelInfo(lens.model);
    json.Key("camera").BeginObject();
    json.Field("model", ModelNameOf(run.photograph->camera));
    json.Key("parameters").BeginObject();
    for (std::size_t i = 0; i < lens.values.size(); ++i) json.Field(info.parameters[i], lens.values[i]);
    json.EndObject();
    json.Field("width", static_cast<long long>(lens.width));
    json.Field("height", static_cast<long long>(lens.height));
    json.EndObject();
  }
  const JsonFields& fields = options.fields;
  if (fields.status) {
    json.Field("status", run.StatusLines());
    json.Field("messages", run.Messages());
  }
  if (fields.protocol) json.Field("protocol", run.protocol);
  if (fields.solutions) WriteSolutions(json, run);
  if (run.computed && options.method == OrientationMethod::Resection && run.finalOrientation &&
      (fields.finalOrientation || fields.covariance || fields.points)) {
    json.Key("final");
    WriteFinalOrientation(json, *run.finalOrientation, fields);
  }
  if (fields.mapped && run.mapped) {
    json.Key("mapped");
    WriteMapped(json, *run.mapped);
  }
  if (fields.rectified && run.rectified) {
    const RectifiedOutput& r = *run.rectified;
    json.Key("rectified").BeginObject();
    json.Field("file", r.file);
    json.Field("kind", r.kind);
    json.Field("resampling", r.resampling);
    for (const auto& [name, vector] : {std::pair{"origin", &r.origin}, std::pair{"u", &r.u}, std::pair{"v", &r.v}}) {
      json.Key(name).BeginArray();
      for (double value : *vector) json.Number(value);
      json.EndArray();
    }
    json.Key("pixelSize");
    json.Number(r.pixelSize);
    json.Field("width", static_cast<long long>(r.width));
    json.Field("height", static_cast<long long>(r.height));
    if (r.sigma) {
      json.Key("sigma").BeginObject();
      json.Field("path", r.sigma->path);
      for (const auto& [name, value] :
           {std::pair{"min", r.sigma->min}, std::pair{"median", r.sigma->median}, std::pair{"max", r.sigma->max}}) {
        json.Key(name);
        json.Number(value);
      }
      json.EndObject();
    }
    json.EndObject();
  }
}

}  // namespace stelvar
