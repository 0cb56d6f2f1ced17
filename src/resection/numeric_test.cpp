// The quantile functions and the angle conventions the statistics rest on.

#include <gtest/gtest.h>

#include <cmath>

#include "resection/angles.h"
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

TEST(Angles, RoundTripAndJacobianAgreeWithTheRotationConvention) {
  const Angles cases[] = {{0.3, -0.7, 2.1}, {-2.5, 1.2, -0.4}, {0.0, 0.0, 0.0}, {3.0, -1.5, 3.1}};
  for (const Angles& a : cases) {
    const Eigen::Matrix3d r = RotationFromAngles(a);
    // r13 = sin(phi), r12 = -cos(phi) sin(kappa), r23 = -sin(omega) cos(phi).
    EXPECT_NEAR(r(0, 2), std::sin(a.phi), 1e-15);
    EXPECT_NEAR(r(0, 1), -std::cos(a.phi) * std::sin(a.kappa), 1e-15);
    EXPECT_NEAR(r(1, 2), -std::sin(a.omega) * std::cos(a.phi), 1e-15);
    const Angles back = AnglesFromRotation(r);
    EXPECT_NEAR(back.omega, a.omega, 1e-12);
    EXPECT_NEAR(back.phi, a.phi, 1e-12);
    EXPECT_NEAR(back.kappa, a.kappa, 1e-12);

    // Central differences of the angles under R exp([theta]x).
    const Eigen::Matrix3d jacobian = AngleJacobian(r);
    const double h = 1e-6;
    for (int k = 0; k < 3; ++k) {
      Eigen::Vector3d step = Eigen::Vector3d::Zero();
      step(k) = h;
      const Angles plus = AnglesFromRotation(r * RotationExp(step));
      const Angles minus = AnglesFromRotation(r * RotationExp(-step));
      EXPECT_NEAR((plus.omega - minus.omega) / (2 * h), jacobian(0, k), 1e-6);
      EXPECT_NEAR((plus.phi - minus.phi) / (2 * h), jacobian(1, k), 1e-6);
      EXPECT_NEAR((plus.kappa - minus.kappa) / (2 * h), jacobian(2, k), 1e-6);
    }
  }
}

}  // namespace
}  // namespace stelvar::resection
