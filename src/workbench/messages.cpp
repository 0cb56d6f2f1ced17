#include "workbench/messages.h"

#include <cmath>

#include "data/control_points.h"
#include "matrix/matice.h"
#include "numeric/number_text.h"
#include "resection/resection_protocol.h"
#include "workbench/workbench.h"

namespace stelvar::messages {

std::string TooFewPoints(int image) {
  return "Chyba v minimálním počtu vlícovacích bodů - snímek " + std::to_string(image);
}

std::string TooManyPointsInFile(std::size_t lines) {
  return "Chyba - soubor vlícovacích bodů má " + std::to_string(lines) + " řádků; program jich načte nejvýše " +
         std::to_string(kMaxMatrixSize) + ".";
}

std::string FileFailureLine(const std::string& name, const FileReadFailure& failure) {
  return "Chyba - " + failure.Text(FullFileName(name));
}

std::string PointNumberLine(const Failure& failure) {
  if (failure.valueLine == 0) return {};
  return "Chyba - " + PointNumberFailure{failure.valueLine, failure.valueToken}.Text(FullFileName(failure.path));
}

std::string CameraFormatLine(const Failure& failure) {
  return "Chyba - soubor kamery " + failure.path + (failure.setting.empty() ? "" : ", pole " + failure.setting) + ": " +
         failure.detail;
}

std::string ModelFieldWrongLine(const std::string& model, const std::string& field) {
  return "Chyba - kamera modelu " + model + ", pole " + field + ": hodnota není přípustná";
}

std::vector<std::string> NotCorrectedLines(const Failure& failure) {
  std::vector<std::string> lines;
  if (failure.number != 0) {
    lines.push_back("Chyba - bod " + FormatGeneral(failure.number, '.') +
                    " leží za poloměrem, do něhož model kamery měřené body opraví");
  }
  lines.emplace_back(kNotCorrected);
  return lines;
}

std::vector<std::string> CameraLoadFailureLines(const Failure& failure) {
  std::vector<std::string> lines;
  if (failure.file.kind != FileReadFailure::Kind::None) lines.push_back(FileFailureLine(failure.path, failure.file));
  if (failure.kind == FailureKind::CameraFormat) lines.push_back(CameraFormatLine(failure));
  lines.emplace_back(kCameraNotLoaded);
  return lines;
}

std::vector<std::string> PointLoadFailureLines(const Failure& failure) {
  std::vector<std::string> lines;
  if (failure.file.kind != FileReadFailure::Kind::None) lines.push_back(FileFailureLine(failure.path, failure.file));
  if (failure.valueLine > 0) lines.push_back(PointNumberLine(failure));
  if (failure.kind == FailureKind::TooManyPoints) lines.push_back(TooManyPointsInFile(failure.count));
  if (failure.kind == FailureKind::TooFewPoints) lines.push_back(TooFewPoints(failure.image));
  lines.emplace_back(kPointsNotLoaded);
  return lines;
}

std::vector<std::string> MethodFailureLines(const MethodInfo& method, const Failure& failure) {
  std::vector<std::string> lines;
  if (!failure.detail.empty()) lines.push_back(failure.detail);
  lines.emplace_back(method.failedStatus);
  return lines;
}

std::string CrsFailureLine(const Failure& failure) {
  if (failure.kind == FailureKind::FrameConflict) {
    return "Chyba - soustava " + std::string(failure.setting == "left" ? "levotočivá" : "pravotočivá") +
           " odporuje souřadnicovému systému " + failure.text + " (" +
           (failure.setting == "left" ? "pravotočivý" : "levotočivý") + ")";
  }
  std::string line = "Chyba - souřadnicový systém " + failure.text + " nelze použít: " + failure.detail;
  if (failure.count == 1) line += " (bod " + FormatGeneral(failure.number, '.') + ")";
  return line;
}

std::string CrsChosenLine(const DeclaredCrs& crs) { return "Souřadnicový systém: " + crs.code + " (" + crs.name + ")"; }

std::string CentreInCrsLine(const DeclaredCrs& crs, const std::array<long double, 3>& centre, char decimal) {
  const bool degrees = crs.kind == CrsKind::Geographic;
  std::string line = "Střed v systému " + crs.code + ":";
  for (std::size_t k = 0; k < 3; ++k) {
    // Appended piece by piece: GCC 12 at -O3 takes " " + text for an overlapping copy.
    line += ' ';
    line += FormatSignedFixed(static_cast<double>(centre[k]), degrees && k < 2 ? 9 : 3, decimal);
  }
  return line + (degrees ? " (délka [°], šířka [°], výška [m])" : " [m]");
}

std::string FrameFailureLine(const Failure& failure) {
  if (failure.text == "left") {
    return "Chyba - souřadnice vlícovacích bodů tvoří levotočivou soustavu (např. S-JTSK) - zvolte levotočivou "
           "soustavu";
  }
  return "Chyba - souřadnice vlícovacích bodů tvoří pravotočivou soustavu - zvolte pravotočivou soustavu";
}

ComputeFailureReport ComputeFailureOf(const MethodInfo& method, const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::WrongCount:
      return {kWrongCount, {}};
    case FailureKind::MethodFailed:
      return {{}, MethodFailureLines(method, failure)};
    case FailureKind::NotCorrected: {
      std::vector<std::string> lines = NotCorrectedLines(failure);
      lines.emplace_back(method.failedStatus);
      return {{}, lines};
    }
    case FailureKind::MirroredFrame:
      return {{}, {FrameFailureLine(failure), method.failedStatus}};
    case FailureKind::GeographicCoordinates:
      return {{}, {kGeographicCoordinates, method.failedStatus}};
    default:
      return {{}, {method.failedStatus}};
  }
}

std::optional<std::string> FrameMismatchLine(int width, int height, const Camera& camera, char decimal) {
  constexpr long double kFrameTolerance = 0.02L;
  const bool stated = IsFieldCamera(camera) && camera.lens.width > 0 && camera.lens.height > 0;
  const long double frameW = stated ? camera.lens.width : 2 * camera.x0;
  const long double frameH = stated ? camera.lens.height : 2 * camera.y0;
  const auto off = [&](long double frame, int size) {
    if (stated) return static_cast<long double>(size) != frame;
    return !(frame > 0) || std::fabs(static_cast<long double>(size) - frame) > kFrameTolerance * frame;
  };
  if (!off(frameW, width) && !off(frameH, height)) return std::nullopt;
  const bool smaller = width < frameW && height < frameH;
  const bool larger = width > frameW && height > frameH;
  const char* how = smaller ? "menší než" : larger ? "větší než" : "jiného tvaru než";
  return "Pozor - snímek " + std::to_string(width) + " × " + std::to_string(height) + " pixelů je " + how +
         (stated ? " rám kamery " : " rám kamery 2·x0 × 2·y0 = ") + FormatGeneral(frameW, decimal) + " × " +
         FormatGeneral(frameH, decimal);
}

std::vector<std::string> ExportProtocolLines(std::size_t count) {
  return {"Oprava vlícovacích bodů o distorzi objektivu", std::string(44, '*'),
          "Počet vypočtených bodů: " + std::to_string(count)};
}

std::string TargetNotCentredReason(const PredictedTarget& target) {
  if (target.centre.found) return target.beyondPrediction ? "nalezený terč leží mimo elipsu předpovědi" : "";
  switch (target.centre.failure) {
    case TargetFailure::None:
      return "";
    case TargetFailure::BadInput:
      return "neplatná poloha předpovědi";
    case TargetFailure::OutsideImage:
      return "předpověď leží mimo snímek";
    case TargetFailure::Uniform:
      return "v okně není žádný kontrast";
    case TargetFailure::Saturated:
      return "okno je přesvícené";
    case TargetFailure::NoTarget:
      return "v okně není žádný terč";
    case TargetFailure::TooLarge:
      return "terč se do okna nevejde";
    case TargetFailure::Cut:
      return "terč je uříznutý okrajem snímku";
    case TargetFailure::Doubled:
      return "v okně je víc než jeden terč";
    case TargetFailure::Blurred:
      return "terč je rozmazaný";
    case TargetFailure::NotElliptic:
      return "terč nemá tvar elipsy";
    case TargetFailure::Imprecise:
      return "terč je na svůj šum příliš slabý";
  }
  return "";
}

}  // namespace stelvar::messages
