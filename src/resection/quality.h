#pragma once
// How well each row of an OrientationSolutions matrix fits all loaded points:
// the RMS reprojection error [px] and whether every point lies in front of
// the camera. A mirror row of the voxel method puts points behind.

#include <vector>

#include "matrix/matice.h"
#include "resection/resection.h"

namespace stelvar {

struct RowQuality {
  bool present = false;      // false for an all-zero row ("no solution")
  bool valid = false;        // false when the row's values give no projection (not finite, a fault)
  double rmsPx = 0;          // sqrt(mean of vx^2 + vy^2) over the points in front; 0 when none is
  int inFront = 0;
  int behind = 0;
  bool allInFront = false;   // every point in front (and there is at least one)
};

// One entry per row of `solutions` (12 columns r11 .. r33, X0, Y0, Z0; fewer
// columns: every row invalid). All `points` count, whatever their use flag.
// Never throws.
std::vector<RowQuality> RankSolutionRows(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                         long double y0, const Matice& solutions);

}  // namespace stelvar
