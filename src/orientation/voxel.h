#pragma once
// Voxel method: the projection centre from three control points without
// starting values. A candidate centre is scored by how well the angles that
// the point pairs subtend there match the angles between the image rays; a
// coarse lattice around the points is scored, its best points refined by ever
// finer lattices, and up to four distinct centres meeting the tolerance kept.
//
// Candidate rows hold 11 values: 1 misfit F, 2 running number in its lattice
// (1..1331), 3..5 offsets along u, v, w, 6..8 centre X, Y, Z [m],
// 9..11 the angle differences alpha - gamma of the pairs (1,2), (2,3), (3,1).

#include <array>
#include <memory>

#include "matrix/matice.h"

namespace stelvar {

inline constexpr int kVoxelLatticeSide = 11;
inline constexpr int kVoxelLatticeSize = kVoxelLatticeSide * kVoxelLatticeSide * kVoxelLatticeSide;  // 1331
inline constexpr int kVoxelRowColumns = 11;
// At most 1331 / 50 coarse candidates are refined: the search stops after the 27th.
inline constexpr int kVoxelMaxCandidates = kVoxelLatticeSize / 50 + 1;
inline constexpr int kVoxelMaxPasses = 11;
inline constexpr int kVoxelSolutionCount = 4;

// Lattice offsets of one lattice of extent `span`: -span / 2 + n * span / 10,
// n = 0..10 (the coarse lattice has span 4 d, a refinement pass its step).
std::array<long double, kVoxelLatticeSide> VoxelLatticeOffsets(long double span);

// `table`: prepared point table, rows 1..3 used, further rows ignored.
// `d` approximate camera-to-object distance [m]; `tolerance` on the misfit.
//
// `solutions` is replaced first by a new 4 x 12 zero table. Accepted
// solutions fill it from row 1 in ascending misfit, each with the rotation of
// RotationFromCentre (a row whose rotation fails stays zero); slots left
// empty stay all zero. `passes` receives the pass count of the last
// refinement (0 when a tolerance of 1 or more tests the coarse candidates
// themselves). False on any floating-point fault (e.g. collinear or
// coincident points) or on fewer than three rows; the table is then all zero.
bool VoxelResection(const Matice& table, int d, long double tolerance, long double c, long double x0, long double y0,
                    int& passes, std::unique_ptr<Matice>& solutions);

// One refinement pass: the 1331-point lattice of step `step` around `centre`
// (1 x 3) along the unit axes u, v, w (1 x 3 each), scored against the image
// angles gamma12, gamma23, gamma31 and the points of `table`; `best` receives a
// new 1 x 11 candidate row, the first of the smallest misfit in lattice order.
// False on a floating-point fault (`best` untouched).
bool RefineVoxelCandidate(const Matice& u, const Matice& v, const Matice& w, long double step, long double gamma12,
                          long double gamma23, long double gamma31, const Matice& centre, const Matice& table,
                          std::unique_ptr<Matice>& best);

// A new 1 x s copy of the first row whose column 1 is smallest (a row
// replaces the current best only when strictly smaller). False for no rows.
bool SelectBestRow(const Matice& rows, std::unique_ptr<Matice>& best);

// A new matrix with the rows in ascending order of `column`, by selection
// sort: for i = 1, 2, ... the first row at or below i holding the smallest
// value is swapped with row i (equal values need not keep their order).
// False when the column does not exist.
bool SortRowsByColumn(const Matice& rows, int column, std::unique_ptr<Matice>& sorted);

// The acceptance step of the solution search: a candidate row whose misfit is
// below `tolerance` goes into solution row `freeSlot`, which then advances;
// when its centre lies within 0.1 m of an earlier solution it is dropped again
// (the slot goes back, to be overwritten by the next one accepted).
// Returns true when the candidate was kept.
bool AcceptVoxelSolution(Matice& solutionRows, int& freeSlot, const Matice& candidate, long double tolerance);

}  // namespace stelvar
