#include "data/distortion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace stelvar {
namespace {

// Rows: point number, X, Y, Z, x, y, and a seventh column that must stay 0.
std::unique_ptr<Matice> Source() {
  const long double rows[][7] = {
      {101, 10.5L, 20.25L, -3, 1500, 1000, 42},
      {102, 11, 21, 4, 3000, 2000, 42},  // exactly at the principal point below
      {103, 12, 22, 5, 3003, 2004, 42},  // offsets (3, 4) from it: r = 5
      {104, 13, 23, 6, 17.125L, 3999.5L, 42},
  };
  auto table = NewMatrix(4, 7);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= 7; ++j) {
      table->SetPrvek(i, j, rows[i - 1][j - 1]);
    }
  }
  return table;
}

constexpr long double kX0 = 3000;
constexpr long double kY0 = 2000;

struct Coefficients {
  long double k1, k2, k3, p1, p2;
};

std::unique_ptr<Matice> Correct(const Matice& source, const Coefficients& k) {
  std::unique_ptr<Matice> corrected;
  EXPECT_TRUE(CorrectDistortion(&source, corrected, kX0, kY0, k.k1, k.k2, k.k3, k.p1, k.p2));
  return corrected;
}

TEST(CorrectDistortion, ZeroCoefficientsOnlyReverseY) {
  auto source = Source();
  auto corrected = Correct(*source, {0, 0, 0, 0, 0});
  ASSERT_EQ(corrected->r(), 4);
  ASSERT_EQ(corrected->s(), 7);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= 4; ++j) {
      EXPECT_EQ(corrected->GetPrvek(i, j), source->GetPrvek(i, j));
    }
    EXPECT_EQ(corrected->GetPrvek(i, 5), source->GetPrvek(i, 5));
    EXPECT_EQ(corrected->GetPrvek(i, 6), -source->GetPrvek(i, 6));
    EXPECT_EQ(corrected->GetPrvek(i, 7), 0);
  }
}

TEST(CorrectDistortion, PointAtThePrincipalPointKeepsItsPlace) {
  auto source = Source();
  auto corrected = Correct(*source, {1e-7L, 1e-13L, 1e-19L, 1e-6L, -1e-6L});
  EXPECT_EQ(corrected->GetPrvek(2, 5), kX0);
  EXPECT_EQ(corrected->GetPrvek(2, 6), -kY0);
}

// The point with offsets (3, 4), r = 5, worked by hand:
//   radial: k1 25 + k2 625 + k3 15625
//   dx = dx D + p1 (25 + 18) + 2 p1 12,   dy = dy D + p2 (25 + 32) + 2 p2 12.
TEST(CorrectDistortion, FormulasByHand) {
  const struct {
    const char* name;
    Coefficients k;
    long double x;  // corrected x
    long double y;  // corrected y, before the sign reversal
  } cases[] = {
      {"k1", {1e-3L, 0, 0, 0, 0}, 3003.075L, 2004.1L},
      {"k2", {0, 1e-5L, 0, 0, 0}, 3003.01875L, 2004.025L},
      {"k3", {0, 0, 1e-7L, 0, 0}, 3003.0046875L, 2004.00625L},
      // Each axis its own tangential coefficient: p1 moves only x, p2 only y.
      {"p1", {0, 0, 0, 1e-2L, 0}, 3003.67L, 2004},
      {"p2", {0, 0, 0, 0, 2e-2L}, 3003, 2005.62L},
      {"all", {1e-3L, 1e-5L, 1e-7L, 1e-2L, 2e-2L}, 3003.7684375L, 2005.75125L},
  };
  auto source = Source();
  for (const auto& tc : cases) {
    auto corrected = Correct(*source, tc.k);
    EXPECT_NEAR(static_cast<double>(corrected->GetPrvek(3, 5)), static_cast<double>(tc.x), 1e-9) << tc.name;
    EXPECT_NEAR(static_cast<double>(corrected->GetPrvek(3, 6)), static_cast<double>(-tc.y), 1e-9) << tc.name;
  }
}

TEST(CorrectDistortion, TangentialTermsStayOnTheirAxisForEveryRow) {
  auto source = Source();
  auto onlyP1 = Correct(*source, {0, 0, 0, 3e-7L, 0});
  auto onlyP2 = Correct(*source, {0, 0, 0, 0, 3e-7L});
  for (std::int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(onlyP1->GetPrvek(i, 6), -source->GetPrvek(i, 6));
    EXPECT_EQ(onlyP2->GetPrvek(i, 5), source->GetPrvek(i, 5));
  }
  EXPECT_NE(onlyP1->GetPrvek(1, 5), source->GetPrvek(1, 5));
  EXPECT_NE(onlyP2->GetPrvek(1, 6), -source->GetPrvek(1, 6));
}

TEST(CorrectDistortion, NoSourceLeavesTheOldTable) {
  auto previous = NewMatrix(2, 2);
  Matice* const held = previous.get();
  EXPECT_FALSE(CorrectDistortion(nullptr, previous, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(previous.get(), held);
}

TEST(CorrectDistortion, ArithmeticFaultLeavesTheRowsBeforeItAndZerosAfter) {
  auto source = Source();
  // Row 3's offset squared overflows even extended precision.
  source->SetPrvek(3, 5, 1e3000L);
  std::unique_ptr<Matice> corrected = NewMatrix(1, 1);
  EXPECT_FALSE(CorrectDistortion(source.get(), corrected, kX0, kY0, 1e-9L, 0, 0, 0, 0));
  ASSERT_TRUE(corrected);
  ASSERT_EQ(corrected->r(), 4);
  EXPECT_EQ(corrected->GetPrvek(1, 1), 101);
  EXPECT_EQ(corrected->GetPrvek(2, 1), 102);
  for (std::int32_t i = 3; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= 7; ++j) {
      EXPECT_EQ(corrected->GetPrvek(i, j), 0) << i << "," << j;
    }
  }
  // The fault is not left behind for the next computation.
  std::unique_ptr<Matice> again;
  source->SetPrvek(3, 5, 3003);
  EXPECT_TRUE(CorrectDistortion(source.get(), again, kX0, kY0, 1e-9L, 0, 0, 0, 0));
}

TEST(CorrectDistortion, EveryValueFiniteForLargeCoefficients) {
  // Overflow in the radial factor must be a failure, never an infinity in the table.
  auto source = Source();
  std::unique_ptr<Matice> corrected;
  EXPECT_FALSE(CorrectDistortion(source.get(), corrected, kX0, kY0, 0, 0, 1e4920L, 0, 0));
  for (std::int32_t i = 1; i <= corrected->r(); ++i) {
    EXPECT_TRUE(std::isfinite(corrected->GetPrvek(i, 5)));
    EXPECT_TRUE(std::isfinite(corrected->GetPrvek(i, 6)));
  }
}

}  // namespace
}  // namespace stelvar
