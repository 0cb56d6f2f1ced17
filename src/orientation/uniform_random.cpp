#include "orientation/uniform_random.h"

#include <chrono>

namespace stelvar {

std::uint64_t UniformRandom::SeedFromClock() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // Spread the low, fast-changing bits over the whole word (splitmix64 finaliser).
  std::uint64_t z = ticks + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace stelvar
