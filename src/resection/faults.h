#pragma once
// Floating-point faults inside one hypothesis of the robust search. A
// degenerate sample may divide by zero deep inside a solver; its results are
// dropped and the flags cleared, so it neither survives nor fails the whole
// computation. The barrier keeps the optimiser from moving the arithmetic
// past the look at the flags (it does not model them as a side effect).

#include <cfenv>

namespace stelvar::resection {

inline bool FaultRaised() {
  asm volatile("" : : : "memory");
  return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
}

inline void ClearFaults() {
  asm volatile("" : : : "memory");
  std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace stelvar::resection
