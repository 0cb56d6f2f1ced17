#include "orientation/adjustment_stage.h"

#include <cmath>

#include "matrix/algebra.h"
#include "matrix/least_squares.h"
#include "numeric/fp.h"
#include "orientation/pin.h"

namespace stelvar {

bool RunAdjustmentStage(long double tolerance, int limit, Matice& unknowns, const DesignBuilder& build, int& count,
                        long double& sigma) {
  count = 0;
  sigma = 0.0L;
  long double change = 100.0L;
  while (tolerance < change) {
    if (count >= limit) return false;
    ++count;
    const long double sigmaPrevious = sigma;

    std::unique_ptr<Matice> a;
    std::unique_ptr<Matice> g;
    build(unknowns, a, g);
    FpCheck();
    auto negativeG = MatrixScale(*g, -1.0L);

    // A refused pseudo-inverse leaves dx zero: that step corrects nothing.
    std::unique_ptr<Matice> dx;
    SolveLeastSquares(*a, *negativeG, dx);
    if (!dx) dx = NewMatrix(a->s(), 1);

    std::unique_ptr<Matice> residuals, vtv, ltl, deviations;
    // Written only when the statistics got as far as the unit standard
    // deviation; a square root is never negative, so -1 marks "not reached".
    long double sigmaNew = -1.0L;
    AdjustmentStatistics(*a, *g, *dx, residuals, vtv, ltl, sigmaNew, deviations);
    if (sigmaNew < 0.0L) throw FloatingPointError("the stopping measure of an adjustment step could not be formed");
    sigma = sigmaNew;

    long double largestCorrection = 0.0L;
    long double largestUnknown = 0.0L;
    for (std::int32_t i = 1; i <= unknowns.r(); ++i) {
      const long double correction = dx->GetPrvek(i, 1);
      const long double updated = unknowns.GetPrvek(i, 1) + correction;
      unknowns.SetPrvek(i, 1, updated);
      largestCorrection = std::fmax(largestCorrection, std::fabs(correction));
      largestUnknown = std::fmax(largestUnknown, std::fabs(updated));
    }
    FpCheck();

    if (sigma == 0.0L) break;  // the stage fits exactly: converged
    if (count >= 2 && largestCorrection <= kNegligibleCorrection * largestUnknown) break;
    change = std::fabs((sigmaPrevious - sigma) / sigma * 100.0L);
    PinValue(change);
    FpCheck();
  }
  return true;
}

}  // namespace stelvar
