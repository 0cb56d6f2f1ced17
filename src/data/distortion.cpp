#include "data/distortion.h"

#include <cmath>

#include "numeric/fp.h"

namespace stelvar {

bool CorrectDistortion(const Matice* source, std::unique_ptr<Matice>& corrected, long double x0,
                       long double y0, long double k1, long double k2, long double k3,
                       long double p1, long double p2) {
  if (source == nullptr || source->s() < 6) {
    return false;
  }
  try {
    FpScope scope;
    corrected = NewMatrix(source->r(), source->s());
    Matice& out = *corrected;
    for (std::int32_t i = 1; i <= source->r(); ++i) {
      const long double x = source->GetPrvek(i, 5);
      const long double y = source->GetPrvek(i, 6);
      const long double dx = x - x0;
      const long double dy = y - y0;
      const long double r = std::sqrt(dx * dx + dy * dy);
      // Powers as plain products, so the correction is the same bits on every
      // build whatever the library's pow does.
      const long double r2 = r * r;
      const long double r4 = r * r * r * r;
      const long double r6 = r * r * r * r * r * r;
      const long double radial = k1 * r2 + k2 * r4 + k3 * r6;
      // Each axis takes its own tangential coefficient in both of its terms.
      const long double deltaX = dx * radial + p1 * (r2 + 2 * (dx * dx)) + 2 * p1 * dx * dy;
      const long double deltaY = dy * radial + p2 * (r2 + 2 * (dy * dy)) + 2 * p2 * dx * dy;
      const long double correctedX = x + deltaX;
      const long double correctedY = -(y + deltaY);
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

}  // namespace stelvar
