#include "matrix/least_squares.h"
#include "matrix/matrix_from_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "matrix/algebra.h"
#include "numeric/fp.h"

namespace stelvar {
namespace {

std::unique_ptr<Matice> Diagonal(const std::vector<long double>& d) {
  auto m = NewMatrix(d.size(), d.size());
  for (std::size_t i = 0; i < d.size(); ++i) m->SetPrvek(static_cast<int>(i + 1), static_cast<int>(i + 1), d[i]);
  return m;
}

long double MaxAbsDifference(const Matice& a, const Matice& b) {
  EXPECT_EQ(a.r(), b.r());
  EXPECT_EQ(a.s(), b.s());
  long double worst = 0;
  for (int i = 1; i <= std::min(a.r(), b.r()); ++i) {
    for (int j = 1; j <= std::min(a.s(), b.s()); ++j) {
      worst = std::max(worst, std::fabs(a.GetPrvek(i, j) - b.GetPrvek(i, j)));
    }
  }
  return worst;
}

std::unique_ptr<Matice> Identity(int n) { return Diagonal(std::vector<long double>(static_cast<std::size_t>(n), 1)); }

// U diag(w) V^T.
std::unique_ptr<Matice> Recompose(const Matice& u, const Matice& w, const Matice& v) {
  auto d = NewMatrix(w.r(), w.r());
  for (int i = 1; i <= w.r(); ++i) d->SetPrvek(i, i, w.GetPrvek(i, 1));
  auto ud = MatrixMultiply(u, *d);
  auto vt = MatrixTranspose(v);
  return MatrixMultiply(*ud, *vt);
}

struct Decomposition {
  std::unique_ptr<Matice> u, w, v;
};

Decomposition Decompose(const Matice& a) {
  Decomposition d;
  d.u = MatrixCopy(a);
  SingularValueDecomposition(*d.u, d.w, d.v);
  return d;
}

// A design matrix of the size the resection builds: eight observations,
// four unknowns, entries of mixed size and sign.
std::unique_ptr<Matice> DesignMatrix() {
  return FromRows({{0.8123L, -0.4127L, 0.3311L, 1.0L},
                   {-0.2290L, 0.9012L, -0.3674L, 1.0L},
                   {0.5562L, 0.1209L, -0.8221L, 1.0L},
                   {-0.7015L, -0.5537L, 0.4493L, 1.0L},
                   {0.1378L, 0.6644L, 0.7349L, 0.0L},
                   {-0.9102L, 0.2718L, -0.3125L, 0.0L},
                   {0.4040L, -0.8811L, 0.2457L, 0.0L},
                   {0.3306L, 0.4428L, -0.8330L, 0.0L}});
}

TEST(Svd, DiagonalMatricesKeepTheirValuesInPlace) {
  struct Case {
    std::vector<long double> diagonal;
    std::vector<long double> w;
  };
  for (const Case& c : {Case{{3, -2}, {3, 2}}, Case{{4, 1, 9}, {4, 1, 9}}, Case{{4, 0}, {4, 0}}}) {
    auto a = Diagonal(c.diagonal);
    Decomposition d = Decompose(*a);
    ASSERT_NE(d.w, nullptr);
    ASSERT_NE(d.v, nullptr);
    ASSERT_EQ(d.w->r(), c.w.size());
    for (std::size_t i = 0; i < c.w.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(d.w->GetPrvek(static_cast<int>(i + 1), 1)), static_cast<double>(c.w[i]), 1e-17);
    }
    EXPECT_LT(MaxAbsDifference(*Recompose(*d.u, *d.w, *d.v), *a), 1e-17L);
  }
}

TEST(Svd, ZeroMatrixDropsEverything) {
  auto a = NewMatrix(3, 3);
  Decomposition d = Decompose(*a);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(d.w->GetPrvek(i, 1), 0.0L);
  std::unique_ptr<Matice> wPlus;
  EXPECT_FALSE(SingularThreshold(*d.w, 3, 3, wPlus));
  EXPECT_LT(MaxAbsDifference(*wPlus, *NewMatrix(3, 3)), 1e-300L);

  bool flag = true;
  EXPECT_EQ(PseudoInverse(*a, flag), nullptr);
  EXPECT_FALSE(flag);

  auto design = NewMatrix(3, 2);
  auto l = FromRows({{1}, {2}, {3}});
  std::unique_ptr<Matice> dx;
  EXPECT_FALSE(SolveLeastSquares(*design, *l, dx));
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->r(), 2);
  EXPECT_EQ(dx->GetPrvek(1, 1), 0.0L);
  EXPECT_EQ(dx->GetPrvek(2, 1), 0.0L);
}

TEST(Svd, RandomMatricesAreReproducedWithOrthogonalV) {
  std::mt19937_64 random(20240517);
  std::uniform_int_distribution<int> size(1, 6);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  for (int trial = 0; trial < 400; ++trial) {
    const int m = size(random);
    const int n = size(random);
    auto a = NewMatrix(m, n);
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= n; ++j) a->SetPrvek(i, j, value(random));
    }
    if (trial % 5 == 0 && n >= 2) {
      // Rank-deficient: a repeated column.
      for (int i = 1; i <= m; ++i) a->SetPrvek(i, n, a->GetPrvek(i, 1));
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << m << " x " << n);
    Decomposition d = Decompose(*a);
    for (int i = 1; i <= n; ++i) EXPECT_GE(d.w->GetPrvek(i, 1), 0.0L);
    EXPECT_LT(MaxAbsDifference(*Recompose(*d.u, *d.w, *d.v), *a), 1e-13L);
    auto vtv = MatrixMultiply(*MatrixTranspose(*d.v), *d.v);
    EXPECT_LT(MaxAbsDifference(*vtv, *Identity(n)), 1e-14L);
    if (m >= n) {
      auto utu = MatrixMultiply(*MatrixTranspose(*d.u), *d.u);
      EXPECT_LT(MaxAbsDifference(*utu, *Identity(n)), 1e-14L);
    }
  }
}

TEST(Svd, FloatingPointFaultReleasesTheOutputsAndKeepsTheInput) {
  // The column sum of the Householder scale overflows.
  auto a = FromRows({{8e4931L, 1}, {8e4931L, 2}});
  std::unique_ptr<Matice> w = NewMatrix(1, 1);
  std::unique_ptr<Matice> v;
  EXPECT_THROW(SingularValueDecomposition(*a, w, v), FloatingPointError);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(a->GetPrvek(1, 1), 8e4931L);
  EXPECT_EQ(a->GetPrvek(2, 2), 2.0L);
  EXPECT_NO_THROW(FpCheck());
}

TEST(Threshold, RelativeThresholdForTheNormalMatrixSizes) {
  // m = n = 4: t = 1.5e-16 w_max; m = n = 3: t = 0.5 sqrt(7) 1e-16 w_max = 1.3229e-16 w_max.
  struct Case {
    int size;
    long double kept, dropped;
  };
  for (const Case& c : {Case{4, 1.52e-16L, 1.48e-16L}, Case{3, 1.33e-16L, 1.32e-16L}}) {
    SCOPED_TRACE(c.size);
    std::vector<std::vector<long double>> rows(static_cast<std::size_t>(c.size), {1});
    rows[0][0] = -2;  // w_max is the largest magnitude
    rows[1][0] = 2 * c.kept;
    rows[2][0] = 2 * c.dropped;
    auto w = FromRows(rows);
    std::unique_ptr<Matice> wPlus;
    EXPECT_TRUE(SingularThreshold(*w, c.size, c.size, wPlus));
    ASSERT_EQ(wPlus->r(), c.size);
    ASSERT_EQ(wPlus->s(), c.size);
    EXPECT_EQ(wPlus->GetPrvek(1, 1), 0.0L);  // negative values never pass
    EXPECT_EQ(wPlus->GetPrvek(2, 2), 1.0L / (2 * c.kept));
    EXPECT_EQ(wPlus->GetPrvek(3, 3), 0.0L);
    EXPECT_EQ(wPlus->GetPrvek(2, 3), 0.0L);
  }
}

TEST(Threshold, FlagIsFalseOnlyWhenEveryValueIsDropped) {
  auto w = FromRows({{2}, {0.5L}});
  std::unique_ptr<Matice> wPlus;
  EXPECT_TRUE(ReciprocalSingularValues(*w, 0.5L, wPlus));  // 0.5 <= t: dropped
  EXPECT_EQ(wPlus->GetPrvek(1, 1), 0.5L);
  EXPECT_EQ(wPlus->GetPrvek(2, 2), 0.0L);
  EXPECT_FALSE(ReciprocalSingularValues(*w, 2, wPlus));
  EXPECT_EQ(wPlus->GetPrvek(1, 1), 0.0L);
}

TEST(PseudoInverse, DropsTheZeroSingularValue) {
  bool flag = false;
  auto plus = PseudoInverse(*Diagonal({4, 0}), flag);
  EXPECT_TRUE(flag);
  ASSERT_NE(plus, nullptr);
  EXPECT_LT(MaxAbsDifference(*plus, *Diagonal({0.25L, 0})), 1e-18L);
}

TEST(PseudoInverse, InvertsASymmetricPositiveDefiniteNormalMatrix) {
  auto design = DesignMatrix();
  auto normal = MatrixMultiply(*MatrixTranspose(*design), *design);
  const auto original = MatrixCopy(*normal);
  bool flag = false;
  auto inverse = PseudoInverse(*normal, flag);
  EXPECT_TRUE(flag);
  ASSERT_NE(inverse, nullptr);
  EXPECT_EQ(MaxAbsDifference(*normal, *original), 0.0L);
  EXPECT_LT(MaxAbsDifference(*MatrixMultiply(*normal, *inverse), *Identity(4)), 1e-14L);
  EXPECT_LT(MaxAbsDifference(*MatrixMultiply(*inverse, *normal), *Identity(4)), 1e-14L);
}

TEST(LeastSquares, ThreeObservationsTwoUnknownsWithAllStatistics) {
  auto a = FromRows({{1, 0}, {0, 1}, {1, 1}});
  auto l = FromRows({{1}, {2}, {4}});
  std::unique_ptr<Matice> dx;
  ASSERT_TRUE(SolveLeastSquares(*a, *l, dx));
  const double tol = 1e-15;
  EXPECT_NEAR(static_cast<double>(dx->GetPrvek(1, 1)), 4.0 / 3, tol);
  EXPECT_NEAR(static_cast<double>(dx->GetPrvek(2, 1)), 7.0 / 3, tol);

  std::unique_ptr<Matice> v, vtv, ltl, sd;
  long double sigma0 = -1;
  ASSERT_TRUE(AdjustmentStatistics(*a, *l, *dx, v, vtv, ltl, sigma0, sd));
  ASSERT_EQ(v->r(), 3);
  EXPECT_NEAR(static_cast<double>(v->GetPrvek(1, 1)), 1.0 / 3, tol);
  EXPECT_NEAR(static_cast<double>(v->GetPrvek(2, 1)), 1.0 / 3, tol);
  EXPECT_NEAR(static_cast<double>(v->GetPrvek(3, 1)), -1.0 / 3, tol);
  ASSERT_EQ(vtv->r(), 1);
  ASSERT_EQ(vtv->s(), 1);
  EXPECT_NEAR(static_cast<double>(vtv->GetPrvek(1, 1)), 1.0 / 3, tol);
  ASSERT_EQ(ltl->r(), 1);
  ASSERT_EQ(ltl->s(), 1);
  EXPECT_NEAR(static_cast<double>(ltl->GetPrvek(1, 1)), 1.0 / 3, 1e-14);
  EXPECT_NEAR(static_cast<double>(sigma0), std::sqrt(1.0 / 3), tol);
  ASSERT_EQ(sd->r(), 1);
  ASSERT_EQ(sd->s(), 2);
  EXPECT_NEAR(static_cast<double>(sd->GetPrvek(1, 1)), std::sqrt(2.0) / 3, tol);
  EXPECT_NEAR(static_cast<double>(sd->GetPrvek(1, 2)), std::sqrt(2.0) / 3, tol);
}

TEST(LeastSquares, UnitDeviationDividesByTheRedundancy) {
  auto design = DesignMatrix();
  auto a = NewMatrix(6, 4);
  CopyBlock(*a, 1, 1, *design, 1, 6, 1, 4);
  auto l = FromRows({{0.11L}, {-0.23L}, {0.05L}, {0.31L}, {-0.07L}, {0.19L}});
  std::unique_ptr<Matice> dx;
  ASSERT_TRUE(SolveLeastSquares(*a, *l, dx));
  std::unique_ptr<Matice> v, vtv, ltl, sd;
  long double sigma0 = 0;
  ASSERT_TRUE(AdjustmentStatistics(*a, *l, *dx, v, vtv, ltl, sigma0, sd));
  EXPECT_EQ(sigma0, std::sqrt(vtv->GetPrvek(1, 1) / 2));
  // Both sums of squares of the adjusted residuals agree.
  EXPECT_NEAR(static_cast<double>(vtv->GetPrvek(1, 1)), static_cast<double>(ltl->GetPrvek(1, 1)), 1e-15);
}

TEST(LeastSquares, NoRedundancyFailsAfterTheResiduals) {
  auto design = DesignMatrix();
  auto a = NewMatrix(4, 4);
  CopyBlock(*a, 1, 1, *design, 1, 4, 1, 4);
  auto l = FromRows({{1}, {2}, {3}, {4}});
  std::unique_ptr<Matice> dx;
  ASSERT_TRUE(SolveLeastSquares(*a, *l, dx));
  std::unique_ptr<Matice> v, vtv, ltl, sd;
  long double sigma0 = -1;
  EXPECT_FALSE(AdjustmentStatistics(*a, *l, *dx, v, vtv, ltl, sigma0, sd));
  EXPECT_NE(v, nullptr);
  EXPECT_NE(vtv, nullptr);
  EXPECT_NE(ltl, nullptr);
  EXPECT_EQ(sigma0, -1);
  EXPECT_EQ(sd, nullptr);
  EXPECT_NO_THROW(FpCheck());

  // Fewer observations than unknowns, even with an exact fit.
  auto wide = NewMatrix(2, 3);
  wide->SetPrvek(1, 1, 1);
  wide->SetPrvek(2, 2, 1);
  auto l2 = FromRows({{1}, {2}});
  ASSERT_TRUE(SolveLeastSquares(*wide, *l2, dx));
  EXPECT_FALSE(AdjustmentStatistics(*wide, *l2, *dx, v, vtv, ltl, sigma0, sd));
  EXPECT_EQ(sigma0, -1);
}

TEST(LeastSquares, MismatchedRightHandSideFails) {
  auto a = FromRows({{1, 0}, {0, 1}, {1, 1}});
  auto l = FromRows({{1}, {2}});
  std::unique_ptr<Matice> dx;
  EXPECT_FALSE(SolveLeastSquares(*a, *l, dx));
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->GetPrvek(1, 1), 0.0L);
  std::unique_ptr<Matice> v, vtv, ltl, sd;
  long double sigma0 = -1;
  EXPECT_FALSE(AdjustmentStatistics(*a, *l, *dx, v, vtv, ltl, sigma0, sd));
  EXPECT_EQ(v, nullptr);
}

}  // namespace
}  // namespace stelvar
