#include "resection/resection_protocol.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace stelvar {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::string_view kTitle = "Vyrovnání vnější orientace - program Stelvar";
constexpr std::string_view kSubtitle = "Robustní odhad a vyrovnání ze všech použitých vlícovacích bodů";
constexpr std::string_view kThreePointSubtitle = "Řešení vnější orientace ze 3 vlícovacích bodů (P3P)";

// Characters, not bytes: the rules under Czech lines match what is seen.
int Width(std::string_view text) {
  int n = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string PadLeft(const std::string& text, int width) {
  const int w = Width(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// A right-aligned column that keeps at least one space before it however
// wide its value grows: a standard deviation of hundreds of gon must not run
// into the angle beside it. Ordinary values are padded exactly as before.
std::string Column(const std::string& text, int width) {
  return Width(text) >= width ? " " + text : PadLeft(text, width);
}

std::string PadRight(const std::string& text, int width) {
  const int w = Width(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

// A point number: whole numbers as integers, anything else in the shortest
// form that reads back (the tables hold whatever the file held).
std::string FormatNumber(long double number, char separator) {
  if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15L) {
    return std::to_string(static_cast<long long>(number));
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(number));
  if (ec != std::errc()) return "?";
  std::string text(buffer, end);
  for (char& ch : text) {
    if (ch == '.') ch = separator;
  }
  return text;
}

double Gon(double radians) { return radians * 200.0 / kPi; }
double Degrees(double radians) { return radians * 180.0 / kPi; }

void Heading(const ProtocolLineSink& append, std::string_view subtitle, const ProtocolInputs* inputs) {
  const std::string blank = " ";
  append(blank);
  append(std::string(kTitle));
  append(std::string(Width(kTitle), '*'));
  append(blank);
  if (inputs != nullptr) {
    for (const std::string& line : ProtocolInputLines(*inputs)) append(line);
    append(blank);
  }
  append(std::string(subtitle));
  append(std::string(Width(subtitle), '-'));
  append(blank);
}

std::string RoleText(PointRole role) {
  switch (role) {
    case PointRole::Used:
      return "použit";
    case PointRole::GrossError:
      return "vyloučen - hrubá chyba";
    case PointRole::NotUsed:
      return "nepoužit";
  }
  return "";
}

std::string Decimal(double value, int decimals, char sep) {
  std::string text = FormatSignedFixed(value, decimals, sep);
  return text.substr(1);
}

void PointTable(const ProtocolLineSink& append, const ResectionResult& r, char sep) {
  AppendBlockTitle("Opravy na vlícovacích bodech", append);
  std::string header =
      PadLeft("číslo", 10) + PadLeft("vx[pix]", 12) + PadLeft("vy[pix]", 12) + PadLeft("norm.oprava", 13);
  if (r.hasPrecision) {
    header += PadLeft("nadbyt.", 9) + PadLeft("zjist.chyba[pix]", 18) + PadLeft("posun středu[m]", 17);
  }
  append(header + "  bod");
  for (const PointResidual& p : r.points) {
    std::string line = PadLeft(FormatNumber(p.number, sep), 10);
    line += Column(p.hasResidual ? FormatSignedFixed(p.vx, 3, sep) : "-", 12);
    line += Column(p.hasResidual ? FormatSignedFixed(p.vy, 3, sep) : "-", 12);
    line += Column(p.hasStandardised ? FormatSignedFixed(p.standardised, 2, sep) : "-", 13);
    if (r.hasPrecision) {
      const bool used = p.role == PointRole::Used;
      line += Column(used ? FormatSignedFixed(p.redundancy, 2, sep) : "-", 9);
      line += Column(p.hasReliability ? FormatSignedFixed(p.minimalErrorPx, 2, sep) : "-", 18);
      line += Column(p.hasReliability ? FormatSignedFixed(p.centreShiftM, 4, sep) : "-", 17);
    }
    line += "  " + RoleText(p.role);
    append(line);
  }
}

void AngleLine(const ProtocolLineSink& append, const char* name, double angle, double sd, char sep) {
  std::string line = PadRight(name, 6);
  line += Column(FormatSignedFixed(Gon(angle), 6, sep), 12);
  line += Column(FormatSignedFixed(Gon(sd), 6, sep), 11);
  line += Column(FormatSignedFixed(Degrees(angle), 6, sep), 13);
  line += Column(FormatSignedFixed(Degrees(sd), 6, sep), 11);
  append(line);
}

// Correlations above this are listed in the interior section: they say
// which exterior unknown an interior one trades with.
constexpr double kNotableCorrelation = 0.8;

// Distortion coefficients are tiny numbers (px^-2 .. px^-4): scientific form;
// c and the principal point in pixels.
// OpenSfM gives its focal length and principal point in units of the
// frame's longer side: scientific form as well.
std::string InteriorValue(int index, double value, char sep, CameraModel model = CameraModel::Stelvar) {
  if (index <= kInteriorY0 && std::string_view(ModelInfo(model).program) != "OpenSfM") {
    return FormatSignedFixed(value, 3, sep);
  }
  if (!std::isfinite(value)) throw std::invalid_argument("a protocol value is not a finite number");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%+.6e", value);
  std::string text(buffer);
  for (char& ch : text) {
    if (ch == '.') ch = sep;
  }
  return text;
}

void InteriorCorrelations(const InteriorResult& in, char sep, const ProtocolLineSink& append) {
  static const char* const kExterior[6] = {"omega", "phi", "kappa", "X0", "Y0", "Z0"};
  bool header = false;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(in.estimated & InteriorBit(i))) continue;
    for (int k = 0; k < 6; ++k) {
      if (!(std::fabs(in.correlation(i, k)) > kNotableCorrelation)) continue;
      if (!header) {
        append("Významné korelace s prvky vnější orientace (|r| > " + Decimal(kNotableCorrelation, 1, sep) + "):");
        header = true;
      }
      append("  " + std::string(InteriorName(in.model, i)) + " - " + kExterior[k] + ": " +
             FormatSignedFixed(in.correlation(i, k), 3, sep));
    }
  }
}

// "Prvky vnitřní orientace": every parameter, estimated or as given, the
// precision of the estimated ones, their notable correlations and the
// warning of those the points could not determine.
void InteriorSection(const ResectionResult& r, char sep, const ProtocolLineSink& append) {
  const InteriorResult& in = r.interior;
  AppendBlockTitle("Prvky vnitřní orientace", append);
  // A field model's values are in its own units, as its program's file has them.
  append("Určit: " + InteriorListText(in.requested, in.model) +
         (in.model == CameraModel::Stelvar ? " (c, x0, y0 v pix)"
                                           : " (v jednotkách modelu " + ModelDisplayName(in.model) + ")"));
  append(PadRight("prvek", 6) + PadLeft("hodnota", 16) + PadLeft("sm.odch.", 16) +
         PadLeft("interval 99" + std::string(1, sep) + "7 %", 18));
  for (int i = 0; i < kInteriorCount; ++i) {
    const char* name = InteriorName(in.model, i);
    if (name == nullptr) continue;
    std::string line = PadRight(name, 6) + Column(InteriorValue(i, in.value[i], sep, in.model), 16);
    if (in.estimated & InteriorBit(i)) {
      line += Column(InteriorValue(i, in.stdDev[i], sep, in.model), 16);
      line += Column("±" + InteriorValue(i, r.intervalFactor997 * in.stdDev[i], sep, in.model).substr(1), 18);
      line += "  určen";
    } else {
      line += Column("-", 16) + Column("-", 18);
      line += (in.notDeterminable & InteriorBit(i)) ? "  zadán - nelze určit" : "  zadán";
    }
    append(line);
  }
  InteriorCorrelations(in, sep, append);
  if (!in.warning.empty()) append(in.warning);
  append(" ");
}

void WriteAdjusted(const ResectionResult& r, char sep, const ProtocolLineSink& append, const ProtocolInputs* inputs) {
  Heading(append, kSubtitle, inputs);
  append("Počet použitých bodů: " + std::to_string(r.usedCount));
  append("Počet bodů vyloučených jako hrubé chyby: " + std::to_string(r.grossCount) + " (z toho testem " +
         std::to_string(r.grossByTest) + ")");
  append("Počet nepoužitých bodů: " + std::to_string(r.notUsedCount));
  if (!r.confidenceReached) {
    append("Upozornění - požadované spolehlivosti nebylo dosaženo: výběr trojic bodů skončil na limitu po " +
           std::to_string(r.samples) + " vzorcích -");
    append("orientace může vycházet z trojice s hrubou chybou.");
  }
  append("Hranice hrubé chyby [pix]: " + FormatSignedFixed(r.thresholdPx, 3, sep) +
         (r.thresholdAuto ? " (určena automaticky ze snímku)" : ""));
  append("Jednotková střední chyba sigma0 [pix]: " + FormatSignedFixed(r.sigma0Px, 3, sep));
  append("Počet stupňů volnosti: " + std::to_string(r.degreesOfFreedom));
  append("Test normovaných oprav: hladina významnosti " + FormatSignedFixed(r.significance, 4, sep).substr(1) +
         ", kritická hodnota " + FormatSignedFixed(r.criticalStandardised, 2, sep));
  append("Součinitel intervalu spolehlivosti 99" + std::string(1, sep) +
         "7 %: " + FormatSignedFixed(r.intervalFactor997, 3, sep));
  append("Vnitřní spolehlivost: zjist.chyba = nejmenší hrubá chyba, kterou test odhalí se silou " +
         Decimal(r.testPower, 2, sep));
  append("Vnější spolehlivost: posun středu = posun středu promítání, který by taková neodhalená chyba způsobila");
  append("Meze: číslo nadbytečnosti " + Decimal(r.redundancyLimit, 2, sep) + ", posun středu [m] " +
         FormatSignedFixed(r.centreShiftLimitM, 4, sep) + " (1 % vzdálenosti komory od bodů)");
  if (r.putBack > 0) {
    append("Počet bodů vrácených do vyrovnání (vyloučení nebylo podloženo): " + std::to_string(r.putBack));
  }
  if (r.testCannotSetAside) {
    append("Upozornění: zbývají 4 body, bod s nadlimitní normovanou opravou nelze vyloučit -");
    append("hrubá chyba může zůstat neodhalena.");
  }
  if (r.testCannotFire) {
    append("Upozornění: málo stupňů volnosti, test normovaných oprav nemůže hrubou chybu odhalit -");
    append("hrubá chyba může zůstat neodhalena.");
  }
  if (r.weaklyCheckedPoints > 0) {
    append("Upozornění: bodů s číslem nadbytečnosti pod mezí: " + std::to_string(r.weaklyCheckedPoints) +
           ", ostatní body je téměř nekontrolují -");
    append("hrubá chyba může zůstat neodhalena.");
  }
  if (r.weightyPoints > 0) {
    append("Upozornění: bodů, jejichž neodhalená chyba by posunula střed nad mez: " + std::to_string(r.weightyPoints) +
           " -");
    append("hrubá chyba může zůstat neodhalena.");
  }
  append(" ");
  const ProtocolSolutionRow stated = StatedRow(r.frame, r.row);
  AppendRotationBlock(std::span(&stated, 1), sep, append);
  append(" ");
  AppendBlockTitle("Úhly rotace", append);
  append(PadRight("", 6) + PadLeft("[gon]", 12) + PadLeft("sm.odch.", 11) + PadLeft("[°]", 13) +
         PadLeft("sm.odch.", 11));
  AngleLine(append, "omega", r.omega, r.stdDev[0], sep);
  AngleLine(append, "phi", r.phi, r.stdDev[1], sep);
  AngleLine(append, "kappa", r.kappa, r.stdDev[2], sep);
  append(" ");
  AppendCentreBlock(std::span(&stated, 1), sep, append);
  append("Směrodatné odchylky [m]");
  append(FormatSignedFixed(r.stdDev[3], 4, sep) + " " + FormatSignedFixed(r.stdDev[4], 4, sep) + " " +
         FormatSignedFixed(r.stdDev[5], 4, sep));
  append(" ");
  if (r.interior.asked) InteriorSection(r, sep, append);
  PointTable(append, r, sep);
  append(" ");
}

void WriteThreePoints(const ResectionResult& r, char sep, const ProtocolLineSink& append,
                      const ProtocolInputs* inputs) {
  Heading(append, kThreePointSubtitle, inputs);
  append("Počet použitých bodů: 3");
  append("Počet nepoužitých bodů: " + std::to_string(r.notUsedCount));
  append("Ze 3 bodů nelze odhadnout přesnost - chybí nadbytečná měření.");
  append("Upozornění: hrubou chybu na 3 bodech nelze odhalit - hrubá chyba může zůstat neodhalena.");
  append("Řešení jsou seřazena od nejpravděpodobnějšího, počet řešení: " + std::to_string(r.solutions.size()));
  append(" ");
  std::vector<ProtocolSolutionRow> rows;
  for (const RankedSolution& s : r.solutions) rows.push_back(StatedRow(r.frame, s.row));
  AppendRotationBlock(rows, sep, append);
  append(" ");
  AppendCentreBlock(rows, sep, append);
  append(" ");
  AppendBlockTitle("Posouzení řešení", append);
  append("  řešení  bodů za komorou  stř.chyba nepoužitých bodů[pix]  vzdálenost od přibližného řešení[m]");
  for (std::size_t k = 0; k < r.solutions.size(); ++k) {
    const RankedSolution& s = r.solutions[k];
    std::string line = PadLeft(std::to_string(k + 1), 8);
    line += Column(std::to_string(s.behind), 17);
    line += Column(s.hasRms ? FormatSignedFixed(s.rmsPx, 3, sep) : "-", 33);
    line += Column(s.hasStartDistance ? FormatSignedFixed(s.startDistance, 3, sep) : "-", 37);
    append(line);
  }
  append(" ");
  PointTable(append, r, sep);
  append(" ");
}

}  // namespace

std::string FormatSignedFixed(double value, int decimals, char decimalSeparator) {
  if (!std::isfinite(value)) throw std::invalid_argument("a protocol value is not a finite number");
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, decimals);
  if (ec != std::errc()) throw std::invalid_argument("a protocol value does not fit its field");
  std::string digits(buffer, end);
  bool zero = true;
  for (char& ch : digits) {
    if (ch == '.')
      ch = decimalSeparator;
    else if (ch != '0')
      zero = false;
  }
  return (std::signbit(value) && !zero ? "-" : "+") + digits;
}

std::vector<std::string> ProtocolInputLines(const ProtocolInputs& inputs) {
  std::vector<std::string> lines;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(inputs.time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char when[64];
  std::snprintf(when, sizeof when, "%d. %d. %d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  lines.push_back(std::string("Datum a čas výpočtu: ") + when);
  std::string camera = "Kamera: ";
  if (inputs.cameraFile.empty()) {
    camera += "hodnoty zadané v polích";
  } else {
    camera += "soubor " + inputs.cameraFile;
    if (inputs.cameraEdited) camera += " (hodnoty změněny v polích)";
  }
  lines.push_back(camera);
  static constexpr std::array<std::string_view, 8> kNames{"c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"};
  std::string values = " ";
  const auto add = [&values](std::string_view name, const std::string& text) {
    values += ' ';
    values += name;
    values += " = ";
    values += text.empty() ? std::string("-") : text;
  };
  if (inputs.model.empty()) {
    for (std::size_t i = 0; i < kNames.size(); ++i) add(kNames[i], inputs.camera[i]);
  } else {
    // A field model's own values, under its own names: its pinhole in the
    // eight would hide the distortion it computed with.
    values += " model " + inputs.model + ":";
    for (const auto& [name, text] : inputs.modelValues) add(name, text);
  }
  lines.push_back(values);
  std::string points = "Vlícovací body: ";
  if (inputs.pointsFile.empty()) {
    points += "změřeny na snímku, neuloženy";
  } else {
    points += "soubor " + inputs.pointsFile;
    if (inputs.pointsEdited) points += " (měření změněno na snímku)";
  }
  lines.push_back(points);
  lines.push_back("Snímek: " + (inputs.photograph.empty() ? std::string("nezadán") : inputs.photograph));
  return lines;
}

bool WriteResectionProtocol(const ResectionResult& result, char decimalSeparator,
                            const ProtocolLineSink& appendProtocolLine, const ProtocolInputs* inputs) {
  if (!result.ok || !appendProtocolLine) return false;
  try {
    const std::string modelLine = CameraModelProtocolLine(result.cameraModel);
    if (!modelLine.empty()) appendProtocolLine(modelLine);
    const std::string frameLine = FrameProtocolLine(result.frame, decimalSeparator);
    if (!frameLine.empty()) appendProtocolLine(frameLine);
    if (result.hasPrecision) {
      WriteAdjusted(result, decimalSeparator, appendProtocolLine, inputs);
    } else {
      WriteThreePoints(result, decimalSeparator, appendProtocolLine, inputs);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
