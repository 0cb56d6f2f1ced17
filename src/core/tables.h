#pragma once
// The one place where the typed values become the seed algorithms' Matice
// tables and back: the point table (number, X, Y, Z, x, y per row) of one
// photograph and the solutions table (12 columns per row).

#include <memory>
#include <vector>

#include "core/types.h"
#include "data/control_points.h"
#include "matrix/matice.h"
#include "resection/resection.h"

namespace stelvar {

// The measured points as an n x 6 point table, in their order (points without
// image coordinates are left out). Throws MatrixSizeError beyond 65535 rows.
std::unique_ptr<Matice> PointTableOf(const std::vector<ControlPoint>& points);

// The rows `rows` of a point table as control points, all measured.
std::vector<ControlPoint> PointsOfTable(const Matice& table, ImageRowSpan rows);

// The counts (1 x 1) and row ranges (1 x 2) of a load of one photograph of n points.
std::unique_ptr<Matice> OneImageCounts(std::size_t points);
std::unique_ptr<Matice> OneImageRanges(std::size_t points);

// Every row of a solutions table (at least 12 columns; fewer: none).
std::vector<Solution> SolutionsOfTable(const Matice& table);
std::unique_ptr<Matice> SolutionsTableOf(const std::vector<Solution>& solutions);

}  // namespace stelvar
