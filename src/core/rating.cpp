#include "core/rating.h"

#include <cmath>

#include "core/solution.h"
#include "numeric/fp.h"

namespace stelvar {

namespace {

// One row, in extended precision like the tables themselves: the rows come
// from the approximate methods as they are, rotation not re-orthogonalised,
// and P - O is taken before anything is rounded to double.
RowQuality Measure(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                   const Matice& solutions, int row) {
  RowQuality q;
  const Solution solution = SolutionOfRow(solutions, row);
  if (solution.empty) return q;
  q.present = true;
  for (long double x : solution.Row()) {
    if (!std::isfinite(x)) return q;
  }
  try {
    FpScope scope;
    long double sum = 0;
    for (const ResectionPoint& p : points) {
      long double x = 0;
      long double y = 0;
      if (!ProjectCorrected(solution, c, x0, y0, p.X, p.Y, p.Z, x, y)) {
        ++q.behind;
        continue;
      }
      const long double ex = x - p.x;
      const long double ey = y - p.y;
      sum += ex * ex + ey * ey;
      ++q.inFront;
    }
    const long double rms = q.inFront > 0 ? std::sqrt(sum / q.inFront) : 0.0L;
    FpCheck();
    if (!std::isfinite(rms) || rms > 1e300L) return q;
    q.rmsPx = static_cast<double>(rms);
    q.valid = true;
    q.allInFront = q.behind == 0 && q.inFront > 0;
  } catch (...) {
    q = RowQuality{};
    q.present = true;
  }
  return q;
}

}  // namespace

std::vector<RowQuality> RankSolutionRows(const std::vector<ResectionPoint>& points, long double c, long double x0,
                                         long double y0, const Matice& solutions) {
  std::vector<RowQuality> out(solutions.r());
  if (solutions.s() < 12) return out;
  for (int i = 1; i <= solutions.r(); ++i) out[i - 1] = Measure(points, c, x0, y0, solutions, i);
  return out;
}

}  // namespace stelvar
