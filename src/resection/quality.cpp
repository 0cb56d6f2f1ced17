#include "resection/quality.h"

#include <cmath>

#include "numeric/fp.h"

namespace stelvar {

namespace {

// One row, in extended precision like the tables themselves: the rows come
// from the approximate methods as they are, rotation not re-orthogonalised,
// and P - O is taken before anything is rounded to double.
RowQuality Measure(const std::vector<ResectionPoint>& points, long double c, long double x0, long double y0,
                   const Matice& solutions, int row) {
  RowQuality q;
  long double v[12];
  bool zero = true;
  for (int j = 0; j < 12; ++j) {
    v[j] = solutions.GetPrvek(row, j + 1);
    if (v[j] != 0) zero = false;
  }
  if (zero) return q;
  q.present = true;
  for (long double x : v) {
    if (!std::isfinite(x)) return q;
  }
  try {
    FpScope scope;
    long double sum = 0;
    for (const ResectionPoint& p : points) {
      const long double d[3] = {p.X - v[9], p.Y - v[10], p.Z - v[11]};
      long double u[3];
      for (int k = 0; k < 3; ++k) u[k] = v[k] * d[0] + v[3 + k] * d[1] + v[6 + k] * d[2];
      const long double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      if (!(u[2] < -1e-12L * length)) {
        ++q.behind;
        continue;
      }
      const long double ex = x0 - c * u[0] / u[2] - p.x;
      const long double ey = -y0 - c * u[1] / u[2] - p.y;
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
