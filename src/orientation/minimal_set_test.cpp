#include "orientation/minimal_set.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orientation/adjustment_stage.h"
#include "orientation/scene_fixture.h"

namespace stelvar {
namespace {

struct ResectionRun {
  bool ok = false;
  int distanceIterations = -7, centreIterations = -7;
  long double distanceSigma = -7, centreSigma = -7;
};

ResectionRun Resect(const Matice& table, long double tolerance, const testing::Scene& scene,
                    std::unique_ptr<Matice>& solutions) {
  ResectionRun run;
  run.ok = MinimalSetResection(table, run.distanceIterations, run.distanceSigma, tolerance, scene.c, scene.x0, scene.y0,
                               run.centreIterations, run.centreSigma, solutions);
  return run;
}

TEST(MinimalSetResection, ToleranceOfHundredKeepsTheInitialValues) {
  const auto scene = testing::StandardScenes()[2];
  auto table = testing::PreparedTable(scene, true);

  // Expected centre without any adjustment: each image vector rescaled to
  // D / sin(gamma) of its first pair, added to its point, then the mean.
  long double v[4][3], p[4][3];
  for (int k = 0; k < 4; ++k) {
    v[k][0] = table->GetPrvek(k + 1, 5) - scene.x0;
    v[k][1] = table->GetPrvek(k + 1, 6) + scene.y0;
    v[k][2] = scene.c;
    for (int i = 0; i < 3; ++i) p[k][i] = table->GetPrvek(k + 1, i + 2);
  }
  const int pairs[4][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}};
  long double expected[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const int i = pairs[k][0], j = pairs[k][1];
    const long double li = std::sqrt(v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2]);
    const long double lj = std::sqrt(v[j][0] * v[j][0] + v[j][1] * v[j][1] + v[j][2] * v[j][2]);
    const long double gamma = std::acos((v[i][0] * v[j][0] + v[i][1] * v[j][1] + v[i][2] * v[j][2]) / (li * lj));
    const long double dist = std::hypot(std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]), p[i][2] - p[j][2]);
    const long double s = dist / std::sin(gamma);
    const long double lk = std::sqrt(v[k][0] * v[k][0] + v[k][1] * v[k][1] + v[k][2] * v[k][2]);
    for (int c = 0; c < 3; ++c) expected[c] += (p[k][c] + v[k][c] * (s / lk)) / 4;
  }

  for (long double tolerance : {100.0L, 1000.0L}) {
    std::unique_ptr<Matice> solutions;
    const ResectionRun run = Resect(*table, tolerance, scene, solutions);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.distanceIterations, 0);
    EXPECT_EQ(run.centreIterations, 0);
    EXPECT_EQ(run.distanceSigma, 0.0L);
    EXPECT_EQ(run.centreSigma, 0.0L);
    ASSERT_EQ(solutions->r(), 1);
    ASSERT_EQ(solutions->s(), 12);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(solutions->GetPrvek(1, 10 + c), expected[c], 1e-9L) << c;
  }
}

TEST(MinimalSetResection, BelowHundredEachStageRunsAtLeastTwice) {
  const auto scene = testing::StandardScenes()[0];
  auto table = testing::PreparedTable(scene, true);
  for (long double tolerance : {50.0L, 10.0L, 0.1L}) {
    std::unique_ptr<Matice> solutions;
    const ResectionRun run = Resect(*table, tolerance, scene, solutions);
    ASSERT_TRUE(run.ok) << static_cast<double>(tolerance);
    EXPECT_GE(run.distanceIterations, 2);
    EXPECT_GE(run.centreIterations, 2);
    EXPECT_GT(run.distanceSigma, 0.0L);
    EXPECT_GT(run.centreSigma, 0.0L);
  }
}

TEST(MinimalSetResection, FailuresLeaveTheSolutionsAsTheyWere) {
  const auto scene = testing::StandardScenes()[1];
  auto good = testing::PreparedTable(scene, true);

  // Points 1 and 2 on the same image ray: gamma12 = 0, sin(gamma12) = 0.
  auto sameRay = testing::PreparedTable(scene, true);
  sameRay->SetPrvek(2, 5, sameRay->GetPrvek(1, 5));
  sameRay->SetPrvek(2, 6, sameRay->GetPrvek(1, 6));

  auto threeRows = NewMatrix(3, 6);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 6; ++j) threeRows->SetPrvek(i, j, good->GetPrvek(i, j));
  }

  struct Case {
    const char* name;
    const Matice* table;
    long double tolerance;
  };
  const Case cases[] = {
      {"zero ray angle", sameRay.get(), 0.1L},
      {"three rows", threeRows.get(), 0.1L},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    auto solutions = NewMatrix(1, 12);
    solutions->SetPrvek(1, 1, 42);
    const Matice* before = solutions.get();
    const ResectionRun run = Resect(*fc.table, fc.tolerance, scene, solutions);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(solutions.get(), before);
    EXPECT_EQ(solutions->GetPrvek(1, 1), 42.0L);
  }
}

TEST(MinimalSetResection, TooFewRowsComputeNothing) {
  const auto scene = testing::StandardScenes()[1];
  auto table = NewMatrix(3, 6);
  std::unique_ptr<Matice> solutions;
  const ResectionRun run = Resect(*table, 0.1L, scene, solutions);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(solutions, nullptr);
  EXPECT_EQ(run.distanceIterations, -7);
  EXPECT_EQ(run.centreIterations, -7);
}

}  // namespace
}  // namespace stelvar
