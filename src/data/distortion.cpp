#include "data/distortion.h"

#include "geometry/brown_shift.h"
#include "numeric/fp.h"

namespace stelvar {

bool CorrectDistortion(const Matice* source, std::unique_ptr<Matice>& corrected, long double x0, long double y0,
                       long double k1, long double k2, long double k3, long double p1, long double p2) {
  if (source == nullptr || source->s() < 6) {
    return false;
  }
  try {
    FpScope scope;
    const geometry::BrownCoefficients<long double> k{x0, y0, k1, k2, k3, p1, p2};
    corrected = NewMatrix(source->r(), source->s());
    Matice& out = *corrected;
    for (std::int32_t i = 1; i <= source->r(); ++i) {
      const long double x = source->GetPrvek(i, 5);
      const long double y = source->GetPrvek(i, 6);
      const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(x, y, k);
      const long double correctedX = x + shift.deltaX;
      const long double correctedY = -(y + shift.deltaY);
      // A faulty row must not become visible: check before it is written.
      FpCheck();
      for (std::int32_t j = 1; j <= 4; ++j) {
        out.SetPrvek(i, j, source->GetPrvek(i, j));
      }
      out.SetPrvek(i, 5, correctedX);
      out.SetPrvek(i, 6, correctedY);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool CorrectWithLens(const Matice* source, std::unique_ptr<Matice>& corrected, const LensModel& model, long double c,
                     long double x0, long double y0, std::int32_t* failedRow) {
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
      if (!model.Correct(source->GetPrvek(i, 5), source->GetPrvek(i, 6), x, y)) {
        if (failedRow != nullptr) *failedRow = i;
        return false;
      }
      const long double correctedX = x0 + c * x;
      const long double correctedY = -(y0 + c * y);
      FpCheck();
      for (std::int32_t j = 1; j <= 4; ++j) {
        out.SetPrvek(i, j, source->GetPrvek(i, j));
      }
      out.SetPrvek(i, 5, correctedX);
      out.SetPrvek(i, 6, correctedY);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
