/*
 * Converts control points and solutions to Matice tables and back, for algorithms that work on
 * tables. Table rows and columns count from 1 while the vectors count from 0, so the loops shift
 * between the two. A point table holds just the measured points, packed without gaps, and
 * OneImageCounts and OneImageRanges describe such a table as a load of a single image.
 */
#include "core/tables.h"

#include <stdexcept>

#include "core/solution.h"

namespace stelvar {

std::unique_ptr<Matice> PointTableOf(const std::vector<ControlPoint>& points) {
  // NewMatrix takes the row count up front, so the measured points are counted first. With the
  // second of three points unmeasured, the third lands in row 2: a row number is no index into
  // `points`.
  std::size_t measured = 0;
  for (const ControlPoint& point : points) measured += point.image ? 1 : 0;
  auto table = NewMatrix(measured, 6);
  std::int32_t row = 0;
  for (const ControlPoint& point : points) {
    if (!point.image) continue;
    ++row;
    table->SetPrvek(row, 1, point.number);
    table->SetPrvek(row, 2, point.X);
    table->SetPrvek(row, 3, point.Y);
    table->SetPrvek(row, 4, point.Z);
    table->SetPrvek(row, 5, point.image->x);
    table->SetPrvek(row, 6, point.image->y);
  }
  return table;
}

std::vector<ControlPoint> PointsOfTable(const Matice& table, ImageRowSpan rows) {
  // The resection's reader of the table's rows, so the columns are read in one place.
  const auto ranges = NewMatrix(1, 2);
  ranges->SetPrvek(1, 1, static_cast<long double>(rows.first));
  ranges->SetPrvek(1, 2, static_cast<long double>(rows.last));
  std::vector<ControlPoint> points;
  for (const ResectionPoint& row : PointsFromCorrectedTable(table, ranges.get())) {
    points.push_back(ControlPoint{row.number, row.X, row.Y, row.Z, ImagePoint{row.x, row.y}});
  }
  return points;
}

std::unique_ptr<Matice> OneImageCounts(std::size_t points) {
  auto counts = NewMatrix(1, 1);
  counts->SetPrvek(1, 1, static_cast<long double>(points));
  return counts;
}

std::unique_ptr<Matice> OneImageRanges(std::size_t points) {
  auto ranges = NewMatrix(1, 2);
  // Zero points give the range 1 .. 0, which ImageRowSpan counts as empty.
  ranges->SetPrvek(1, 1, 1.0L);
  ranges->SetPrvek(1, 2, static_cast<long double>(points));
  return ranges;
}

std::vector<Solution> SolutionsOfTable(const Matice& table) {
  std::vector<Solution> solutions;
  // A full row needs 12 columns: nine rotation values, then three of the centre.
  if (table.s() < 12) return solutions;
  for (std::int32_t row = 1; row <= table.r(); ++row) solutions.push_back(SolutionOfRow(table, row));
  return solutions;
}

std::unique_ptr<Matice> SolutionsTableOf(const std::vector<Solution>& solutions) {
  auto table = NewMatrix(solutions.size(), 12);
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const std::array<long double, 12> row = solutions[i].Row();
    for (std::size_t j = 0; j < 12; ++j) {
      table->SetPrvek(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), row[j]);
    }
  }
  return table;
}

}  // namespace stelvar
