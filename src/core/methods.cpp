#include "core/methods.h"

#include "core/method_registration.h"

#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "numeric/number_text.h"
#include "orientation/genetic.h"
#include "orientation/minimal_set.h"
#include "orientation/voxel.h"
#include "resection/calibration.h"
#include "resection/resection_protocol.h"

namespace stelvar {

namespace {

bool RunVoxel(MethodContext& context) {
  const auto& settings = std::get<VoxelSettings>(context.settings);
  const CameraParameters& camera = context.camera;
  int passes = 0;
  return VoxelResection(context.prepared, settings.distance, settings.Tolerance(), camera.c, camera.x0, camera.y0,
                        passes, context.solutions);
}

bool RunGenetic(MethodContext& context) {
  const auto& settings = std::get<GeneticSettings>(context.settings);
  const CameraParameters& camera = context.camera;
  return GeneticResection(context.prepared, settings.distance, settings.failures, settings.tolerance, camera.c,
                          camera.x0, camera.y0, context.solutions, context.random);
}

bool RunMinimalSet(MethodContext& context) {
  const auto& settings = std::get<MinimalSetSettings>(context.settings);
  const CameraParameters& camera = context.camera;
  int distanceIterations = 0;
  int centreIterations = 0;
  long double distanceSigma = 0;
  long double centreSigma = 0;
  return MinimalSetResection(context.prepared, distanceIterations, distanceSigma, settings.tolerance, camera.c,
                             camera.x0, camera.y0, centreIterations, centreSigma, context.solutions);
}

InteriorValues InteriorOf(const CameraParameters& camera) {
  return {static_cast<double>(camera.c),  static_cast<double>(camera.x0), static_cast<double>(camera.y0),
          static_cast<double>(camera.k1), static_cast<double>(camera.k2), static_cast<double>(camera.k3),
          static_cast<double>(camera.p1), static_cast<double>(camera.p2)};
}

// The final orientation leaves OrientationSolutions as it is: its rows are
// the candidates of the next run too, and the pictures show them beside it.
bool RunResection(MethodContext& context) {
  std::vector<ResectionPoint> points = PointsFromCorrectedTable(context.prepared);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].use = i < context.use.size() && context.use[i];
  }
  const auto& settings = std::get<ResectionSettings>(context.settings);
  const CameraParameters& camera = context.camera;
  ResectionResult result =
      settings.calibrate == 0
          ? ComputeResection(points, camera.c, camera.x0, camera.y0, settings, context.solutions.get())
          : ComputeCalibratedResection(points, InteriorOf(camera), settings, context.solutions.get(),
                                       IsFieldCamera(camera) ? &camera.lens : nullptr);
  if (!result.ok) {
    context.failureReason = result.failureText;
    context.failureKind = static_cast<int>(result.failure);
    return false;
  }
  context.finalOrientation = std::move(result);
  return true;
}

bool WriteVoxel(const MethodContext& context, char separator, const ProtocolLineSink& append) {
  return WriteVoxelProtocol(context.solutions.get(), separator, append);
}

bool WriteGenetic(const MethodContext& context, char separator, const ProtocolLineSink& append) {
  return WriteGeneticProtocol(context.solutions.get(), separator, append);
}

bool WriteMinimalSet(const MethodContext& context, char separator, const ProtocolLineSink& append) {
  return WriteMinimalSetProtocol(context.solutions.get(), context.imageCount, separator, append);
}

bool WriteResection(const MethodContext& context, char separator, const ProtocolLineSink& append) {
  return context.finalOrientation && WriteResectionProtocol(*context.finalOrientation, separator, append);
}

// A row's settingsOf: the list read into the method's struct, as the variant.
template <auto settingsOf>
OrientationSettings Typed(const std::vector<long double>& values) {
  return settingsOf(values);
}

// A real setting whose range is its struct's (both bounds excluded).
template <class T>
MethodSetting InRange(MethodSetting setting, const T (&range)[2], const char* outOfRange = nullptr) {
  setting.lowest = range[0];
  setting.highest = range[1];
  setting.outOfRange = outOfRange;
  return setting;
}

const char kApproximateDone[] = "Přibližná orientace - výpočet proveden";
const char kApproximateFailed[] = "Chyba - Přibližná orientace - výpočet nelze provést";

const char kDistanceLabel[] = "Přibližná vzdálenost kamery od objektu v metrech";

MethodInfo VoxelRow() {
  return MethodInfo{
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
      Typed<VoxelSettingsOf>,
      RunVoxel,
      WriteVoxel,
      kApproximateDone,
      kApproximateFailed,
      {{"tolerance", "its tolerance is 1/10^P, see --decimals"}},
      "Voxelová metoda",
      "3 points, 4 solutions",
      "voxel",
      "The voxel method: three points, four solutions.",
  };
}

MethodInfo GeneticRow() {
  return MethodInfo{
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
        GeneticSettings::kMostFailures,
        " - počet špatných pokusů může být nejvýše "},
       {kDistanceLabel,
        {"1", "2", "3", "4", "5", "7", "10", "15", "20", "30", "50", "100", "250", "500", "1000"},
        "5",
        SettingKind::Integer,
        "distance"},
       InRange({"Tolerance výpočtu - přesnost vstupní pupily",
                {"1", "0,1", "0,01", "0,001", "0,0001", "0,00001", "0,000001", "0,0000001", "0,00000001"},
                "0,0001",
                SettingKind::Real,
                "tolerance"},
               GeneticSettings::kToleranceRange)},
      Typed<GeneticSettingsOf>,
      RunGenetic,
      WriteGenetic,
      kApproximateDone,
      kApproximateFailed,
      {},
      "Genetická metoda",
      "4 points, 2 solutions",
      "genetic",
      "The genetic method: four points, two solutions.",
      true,
  };
}

MethodInfo MinimalSetRow() {
  return MethodInfo{
      OrientationMethod::MinimalSet,
      "minimal",
      "Vyrovnání MNČ - minimální počet bodů 4",
      "Form8",
      "Vyrovnání MNČ - nastavení",
      4,
      {InRange({"Tolerance výpočtu",
                {"100", "10", "1", "0,1", "0,01", "0,001", "0,0001", "0,00001", "0,000001"},
                "0,1",
                SettingKind::Real,
                "tolerance"},
               MinimalSetSettings::kToleranceRange)},
      Typed<MinimalSetSettingsOf>,
      RunMinimalSet,
      WriteMinimalSet,
      kApproximateDone,
      kApproximateFailed,
      {},
      "Vyrovnání MNČ z minimálního počtu bodů",
      "least squares, 4 points, 1 solution",
      "minimal_set",
      "Least squares on four points (the minimal set): one solution.",
  };
}

MethodInfo ResectionRow() {
  // "auto" first and at the start: the threshold from the photograph's own
  // noise, at least the default 3 pix; a number is the threshold exactly.
  MethodSetting threshold =
      InRange({"Hranice hrubé chyby [pix]",
               {"auto", "0,5", "1", "1,5", "2", "3", "4", "5", "7", "10", "15", "20", "50"},
               "auto",
               SettingKind::Real,
               "threshold"},
              ResectionSettings::kThresholdRangePx, " - hranice hrubé chyby musí být kladná a menší než 1000000 pix");
  threshold.automatic = "auto";
  const MethodSetting confidence =
      InRange({"Spolehlivost náhodného výběru",
               {"0,9", "0,95", "0,99", "0,995", "0,999", "0,9999"},
               "0,99",
               SettingKind::Real,
               "confidence"},
              ResectionSettings::kConfidenceRange, " - spolehlivost musí ležet mezi 0 a 1");
  return MethodInfo{
      OrientationMethod::Resection,
      "resection",
      nullptr,
      "Form12",
      "Vyrovnání vnější orientace - nastavení",
      kEveryMarkedPoint,
      {threshold, confidence},
      Typed<ResectionSettingsOf>,
      RunResection,
      WriteResection,
      "Vyrovnání vnější orientace - výpočet proveden",
      "Chyba - Vyrovnání vnější orientace - výpočet nelze provést",
      {},
      "Vyrovnání vnější orientace",
      "the final orientation over every\n"
      "marked point (default all), with precision,\n"
      "residuals and gross errors set aside",
  };
}

// Rows a test build adds (method_registration.h), and whether the table was
// read already: a row registered after that would be missing from what the
// faces have built from it.
std::vector<MethodInfo (*)()>& RegisteredRows() {
  static std::vector<MethodInfo (*)()> rows;
  return rows;
}

bool tableRead = false;

// The chooser's order, then the final orientation.
std::vector<MethodInfo> BuildMethods() {
  tableRead = true;
  std::vector<MethodInfo> methods{VoxelRow(), GeneticRow(), MinimalSetRow(), ResectionRow()};
  for (MethodInfo (*row)() : RegisteredRows()) methods.push_back(row());
  return methods;
}

}  // namespace

MethodRegistration::MethodRegistration(MethodInfo (*row)()) {
  if (tableRead) throw std::logic_error("a method registered after the table of methods was read");
  RegisteredRows().push_back(row);
}

const std::vector<MethodInfo>& Methods() {
  static const std::vector<MethodInfo> methods = BuildMethods();
  return methods;
}

const MethodInfo& DefaultMethod() { return MethodOf(OrientationMethod::MinimalSet); }

std::string NotANumberMessage(const std::string& text) { return "'" + text + "' není platné číslo"; }

Expected<long double> ParseSetting(const MethodSetting& setting, const std::string& text, char decimalSeparator) {
  Failure failure;
  failure.kind = FailureKind::SettingNotANumber;
  failure.setting = setting.option;
  failure.text = text;
  if (setting.automatic != nullptr && text == setting.automatic) return kAutomaticSetting;
  if (setting.kind == SettingKind::Real) {
    long double value = 0;
    if (!ParseWindowNumber(text, decimalSeparator, value)) return failure;
    if (!(value > setting.lowest && value < setting.highest)) {
      failure.kind = FailureKind::SettingOutOfRange;
      return failure;
    }
    return value;
  }
  int value = 0;
  if (!ParseDialogInteger(text, value)) return failure;
  if (value > setting.maximum) {
    failure.kind = FailureKind::SettingOutOfRange;
    return failure;
  }
  return static_cast<long double>(value);
}

std::string SettingFailureText(const MethodSetting& setting, const Failure& failure) {
  const std::string quoted = "'" + failure.text + "'";
  if (setting.kind == SettingKind::Real) {
    if (failure.kind == FailureKind::SettingNotANumber) return NotANumberMessage(failure.text);
    return quoted + (setting.outOfRange ? setting.outOfRange : " ?");
  }
  if (failure.kind == FailureKind::SettingNotANumber) return quoted + " není platné celé číslo";
  return quoted + (setting.aboveMaximum ? setting.aboveMaximum : " > ") + std::to_string(setting.maximum);
}

long double ReadMethodSetting(const MethodSetting& setting, const std::string& text, char decimalSeparator) {
  const Expected<long double> value = ParseSetting(setting, text, decimalSeparator);
  if (!value) throw SettingConversionError(SettingFailureText(setting, value.failure()));
  return *value;
}

OrientationSettings ReadMethodSettings(const MethodInfo& method, const std::vector<std::string>& texts,
                                       char decimalSeparator) {
  return method.settingsOf(ReadSettingValues(method, texts, decimalSeparator));
}

std::vector<long double> ReadSettingValues(const MethodInfo& method, const std::vector<std::string>& texts,
                                           char decimalSeparator) {
  std::vector<long double> values;
  for (std::size_t i = 0; i < method.settings.size(); ++i) {
    values.push_back(
        ReadMethodSetting(method.settings[i], i < texts.size() ? texts[i] : std::string(), decimalSeparator));
  }
  return values;
}

namespace {

// Reads a method's value list in its row's order. An integer setting is read
// as an int, so anything else is not a list of read settings (and would not
// convert to int).
class SettingValues {
 public:
  explicit SettingValues(const std::vector<long double>& values) : values_(values) {}

  long double Real() {
    if (next_ >= values_.size()) throw std::invalid_argument("too few method settings");
    return values_[next_++];
  }

  int Integer() {
    const long double value = Real();
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) ||
        value != std::trunc(value)) {
      throw std::invalid_argument("an integer method setting is not an int");
    }
    return static_cast<int>(value);
  }

 private:
  const std::vector<long double>& values_;
  std::size_t next_ = 0;
};

template <class Settings>
Settings Checked(const Settings& settings) {
  if (!settings.Check()) throw std::invalid_argument("a method setting is out of its range");
  return settings;
}

}  // namespace

// A braced list reads its elements left to right, so the fields take the
// values in the row's order.
VoxelSettings VoxelSettingsOf(const std::vector<long double>& values) {
  SettingValues read(values);
  return Checked(VoxelSettings{read.Integer(), read.Integer()});
}

GeneticSettings GeneticSettingsOf(const std::vector<long double>& values) {
  SettingValues read(values);
  return Checked(GeneticSettings{read.Integer(), read.Integer(), read.Real()});
}

MinimalSetSettings MinimalSetSettingsOf(const std::vector<long double>& values) {
  SettingValues read(values);
  return Checked(MinimalSetSettings{read.Real()});
}

ResectionSettings ResectionSettingsOf(const std::vector<long double>& values) {
  SettingValues read(values);
  ResectionSettings settings;
  const long double threshold = read.Real();
  settings.thresholdAuto = threshold == kAutomaticSetting;
  if (!settings.thresholdAuto) settings.thresholdPx = static_cast<double>(threshold);
  settings.confidence = static_cast<double>(read.Real());
  return settings;
}

const MethodInfo& MethodOf(const OrientationSettings& settings) {
  static_assert(std::is_same_v<
                std::variant_alternative_t<static_cast<std::size_t>(OrientationMethod::Resection), OrientationSettings>,
                ResectionSettings>);
  return MethodOf(static_cast<OrientationMethod>(settings.index()));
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
