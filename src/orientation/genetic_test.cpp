#include "orientation/genetic.h"

#include <gtest/gtest.h>

#include <vector>

#include "orientation/rotation.h"
#include "orientation/scene_fixture.h"

namespace stelvar {
namespace {

// Every move from the origin raises |X|^2: all attempts fail.
long double DistanceSquared(const long double* x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; }

struct HalvingCase {
  int maxFailures;
  long double tolerance;
  long long attempts;
};

TEST(RunGeneticSearch, StepIsHalvedAfterMoreThanNFailuresAndAgainOnEachFurtherOne) {
  const HalvingCase cases[] = {
      {15, 0.25L, 17},  // halved at the 16th failure (1 -> 0.5) and the 17th (-> 0.25)
      {15, 0.2L, 18},   // one more halving needed
      {0, 0.25L, 2},    // every failure halves
      {15, 1.0L, 0},    // the step is already at the tolerance
  };
  for (const auto& hc : cases) {
    GeneticSearchState state{{0, 0, 0}, 1.0L};
    UniformRandom random(7);
    RunGeneticSearch(state, hc.maxFailures, hc.tolerance, DistanceSquared, [&] { return random.Next(); });
    EXPECT_EQ(state.attempts, hc.attempts) << hc.maxFailures << " " << static_cast<double>(hc.tolerance);
    EXPECT_EQ(state.centre[0], 0.0L);
  }
}

TEST(RunGeneticSearch, EqualMisfitNeitherMovesNorCounts) {
  // The first five candidates score exactly as the centre, later ones worse.
  int candidates = -1;  // the first call scores the centre itself
  auto misfit = [&](const long double*) { return ++candidates <= 5 ? 0.0L : 1.0L; };
  GeneticSearchState state{{1, 2, 3}, 1.0L};
  UniformRandom random(3);
  RunGeneticSearch(state, 15, 0.25L, misfit, [&] { return random.Next(); });
  EXPECT_EQ(state.attempts, 5 + 17);
  EXPECT_EQ(state.centre[0], 1.0L);
  EXPECT_EQ(state.centre[2], 3.0L);
}

TEST(RunGeneticSearch, ImprovementMovesAndResetsTheFailureCount) {
  // Candidate 3 improves; before it two failures, after it 17 to halve twice.
  int calls = -1;
  auto misfit = [&](const long double*) {
    ++calls;
    if (calls == 0) return 5.0L;
    return calls == 3 ? 1.0L : 9.0L;
  };
  GeneticSearchState state{{0, 0, 0}, 1.0L};
  UniformRandom random(5);
  RunGeneticSearch(state, 15, 0.25L, misfit, [&] { return random.Next(); });
  EXPECT_EQ(state.attempts, 3 + 17);
  EXPECT_NEAR(DistanceSquared(state.centre), 1.0L, 1e-18L);  // moved by one step
}

TEST(RunGeneticSearch, AMoveLostInRoundingCountsAsAFailure) {
  // At 1e20 a step of 1 vanishes; a constant misfit must still end.
  GeneticSearchState state{{1e20L, 1e20L, 1e20L}, 1.0L};
  UniformRandom random(9);
  RunGeneticSearch(
      state, 15, 0.25L, [](const long double*) { return 3.0L; }, [&] { return random.Next(); });
  EXPECT_EQ(state.attempts, 17);
}

TEST(RunGeneticSearch, ASearchThatNeverSettlesEndsAsAFailure) {
  // Every move lowers the misfit, as with a control point far from the
  // others: the step is never halved, so only the move limit ends the walk.
  GeneticSearchState state{{0.0L, 0.0L, 0.0L}, 1.0L};
  UniformRandom random(5);
  long double falling = 0.0L;
  const bool settled = RunGeneticSearch(
      state, 15, 0.25L, [&](const long double*) { return falling -= 1.0L; }, [&] { return random.Next(); });
  EXPECT_FALSE(settled);
  EXPECT_EQ(state.moves, kGeneticMoveLimit);
  EXPECT_EQ(state.step, 1.0L);
}

TEST(RunGeneticSearch, AFlatMisfitEndsAsAFailure) {
  // Seen from far beyond a distant control point no move changes the misfit.
  GeneticSearchState state{{0.0L, 0.0L, 0.0L}, 1.0L};
  UniformRandom random(5);
  const bool settled = RunGeneticSearch(
      state, 15, 0.25L, [](const long double*) { return 2.0L; }, [&] { return random.Next(); });
  EXPECT_FALSE(settled);
  EXPECT_EQ(state.level, kGeneticLevelLimit);
  EXPECT_EQ(state.failures, 0);
}

TEST(UniformRandom, RepeatableAndBelowOne) {
  UniformRandom a(123), b;
  b.Seed(123);
  for (int i = 0; i < 1000; ++i) {
    const long double x = a.Next();
    EXPECT_EQ(x, b.Next());
    EXPECT_GE(x, 0.0L);
    EXPECT_LT(x, 1.0L);
  }
  EXPECT_LT(18446744073709551615.0L * 0x1p-64L, 1.0L);  // the largest value Next() can give
}

TEST(GeneticResection, WithoutIterationsTheRowsComeFromTheStartCentres) {
  auto scene = testing::StandardScenes()[0];
  auto table = testing::PreparedTable(scene, true);
  const int d = 5;
  // Start centres: centroid of P1..P3 -/+ d along the unit normal of their plane.
  long double p[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) p[k][c] = table->GetPrvek(k + 1, c + 2);
  }
  long double c0[3], e[3], h[3];
  for (int c = 0; c < 3; ++c) {
    c0[c] = (p[0][c] + p[1][c] + p[2][c]) / 3;
    e[c] = p[0][c] - c0[c];
    h[c] = p[1][c] - c0[c];
  }
  long double n[3] = {e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2], e[0] * h[1] - e[1] * h[0]};
  const long double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);

  // A different fourth point must not change the start centres.
  auto otherFourth = testing::PreparedTable(scene, true);
  otherFourth->SetPrvek(4, 2, 30);
  otherFourth->SetPrvek(4, 4, -7);

  for (const Matice* t : {table.get(), otherFourth.get()}) {
    std::unique_ptr<Matice> solutions;
    UniformRandom random(1);
    ASSERT_TRUE(GeneticResection(*t, d, 15, d / 3.0L, scene.c, scene.x0, scene.y0, solutions, random));
    ASSERT_EQ(solutions->r(), 2);
    ASSERT_EQ(solutions->s(), 12);
    for (int m = 1; m <= 2; ++m) {
      const long double sign = m == 1 ? -1 : 1;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(solutions->GetPrvek(m, 10 + c), c0[c] + sign * d * n[c] / length, 1e-15L) << m << c;
      }
      auto centre = NewMatrix(1, 3);
      for (int c = 1; c <= 3; ++c) centre->SetPrvek(1, c, solutions->GetPrvek(m, 9 + c));
      std::unique_ptr<Matice> row;
      ASSERT_TRUE(RotationFromCentre(*t, *centre, row, scene.c, scene.x0, scene.y0));
      for (int j = 1; j <= 9; ++j) EXPECT_EQ(solutions->GetPrvek(m, j), row->GetPrvek(1, j));
    }
  }
}

TEST(GeneticResection, DegenerateInputFailsWithAnAllZeroTable) {
  auto scene = testing::StandardScenes()[0];
  auto good = testing::PreparedTable(scene, true);
  auto collinear = testing::PreparedTable(scene, true);
  const long double line[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) collinear->SetPrvek(k + 1, c + 2, line[k][c]);
  }
  auto threeRows = NewMatrix(3, 6);
  struct Case {
    const char* name;
    const Matice* table;
    long double tolerance;
  };
  const Case cases[] = {{"collinear", collinear.get(), 1e-4L},
                        {"three rows", threeRows.get(), 1e-4L},
                        {"negative tolerance", good.get(), -1e-4L}};
  for (const auto& gc : cases) {
    SCOPED_TRACE(gc.name);
    std::unique_ptr<Matice> solutions;
    UniformRandom random(1);
    EXPECT_FALSE(GeneticResection(*gc.table, 5, 15, gc.tolerance, scene.c, scene.x0, scene.y0, solutions, random));
    ASSERT_EQ(solutions->r(), 2);
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 12; ++j) EXPECT_EQ(solutions->GetPrvek(i, j), 0.0L);
    }
  }
}

}  // namespace
}  // namespace stelvar
