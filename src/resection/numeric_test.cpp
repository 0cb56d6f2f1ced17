// The quantile functions the statistics rest on.

#include <gtest/gtest.h>

#include <cmath>

#include "resection/quantiles.h"

namespace stelvar::resection {
namespace {

TEST(Quantiles, MatchPublishedTables) {
  struct Case {
    double upper;
    int dof;  // 0: the normal distribution
    double value;
  };
  // Normal and Student t quantiles to the digits of the printed tables.
  const Case cases[] = {
      {0.025, 0, 1.959963985},   {0.0015, 0, 2.967737925}, {0.5, 0, 0.0},
      {1e-9, 0, 5.997807015},    {0.975, 0, -1.959963985}, {0.025, 1, 12.70620474},
      {0.025, 2, 4.30265273},    {0.025, 3, 3.182446305},  {0.005, 5, 4.032142984},
      {0.025, 10, 2.228138852},  {0.0015, 2, 18.21631369}, {0.05, 30, 1.697260887},
      {0.025, 120, 1.979930405}, {0.005, 1000, 2.580755},
  };
  for (const Case& c : cases) {
    const double got = c.dof == 0 ? NormalUpperQuantile(c.upper) : StudentUpperQuantile(c.upper, c.dof);
    EXPECT_NEAR(got, c.value, 2e-5 * std::max(1.0, std::fabs(c.value))) << c.upper << " dof " << c.dof;
  }
}

TEST(Quantiles, StudentQuantileInvertsItsTailAcrossTheSwitchToTheExpansion) {
  for (int dof : {1, 2, 3, 4, 7, 20, 399, 400, 401, 5000}) {
    for (double upper : {0.2, 0.01, 1e-4, 1e-7}) {
      const double t = StudentUpperQuantile(upper, dof);
      EXPECT_NEAR(StudentUpperTail(t, dof) / upper, 1.0, 1e-6) << "dof " << dof << " upper " << upper;
    }
  }
}

}  // namespace
}  // namespace stelvar::resection
