#include "numeric/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "numeric/fp.h"

namespace stelvar {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" numeric locale, created once: the conversion must not depend on
// whatever locale the process runs in.
locale_t CNumericLocale() {
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Checks the grammar (sign, digits, optional fraction, optional exponent)
// and produces the same number with '.' as its decimal mark. A mantissa
// needs at least one digit, on either side of the separator ("5." and ".5"
// are numbers, "." is not).
bool Normalise(std::string_view text, char separator, std::string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) out += text[i++];
  std::size_t mantissaDigits = 0;
  while (i < n && IsDigit(text[i])) {
    out += text[i++];
    ++mantissaDigits;
  }
  if (i < n && text[i] == separator) {
    out += '.';
    ++i;
    while (i < n && IsDigit(text[i])) {
      out += text[i++];
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) out += text[i++];
    std::size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) {
      out += text[i++];
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

// Most numbers in a file are short decimals ("1234.567"): their digits as an
// integer and a power of ten are both exact long doubles, so one division or
// multiplication, rounded once to nearest, is the correctly rounded value
// strtold gives (Clinger's fast path). Anything else, or a rounding mode
// other than to nearest, goes to strtold. The operation can raise only the
// inexact flag, which no computation checks, so the flags are not saved.
bool ConvertShortDecimal(std::string_view text, char separator, long double& value) {
  using Limits = std::numeric_limits<long double>;
  static_assert(Limits::radix == 2 && Limits::digits >= 53, "a binary long double of at least double precision");
  // 10^k is exact while 5^k fits the mantissa: k <= 22 for 53 bits, 27 for 64.
  constexpr int kMaxPower = Limits::digits >= 64 ? 27 : 22;
  constexpr int kMaxDigits = Limits::digits >= 64 ? 19 : 15;
  static const auto powers = [] {
    std::array<long double, kMaxPower + 1> p{};
    p[0] = 1.0L;
    for (int k = 1; k <= kMaxPower; ++k) p[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k - 1)] * 10.0L;
    return p;
  }();

  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;     // significant digits taken, leading zeros not counted
  int anyDigits = 0;  // every digit of the mantissa
  int scale = 0;      // digits after the separator
  bool separatorSeen = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++anyDigits;
      if (mantissa == 0 && c == '0') {
        if (separatorSeen) ++scale;
        continue;
      }
      if (++digits > kMaxDigits) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (separatorSeen) ++scale;
    } else if (c == separator && !separatorSeen) {
      separatorSeen = true;
    } else {
      return false;  // an exponent or anything else: the full conversion
    }
  }
  if (anyDigits == 0 || scale > kMaxPower || std::fegetround() != FE_TONEAREST) return false;
  long double result = static_cast<long double>(mantissa);
  if (scale > 0) result /= powers[static_cast<std::size_t>(scale)];
  value = negative ? -result : result;
  return true;
}

bool Convert(std::string_view text, char separator, long double& value) {
  if (ConvertShortDecimal(text, separator, value)) return true;
  std::string normalised;
  if (!Normalise(text, separator, normalised)) return false;

  // Parsing happens inside computations; an overflowing literal must not
  // leave a fault flag behind for the computation's next FpCheck().
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  const int savedErrno = errno;
  errno = 0;
  char* end = nullptr;
  const long double result = strtold_l(normalised.c_str(), &end, CNumericLocale());
  const bool rangeError = errno == ERANGE;
  errno = savedErrno;
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);

  if (end != normalised.c_str() + normalised.size()) return false;
  // Beyond the long double range is not a number. A value too small to
  // represent is accepted as what it rounds to (a subnormal or zero), just
  // as an underflowing computation is silent.
  if (rangeError && std::isinf(result)) return false;
  if (!std::isfinite(result)) return false;
  value = result;
  return true;
}

// Digits of `value` rounded to 15 significant digits, as "d.dddddddddddddde±x".
struct Decimal {
  char digits[15];  // without the decimal point
  int exponent;     // value = d.ddd... x 10^exponent
  bool negative;
};

Decimal RoundTo15(long double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  // The buffer is ample for 15 digits and any long double exponent.
  Decimal d{};
  const char* p = buf;
  d.negative = *p == '-';
  if (d.negative) ++p;
  int k = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) d.digits[k++] = *p;
  }
  ++p;  // 'e'
  std::from_chars(*p == '+' ? p + 1 : p, res.ptr, d.exponent);
  return d;
}

void RequireFinite(long double value) {
  if (std::isnan(value)) throw FloatingPointError("Číslo nelze zapsat: neplatná hodnota (NaN)");
  if (std::isinf(value)) throw FloatingPointError("Číslo nelze zapsat: nekonečno");
}

std::string Fixed(long double value, int decimals) {
  RequireFinite(value);
  // Wide enough for the integer part of the largest long double (4933 digits).
  char buf[5000];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, res.ptr);
  // A small negative value that rounds to zero is written without a sign.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
  constexpr std::size_t kWidth = 15;
  if (text.size() < kWidth) text.insert(0, kWidth - text.size(), ' ');
  return text;
}

}  // namespace

bool ParseFileNumber(std::string_view text, long double& value) { return Convert(text, '.', value); }

bool ParseWindowNumber(std::string_view text, char decimalSeparator, long double& value) {
  // A separator that could belong to the rest of the grammar would make the
  // text ambiguous; no locale uses one.
  if (IsDigit(decimalSeparator) || decimalSeparator == '+' || decimalSeparator == '-' || decimalSeparator == 'e' ||
      decimalSeparator == 'E' || decimalSeparator == '\0') {
    return false;
  }
  return Convert(text, decimalSeparator, value);
}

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
  // Accumulated as a magnitude one wider than int, so the smallest int
  // (whose magnitude int cannot hold) is accepted as well.
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) {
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

std::string FormatGeneral(long double value, char decimalSeparator) {
  RequireFinite(value);
  if (value == 0.0L) return "0";  // negative zero too
  // Whole numbers below 10^15, point numbers above all, are their own
  // fifteen digits; the rounding below is the slow part of a protocol.
  if (std::fabs(value) < 1e15L) {
    const auto whole = static_cast<long long>(value);
    if (static_cast<long double>(whole) == value) {
      char buf[24];
      return std::string(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
    }
  }

  const Decimal d = RoundTo15(value);
  int last = 14;  // index of the last significant (non-zero) digit
  while (last > 0 && d.digits[last] == '0') --last;

  std::string text;
  if (d.negative) text += '-';

  // The choice is made on the rounded value, so 9.999999999999999e-6 comes
  // out as 0.00001 and 999999999999999.9 as 1E15.
  if (d.exponent < -5 || d.exponent >= 15) {
    text += d.digits[0];
    if (last > 0) {
      text += decimalSeparator;
      text.append(d.digits + 1, d.digits + last + 1);
    }
    text += 'E';
    text += std::to_string(d.exponent);
    return text;
  }

  if (d.exponent < 0) {
    text += '0';
    text += decimalSeparator;
    text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    text.append(d.digits, d.digits + last + 1);
    return text;
  }

  const int integerDigits = d.exponent + 1;
  for (int k = 0; k < integerDigits; ++k) text += k <= last ? d.digits[k] : '0';
  if (last >= integerDigits) {
    text += decimalSeparator;
    text.append(d.digits + integerDigits, d.digits + last + 1);
  }
  return text;
}

std::string FormatFixedWhole(long double value) { return Fixed(value, 0); }

std::string FormatFixedFive(long double value) { return Fixed(value, 5); }

}  // namespace stelvar
