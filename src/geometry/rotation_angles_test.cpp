#include "geometry/rotation_angles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace stelvar::geometry {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Angles back from their rotation, by both readings, across the quadrants
// of kappa and omega and with phi near its ends.
TEST(RotationAngles, BothReadingsReturnTheAngles) {
  const std::array<Angles<long double>, 5> cases{{
      {0.1L, -0.2L, 0.3L},
      {-2.5L, 0.7L, 2.9L},
      {3.0L, -1.5L, -2.0L},
      {0.4L, 1.5707L, -1.1L},
      {1.2L, 0.0L, -3.1L},
  }};
  for (const Angles<long double>& a : cases) {
    const RotationRows<long double> r = RotationFromAngles(a);
    for (const Angles<long double>& back : {AnglesFromRotation(r), FixedFormulaAngles(r)}) {
      EXPECT_NEAR(static_cast<double>(back.omega), static_cast<double>(a.omega), 1e-12);
      EXPECT_NEAR(static_cast<double>(back.phi), static_cast<double>(a.phi), 1e-12);
      EXPECT_NEAR(static_cast<double>(back.kappa), static_cast<double>(a.kappa), 1e-12);
    }
  }
}

// The two readings part at kappa = 90 degrees: with r11 = +0 the fixed
// formula divides by the (negative) cosine of the rounded kappa and phi
// takes the other branch, where the hypot reading stays in [-90, 90]
// degrees. The approximate methods' rows keep their formula all the same.
TEST(RotationAngles, ReadingsPartAtKappaNinety) {
  const RotationRows<long double> vertical{0, -1, 0, 1, 0, 0, 0, 0, 1};
  const Angles<long double> fixed = FixedFormulaAngles(vertical);
  const Angles<long double> hypot = AnglesFromRotation(vertical);
  EXPECT_EQ(fixed.kappa, hypot.kappa);
  EXPECT_NEAR(static_cast<double>(hypot.kappa), static_cast<double>(kPi / 2), 1e-18);
  EXPECT_EQ(hypot.phi, 0.0L);
  EXPECT_NEAR(static_cast<double>(fixed.phi), static_cast<double>(kPi), 1e-18);
}

// The Eigen forms are the row forms element for element.
TEST(RotationAngles, EigenFormsAreTheRowForms) {
  const Angles<double> a{-0.7, 0.25, 2.2};
  const RotationRows<double> rows = RotationFromAngles<double>(a);
  const Eigen::Matrix3d r = RotationFromAngles(a);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r(i / 3, i % 3), rows[static_cast<std::size_t>(i)]);
  const Angles<double> fromRows = AnglesFromRotation(rows);
  const Angles<double> fromMatrix = AnglesFromRotation(r);
  EXPECT_EQ(fromMatrix.omega, fromRows.omega);
  EXPECT_EQ(fromMatrix.phi, fromRows.phi);
  EXPECT_EQ(fromMatrix.kappa, fromRows.kappa);
}

// The final orientation's convention and the derivatives its statistics carry.
TEST(RotationAngles, RoundTripAndJacobianAgreeWithTheRotationConvention) {
  const Angles<double> cases[] = {{0.3, -0.7, 2.1}, {-2.5, 1.2, -0.4}, {0.0, 0.0, 0.0}, {3.0, -1.5, 3.1}};
  for (const Angles<double>& a : cases) {
    const Eigen::Matrix3d r = RotationFromAngles(a);
    // r13 = sin(phi), r12 = -cos(phi) sin(kappa), r23 = -sin(omega) cos(phi).
    EXPECT_NEAR(r(0, 2), std::sin(a.phi), 1e-15);
    EXPECT_NEAR(r(0, 1), -std::cos(a.phi) * std::sin(a.kappa), 1e-15);
    EXPECT_NEAR(r(1, 2), -std::sin(a.omega) * std::cos(a.phi), 1e-15);
    const Angles<double> back = AnglesFromRotation(r);
    EXPECT_NEAR(back.omega, a.omega, 1e-12);
    EXPECT_NEAR(back.phi, a.phi, 1e-12);
    EXPECT_NEAR(back.kappa, a.kappa, 1e-12);

    // Central differences of the angles under R exp([theta]x).
    const Eigen::Matrix3d jacobian = AngleJacobian(r);
    const double h = 1e-6;
    for (int k = 0; k < 3; ++k) {
      Eigen::Vector3d step = Eigen::Vector3d::Zero();
      step(k) = h;
      const Angles<double> plus = AnglesFromRotation(r * RotationExp(step));
      const Angles<double> minus = AnglesFromRotation(r * RotationExp(-step));
      EXPECT_NEAR((plus.omega - minus.omega) / (2 * h), jacobian(0, k), 1e-6);
      EXPECT_NEAR((plus.phi - minus.phi) / (2 * h), jacobian(1, k), 1e-6);
      EXPECT_NEAR((plus.kappa - minus.kappa) / (2 * h), jacobian(2, k), 1e-6);
    }
  }
}

}  // namespace
}  // namespace stelvar::geometry
