#include "matrix/algebra.h"
#include "matrix/matrix_from_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "numeric/fp.h"

namespace stelvar {
namespace {

void ExpectMatrix(const Matice& actual, const std::vector<std::vector<long double>>& expected) {
  ASSERT_EQ(actual.r(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual.s(), expected[i].size());
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_EQ(actual.GetPrvek(static_cast<int>(i + 1), static_cast<int>(j + 1)), expected[i][j])
          << "element " << i + 1 << "," << j + 1;
    }
  }
}

TEST(MatrixMultiply, InnerAndOuterProducts) {
  auto row = FromRows({{1, 2, 3}});
  auto column = FromRows({{4}, {5}, {6}});
  auto dot = MatrixMultiply(*row, *column);
  ASSERT_NE(dot, nullptr);
  ExpectMatrix(*dot, {{32}});
  auto outer = MatrixMultiply(*column, *row);
  ASSERT_NE(outer, nullptr);
  ExpectMatrix(*outer, {{4, 8, 12}, {5, 10, 15}, {6, 12, 18}});
}

TEST(MatrixMultiply, SizeRules) {
  auto a = NewMatrix(2, 3);
  EXPECT_EQ(MatrixMultiply(*a, *a), nullptr);
  auto empty = MatrixMultiply(*NewMatrix(3, 0), *NewMatrix(0, 2));
  ASSERT_NE(empty, nullptr);
  ExpectMatrix(*empty, {{0, 0}, {0, 0}, {0, 0}});
  auto none = MatrixMultiply(*NewMatrix(0, 2), *NewMatrix(2, 4));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->r(), 0);
  EXPECT_EQ(none->s(), 4);
}

TEST(MatrixMultiply, AccumulatesInAscendingOrderInExtendedPrecision) {
  // 1e20 + 1 rounds back to 1e20 even with a 64-bit mantissa, so only the
  // order 1e20, +1, -1e20 gives exactly 0; any other order gives 1.
  auto a = FromRows({{1e20L, 1, -1e20L}});
  auto b = FromRows({{1}, {1}, {1}});
  ExpectMatrix(*MatrixMultiply(*a, *b), {{0}});
  // 1 + 2^-60 exists in extended precision but not in double.
  const long double tiny = 0x1p-60L;
  auto c = FromRows({{1, tiny}});
  ExpectMatrix(*MatrixMultiply(*c, *FromRows({{1}, {1}})), {{1 + tiny}});
  EXPECT_NE(1 + tiny, 1.0L);
}

TEST(MatrixAdd, SumAndSizeMismatch) {
  auto a = FromRows({{1, 2}, {3, 4}});
  auto b = FromRows({{10, 20}, {30, 40}});
  ExpectMatrix(*MatrixAdd(*a, *b), {{11, 22}, {33, 44}});
  auto big = NewMatrix(3, 3);
  big->SetPrvek(1, 1, 5);
  ExpectMatrix(*MatrixAdd(*a, *big), {{0, 0}, {0, 0}});
  ExpectMatrix(*a, {{1, 2}, {3, 4}});
}

TEST(MatrixAlgebra, CopyScaleAndTransposeLeaveTheOperandAlone) {
  auto a = FromRows({{1, -2, 3}, {4, 5, -6}});
  auto copy = MatrixCopy(*a);
  copy->SetPrvek(1, 1, 99);
  ExpectMatrix(*a, {{1, -2, 3}, {4, 5, -6}});
  ExpectMatrix(*MatrixScale(*a, -1), {{-1, 2, -3}, {-4, -5, 6}});
  ExpectMatrix(*MatrixTranspose(*a), {{1, 4}, {-2, 5}, {3, -6}});

  auto row = NewMatrix(1, 12);
  for (int j = 1; j <= 12; ++j) row->SetPrvek(1, j, j * 1.25L);
  auto column = MatrixTranspose(*row);
  ASSERT_EQ(column->r(), 12);
  ASSERT_EQ(column->s(), 1);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(column->GetPrvek(i, 1), i * 1.25L);
}

TEST(ScaleToLength, ScalesToTheGivenLength) {
  auto v = FromRows({{3, 4, 0}});
  std::unique_ptr<Matice> out;
  EXPECT_TRUE(ScaleToLength(*v, 10, out));
  ASSERT_NE(out, nullptr);
  ExpectMatrix(*out, {{6, 8, 0}});
}

TEST(ScaleToLength, ZeroVectorFailsWithAZeroResultAndNoFaultLeft) {
  auto v = NewMatrix(1, 3);
  std::unique_ptr<Matice> out;
  EXPECT_FALSE(ScaleToLength(*v, 5, out));
  ASSERT_NE(out, nullptr);
  ExpectMatrix(*out, {{0, 0, 0}});
  EXPECT_FALSE(ScaleToLength(*v, 0, out));  // 0 / 0
  ExpectMatrix(*out, {{0, 0, 0}});
  // The failure was caught inside: nothing is left for the next check.
  EXPECT_NO_THROW(FpCheck());
}

TEST(ScaleToLength, TooShortAVectorFails) {
  auto v = FromRows({{3, 4}});
  std::unique_ptr<Matice> out;
  EXPECT_FALSE(ScaleToLength(*v, 10, out));
}

}  // namespace
}  // namespace stelvar
