#include "python/orient.h"

#include <algorithm>

#include "data/distortion.h"
#include "data/prepare.h"
#include "orientation/uniform_random.h"
#include "resection/resection_protocol.h"

namespace stelvar::python {

namespace {

// The program's own texts for the refusals it shares with this layer.
const char kWrongCount[] = "Chyba - špatný počet vlícovacích bodů";
const char kTooFewPoints[] = "Chyba v minimálním počtu vlícovacích bodů - snímek 1";
const char kNotCorrected[] = "Chyba - Oprava o distorze nelze provést - orientace";

std::unique_ptr<Matice> OneImageCounts(std::size_t points) {
  auto counts = NewMatrix(1, 1);
  counts->SetPrvek(1, 1, static_cast<long double>(points));
  return counts;
}

std::unique_ptr<Matice> OneImageRanges(std::size_t points) {
  auto ranges = NewMatrix(1, 2);
  ranges->SetPrvek(1, 1, 1.0L);
  ranges->SetPrvek(1, 2, static_cast<long double>(points));
  return ranges;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// An English line for the Czech reason of a failed final orientation.
std::string ResectionSummary(const std::string& reason) {
  struct Known {
    ResectionFailure failure;
    const char* summary;
  };
  static const Known kKnown[] = {
      {ResectionFailure::BadSettings, "the settings are out of range"},
      {ResectionFailure::BadCamera, "the camera constant is not positive or not finite"},
      {ResectionFailure::BadPrincipalPoint, "the principal point is not finite or absurdly large"},
      {ResectionFailure::NonFiniteValue, "an object coordinate is not finite or absurdly large"},
      {ResectionFailure::BadImageCoordinates, "the distortion correction gave unusable image coordinates"},
      {ResectionFailure::TooFewPoints, "fewer than 3 points are marked for use"},
      {ResectionFailure::DegenerateGeometry, "the object points are coincident or collinear"},
      {ResectionFailure::BehindCamera, "every hypothesis leaves points behind the camera"},
      {ResectionFailure::TooFewInliers, "no orientation agrees with 4 points within the threshold"},
      {ResectionFailure::NoConvergence, "the adjustment did not converge"},
      {ResectionFailure::NumericalFault, "a floating-point fault stopped the computation"},
  };
  for (const Known& known : kKnown) {
    if (reason == ResectionFailureText(known.failure)) return "the final orientation failed: " + std::string(known.summary);
  }
  return "the final orientation failed";
}

}  // namespace

std::unique_ptr<Matice> PointTable(const Photo& photo) {
  const std::size_t n = photo.Count();
  if (n < kMinimumPointsPerImage) {
    throw OrientError(kTooFewPoints, "a photograph needs at least 3 points, got " + std::to_string(n));
  }
  if (n > kMaxMatrixSize) {
    throw OrientError("Chyba - snímek má " + std::to_string(n) + " bodů; program jich načte nejvýše " +
                          std::to_string(kMaxMatrixSize) + ".",
                      "more points than a point table can hold (65535)");
  }
  auto table = NewMatrix(n, 6);
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = static_cast<std::int32_t>(i + 1);
    table->SetPrvek(row, 1, photo.numbers[i]);
    for (std::int32_t c = 0; c < 3; ++c) table->SetPrvek(row, 2 + c, photo.xyz[3 * i + static_cast<std::size_t>(c)]);
    for (std::int32_t c = 0; c < 2; ++c) table->SetPrvek(row, 5 + c, photo.xy[2 * i + static_cast<std::size_t>(c)]);
  }
  return table;
}

std::unique_ptr<Matice> CorrectedTable(const Matice& table, const CameraParameters& k) {
  std::unique_ptr<Matice> corrected;
  // The Workbench computes on with the rows a stopped correction left zero;
  // here that would orient with invented points, so it is refused.
  if (!CorrectDistortion(&table, corrected, k.x0, k.y0, k.k1, k.k2, k.k3, k.p1, k.p2) || !corrected) {
    throw OrientError(kNotCorrected, "the distortion correction failed (an arithmetic fault)");
  }
  return corrected;
}

std::vector<long double> MethodSettings(const MethodInfo& method,
                                        const std::vector<std::optional<std::string>>& given) {
  std::vector<long double> values;
  for (std::size_t i = 0; i < method.settings.size(); ++i) {
    const MethodSetting& setting = method.settings[i];
    // One box at a time, so each text goes through its own separator: the
    // table's initial texts carry the dialog's decimal comma.
    const bool hasGiven = i < given.size() && given[i].has_value();
    try {
      values.push_back(
          ReadMethodSetting(setting, hasGiven ? *given[i] : std::string(setting.initial), hasGiven ? '.' : ','));
    } catch (const SettingConversionError& error) {
      throw OrientError(error.what(), std::string(setting.option) + " is refused by its dialog's check");
    }
  }
  return values;
}

std::vector<long double> InitialSettings(const MethodInfo& method) { return MethodSettings(method, {}); }

ApproximateOutcome RunApproximate(const MethodInfo& method, const CameraParameters& camera, const Photo& photo,
                                  const std::vector<bool>& use, const std::vector<long double>& settings,
                                  std::optional<std::uint64_t> seed, char decimalSeparator) {
  const std::unique_ptr<Matice> table = PointTable(photo);
  const int k = method.marks;
  const std::size_t n = photo.Count();

  // The marks, then the chosen numbers in table order, as "Výpočet" takes them.
  auto chosen = NewMatrix(4, 1);
  int counter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool marked = use.empty() ? i < static_cast<std::size_t>(k) : i < use.size() && use[i];
    if (!marked) continue;
    ++counter;
    if (counter <= k) chosen->SetPrvek(counter, 1, photo.numbers[i]);
  }
  if (counter != k) {
    throw OrientError(kWrongCount, std::string(method.name) + " needs exactly " + std::to_string(k) +
                                       " marked points, " + std::to_string(counter) + " are marked");
  }

  const std::unique_ptr<Matice> corrected = CorrectedTable(*table, camera);
  const std::unique_ptr<Matice> counts = OneImageCounts(n);
  const std::unique_ptr<Matice> ranges = OneImageRanges(n);
  std::unique_ptr<Matice> prepared;
  PreparePointTable(chosen.get(), corrected.get(), counts.get(), ranges.get(), prepared);

  ApproximateOutcome outcome;
  UniformRandom random(seed ? *seed : UniformRandom::SeedFromClock());
  std::optional<ResectionResult> finalOrientation;
  const std::vector<bool> noMarks;
  MethodContext context{*prepared, noMarks, camera, settings, random, seed, outcome.solutions,
                        finalOrientation, 1, {}};
  if (!method.run(context) || !outcome.solutions) {
    std::vector<std::string> lines;
    if (!context.failureReason.empty()) lines.push_back(context.failureReason);
    lines.emplace_back(method.failedStatus);
    throw OrientError(JoinLines(lines), std::string("the ") + method.name + " method found no orientation");
  }
  const ProtocolLineSink append = [&outcome](const std::string& line) { outcome.protocol.push_back(line); };
  if (!method.writeProtocol(context, decimalSeparator, append)) {
    throw OrientError(method.failedStatus, std::string("the ") + method.name + " method's protocol failed");
  }
  outcome.quality = RankSolutionRows(PointsFromCorrectedTable(*corrected), camera.c, camera.x0, camera.y0,
                                     *outcome.solutions);
  return outcome;
}

ResectionResult RunResection(const CameraParameters& camera, const Photo& photo, const std::vector<bool>& use,
                             const std::vector<long double>& settings, std::optional<std::uint64_t> seed,
                             const Matice* start) {
  const MethodInfo& method = MethodOf(OrientationMethod::Resection);
  const std::unique_ptr<Matice> table = PointTable(photo);
  const std::size_t n = photo.Count();
  std::vector<bool> marks = use.empty() ? std::vector<bool>(n, true) : use;
  marks.resize(n, false);
  if (std::count(marks.begin(), marks.end(), true) < kFewestMarkedPoints) {
    throw OrientError(kWrongCount, "the final orientation needs at least 3 marked points");
  }
  const std::unique_ptr<Matice> corrected = CorrectedTable(*table, camera);

  std::unique_ptr<Matice> solutions;
  if (start != nullptr) {
    solutions = NewMatrix(start->r(), start->s());
    CopyBlock(*solutions, 1, 1, *start, 1, start->r(), 1, start->s());
  }
  UniformRandom random;
  std::optional<ResectionResult> finalOrientation;
  MethodContext context{*corrected, marks, camera, settings, random, seed, solutions, finalOrientation, 1, {}};
  if (!method.run(context) || !finalOrientation) {
    std::vector<std::string> lines;
    if (!context.failureReason.empty()) lines.push_back(context.failureReason);
    lines.emplace_back(method.failedStatus);
    throw OrientError(JoinLines(lines), ResectionSummary(context.failureReason));
  }
  return std::move(*finalOrientation);
}

std::vector<std::string> ResectionProtocol(const ResectionResult& result, char decimalSeparator) {
  std::vector<std::string> lines;
  WriteResectionProtocol(result, decimalSeparator, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

}  // namespace stelvar::python
