#pragma once
// Genetic method: two approximate projection centres from four control points
// by a random search with step halving, one starting on each side of the
// plane of the first three points; the rotation of each from
// RotationFromCentre. The fourth point takes part only in the misfit.

#include <memory>

#include "matrix/matice.h"
#include "orientation/uniform_random.h"

namespace stelvar {

// `table`: prepared point table, rows 1..4 used. `d` approximate
// camera-to-object distance [m]; `maxFailures` failed attempts tolerated
// before the step is halved; `tolerance` the step length [m] at which a
// search ends. Random values come from `random`, three per attempt.
//
// `solutions` is replaced first by a new 2 x 12 zero table: row 1 from the
// search starting against the plane normal, row 2 along it (a row whose
// rotation fails stays zero). False on any floating-point fault (collinear
// P1, P2, P3, coincident points, ...), on fewer than four rows, or on a
// negative tolerance (a search could never end); the rows written so far stay.
bool GeneticResection(const Matice& table, int d, int maxFailures, long double tolerance, long double c,
                      long double x0, long double y0, std::unique_ptr<Matice>& solutions,
                      UniformRandom& random);

// State of one search.
struct GeneticSearchState {
  long double centre[3];
  long double step;        // length of a random move [m]
  int failures = 0;        // failed attempts since the last improvement
  long long attempts = 0;  // random moves tried
};

// The search loop, for any misfit (callable on a const long double[3]) and
// uniform source (callable returning [0, 1)). While tolerance < step: draw a
// move of length `step` in a random direction; a lower misfit moves the centre
// and resets the failure count, a higher one counts as a failure, an equal
// one does neither; once the count exceeds `maxFailures` every failure halves
// the step (the count is not reset by halving). A move lost entirely in
// rounding (the candidate equals the centre) counts as a failure, so a
// tolerance below the resolution of the coordinates still ends the search.
// The misfit of the centre is evaluated again only when the centre moves.
template <typename Misfit, typename Uniform>
void RunGeneticSearch(GeneticSearchState& state, int maxFailures, long double tolerance, Misfit&& misfit,
                      Uniform&& uniform);

}  // namespace stelvar

#include "orientation/genetic_search.inl"
