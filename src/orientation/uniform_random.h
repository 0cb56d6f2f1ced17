#pragma once
// The one source of random numbers of the genetic method: uniform values in
// [0, 1), never 1. The program keeps one instance, seeded once (from the clock
// at start-up, or from a given seed so that a run can be repeated).

#include <cstdint>
#include <random>

namespace stelvar {

class UniformRandom {
 public:
  UniformRandom() = default;  // the engine's fixed default seed
  explicit UniformRandom(std::uint64_t seed) : engine_(seed) {}

  void Seed(std::uint64_t seed) { engine_.seed(seed); }

  // 64 random bits scaled by 2^-64: every value is exact in the 64-bit
  // mantissa, the largest is 1 - 2^-64, so 1 itself never comes out.
  long double Next() { return static_cast<long double>(engine_()) * 0x1p-64L; }

  // A seed taken from the clock, for the instance made at start-up.
  static std::uint64_t SeedFromClock();

 private:
  std::mt19937_64 engine_;
};

}  // namespace stelvar
