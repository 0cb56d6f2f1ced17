#include "numeric/fp.h"

#include <cfenv>
#include <cmath>

namespace stelvar {

namespace {

constexpr int kFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Pins a value in memory behind a compiler barrier. The optimiser does not
// model the floating-point status flags as a side effect, so without this it
// may evaluate an operation after the fetestexcept() meant to see its flags.
inline long double Settled(long double v) {
  asm volatile("" : "+m"(v) : : "memory");
  return v;
}

std::string Describe(int flags) {
  std::string text = "Chyba výpočtu v pohyblivé řádové čárce:";
  const char* sep = " ";
  if (flags & FE_INVALID) {
    text += sep;
    text += "neplatná operace";
    sep = ", ";
  }
  if (flags & FE_DIVBYZERO) {
    text += sep;
    text += "dělení nulou";
    sep = ", ";
  }
  if (flags & FE_OVERFLOW) {
    text += sep;
    text += "přetečení";
  }
  return text;
}

// The helpers also refuse a non-finite result: a NaN operand propagates
// quietly through arithmetic without raising any flag, and it must not travel on.
long double Finite(long double v) {
  FpCheck();
  if (!std::isfinite(v)) {
    throw FloatingPointError(Describe(std::isnan(v) ? FE_INVALID : FE_OVERFLOW));
  }
  return v;
}

}  // namespace

FpScope::FpScope() : saved_(std::fetestexcept(kFaults)) { std::feclearexcept(kFaults); }

FpScope::~FpScope() {
  // Traps are never enabled in this program, so raising only sets the flags.
  if (saved_ != 0) std::feraiseexcept(saved_);
}

void FpCheck() {
  asm volatile("" : : : "memory");
  const int flags = std::fetestexcept(kFaults);
  if (flags != 0) {
    std::feclearexcept(kFaults);
    throw FloatingPointError(Describe(flags));
  }
}

void FpClear() {
  asm volatile("" : : : "memory");
  std::feclearexcept(kFaults);
}

long double CheckedDivide(long double a, long double b) { return Finite(Settled(a / b)); }

long double CheckedSqrt(long double x) { return Finite(Settled(std::sqrt(x))); }

long double ArcCos(long double x) {
  const long double s = CheckedSqrt(Settled((1.0L + x) * (1.0L - x)));
  return Finite(Settled(std::atan2(s, x)));
}

}  // namespace stelvar
