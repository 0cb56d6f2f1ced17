// Template body of RunGeneticSearch (included by genetic.h).
#include <cmath>

#include "numeric/cancel.h"

namespace stelvar {

template <typename Misfit, typename Uniform>
bool RunGeneticSearch(GeneticSearchState& state, int maxFailures, long double tolerance, Misfit&& misfit,
                      Uniform&& uniform) {
  long double current = 0.0L;
  bool currentKnown = false;
  while (tolerance < state.step) {
    ThrowIfCancelled();
    if (!currentKnown) {
      current = misfit(static_cast<const long double*>(state.centre));
      currentKnown = true;
    }
    const long double q1 = uniform();
    const long double q2 = uniform();
    const long double q3 = uniform();
    long double move[3] = {2.0L * q1 - 1.0L, 2.0L * q2 - 1.0L, 2.0L * q3 - 1.0L};
    const long double norm = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
    const long double factor = state.step / norm;
    long double candidate[3];
    for (int k = 0; k < 3; ++k) candidate[k] = state.centre[k] + move[k] * factor;
    ++state.attempts;
    const long double trial = misfit(static_cast<const long double*>(candidate));
    const bool unmoved =
        candidate[0] == state.centre[0] && candidate[1] == state.centre[1] && candidate[2] == state.centre[2];
    if (trial < current) {
      for (int k = 0; k < 3; ++k) state.centre[k] = candidate[k];
      current = trial;
      state.failures = 0;
      state.level = 0;
      if (++state.moves >= kGeneticMoveLimit) return false;
    } else if (trial > current || unmoved) {
      ++state.failures;
      state.level = 0;
    } else if (++state.level >= kGeneticLevelLimit) {
      return false;
    }
    if (state.failures > maxFailures) state.step = state.step / 2.0L;
  }
  return true;
}

}  // namespace stelvar
