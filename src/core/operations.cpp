#include "core/operations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/solution.h"
#include "core/tables.h"
#include "data/distortion.h"
#include "data/prepare.h"
#include "numeric/fp.h"
#include "orientation/uniform_random.h"
#include "resection/quality.h"
#include "resection/resection_protocol.h"

namespace stelvar {

namespace {

Failure FailureOf(FailureKind kind) {
  Failure failure;
  failure.kind = kind;
  return failure;
}

// The corrected table of the measured points, refused when the correction
// stops: the window computes on with the rows a stopped correction left zero,
// but a typed caller would orient with invented points.
Expected<std::unique_ptr<Matice>> CorrectedTableOf(const Camera& k, const std::vector<ControlPoint>& points) {
  const std::unique_ptr<Matice> table = PointTableOf(points);
  std::unique_ptr<Matice> corrected;
  if (!CorrectDistortion(table.get(), corrected, k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2) || !corrected) {
    return FailureOf(FailureKind::NotCorrected);
  }
  return corrected;
}

// The photograph's points for a computation: every one measured, and as many
// as a table holds.
std::optional<Failure> CheckComputable(const Photograph& photograph) {
  for (const ControlPoint& point : photograph.points) {
    if (!point.image) {
      Failure failure = FailureOf(FailureKind::NotMeasured);
      failure.number = point.number;
      return failure;
    }
  }
  return CheckPhotographSize(photograph.points.size());
}

Failure MethodFailure(const MethodContext& context) {
  Failure failure = FailureOf(FailureKind::MethodFailed);
  failure.detail = context.failureReason;
  failure.methodReason = context.failureKind;
  return failure;
}

}  // namespace

Expected<Camera> LoadCamera(const std::string& path) {
  Camera camera;
  Failure failure = FailureOf(FailureKind::FileValues);
  failure.path = path;
  if (!ReadCameraFile(path, camera, &failure.file)) {
    if (failure.file.kind != FileReadFailure::Kind::None) failure.kind = FailureKind::FileUnreadable;
    return failure;
  }
  return camera;
}

Expected<Camera> CameraAsShown(const Camera& camera) {
  Camera shown;
  if (!ReadCameraFromEdits(CameraFieldsFromParameters(camera, '.'), '.', shown)) {
    return FailureOf(FailureKind::FileValues);
  }
  return shown;
}

Expected<std::vector<ControlPoint>> LoadControlPoints(const std::string& path) {
  std::unique_ptr<Matice> table;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
  std::size_t totalLines = 0;
  std::vector<FileReadFailure> reads;
  PointNumberFailure badNumber;
  const ControlPointLoad load = LoadControlPointFiles({path}, table, counts, ranges, &totalLines, &reads, &badNumber);
  Failure failure = FailureOf(FailureKind::FileValues);
  failure.path = path;
  failure.valueLine = badNumber.line;
  failure.valueToken = badNumber.token;
  if (!reads.empty()) failure.file = reads.front();
  if (load == ControlPointLoad::TooManyPoints) {
    failure.kind = FailureKind::TooManyPoints;
    failure.count = totalLines;
    return failure;
  }
  if (load == ControlPointLoad::Unreadable) {
    failure.kind = FailureKind::FileUnreadable;
    return failure;
  }
  // The minimum is checked on whatever was counted, also when a value failed.
  if (counts && counts->r() >= 1 && counts->GetPrvek(1, 1) < static_cast<long double>(kMinimumPointsPerImage)) {
    failure.kind = FailureKind::TooFewPoints;
    failure.count = static_cast<std::size_t>(counts->GetPrvek(1, 1));
    return failure;
  }
  if (load != ControlPointLoad::Loaded) {
    if (failure.file.kind != FileReadFailure::Kind::None) failure.kind = FailureKind::FileUnreadable;
    return failure;
  }
  return PointsOfTable(*table, ImageRows(*table, *counts, *ranges, 1));
}

std::optional<Failure> CheckPhotographSize(std::size_t points) {
  if (points < kMinimumPointsPerImage) {
    Failure failure = FailureOf(FailureKind::TooFewPoints);
    failure.count = points;
    return failure;
  }
  if (points > kMaxMatrixSize) {
    Failure failure = FailureOf(FailureKind::TooManyPoints);
    failure.count = points;
    return failure;
  }
  return std::nullopt;
}

Expected<std::vector<ControlPoint>> CorrectedPoints(const Photograph& photograph) {
  if (photograph.points.empty()) return std::vector<ControlPoint>{};
  Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(photograph.camera, photograph.points);
  if (!corrected) return corrected.failure();
  return PointsOfTable(**corrected, ImageRowSpan{1, (*corrected)->r()});
}

void WriteCorrectedPoints(const std::string& path, const std::vector<ControlPoint>& points) {
  PointTableOf(points)->VypisDoSouboruPocet(false, path, *OneImageRanges(points.size()));
}

Expected<std::vector<ImagePoint>> CorrectImagePoints(const Camera& camera, const std::vector<ImagePoint>& measured) {
  Photograph photograph{camera, std::vector<ControlPoint>(measured.size())};
  for (std::size_t i = 0; i < measured.size(); ++i) photograph.points[i].image = measured[i];
  Expected<std::vector<ControlPoint>> corrected = CorrectedPoints(photograph);
  if (!corrected) return corrected.failure();
  std::vector<ImagePoint> out;
  for (const ControlPoint& point : *corrected) out.push_back(*point.image);
  return out;
}

std::optional<ImagePoint> ProjectPoint(const Camera& k, const Solution& solution, long double X, long double Y,
                                       long double Z) {
  if (solution.empty) return std::nullopt;
  try {
    FpScope scope;
    long double x = 0;
    long double up = 0;
    if (!ProjectCorrected(solution, k.c, k.x0, k.y0, X, Y, Z, x, up)) return std::nullopt;
    // The correction maps a measured m to m + shift(m); the measured point of
    // the corrected c is the fixed point of m = c - shift(m).
    const long double cx = x;
    const long double cy = -up;
    long double mx = cx;
    long double my = cy;
    for (int step = 0; step < 100; ++step) {
      long double dx = 0;
      long double dy = 0;
      DistortionShift(mx, my, k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2, dx, dy);
      const long double nx = cx - dx;
      const long double ny = cy - dy;
      FpCheck();
      const bool settled = std::fabs(nx - mx) <= 1e-9L && std::fabs(ny - my) <= 1e-9L;
      mx = nx;
      my = ny;
      if (settled) return ImagePoint{mx, my};
    }
  } catch (...) {
  }
  return std::nullopt;
}

SolutionRating RateSolution(const Photograph& photograph, const Solution& solution) {
  const Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(photograph.camera, photograph.points);
  if (!corrected) {
    SolutionRating rating;
    rating.present = !solution.empty;
    return rating;
  }
  const Camera& k = photograph.camera;
  const std::unique_ptr<Matice> table = SolutionsTableOf({solution});
  return RankSolutionRows(PointsFromCorrectedTable(**corrected), k.c, k.x0, k.y0, *table).front();
}

namespace {

Expected<std::vector<long double>> SettingValues(const MethodInfo& method,
                                                 const std::vector<std::optional<std::string>>& given) {
  std::vector<long double> values;
  for (std::size_t i = 0; i < method.settings.size(); ++i) {
    const MethodSetting& setting = method.settings[i];
    // One box at a time, so each text goes through its own separator: the
    // table's initial texts carry the dialog's decimal comma.
    const bool hasGiven = i < given.size() && given[i].has_value();
    Expected<long double> value =
        ParseSetting(setting, hasGiven ? *given[i] : std::string(setting.initial), hasGiven ? '.' : ',');
    if (!value) return value.failure();
    values.push_back(*value);
  }
  return values;
}

}  // namespace

Expected<OrientationSettings> MethodSettings(const MethodInfo& method,
                                             const std::vector<std::optional<std::string>>& given) {
  Expected<std::vector<long double>> values = SettingValues(method, given);
  if (!values) return values.failure();
  return method.settingsOf(*values);
}

OrientationSettings InitialSettings(const MethodInfo& method) { return *MethodSettings(method, {}); }

std::vector<long double> InitialSettingValues(const MethodInfo& method) { return *SettingValues(method, {}); }

Expected<Approximation> ApproximateOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                               const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                                               char decimalSeparator, UniformRandom* random) {
  const MethodInfo& method = MethodOf(settings);
  if (method.marks == kEveryMarkedPoint) throw std::invalid_argument("not an approximate method's settings");
  if (std::optional<Failure> problem = CheckComputable(photograph)) return *problem;
  const std::vector<ControlPoint>& points = photograph.points;
  const int k = method.marks;

  // The marks, then the chosen numbers in table order, as "Výpočet" takes them.
  auto chosen = NewMatrix(4, 1);
  int counter = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool marked = use.empty() ? i < static_cast<std::size_t>(k) : i < use.size() && use[i];
    if (!marked) continue;
    ++counter;
    if (counter <= k) chosen->SetPrvek(counter, 1, points[i].number);
  }
  if (counter != k) {
    Failure failure = FailureOf(FailureKind::WrongCount);
    failure.count = static_cast<std::size_t>(counter);
    failure.wanted = k;
    return failure;
  }

  const Camera& camera = photograph.camera;
  Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(camera, points);
  if (!corrected) return corrected.failure();
  const std::unique_ptr<Matice> counts = OneImageCounts(points.size());
  const std::unique_ptr<Matice> ranges = OneImageRanges(points.size());
  std::unique_ptr<Matice> prepared;
  PreparePointTable(chosen.get(), corrected->get(), counts.get(), ranges.get(), prepared);

  std::optional<UniformRandom> own;
  if (random == nullptr) random = &own.emplace(seed ? *seed : UniformRandom::SeedFromClock());
  std::optional<ResectionResult> finalOrientation;
  std::unique_ptr<Matice> solutions;
  const std::vector<bool> noMarks;
  MethodContext context{*prepared, noMarks, camera, settings, *random, solutions, finalOrientation, 1, {}, 0};
  if (!method.run(context) || !solutions) return MethodFailure(context);
  Approximation outcome;
  const ProtocolLineSink append = [&outcome](const std::string& line) { outcome.protocol.push_back(line); };
  if (!method.writeProtocol(context, decimalSeparator, append)) {
    Failure failure = FailureOf(FailureKind::ProtocolFailed);
    failure.protocol = std::move(outcome.protocol);
    return failure;
  }
  const std::vector<RowQuality> ratings =
      RankSolutionRows(PointsFromCorrectedTable(**corrected), camera.c, camera.x0, camera.y0, *solutions);
  outcome.solutions = SolutionsOfTable(*solutions);
  for (std::size_t i = 0; i < outcome.solutions.size() && i < ratings.size(); ++i) {
    outcome.solutions[i].rating = ratings[i];
  }
  return outcome;
}

Expected<ResectionResult> FinalOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                           const ResectionSettings& settings, const std::vector<Solution>* start) {
  if (std::optional<Failure> problem = CheckComputable(photograph)) return *problem;
  const MethodInfo& method = MethodOf(OrientationMethod::Resection);
  const std::size_t n = photograph.points.size();
  std::vector<bool> marks = use.empty() ? std::vector<bool>(n, true) : use;
  marks.resize(n, false);
  if (std::count(marks.begin(), marks.end(), true) < kFewestMarkedPoints) {
    Failure failure = FailureOf(FailureKind::WrongCount);
    failure.count = static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
    failure.wanted = kFewestMarkedPoints;
    return failure;
  }
  Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(photograph.camera, photograph.points);
  if (!corrected) return corrected.failure();

  std::unique_ptr<Matice> solutions;
  if (start != nullptr) solutions = SolutionsTableOf(*start);
  UniformRandom random;
  std::optional<ResectionResult> finalOrientation;
  const OrientationSettings typed = settings;
  MethodContext context{**corrected, marks, photograph.camera, typed, random, solutions, finalOrientation, 1, {}, 0};
  if (!method.run(context) || !finalOrientation) return MethodFailure(context);
  return std::move(*finalOrientation);
}

std::vector<std::string> ResectionProtocol(const ResectionResult& result, char decimalSeparator) {
  std::vector<std::string> lines;
  if (!WriteResectionProtocol(result, decimalSeparator, [&lines](const std::string& line) { lines.push_back(line); })) {
    // Half a protocol must not pass for the whole one.
    throw std::runtime_error("the final orientation's protocol could not be written");
  }
  return lines;
}

}  // namespace stelvar
