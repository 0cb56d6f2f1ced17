#include "core/operations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/solution.h"
#include "core/tables.h"
#include "data/camera_formats.h"
#include "data/distortion.h"
#include "geometry/brown_shift.h"
#include "matrix/algebra.h"
#include "orientation/protocol.h"
#include "data/prepare.h"
#include "numeric/fp.h"
#include "orientation/uniform_random.h"
#include "core/rating.h"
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
  if (IsFieldCamera(k)) {
    // The model's own correction, seen through the pinhole of the eight values.
    std::int32_t failedRow = 0;
    if (!CorrectWithLens(table.get(), corrected, LensModel(k.lens), k.c, k.x0, k.y0, &failedRow) || !corrected) {
      Failure failure = FailureOf(FailureKind::NotCorrected);
      if (failedRow >= 1) failure.number = points[static_cast<std::size_t>(failedRow - 1)].number;
      return failure;
    }
    return corrected;
  }
  if (!CorrectDistortion(table.get(), corrected, k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2) || !corrected) {
    return FailureOf(FailureKind::NotCorrected);
  }
  return corrected;
}

// The photograph's points for a computation: every one measured, and as many
// as a table holds.
std::optional<Failure> CheckComputable(const Photograph& photograph) {
  // Unmeasured points are reported ahead of a wrong size, and the first one found supplies the
  // number.
  for (const ControlPoint& point : photograph.points) {
    if (!point.image) {
      Failure failure = FailureOf(FailureKind::NotMeasured);
      failure.number = point.number;
      return failure;
    }
  }
  return CheckPhotographSize(photograph.points.size());
}

// The photograph as the methods compute it: its points in the right-handed
// counterpart of its frame.
Photograph InComputingFrame(const Photograph& photograph) {
  if (!IsLeftHanded(photograph.frame)) return photograph;
  // The right-handed counterpart of a left-handed frame is a plain one: a
  // projected system's name has no say in the computation.
  Photograph computing{photograph.camera, photograph.points, ObjectFrame{}};
  for (ControlPoint& point : computing.points) {
    const std::array<long double, 3> p = SwapIfLeft(photograph.frame, {point.X, point.Y, point.Z});
    point.X = p[0];
    point.Y = p[1];
    point.Z = p[2];
  }
  return computing;
}

// Every row of a solutions table between the two frames (in place).
void TableBetweenFrames(const ObjectFrame& frame, Matice& table) {
  if (!IsLeftHanded(frame)) return;
  for (std::int32_t i = 1; i <= table.r(); ++i) {
    std::array<long double, 12> row{};
    for (std::int32_t j = 1; j <= 12; ++j) row[static_cast<std::size_t>(j - 1)] = table.GetPrvek(i, j);
    row = RowBetweenFrames(frame, row);
    for (std::int32_t j = 1; j <= 12; ++j) table.SetPrvek(i, j, row[static_cast<std::size_t>(j - 1)]);
  }
}

// The final orientation, computed in the right-handed frame, handed back in
// the user's `frame`: positions and their precision in the user's axes, the
// matrix as the camera-to-user map; the rotation and its angles stay in the
// frame they belong to.
void ResultInUserFrame(const ObjectFrame& frame, ResectionResult& result) {
  result.frame = frame;
  if (!IsLeftHanded(frame)) return;
  result.row = RowBetweenFrames(frame, result.row);
  result.centre = SwapIfLeft(frame, result.centre);
  constexpr int kX0 = 3;
  constexpr int kY0 = 4;
  result.covariance.row(kX0).swap(result.covariance.row(kY0));
  result.covariance.col(kX0).swap(result.covariance.col(kY0));
  std::swap(result.stdDev[kX0], result.stdDev[kY0]);
  result.interior.correlation.col(kX0).swap(result.interior.correlation.col(kY0));
  for (RankedSolution& solution : result.solutions) solution.row = RowBetweenFrames(frame, solution.row);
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
  CameraFormatProblem problem;
  CameraFormat format = CameraFormat::Stelvar;
  if (!ReadAnyCameraFile(path, camera, &failure.file, &problem, &format)) {
    if (failure.file.kind != FileReadFailure::Kind::None) {
      failure.kind = FailureKind::FileUnreadable;
    } else if (format != CameraFormat::Stelvar) {
      failure.kind = FailureKind::CameraFormat;
      failure.setting = problem.field;
      failure.detail = problem.reason;
    }
    return failure;
  }
  return camera;
}

Expected<Camera> CameraAsShown(const Camera& camera) {
  Camera shown;
  if (IsFieldCamera(camera)) {
    // A field model's values are the doubles of its program's file, kept
    // whole: 15 digits would round what that program computes with.
    if (ImplausibleParameter(camera.lens)) return FailureOf(FailureKind::FileValues);
    return FieldCamera(camera.lens);
  }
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
  // Wraps the positions as control points so that CorrectedPoints can do the work. The other
  // fields keep their defaults, since just the image part is read back.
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
    if (IsFieldCamera(k)) {
      // The pinhole's point is the ideal ray; the model itself says where it is measured.
      long double u = 0;
      long double v = 0;
      if (!LensModel(k.lens).Project((x - k.x0) / k.c, (-up - k.y0) / k.c, u, v)) return std::nullopt;
      FpCheck();
      return ImagePoint{u, v};
    }
    // The correction maps a measured m to m + shift(m); the measured point of
    // the corrected c is the fixed point of m = c - shift(m).
    const long double cx = x;
    const long double cy = -up;
    long double mx = cx;
    long double my = cy;
    const geometry::BrownCoefficients<long double> brown{k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2};
    for (int step = 0; step < 100; ++step) {
      const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(mx, my, brown);
      const long double nx = cx - shift.deltaX;
      const long double ny = cy - shift.deltaY;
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
  // A user's-frame solution projects the user's coordinates exactly as its
  // computing-frame form projects the swapped ones.
  const Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(photograph.camera, photograph.points);
  if (!corrected) {
    SolutionRating rating;
    rating.present = !solution.empty;
    return rating;
  }
  const Camera& k = photograph.camera;
  const std::unique_ptr<Matice> table = SolutionsTableOf({solution});
  // The table holds this one solution, so the front entry is its rating.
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
    // A short list or an empty optional selects the row's initial text. The initial "0,0001" is
    // thus read with a comma, while a given "0.0001" is read with a point.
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

// Dereferences without a test, here and in InitialSettingValues, so the initial texts of a row
// have to parse with a decimal comma and lie within its range. Check this when adding a row.
OrientationSettings InitialSettings(const MethodInfo& method) { return *MethodSettings(method, {}); }

std::vector<long double> InitialSettingValues(const MethodInfo& method) { return *SettingValues(method, {}); }

namespace {

Expected<Approximation> ApproximateInFrame(const Photograph& given, const std::vector<bool>& use,
                                           const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                                           char decimalSeparator, UniformRandom* random) {
  const MethodInfo& method = MethodOf(settings);
  if (method.marks == kEveryMarkedPoint) throw std::invalid_argument("not an approximate method's settings");
  if (std::optional<Failure> problem = CheckComputable(given)) return *problem;
  const Photograph photograph = InComputingFrame(given);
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
  const std::vector<RowQuality> ratings =
      RankSolutionRows(PointsFromCorrectedTable(**corrected), camera.c, camera.x0, camera.y0, *solutions);
  Approximation outcome;
  const ProtocolLineSink append = [&outcome](const std::string& line) { outcome.protocol.push_back(line); };
  // The fixed layout shows the rotation of the frame it was computed in and
  // the centre in the user's frame; a line above it says so.
  std::unique_ptr<Matice> computingRows;
  const std::string modelLine = CameraModelProtocolLine(IsFieldCamera(camera) ? ModelNameOf(camera) : "");
  if (!modelLine.empty()) append(modelLine);
  const std::string frameLine = FrameProtocolLine(given.frame, decimalSeparator);
  if (!frameLine.empty()) append(frameLine);
  if (IsLeftHanded(given.frame)) {
    computingRows = MatrixCopy(*solutions);
    for (std::int32_t i = 1; i <= solutions->r(); ++i) {
      const long double x = solutions->GetPrvek(i, 10);
      solutions->SetPrvek(i, 10, solutions->GetPrvek(i, 11));
      solutions->SetPrvek(i, 11, x);
    }
  }
  if (!method.writeProtocol(context, decimalSeparator, append)) {
    Failure failure = FailureOf(FailureKind::ProtocolFailed);
    failure.protocol = std::move(outcome.protocol);
    return failure;
  }
  if (computingRows) {
    solutions = std::move(computingRows);
    TableBetweenFrames(given.frame, *solutions);
  }
  outcome.solutions = SolutionsOfTable(*solutions);
  for (std::size_t i = 0; i < outcome.solutions.size() && i < ratings.size(); ++i) {
    outcome.solutions[i].rating = ratings[i];
  }
  return outcome;
}

Expected<ResectionResult> FinalInFrame(const Photograph& given, const std::vector<bool>& use,
                                       const ResectionSettings& settings, const std::vector<Solution>* start) {
  if (std::optional<Failure> problem = CheckComputable(given)) return *problem;
  const Photograph photograph = InComputingFrame(given);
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
  const CameraModel model = photograph.camera.lens.model;
  if (const InteriorMask missing = settings.calibrate & ~EstimableInterior(model)) {
    // A list is read before the camera is known; the camera's model says
    // which of its names it has. Stelvar's own k3 is refused by the list.
    std::string names;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (!(missing & InteriorBit(i))) continue;
      const char* name = InteriorName(model, i);
      for (CameraModel other : FieldModels()) name = name != nullptr ? name : InteriorName(other, i);
      names += std::string(names.empty() ? "" : ", ") + (name != nullptr ? name : kInteriorNames[i]);
    }
    Failure failure = FailureOf(FailureKind::MethodFailed);
    failure.detail = "Chyba - kamera modelu " + ModelNameOf(photograph.camera) + " nemá prvky vnitřní orientace " +
                     names + " (lze určit " + InteriorListText(EstimableInterior(model), model) + ")";
    return failure;
  }
  Expected<std::unique_ptr<Matice>> corrected = CorrectedTableOf(photograph.camera, photograph.points);
  if (!corrected) return corrected.failure();

  std::unique_ptr<Matice> solutions;
  if (start != nullptr) {
    solutions = SolutionsTableOf(*start);
    TableBetweenFrames(given.frame, *solutions);
  }
  UniformRandom random;
  std::optional<ResectionResult> finalOrientation;
  const OrientationSettings typed = settings;
  MethodContext context{**corrected, marks, photograph.camera, typed, random, solutions, finalOrientation, 1, {}, 0};
  if (!method.run(context) || !finalOrientation) return MethodFailure(context);
  ResultInUserFrame(given.frame, *finalOrientation);
  if (IsFieldCamera(photograph.camera)) finalOrientation->cameraModel = ModelNameOf(photograph.camera);
  return std::move(*finalOrientation);
}

// The same photograph with its frame's handedness turned: its mirror image.
Photograph Mirrored(const Photograph& photograph) {
  Photograph mirrored = photograph;
  mirrored.frame.handedness = IsLeftHanded(photograph.frame) ? Handedness::Right : Handedness::Left;
  return mirrored;
}

Failure FrameFailure(FailureKind kind, const ObjectFrame& suggested) {
  Failure failure = FailureOf(kind);
  failure.text = FrameName(suggested.handedness);
  return failure;
}

// Longitude and latitude in degrees with heights in metres: the points span
// well under a degree across and many times that in height. Taken for
// metres, they stand on one vertical line, and every method fails or fits
// nonsense.
bool LooksGeographic(const std::vector<ControlPoint>& points) {
  if (points.size() < 3) return false;
  long double lo[3] = {points[0].X, points[0].Y, points[0].Z};
  long double hi[3] = {lo[0], lo[1], lo[2]};
  for (const ControlPoint& p : points) {
    const long double v[3] = {p.X, p.Y, p.Z};
    if (std::fabs(p.X) > 180 || std::fabs(p.Y) > 90) return false;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  const long double across = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const long double height = std::max({hi[2] - lo[2], std::fabs(lo[2]), std::fabs(hi[2])});
  return across < 0.5L && height > 50 * across;
}

// The lowest reprojection error of a row with every point in front; none
// when no row has.
std::optional<double> BestRowRms(const std::vector<Solution>& solutions) {
  std::optional<double> best;
  for (const Solution& solution : solutions) {
    if (solution.empty || !solution.rating || !solution.rating->valid || !solution.rating->allInFront) continue;
    if (!best || solution.rating->rmsPx < *best) best = solution.rating->rmsPx;
  }
  return best;
}

// Beyond this the best row fits the other points too badly to be the
// photograph's orientation, and the frame is looked at.
constexpr double kSuspectRowRmsPx = 5;

}  // namespace

Expected<Approximation> ApproximateOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                               const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                                               char decimalSeparator, UniformRandom* random) {
  Expected<Approximation> outcome = ApproximateInFrame(photograph, use, settings, seed, decimalSeparator, random);
  // Only the points beyond the method's own can tell a mirror image: three
  // or four points fit one exactly.
  const int marks = MethodOf(settings).marks;
  if (!outcome && outcome.failure().kind != FailureKind::MethodFailed) return outcome;
  const bool judged = photograph.points.size() >= static_cast<std::size_t>(marks) + 2;
  // No row with every point in front fits as badly as none at all.
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double declared = outcome ? BestRowRms(outcome->solutions).value_or(kNone) : kNone;
  // A row that fits the other points well is the photograph's orientation,
  // whatever its coordinates look like.
  if (outcome && (!judged || declared <= kSuspectRowRmsPx)) return outcome;
  if (LooksGeographic(photograph.points)) return FailureOf(FailureKind::GeographicCoordinates);
  if (!judged) return outcome;
  // The mirror's run draws from a copy of the window's generator, so that a
  // run it refuses leaves the next one as it would have been.
  std::optional<UniformRandom> copy;
  if (random != nullptr) copy = *random;
  const Photograph mirrored = Mirrored(photograph);
  const Expected<Approximation> other =
      ApproximateInFrame(mirrored, use, settings, seed, decimalSeparator, copy ? &*copy : nullptr);
  const double mirror = other ? BestRowRms(other->solutions).value_or(kNone) : kNone;
  if (mirror <= 10 * kSuspectRowRmsPx && mirror * 10 < declared) {
    return FrameFailure(FailureKind::MirroredFrame, mirrored.frame);
  }
  return outcome;
}

Expected<ResectionResult> FinalOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                           const ResectionSettings& settings, const std::vector<Solution>* start) {
  Expected<ResectionResult> result = FinalInFrame(photograph, use, settings, start);
  // Most marked points set aside, or no orientation at all: a mirror image
  // (a left-handed grid taken for a right-handed frame) or degrees taken for
  // metres leave the points no orientation to agree on.
  if (!result && result.failure().kind != FailureKind::MethodFailed) return result;
  const int declaredUsed = result ? result->usedCount : 0;
  const int marked =
      result ? result->usedCount + result->grossCount
             : static_cast<int>(use.empty() ? photograph.points.size() : std::count(use.begin(), use.end(), true));
  if (result && 2 * result->grossCount <= marked) return result;
  if (LooksGeographic(photograph.points)) return FailureOf(FailureKind::GeographicCoordinates);
  const Photograph mirrored = Mirrored(photograph);
  // The mirror's start rows are the user's rows seen in the other frame: a
  // row is the same map in either, so they are handed over as they are.
  const Expected<ResectionResult> other = FinalInFrame(mirrored, use, settings, start);
  if (!other || other->usedCount < 2 * declaredUsed || 2 * other->usedCount <= marked) return result;
  if (result && result->hasPrecision && other->hasPrecision && other->sigma0Px > 2 * result->sigma0Px + 1) {
    return result;
  }
  return FrameFailure(FailureKind::MirroredFrame, mirrored.frame);
}

std::vector<std::string> ResectionProtocol(const ResectionResult& result, char decimalSeparator,
                                           const ProtocolInputs* inputs) {
  std::vector<std::string> lines;
  if (!WriteResectionProtocol(
          result, decimalSeparator, [&lines](const std::string& line) { lines.push_back(line); }, inputs)) {
    // Half a protocol must not pass for the whole one.
    throw std::runtime_error("the final orientation's protocol could not be written");
  }
  return lines;
}

}  // namespace stelvar
