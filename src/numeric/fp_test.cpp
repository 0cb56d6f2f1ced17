#include "numeric/fp.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

namespace stelvar {
namespace {

// Operands read through volatile so the compiler cannot fold the faulting
// operation at build time or drop it as unused.
volatile long double vZero = 0.0L;
volatile long double vOne = 1.0L;
volatile long double vMinusOne = -1.0L;
volatile long double vMax = LDBL_MAX;
volatile long double vTiny = LDBL_MIN;
volatile long double vSink = 0.0L;

constexpr int kFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

class FpTest : public ::testing::Test {
 protected:
  void SetUp() override { std::feclearexcept(FE_ALL_EXCEPT); }
  void TearDown() override { std::feclearexcept(FE_ALL_EXCEPT); }
};

TEST_F(FpTest, PlainArithmeticFaultsAreCaughtAndFlagsCleared) {
  const struct {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"0/0", [] { vSink = vZero / vZero; }},      {"1/0", [] { vSink = vOne / vZero; }},
      {"-1/0", [] { vSink = vMinusOne / vZero; }}, {"sqrt(-1)", [] { vSink = std::sqrt(vMinusOne); }},
      {"LDBL_MAX*2", [] { vSink = vMax * 2.0L; }}, {"0*inf from overflow", [] { vSink = vZero * (vMax * vMax); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FpScope scope;
    c.fault();
    EXPECT_THROW(FpCheck(), FloatingPointError);
    EXPECT_EQ(std::fetestexcept(kFaults), 0);
    EXPECT_NO_THROW(FpCheck());
  }
}

TEST_F(FpTest, UnderflowAndInexactAreSilent) {
  FpScope scope;
  vSink = vTiny * vTiny;  // underflows to zero
  vSink = vOne / 3.0L;    // inexact
  vSink = vTiny / 1e10L;  // subnormal
  EXPECT_NO_THROW(FpCheck());
}

TEST_F(FpTest, CheckedHelpersThrowAtOnce) {
  EXPECT_THROW(CheckedDivide(vZero, vZero), FloatingPointError);
  EXPECT_THROW(CheckedDivide(vOne, vZero), FloatingPointError);
  EXPECT_THROW(CheckedDivide(vMax, 0.5L), FloatingPointError);
  EXPECT_THROW(CheckedSqrt(vMinusOne), FloatingPointError);
  EXPECT_THROW(ArcCos(1.5L), FloatingPointError);
  EXPECT_THROW(ArcCos(-1.5L), FloatingPointError);
  EXPECT_EQ(std::fetestexcept(kFaults), 0);

  EXPECT_EQ(CheckedDivide(1.0L, 4.0L), 0.25L);
  EXPECT_EQ(CheckedSqrt(0.0L), 0.0L);
  EXPECT_EQ(CheckedSqrt(6.25L), 2.5L);
}

TEST_F(FpTest, HelpersRefuseNanOperandsThatRaiseNoFlag) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_THROW(CheckedDivide(nan, 2.0L), FloatingPointError);
  EXPECT_THROW(CheckedDivide(inf, 2.0L), FloatingPointError);
  EXPECT_THROW(CheckedSqrt(nan), FloatingPointError);
  EXPECT_THROW(ArcCos(nan), FloatingPointError);
}

TEST_F(FpTest, ArcCosOverItsDomain) {
  EXPECT_EQ(ArcCos(1.0L), 0.0L);
  EXPECT_NEAR(ArcCos(-1.0L), std::numbers::pi_v<long double>, 1e-18L);
  EXPECT_NEAR(ArcCos(0.0L), std::numbers::pi_v<long double> / 2, 1e-18L);
  EXPECT_NEAR(ArcCos(0.5L), std::numbers::pi_v<long double> / 3, 1e-18L);
  EXPECT_NEAR(ArcCos(-0.5L), 2 * std::numbers::pi_v<long double> / 3, 1e-18L);
  // The smallest step beyond 1 is already outside the domain.
  EXPECT_THROW(ArcCos(std::nextafter(1.0L, 2.0L)), FloatingPointError);
}

TEST_F(FpTest, NestedScopeKeepsTheOuterFault) {
  FpScope outer;
  vSink = vOne / vZero;
  {
    FpScope inner;
    EXPECT_EQ(std::fetestexcept(kFaults), 0);  // the inner computation starts clean
    vSink = vOne + vOne;
    EXPECT_NO_THROW(FpCheck());
  }
  EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
  EXPECT_THROW(FpCheck(), FloatingPointError);
}

TEST_F(FpTest, InnerFaultCheckedInsideDoesNotLeakOut) {
  FpScope outer;
  try {
    FpScope inner;
    vSink = vZero / vZero;
    FpCheck();
    ADD_FAILURE() << "0/0 not caught";
  } catch (const FloatingPointError& e) {
    EXPECT_NE(std::string(e.what()).find("neplatná operace"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(FpCheck());
}

TEST_F(FpTest, FpClearDropsPendingFaults) {
  vSink = vMax * vMax;
  FpClear();
  EXPECT_NO_THROW(FpCheck());
}

}  // namespace
}  // namespace stelvar
