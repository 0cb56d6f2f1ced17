#pragma once

namespace stelvar {

// Keeps a value in memory behind a compiler barrier, so the operations that
// produced it cannot be moved past the flag test (FpCheck) that must see
// their faults: the optimiser does not treat the status flags as a side effect.
inline void PinValue(long double& value) { asm volatile("" : "+m"(value) : : "memory"); }

}  // namespace stelvar
