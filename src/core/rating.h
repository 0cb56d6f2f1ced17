#pragma once
// How well each row of an OrientationSolutions matrix fits all loaded
// points: the RMS reprojection error [px] and whether every point lies in
// front of the camera (a mirror row of the voxel method puts points
// behind). The approximate methods' rows are rated here, for the faces and
// the operations alike.

#include <vector>

#include "core/types.h"
#include "matrix/matice.h"
#include "resection/resection.h"

namespace stelvar {

using RowQuality = SolutionRating;

// One entry per row of `solutions` (12 columns r11 .. r33, X0, Y0, Z0; fewer
// columns: every row invalid). All `points` count, whatever their use flag.
// Never throws.
std::vector<RowQuality> RankSolutionRows(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                         long double y0, const Matice& solutions);

}  // namespace stelvar
