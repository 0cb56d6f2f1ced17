#include "orientation/voxel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "matrix/algebra.h"
#include "numeric/fp.h"
#include "orientation/scene_fixture.h"
#include "matrix/matrix_from_rows.h"

namespace stelvar {
namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(VoxelLatticeOffsets, CoarseAndFirstTwoPassesForFiveMetres) {
  const long double d = 5;
  struct Case {
    long double span, first, spacing;
    bool exact;
  };
  const Case cases[] = {{4 * d, -10, 2, true}, {4 * d / 5, -2, 0.4L, false}, {4 * d / 25, -0.4L, 0.08L, false}};
  for (const auto& lc : cases) {
    const auto offsets = VoxelLatticeOffsets(lc.span);
    for (int n = 0; n < 11; ++n) {
      const long double expected = lc.first + n * lc.spacing;
      if (lc.exact) {
        EXPECT_EQ(offsets[n], expected) << n;
      } else {
        EXPECT_NEAR(offsets[n], expected, 1e-17L) << n;
      }
    }
  }
}

TEST(SortRowsByColumn, SelectionSortOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<long double>> rows;  // key, tag
    std::vector<long double> tags;               // expected tag order
  };
  const Case cases[] = {
      {"distinct", {{3, 1}, {1, 2}, {2, 3}}, {2, 3, 1}},
      // Swapping moves equal keys out of their order: b, d, c, a.
      {"equal keys", {{2, 1}, {1, 2}, {2, 3}, {1, 4}}, {2, 4, 3, 1}},
      {"single row", {{5, 9}}, {9}},
  };
  for (const auto& sc : cases) {
    SCOPED_TRACE(sc.name);
    auto rows = FromRows(sc.rows);
    std::unique_ptr<Matice> sorted;
    ASSERT_TRUE(SortRowsByColumn(*rows, 1, sorted));
    ASSERT_EQ(sorted->r(), sc.tags.size());
    for (std::size_t i = 0; i < sc.tags.size(); ++i) EXPECT_EQ(sorted->GetPrvek(i + 1, 2), sc.tags[i]) << i;
  }
  auto rows = FromRows({{1, 2}});
  std::unique_ptr<Matice> sorted;
  EXPECT_FALSE(SortRowsByColumn(*rows, 3, sorted));
  EXPECT_FALSE(SortRowsByColumn(*rows, 0, sorted));
}

TEST(SelectBestRow, FirstOfTheSmallest) {
  auto rows = FromRows({{3, 1}, {1, 2}, {2, 3}, {1, 4}});
  std::unique_ptr<Matice> best;
  ASSERT_TRUE(SelectBestRow(*rows, best));
  ASSERT_EQ(best->r(), 1);
  EXPECT_EQ(best->GetPrvek(1, 1), 1.0L);
  EXPECT_EQ(best->GetPrvek(1, 2), 2.0L);
}

TEST(AcceptVoxelSolution, ToleranceAndTenCentimetreDeduplication) {
  auto solutions = NewMatrix(4, 11);
  int freeSlot = 1;
  auto candidate = [](long double misfit, long double x) {
    auto row = NewMatrix(1, 11);
    row->SetPrvek(1, 1, misfit);
    row->SetPrvek(1, 6, x);
    row->SetPrvek(1, 7, 2);
    row->SetPrvek(1, 8, 3);
    return row;
  };
  EXPECT_FALSE(AcceptVoxelSolution(*solutions, freeSlot, *candidate(1e-11L, 0), 1e-11L));  // not below
  EXPECT_EQ(freeSlot, 1);
  EXPECT_TRUE(AcceptVoxelSolution(*solutions, freeSlot, *candidate(1e-12L, 10.0L), 1e-11L));
  EXPECT_FALSE(AcceptVoxelSolution(*solutions, freeSlot, *candidate(2e-12L, 10.05L), 1e-11L));  // 5 cm
  EXPECT_EQ(freeSlot, 2);
  EXPECT_TRUE(AcceptVoxelSolution(*solutions, freeSlot, *candidate(3e-12L, 10.15L), 1e-11L));  // 15 cm
  EXPECT_FALSE(AcceptVoxelSolution(*solutions, freeSlot, *candidate(4e-12L, 9.95L), 1e-11L));  // near row 1
  EXPECT_EQ(freeSlot, 3);
  EXPECT_EQ(solutions->GetPrvek(2, 6), 10.15L);  // the dropped rows were overwritten
}

// The straightforward matrix form of one refinement pass: every lattice
// point as ((X + t_i u) + t_j v) + t_k w with MatrixAdd and MatrixScale, its
// misfit with MatrixMultiply dot products, then SelectBestRow of all rows.
std::unique_ptr<Matice> MatrixFormPass(const Matice& u, const Matice& v, const Matice& w, long double step,
                                       const long double gamma[3], const Matice& centre, const Matice& table) {
  auto rows = NewMatrix(1331, 11);
  const auto t = VoxelLatticeOffsets(step);
  std::unique_ptr<Matice> point[3];
  for (int k = 0; k < 3; ++k) {
    point[k] = NewMatrix(1, 3);
    for (int c = 0; c < 3; ++c) point[k]->SetPrvek(1, c + 1, table.GetPrvek(k + 1, c + 2));
  }
  const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  int number = 0;
  for (int i = 0; i < 11; ++i) {
    for (int j = 0; j < 11; ++j) {
      for (int k = 0; k < 11; ++k) {
        ++number;
        auto x = MatrixAdd(*MatrixAdd(*MatrixAdd(centre, *MatrixScale(u, t[i])), *MatrixScale(v, t[j])),
                           *MatrixScale(w, t[k]));
        std::unique_ptr<Matice> a[3];
        long double length[3];
        for (int q = 0; q < 3; ++q) {
          a[q] = MatrixAdd(*x, *MatrixScale(*point[q], -1.0L));
          const long double a1 = a[q]->GetPrvek(1, 1), a2 = a[q]->GetPrvek(1, 2), a3 = a[q]->GetPrvek(1, 3);
          length[q] = std::sqrt(a1 * a1 + a2 * a2 + a3 * a3);
        }
        long double diff[3];
        for (int p = 0; p < 3; ++p) {
          auto dot = MatrixMultiply(*a[pairs[p][0]], *MatrixTranspose(*a[pairs[p][1]]));
          diff[p] = ArcCos(dot->GetPrvek(1, 1) / (length[pairs[p][0]] * length[pairs[p][1]])) - gamma[p];
        }
        const long double values[11] = {diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2],
                                        static_cast<long double>(number),
                                        t[i],
                                        t[j],
                                        t[k],
                                        x->GetPrvek(1, 1),
                                        x->GetPrvek(1, 2),
                                        x->GetPrvek(1, 3),
                                        diff[0],
                                        diff[1],
                                        diff[2]};
        for (int c = 0; c < 11; ++c) rows->SetPrvek(number, c + 1, values[c]);
      }
    }
  }
  std::unique_ptr<Matice> best;
  EXPECT_TRUE(SelectBestRow(*rows, best));
  return best;
}

TEST(RefineVoxelCandidate, SameBitsAsTheMatrixForm) {
  const auto scene = testing::StandardScenes()[1];
  auto table = testing::PreparedTable(scene, true);
  // Unit axes that are not perpendicular, a centre near the truth.
  auto axis = [](long double a, long double b, long double c) {
    const long double n = std::sqrt(a * a + b * b + c * c);
    auto row = NewMatrix(1, 3);
    row->SetPrvek(1, 1, a / n);
    row->SetPrvek(1, 2, b / n);
    row->SetPrvek(1, 3, c / n);
    return row;
  };
  auto u = axis(0.8L, 0.1L, 0.05L), v = axis(0.3L, 0.9L, -0.1L), w = axis(-0.05L, 0.1L, 1.0L);
  auto centre = NewMatrix(1, 3);
  centre->SetPrvek(1, 1, 10.37L);
  centre->SetPrvek(1, 2, -59.21L);
  centre->SetPrvek(1, 3, 40.73L);
  const long double gamma[3] = {0.31L, 0.27L, 0.45L};
  for (long double step : {4.0L, 0.8L / 3}) {
    std::unique_ptr<Matice> fast;
    ASSERT_TRUE(RefineVoxelCandidate(*u, *v, *w, step, gamma[0], gamma[1], gamma[2], *centre, *table, fast));
    auto matrix = MatrixFormPass(*u, *v, *w, step, gamma, *centre, *table);
    ASSERT_EQ(fast->s(), 11);
    for (int c = 1; c <= 11; ++c) EXPECT_TRUE(SameBits(fast->GetPrvek(1, c), matrix->GetPrvek(1, c))) << c;
  }
}

TEST(VoxelResection, DegenerateInputFailsWithAnAllZeroTable) {
  auto collinear = FromRows({{1, 0, 0, 0, 10, 0}, {2, 1, 0, 0, 0, 10}, {3, 2, 0, 0, -10, -10}});
  auto twoRows = FromRows({{1, 0, 0, 0, 10, 0}, {2, 1, 0, 0, 0, 10}});
  auto coincident = FromRows({{1, 5, 5, 0, 10, 0}, {2, 5, 5, 0, 0, 10}, {3, 2, 0, 0, -10, -10}});
  for (const Matice* table : {collinear.get(), twoRows.get(), coincident.get()}) {
    auto solutions = NewMatrix(1, 1);
    int passes = -1;
    EXPECT_FALSE(VoxelResection(*table, 5, 1e-11L, 100, 0, 0, passes, solutions));
    ASSERT_EQ(solutions->r(), 4);
    ASSERT_EQ(solutions->s(), 12);
    for (int i = 1; i <= 4; ++i) {
      for (int j = 1; j <= 12; ++j) EXPECT_EQ(solutions->GetPrvek(i, j), 0.0L);
    }
  }
}

TEST(VoxelResection, ToleranceOfOneOrMoreTestsTheCoarsePointsThemselves) {
  const auto scene = testing::StandardScenes()[2];
  auto table = testing::PreparedTable(scene, false);
  std::unique_ptr<Matice> solutions;
  int passes = -1;
  ASSERT_TRUE(VoxelResection(*table, 100, 2.0L, scene.c, scene.x0, scene.y0, passes, solutions));
  EXPECT_EQ(passes, 0);
  // Every accepted centre is a coarse lattice point: its offsets from the
  // centroid, in steps of 0.4 d = 40, are whole numbers within +-5 steps
  // along the plane's normal and along the directions towards P1 and P2.
  // Checked here through the plane's normal taken from the edges P2 - P1 and
  // P3 - P1, and the in-plane part split by the 2 x 2 normal equations.
  long double p[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) p[k][c] = table->GetPrvek(k + 1, c + 2);
  }
  long double c0[3], a[3], b[3], n[3], e1[3], e2[3];
  for (int c = 0; c < 3; ++c) {
    c0[c] = (p[0][c] + p[1][c] + p[2][c]) / 3;
    e1[c] = p[1][c] - p[0][c];
    e2[c] = p[2][c] - p[0][c];
  }
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const auto dot = [](const long double* x, const long double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const long double nn = std::sqrt(dot(n, n));
  for (int c = 0; c < 3; ++c) {
    n[c] /= nn;
    a[c] = p[0][c] - c0[c];
    b[c] = p[1][c] - c0[c];
  }
  const long double na = std::sqrt(dot(a, a)), nb = std::sqrt(dot(b, b));
  for (int c = 0; c < 3; ++c) {
    a[c] /= na;
    b[c] /= nb;
  }
  const auto whole = [](long double offset) {
    const long double units = offset / 40;
    EXPECT_NEAR(units, std::round(units), 1e-9L);
    EXPECT_LE(std::fabs(units), 5.0L + 1e-9L);
  };
  int accepted = 0;
  for (int row = 1; row <= 4; ++row) {
    bool empty = true;
    for (int j = 1; j <= 12; ++j) empty = empty && solutions->GetPrvek(row, j) == 0;
    if (empty) continue;
    ++accepted;
    long double r[3];
    for (int c = 0; c < 3; ++c) r[c] = solutions->GetPrvek(row, 10 + c) - c0[c];
    const long double alongNormal = dot(r, n);
    whole(alongNormal);
    for (int c = 0; c < 3; ++c) r[c] -= alongNormal * n[c];
    const long double ab = dot(a, b), ra = dot(r, a), rb = dot(r, b);
    const long double det = 1 - ab * ab;
    whole((ra - ab * rb) / det);
    whole((rb - ab * ra) / det);
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace stelvar
