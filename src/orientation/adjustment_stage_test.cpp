#include "orientation/adjustment_stage.h"

#include <gtest/gtest.h>

namespace stelvar {
namespace {

// A linear model g = A x - b with a fixed design matrix.
DesignBuilder LinearModel(std::vector<std::vector<long double>> design, std::vector<long double> b,
                          int* calls = nullptr) {
  return [design, b, calls](const Matice& x, std::unique_ptr<Matice>& a, std::unique_ptr<Matice>& g) {
    if (calls) ++*calls;
    a = NewMatrix(design.size(), design[0].size());
    g = NewMatrix(design.size(), 1);
    for (std::size_t i = 0; i < design.size(); ++i) {
      long double sum = 0;
      for (std::size_t j = 0; j < design[i].size(); ++j) {
        a->SetPrvek(i + 1, j + 1, design[i][j]);
        sum += design[i][j] * x.GetPrvek(j + 1, 1);
      }
      g->SetPrvek(i + 1, 1, sum - b[i]);
    }
  };
}

TEST(AdjustmentStage, ToleranceOfHundredOrMoreRunsNoStep) {
  for (long double tolerance : {100.0L, 1000.0L}) {
    auto x = NewMatrix(2, 1);
    x->SetPrvek(1, 1, 7);
    int calls = 0, count = -1;
    long double sigma = -1;
    EXPECT_TRUE(
        RunAdjustmentStage(tolerance, 10, *x, LinearModel({{1, 0}, {0, 1}, {1, 1}}, {1, 2, 4}, &calls), count, sigma));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sigma, 0.0L);
    EXPECT_EQ(x->GetPrvek(1, 1), 7.0L);
  }
}

TEST(AdjustmentStage, ExactFitEndsConvergedInsteadOfDividingByZero) {
  // The second step finds g = 0 and dx = 0: sigma is exactly 0.
  auto x = NewMatrix(2, 1);
  int count = 0;
  long double sigma = -1;
  EXPECT_TRUE(RunAdjustmentStage(0.1L, 10, *x, LinearModel({{2, 0}, {0, 2}, {0, 0}}, {2, 4, 0}), count, sigma));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sigma, 0.0L);
  EXPECT_EQ(x->GetPrvek(1, 1), 1.0L);
  EXPECT_EQ(x->GetPrvek(2, 1), 2.0L);
}

TEST(AdjustmentStage, RunsAtLeastTwoStepsBelowHundredAndStopsOnASteadyMeasure) {
  // Inconsistent observations: sigma settles at a positive value.
  auto x = NewMatrix(2, 1);
  int count = 0;
  long double sigma = 0;
  EXPECT_TRUE(RunAdjustmentStage(50.0L, 10, *x, LinearModel({{1, 0}, {0, 1}, {1, 1}}, {1, 2, 4}), count, sigma));
  EXPECT_GE(count, 2);
  EXPECT_GT(sigma, 0.0L);
  EXPECT_NEAR(x->GetPrvek(1, 1), 4.0L / 3, 1e-15L);
  EXPECT_NEAR(x->GetPrvek(2, 1), 7.0L / 3, 1e-15L);
}

TEST(AdjustmentStage, NegligibleCorrectionEndsAStageThatWouldNeverSettle) {
  // A negative tolerance is never met by the change of sigma; the stage ends
  // once the correction no longer moves the unknowns.
  auto x = NewMatrix(2, 1);
  int count = 0;
  long double sigma = 0;
  EXPECT_TRUE(RunAdjustmentStage(-1.0L, 50, *x, LinearModel({{1, 0}, {0, 1}, {1, 1}}, {1, 2, 4}), count, sigma));
  EXPECT_LT(count, 50);
  EXPECT_NEAR(x->GetPrvek(1, 1), 4.0L / 3, 1e-15L);
}

TEST(AdjustmentStage, ReachingTheLimitIsAFailure) {
  // Observations that alternate between two sets: the unknowns never settle.
  int calls = 0;
  const DesignBuilder alternating = [&calls](const Matice& x, std::unique_ptr<Matice>& a, std::unique_ptr<Matice>& g) {
    const bool odd = ++calls % 2 == 1;
    LinearModel({{1, 0}, {0, 1}, {1, 1}}, odd ? std::vector<long double>{1, 2, 4} : std::vector<long double>{2, 3, 6})(
        x, a, g);
  };
  auto x = NewMatrix(2, 1);
  int count = 0;
  long double sigma = 0;
  EXPECT_FALSE(RunAdjustmentStage(-1.0L, 5, *x, alternating, count, sigma));
  EXPECT_EQ(count, 5);
}

}  // namespace
}  // namespace stelvar
