#include "geometry/brown_shift.h"

#include <gtest/gtest.h>

#include <array>

namespace stelvar::geometry {
namespace {

// A strong lens: the terms of every coefficient are a good part of a pixel
// in the corners of a 4000 x 3000 frame.
constexpr BrownCoefficients<double> kLens{2010.0, 1490.0, 3e-8, -2e-14, 1e-21, 4e-7, -3e-7};

// The derivatives by the offsets and by each coefficient against central
// differences of the shift itself, at a corner, an edge and near the centre.
TEST(BrownShift, DerivativesMatchDifferences) {
  for (const auto& [x, y] :
       std::array<std::array<double, 2>, 3>{{{3850.0, 210.0}, {2010.0, 2950.0}, {2030.0, 1470.0}}}) {
    const auto s = ShiftAt<RadialPowers::kFromSquare, true>(x, y, kLens);
    const double h = 1e-3;
    const auto px = ShiftAt<RadialPowers::kFromSquare>(x + h, y, kLens);
    const auto mx = ShiftAt<RadialPowers::kFromSquare>(x - h, y, kLens);
    const auto py = ShiftAt<RadialPowers::kFromSquare>(x, y + h, kLens);
    const auto my = ShiftAt<RadialPowers::kFromSquare>(x, y - h, kLens);
    const double tolerance = 1e-7;
    EXPECT_NEAR(s.xByDx, (px.deltaX - mx.deltaX) / (2 * h), tolerance) << x << " " << y;
    EXPECT_NEAR(s.xByDy, (py.deltaX - my.deltaX) / (2 * h), tolerance) << x << " " << y;
    EXPECT_NEAR(s.yByDx, (px.deltaY - mx.deltaY) / (2 * h), tolerance) << x << " " << y;
    EXPECT_NEAR(s.yByDy, (py.deltaY - my.deltaY) / (2 * h), tolerance) << x << " " << y;

    // The shift is linear in each coefficient: a unit step of it adds the term.
    const std::array<std::pair<BrownTerm, double BrownCoefficients<double>::*>, 5> terms{{
        {BrownTerm::kK1, &BrownCoefficients<double>::k1},
        {BrownTerm::kK2, &BrownCoefficients<double>::k2},
        {BrownTerm::kK3, &BrownCoefficients<double>::k3},
        {BrownTerm::kP1, &BrownCoefficients<double>::p1},
        {BrownTerm::kP2, &BrownCoefficients<double>::p2},
    }};
    for (const auto& [term, member] : terms) {
      BrownCoefficients<double> zero = kLens;
      zero.k1 = zero.k2 = zero.k3 = zero.p1 = zero.p2 = 0;
      BrownCoefficients<double> unit = zero;
      unit.*member = 1;
      const auto only = ShiftAt<RadialPowers::kFromSquare>(x, y, unit);
      double byX = -1;
      double byY = -1;
      TermDerivative(s, term, byX, byY);
      EXPECT_DOUBLE_EQ(byX, only.deltaX) << static_cast<int>(term);
      EXPECT_DOUBLE_EQ(byY, only.deltaY) << static_cast<int>(term);
    }
  }
}

// The two ways of forming the powers are the same model: they part only by
// rounding, and at the principal point both give no shift at all.
TEST(BrownShift, PowersFromRadiusOrSquareAgree) {
  const BrownCoefficients<long double> lens{kLens.x0, kLens.y0, kLens.k1, kLens.k2, kLens.k3, kLens.p1, kLens.p2};
  const auto radius = ShiftAt<RadialPowers::kFromRadius>(3850.0L, 210.0L, lens);
  const auto square = ShiftAt<RadialPowers::kFromSquare>(3850.0L, 210.0L, lens);
  EXPECT_NEAR(static_cast<double>(radius.deltaX), static_cast<double>(square.deltaX), 1e-12);
  EXPECT_NEAR(static_cast<double>(radius.deltaY), static_cast<double>(square.deltaY), 1e-12);
  EXPECT_GT(std::abs(static_cast<double>(radius.deltaX)), 1.0);
  for (const auto& s : {ShiftAt<RadialPowers::kFromRadius>(lens.x0, lens.y0, lens),
                        ShiftAt<RadialPowers::kFromSquare>(lens.x0, lens.y0, lens)}) {
    EXPECT_EQ(s.deltaX, 0.0L);
    EXPECT_EQ(s.deltaY, 0.0L);
  }
}

}  // namespace
}  // namespace stelvar::geometry
