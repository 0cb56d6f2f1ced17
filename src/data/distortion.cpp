#include "data/distortion.h"

#include "geometry/brown_shift.h"
#include "numeric/fp.h"

namespace stelvar {
namespace {

// The table with each row's measured image position (columns 5, 6) replaced
// by `correct`'s (x right, y down), y turned up; the first four columns as
// they are. False, with `failedRow` set, when `correct` refuses a row; false
// too on an arithmetic fault.
template <typename Correct>
bool CorrectRows(const Matice* source, std::unique_ptr<Matice>& corrected, Correct correct,
                 std::int32_t* failedRow = nullptr) {
  if (source == nullptr || source->s() < 6) {
    return false;
  }
  try {
    FpScope scope;
    corrected = NewMatrix(source->r(), source->s());
    Matice& out = *corrected;
    for (std::int32_t i = 1; i <= source->r(); ++i) {
      long double x = 0;
      long double y = 0;
      if (!correct(source->GetPrvek(i, 5), source->GetPrvek(i, 6), x, y)) {
        if (failedRow != nullptr) *failedRow = i;
        return false;
      }
      const long double correctedY = -y;
      // A faulty row must not become visible: check before it is written.
      FpCheck();
      for (std::int32_t j = 1; j <= 4; ++j) {
        out.SetPrvek(i, j, source->GetPrvek(i, j));
      }
      out.SetPrvek(i, 5, x);
      out.SetPrvek(i, 6, correctedY);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool CorrectDistortion(const Matice* source, std::unique_ptr<Matice>& corrected, long double x0, long double y0,
                       long double k1, long double k2, long double k3, long double p1, long double p2) {
  const geometry::BrownCoefficients<long double> k{x0, y0, k1, k2, k3, p1, p2};
  return CorrectRows(source, corrected, [&](long double x, long double y, long double& cx, long double& cy) {
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(x, y, k);
    cx = x + shift.deltaX;
    cy = y + shift.deltaY;
    return true;
  });
}

bool CorrectWithLens(const Matice* source, std::unique_ptr<Matice>& corrected, const LensModel& model, long double c,
                     long double x0, long double y0, std::int32_t* failedRow) {
  return CorrectRows(
      source, corrected,
      [&](long double x, long double y, long double& cx, long double& cy) {
        long double idealX = 0;
        long double idealY = 0;
        if (!model.Correct(x, y, idealX, idealY)) return false;
        cx = x0 + c * idealX;
        cy = y0 + c * idealY;
        return true;
      },
      failedRow);
}

}  // namespace stelvar
