#include "orientation/protocol.h"

#include <cmath>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace stelvar {

namespace {

// A magnitude as decimal digits d1 d2 ... with value d1.d2d3... * 10^exponent.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

constexpr int kExpansionDigits = 18;

DecimalDigits Expand(long double magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Le", kExpansionDigits - 1, magnitude);
  // "d.ddddddddddddddddde+XX"
  DecimalDigits result;
  const char* p = buffer;
  result.digits.push_back(*p++);
  // The decimal mark of the C library's locale, whatever it is.
  if (*p != '\0' && *p != 'e' && *p != 'E' && (*p < '0' || *p > '9')) ++p;
  while (*p >= '0' && *p <= '9') result.digits.push_back(*p++);
  if (*p == 'e' || *p == 'E') result.exponent = std::atoi(p + 1);
  if (magnitude == 0.0L) result.exponent = 0;
  return result;
}

// Rounds half away from zero keeping `keep` leading digits (keep may be
// zero or negative: then everything is below the last kept place).
void RoundToDigits(DecimalDigits& number, int keep) {
  const int count = static_cast<int>(number.digits.size());
  if (keep >= count) return;
  if (keep < 0) {
    number.digits.assign(count, '0');
    return;
  }
  const bool up = number.digits[keep] >= '5';
  for (int i = keep; i < count; ++i) number.digits[i] = '0';
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && number.digits[i] == '9') {
    number.digits[i] = '0';
    --i;
  }
  if (i >= 0) {
    ++number.digits[i];
  } else {
    // Carry past the first digit: one more integer digit (also when keep is
    // 0, where the first kept place lies just above the first digit).
    number.digits.insert(number.digits.begin(), '1');
    number.digits.pop_back();
    ++number.exponent;
  }
}

bool AllZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Digit of the place 10^place (zero outside the known digits).
char DigitAt(const DecimalDigits& number, int place) {
  const int index = number.exponent - place;
  if (index < 0 || index >= static_cast<int>(number.digits.size())) return '0';
  return number.digits[index];
}

std::string WithSign(bool negative, const DecimalDigits& number, std::string text) {
  if (negative && !AllZero(number.digits)) return "-" + text;
  return "+" + text;
}

std::string FixedSix(bool negative, const DecimalDigits& number, char separator) {
  std::string text;
  for (int place = number.exponent > 0 ? number.exponent : 0; place >= 0; --place)
    text.push_back(DigitAt(number, place));
  text.push_back(separator);
  for (int place = -1; place >= -6; --place) text.push_back(DigitAt(number, place));
  return WithSign(negative, number, text);
}

void RequireFinite(long double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a protocol value is not a finite number");
}

constexpr int kDecimals = 6;
constexpr int kCentreSignificantDigits = 15;

}  // namespace

std::string FormatRotationElement(long double value, char decimalSeparator) {
  RequireFinite(value);
  DecimalDigits number = Expand(std::fabs(value));
  // The last kept digit is that of 10^-6.
  RoundToDigits(number, number.exponent + 1 + kDecimals);
  return FixedSix(std::signbit(value), number, decimalSeparator);
}

std::string FormatCentreCoordinate(long double value, char decimalSeparator) {
  RequireFinite(value);
  DecimalDigits number = Expand(std::fabs(value));
  int keep = number.exponent + 1 + kDecimals;
  if (keep > kCentreSignificantDigits) keep = kCentreSignificantDigits;
  RoundToDigits(number, keep);
  if (number.exponent < kCentreSignificantDigits) return FixedSix(std::signbit(value), number, decimalSeparator);

  // More than 15 integer digits: d.ddd...E<exponent>, trailing zeros dropped.
  std::string mantissa = number.digits.substr(0, kCentreSignificantDigits);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string text(1, mantissa[0]);
  if (mantissa.size() > 1) {
    text.push_back(decimalSeparator);
    text.append(mantissa, 1, std::string::npos);
  }
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about a
  // temporary built as "E" + std::to_string(...), a false alarm in its
  // string inlining that -Werror would turn into a failed build.
  text.push_back('E');
  text.append(std::to_string(number.exponent));
  return WithSign(std::signbit(value), number, text);
}

void AppendBlockTitle(std::string_view title, const ProtocolLineSink& appendProtocolLine) {
  appendProtocolLine(std::string(title) + " ");
  appendProtocolLine(std::string(15, '*'));
}

namespace {

// Columns first..last (0-based) of one solution row, each formatted, joined by single spaces.
std::string ValuesLine(const ProtocolSolutionRow& row, std::size_t first, std::size_t last,
                       std::string (*format)(long double, char), char separator) {
  std::string line;
  for (std::size_t j = first; j <= last; ++j) {
    if (j > first) line.push_back(' ');
    line += format(row[j], separator);
  }
  return line;
}

// A block of solution rows: its title, the column header, then columns
// first..last of every row.
void AppendRowsBlock(std::string_view title, std::string_view header, std::span<const ProtocolSolutionRow> rows,
                     std::size_t first, std::size_t last, std::string (*format)(long double, char),
                     char decimalSeparator, const ProtocolLineSink& appendProtocolLine) {
  AppendBlockTitle(title, appendProtocolLine);
  appendProtocolLine(std::string(header));
  for (const ProtocolSolutionRow& row : rows) {
    appendProtocolLine(ValuesLine(row, first, last, format, decimalSeparator));
  }
}

}  // namespace

std::string CameraModelProtocolLine(const std::string& model) {
  return model.empty() ? std::string() : "Model kamery: " + model;
}

std::string FrameProtocolLine(const ObjectFrame& frame, char decimalSeparator) {
  std::string line;
  if (frame.crs) {
    line = "Souřadnicový systém: " + frame.crs->code + " (" + frame.crs->name + ")";
    if (IsLocalFrame(frame)) {
      const auto& o = frame.crs->origin;
      const int decimals = frame.crs->kind == CrsKind::Geographic ? 9 : 3;
      auto fixed = [decimalSeparator](double value, int places) {
        char text[400];
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
        std::string out(text, written.ptr);
        for (char& ch : out) {
          if (ch == '.') ch = decimalSeparator;
        }
        return out;
      };
      return line + " - výpočet i souřadnice v místní pravoúhlé soustavě (východ, sever, nahoru) s počátkem " +
             fixed(o[0], decimals) + " " + fixed(o[1], decimals) + " " + fixed(o[2], 3);
    }
    if (!IsLeftHanded(frame)) return line;
    line += " - ";
  }
  if (!IsLeftHanded(frame)) return {};
  return line + (frame.crs ? "soustava" : "Soustava") +
         " souřadnic: levotočivá (X, Y, Z) - rotační matice a úhly se vztahují k pravotočivé soustavě "
         "(Y, X, Z), souřadnice k zadané soustavě";
}

void AppendRotationBlock(std::span<const ProtocolSolutionRow> rows, char decimalSeparator,
                         const ProtocolLineSink& appendProtocolLine) {
  AppendRowsBlock("Rotační matice",
                  "   r11       r12       r13       r21       r22       r23       r31       r32       r33", rows, 0, 8,
                  FormatRotationElement, decimalSeparator, appendProtocolLine);
}

void AppendCentreBlock(std::span<const ProtocolSolutionRow> rows, char decimalSeparator,
                       const ProtocolLineSink& appendProtocolLine) {
  AppendRowsBlock("Vstupní pupila", "  X0[m]     Y0[m]     Z0[m]", rows, 9, 11, FormatCentreCoordinate,
                  decimalSeparator, appendProtocolLine);
}

namespace {

struct ProtocolLayout {
  std::string_view title;
  int firstRuler;
  std::string_view subtitle;
  int secondRuler;
  bool closingSeparator;
};

constexpr ProtocolLayout kVoxelLayout{"Výpočet přibližné orientace voxelovou metodou - program Stelvar", 70,
                                      "Čtveřice řešení vnější orientace ze 3 vlícovacích bodů", 53, true};
constexpr ProtocolLayout kGeneticLayout{"Výpočet přibližné orientace genetickým algoritmem - program Stelvar", 70,
                                        "Dvojice řešení vnější orientace ze 4 vlícovacích bodů", 53, true};
constexpr ProtocolLayout kMinimalSetLayout{"Výpočet přibližné orientace MNČ - program Stelvar", 52,
                                           "Řešení vnější orientace z minimálního počtu vlícovacích bodů", 60, false};

bool WriteProtocol(const ProtocolLayout& layout, const Matice* solutions, int rows, char separator,
                   const ProtocolLineSink& append) {
  try {
    if (solutions == nullptr || rows < 0 || solutions->r() < rows || solutions->s() < 12 || !append) return false;
    const std::string blank = " ";
    append(blank);
    append(std::string(layout.title));
    append(std::string(layout.firstRuler, '*'));
    append(blank);
    append(std::string(layout.subtitle));
    append(std::string(layout.secondRuler, '-'));
    append(blank);
    std::vector<ProtocolSolutionRow> values(static_cast<std::size_t>(rows));
    for (std::size_t k = 0; k < values.size(); ++k) {
      for (std::size_t j = 0; j < 12; ++j) {
        values[k][j] = solutions->GetPrvek(static_cast<std::int32_t>(k + 1), static_cast<std::int32_t>(j + 1));
      }
    }
    AppendRotationBlock(values, separator, append);
    append(blank);
    AppendCentreBlock(values, separator, append);
    if (layout.closingSeparator) append(blank);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool WriteVoxelProtocol(const Matice* solutions, char decimalSeparator, const ProtocolLineSink& appendProtocolLine) {
  return WriteProtocol(kVoxelLayout, solutions, 4, decimalSeparator, appendProtocolLine);
}

bool WriteGeneticProtocol(const Matice* solutions, char decimalSeparator, const ProtocolLineSink& appendProtocolLine) {
  return WriteProtocol(kGeneticLayout, solutions, 2, decimalSeparator, appendProtocolLine);
}

bool WriteMinimalSetProtocol(const Matice* solutions, int imageCount, char decimalSeparator,
                             const ProtocolLineSink& appendProtocolLine) {
  return WriteProtocol(kMinimalSetLayout, solutions, imageCount, decimalSeparator, appendProtocolLine);
}

}  // namespace stelvar
