// "Výpočet" of the three point-selection dialogs: one sequence for every
// method, from the marked grid rows to the protocol and the status lines.

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "data/distortion.h"
#include "data/prepare.h"
#include "numeric/number_text.h"
#include "orientation/genetic.h"
#include "orientation/minimal_set.h"
#include "orientation/protocol.h"
#include "orientation/voxel.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

const char kWrongCount[] = "Chyba - špatný počet vlícovacích bodů";
const char kCannotCompute[] = "Chyba - Přibližná orientace - výpočet nelze provést";
const char kCorrected[] = "Oprava o distorze provedena";
const char kComputed[] = "Přibližná orientace - výpočet proveden";

// The window's conversion errors, quoting the text as the user left it.
std::string NotAnInteger(const std::string& text) { return "'" + text + "' není platné celé číslo"; }
std::string NotANumber(const std::string& text) { return "'" + text + "' není platné číslo"; }

// A setting that does not convert ends the sequence where it stands; the
// message carries the conversion text.
struct ConversionFailure {
  std::string message;
};

// The dialogs' integer boxes: an optional sign and decimal digits, nothing
// else (no spaces, no separator, no exponent), within the range of int.
bool ParseDialogInteger(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) {
    return false;
  }
  // Accumulated negatively, so that the smallest int fits as well.
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
      return false;
    }
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(signedValue);
  return true;
}

std::string ComboText(const ComputeRequest& request, std::size_t index) {
  return index < request.comboTexts.size() ? request.comboTexts[index] : std::string();
}

int ReadInteger(const ComputeRequest& request, std::size_t index) {
  const std::string text = ComboText(request, index);
  int value = 0;
  if (!ParseDialogInteger(text, value)) {
    throw ConversionFailure{NotAnInteger(text)};
  }
  return value;
}

long double ReadReal(const ComputeRequest& request, std::size_t index, char separator) {
  const std::string text = ComboText(request, index);
  long double value = 0;
  if (!ParseWindowNumber(text, separator, value)) {
    throw ConversionFailure{NotANumber(text)};
  }
  return value;
}

// 10^p exists in extended precision up to |p| = 4931 (and 1/10^p stays a
// normal number); beyond it the power would overflow or its reciprocal
// divide by zero. Such a p asks for a tolerance no candidate can meet, or
// one every candidate meets, exactly as p = +-4931 does, so it is taken as that.
constexpr int kLargestDecimalPower = 4931;

long double VoxelTolerance(int decimals) {
  if (decimals > kLargestDecimalPower) {
    decimals = kLargestDecimalPower;
  } else if (decimals < -kLargestDecimalPower) {
    decimals = -kLargestDecimalPower;
  }
  return 1.0L / std::pow(10.0L, static_cast<long double>(decimals));
}

// Every failed attempt of the genetic search costs one misfit, and the step
// is only halved after this many in a row: a count in the billions would keep
// the window blocked for hours. The dialog offers at most 100.
constexpr int kMostGeneticFailures = 1000000;

std::string TooManyFailures(const std::string& text) {
  return "'" + text + "' - počet špatných pokusů může být nejvýše " + std::to_string(kMostGeneticFailures);
}

struct MethodSettings {
  int distance = 0;      // d [m], voxel and genetic
  int maxFailures = 0;   // genetic
  long double tolerance = 0;
};

// The dialog's boxes in their order, then the tolerance of its method.
MethodSettings ReadSettings(const ComputeRequest& request, char separator) {
  MethodSettings settings;
  switch (request.method) {
    case OrientationMethod::Voxel: {
      settings.distance = ReadInteger(request, 0);
      const int decimals = ReadInteger(request, 1);
      settings.tolerance = VoxelTolerance(decimals);
      break;
    }
    case OrientationMethod::Genetic:
      settings.maxFailures = ReadInteger(request, 0);
      if (settings.maxFailures > kMostGeneticFailures) {
        throw ConversionFailure{TooManyFailures(ComboText(request, 0))};
      }
      settings.distance = ReadInteger(request, 1);
      settings.tolerance = ReadReal(request, 2, separator);
      break;
    case OrientationMethod::MinimalSet:
      settings.tolerance = ReadReal(request, 0, separator);
      break;
  }
  return settings;
}

int RequiredMarks(OrientationMethod method) { return method == OrientationMethod::Voxel ? 3 : 4; }

}  // namespace

ComputeOutcome Workbench::ComputeOrientation(const ComputeRequest& request) {
  // The menu item stays enabled after a failed load discarded the tables.
  if (!RequirePointTables()) {
    return ComputeOutcome::MethodFailed;
  }
  const char separator = face_.DecimalSeparator();
  const int k = RequiredMarks(request.method);

  try {
    // The marked point numbers, top-down; marks after the k-th are counted only.
    auto chosen = NewMatrix(static_cast<std::size_t>(k), 1);
    int counter = 0;
    for (std::size_t row = 0; row < request.pointNumberTexts.size(); ++row) {
      if (row >= request.marked.size() || !request.marked[row]) {
        continue;
      }
      ++counter;
      if (counter <= k) {
        long double number = 0;
        if (!ParseWindowNumber(request.pointNumberTexts[row], separator, number)) {
          throw ConversionFailure{NotANumber(request.pointNumberTexts[row])};
        }
        chosen->SetPrvek(counter, 1, number);
      }
    }

    // The slots are written before the count is tested. The voxel method
    // clears the fourth, so it selects exactly its three points.
    if (!chosenPointNumbers_ || chosenPointNumbers_->r() < 4 || chosenPointNumbers_->s() < 1) {
      chosenPointNumbers_ = NewMatrix(4 * static_cast<std::size_t>(imagePointCounts_->r()), 1);
    }
    CopyBlock(*chosenPointNumbers_, 1, 1, *chosen, 1, k, 1, 1);
    if (request.method == OrientationMethod::Voxel) {
      chosenPointNumbers_->SetPrvek(4, 1, 0.0L);
    }

    if (counter != k) {
      face_.ShowMessage(kWrongCount);
      return ComputeOutcome::WrongCount;
    }

    const MethodSettings settings = ReadSettings(request, separator);

    if (!TakeCameraFromFields()) {
      return ComputeOutcome::BadCamera;
    }
    const CameraParameters& camera = cameraParameters_;
    // A correction that stops part way leaves its later rows zero; those
    // rows carry point number 0, so the preparation drops them and a method
    // short of points refuses. The corrected rows are used as they are.
    CorrectDistortion(controlPointTable_.get(), correctedPointTable_, camera.x0, camera.y0, camera.k1,
                      camera.k2, camera.k3, camera.p1, camera.p2);
    std::unique_ptr<Matice> prepared;
    PreparePointTable(chosenPointNumbers_.get(), correctedPointTable_.get(), imagePointCounts_.get(),
                      imageRowRanges_.get(), prepared);

    bool computed = false;
    switch (request.method) {
      case OrientationMethod::Voxel: {
        int passes = 0;
        computed = VoxelResection(*prepared, settings.distance, settings.tolerance, camera.c, camera.x0,
                                  camera.y0, passes, orientationSolutions_);
        break;
      }
      case OrientationMethod::Genetic:
        computed = GeneticResection(*prepared, settings.distance, settings.maxFailures, settings.tolerance,
                                    camera.c, camera.x0, camera.y0, orientationSolutions_, random_);
        break;
      case OrientationMethod::MinimalSet: {
        int distanceIterations = 0;
        int centreIterations = 0;
        long double distanceSigma = 0;
        long double centreSigma = 0;
        computed = MinimalSetResection(*prepared, distanceIterations, distanceSigma, settings.tolerance,
                                       camera.c, camera.x0, camera.y0, centreIterations, centreSigma,
                                       orientationSolutions_);
        break;
      }
    }
    if (!computed) {
      Status(kCannotCompute);
      return ComputeOutcome::MethodFailed;
    }

    const ProtocolLineSink append = [this](const std::string& line) { face_.AppendProtocolLine(line); };
    bool written = false;
    switch (request.method) {
      case OrientationMethod::Voxel:
        written = WriteVoxelProtocol(orientationSolutions_.get(), separator, append);
        break;
      case OrientationMethod::Genetic:
        written = WriteGeneticProtocol(orientationSolutions_.get(), separator, append);
        break;
      case OrientationMethod::MinimalSet:
        written = WriteMinimalSetProtocol(orientationSolutions_.get(), imageRowRanges_->r(), separator, append);
        break;
    }
    if (!written) {
      Status(kCannotCompute);
      return ComputeOutcome::ProtocolFailed;
    }
    Status(kCorrected);
    Status(kComputed);
    return ComputeOutcome::Success;
  } catch (const ConversionFailure& failure) {
    face_.ShowMessage(failure.message);
    return ComputeOutcome::ConversionError;
  } catch (const std::exception&) {
    // Nothing the methods and writers raise gets here; anything else (memory)
    // ends the computation as a failure, not as a crash of the program.
    Status(kCannotCompute);
    return ComputeOutcome::MethodFailed;
  }
}

}  // namespace stelvar
