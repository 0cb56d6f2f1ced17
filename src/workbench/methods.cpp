#include "workbench/methods.h"

#include <cmath>
#include <stdexcept>

#include "numeric/number_text.h"
#include "orientation/genetic.h"
#include "orientation/minimal_set.h"
#include "orientation/voxel.h"

namespace stelvar {

namespace {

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

int IntegerSetting(const MethodRun& input, std::size_t index) {
  return static_cast<int>(input.settings.at(index));
}

bool RunVoxel(const MethodRun& input, std::unique_ptr<Matice>& solutions) {
  const CameraParameters& camera = input.camera;
  int passes = 0;
  return VoxelResection(input.prepared, IntegerSetting(input, 0), VoxelTolerance(IntegerSetting(input, 1)),
                        camera.c, camera.x0, camera.y0, passes, solutions);
}

bool RunGenetic(const MethodRun& input, std::unique_ptr<Matice>& solutions) {
  const CameraParameters& camera = input.camera;
  return GeneticResection(input.prepared, IntegerSetting(input, 1), IntegerSetting(input, 0), input.settings.at(2),
                          camera.c, camera.x0, camera.y0, solutions, input.random);
}

bool RunMinimalSet(const MethodRun& input, std::unique_ptr<Matice>& solutions) {
  const CameraParameters& camera = input.camera;
  int distanceIterations = 0;
  int centreIterations = 0;
  long double distanceSigma = 0;
  long double centreSigma = 0;
  return MinimalSetResection(input.prepared, distanceIterations, distanceSigma, input.settings.at(0), camera.c,
                             camera.x0, camera.y0, centreIterations, centreSigma, solutions);
}

bool WriteVoxel(const Matice* solutions, int /*imageCount*/, char separator, const ProtocolLineSink& append) {
  return WriteVoxelProtocol(solutions, separator, append);
}

bool WriteGenetic(const Matice* solutions, int /*imageCount*/, char separator, const ProtocolLineSink& append) {
  return WriteGeneticProtocol(solutions, separator, append);
}

const char kDistanceLabel[] = "Přibližná vzdálenost kamery od objektu v metrech";

std::vector<MethodInfo> BuildMethods() {
  std::vector<MethodInfo> methods;
  methods.push_back(MethodInfo{
      OrientationMethod::Voxel,
      "voxel",
      "Voxelová metoda - minimální počet bodů 3",
      "Form6",
      "Voxelová metoda - nastavení",
      3,
      {{kDistanceLabel,
        {"1", "2", "3", "4", "5", "7", "10", "15", "20", "25", "35", "50", "100", "200", "500", "800", "1000"},
        "5",
        SettingKind::Integer,
        "distance"},
       {"Faktor přesnosti výpočtu v počtu desetinných míst",
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "18", "20", "25", "30", ""},
        "11",
        SettingKind::Integer,
        "decimals"}},
      RunVoxel,
      WriteVoxel,
      {{"tolerance", "its tolerance is 1/10^P, see --decimals"}},
  });
  methods.push_back(MethodInfo{
      OrientationMethod::Genetic,
      "genetic",
      "Genetická metoda - minimální počet bodů 4",
      "Form7",
      "Genetická metoda - nastavení",
      4,
      {{"Počet špatných pokusů - půlení kroku",
        {"1", "5", "10", "15", "20", "25", "35", "50", "100"},
        "15",
        SettingKind::Integer,
        "failures",
        kMostGeneticFailures,
        " - počet špatných pokusů může být nejvýše "},
       {kDistanceLabel,
        {"1", "2", "3", "4", "5", "7", "10", "15", "20", "30", "50", "100", "250", "500", "1000"},
        "5",
        SettingKind::Integer,
        "distance"},
       {"Tolerance výpočtu - přesnost vstupní pupily",
        {"1", "0,1", "0,01", "0,001", "0,0001", "0,00001", "0,000001", "0,0000001", "0,00000001"},
        "0,0001",
        SettingKind::Real,
        "tolerance"}},
      RunGenetic,
      WriteGenetic,
      {},
  });
  methods.push_back(MethodInfo{
      OrientationMethod::MinimalSet,
      "minimal",
      "Vyrovnání MNČ - minimální počet bodů 4",
      "Form8",
      "Vyrovnání MNČ - nastavení",
      4,
      {{"Tolerance výpočtu",
        {"100", "10", "1", "0,1", "0,01", "0,001", "0,0001", "0,00001", "0,000001"},
        "0,1",
        SettingKind::Real,
        "tolerance"}},
      RunMinimalSet,
      WriteMinimalSetProtocol,
      {},
  });
  return methods;
}

}  // namespace

const std::vector<MethodInfo>& Methods() {
  static const std::vector<MethodInfo> methods = BuildMethods();
  return methods;
}

std::string NotANumberMessage(const std::string& text) { return "'" + text + "' není platné číslo"; }

std::vector<long double> ReadMethodSettings(const MethodInfo& method, const std::vector<std::string>& texts,
                                            char decimalSeparator) {
  std::vector<long double> values;
  for (std::size_t i = 0; i < method.settings.size(); ++i) {
    const MethodSetting& setting = method.settings[i];
    const std::string text = i < texts.size() ? texts[i] : std::string();
    if (setting.kind == SettingKind::Real) {
      long double value = 0;
      if (!ParseWindowNumber(text, decimalSeparator, value)) {
        throw SettingConversionError(NotANumberMessage(text));
      }
      values.push_back(value);
      continue;
    }
    int value = 0;
    if (!ParseDialogInteger(text, value)) {
      throw SettingConversionError("'" + text + "' není platné celé číslo");
    }
    if (value > setting.maximum) {
      throw SettingConversionError("'" + text + "'" + (setting.aboveMaximum ? setting.aboveMaximum : " > ") +
                                   std::to_string(setting.maximum));
    }
    values.push_back(static_cast<long double>(value));
  }
  return values;
}

const MethodInfo& MethodOf(OrientationMethod method) {
  for (const MethodInfo& info : Methods()) {
    if (info.method == method) {
      return info;
    }
  }
  throw std::invalid_argument("unknown orientation method");
}

const MethodInfo* FindMethod(std::string_view name) {
  for (const MethodInfo& info : Methods()) {
    if (name == info.name) {
      return &info;
    }
  }
  return nullptr;
}

}  // namespace stelvar
