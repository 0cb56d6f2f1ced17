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
// P1, P2, P3, coincident points, ...), on fewer than four rows, on a
// negative tolerance (a search could never end) or on a search that does not
// settle (kGeneticMoveLimit, kGeneticLevelLimit); the rows written so far stay.
bool GeneticResection(const Matice& table, int d, int maxFailures, long double tolerance, long double c, long double x0,
                      long double y0, std::unique_ptr<Matice>& solutions, UniformRandom& random);

// State of one search.
struct GeneticSearchState {
  long double centre[3];
  long double step;        // length of a random move [m]
  long long failures = 0;  // failed attempts since the last improvement
  long long attempts = 0;  // random moves tried
  long long moves = 0;     // improvements taken
  long long level = 0;     // attempts in a row whose misfit equalled the centre's
};

// A search that keeps improving never halves its step: with a point far from
// the others the misfit falls a little with almost every move of at most d/3,
// and the walk would go on for billions of attempts while the window waits.
// A million improvements carry the centre at least a million step lengths
// away, far beyond any photograph, so reaching it is a failure of the method.
constexpr long long kGeneticMoveLimit = 1000000;
// Equal misfits neither move the centre nor count as failures, so a centre
// where no move changes the misfit (all rays parallel to rounding, seen from
// far beyond a distant control point) would be tried for ever. A million
// such attempts in a row end the search as a failure.
constexpr long long kGeneticLevelLimit = 1000000;

// The search loop, for any misfit (callable on a const long double[3]) and
// uniform source (callable returning [0, 1)). While tolerance < step: draw a
// move of length `step` in a random direction; a lower misfit moves the centre
// and resets the failure count, a higher one counts as a failure, an equal
// one does neither; once the count exceeds `maxFailures` every failure halves
// the step (the count is not reset by halving). A move lost entirely in
// rounding (the candidate equals the centre) counts as a failure, so a
// tolerance below the resolution of the coordinates still ends the search.
// The misfit of the centre is evaluated again only when the centre moves.
// Returns false when the search reached kGeneticMoveLimit improvements or
// kGeneticLevelLimit equal misfits in a row.
template <typename Misfit, typename Uniform>
bool RunGeneticSearch(GeneticSearchState& state, int maxFailures, long double tolerance, Misfit&& misfit,
                      Uniform&& uniform);

}  // namespace stelvar

#include "orientation/genetic_search.inl"
