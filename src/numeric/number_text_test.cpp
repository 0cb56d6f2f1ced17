/*
 * Checks the number parsers and formatters against tables of literals and against strtold and
 * snprintf from the C library. The parsers report through a bool and an output argument, so the
 * tests preset that argument and look at both. The formatters are compared as whole strings,
 * padding included, and a further test feeds formatted text back through the window parser. The
 * rounding mode and the LC_NUMERIC locale are shared state: the tests that change them put the old
 * setting back before they end. Random cases use fixed seeds, so a failure repeats on the next
 * run.
 */
#include "numeric/number_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numeric/fp.h"

namespace stelvar {
namespace {

// The comparison is exact, so the expected values need their L suffix: 0.1 written as a double
// differs from 0.1L in the low bits and would not match.
TEST(ParseNumber, FileFormAcceptsTheGrammar) {
  const struct {
    const char* text;
    long double value;
  } cases[] = {
      {"0", 0.0L},
      {"42", 42.0L},
      {"+42", 42.0L},
      {"-2.4", -2.4L},
      {"50.5", 50.5L},
      {"5.", 5.0L},
      {".5", 0.5L},
      {"-.5", -0.5L},
      {"1e3", 1000.0L},
      {"1E3", 1000.0L},
      {"1.5e+2", 150.0L},
      {"-2.1E-8", -2.1E-8L},
      {"007", 7.0L},
      {"0.1", 0.1L},
      {"1.18973149535723176502e+4932", LDBL_MAX},
      {"123456789012345678901234567890", 123456789012345678901234567890.0L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -999, so a parser that returns true without storing a result is caught.
    long double v = -999.0L;
    ASSERT_TRUE(ParseFileNumber(c.text, v));
    EXPECT_EQ(v, c.value);
  }
}

TEST(ParseNumber, RefusesWhatIsNotANumber) {
  // The twenty-digit exponent does not fit even a 64-bit integer; it has to be refused and not
  // wrap round to a small, acceptable exponent.
  const char* cases[] = {
      "",        " 1",
      "1 ",      "nan",
      "NaN",     "inf",
      "-inf",    "infinity",
      "0x10",    "0x1p3",
      "1,5",     "1.2.3",
      "1,000",   "1.000,5",
      "12a",     "1e",
      "1e+",     "e5",
      ".",       "-",
      "+",       "--1",
      "+-1",     "1e5000",
      "-1e5000", "1e99999999999999999999",
      "1.5e3.0", "1d5",
      "\t1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    long double v = 7.0L;
    EXPECT_FALSE(ParseFileNumber(text, v));
    EXPECT_EQ(v, 7.0L);  // left untouched
  }
}

// 1e-5000 lies below half the smallest subnormal (about 3.6e-4951) and rounds to 0; 1e-4940 lies
// between that subnormal and LDBL_MIN (about 3.4e-4932), so it keeps a nonzero value with fewer
// bits.
TEST(ParseNumber, UnderflowIsAcceptedAsTheRoundedValue) {
  long double v = 7.0L;
  ASSERT_TRUE(ParseFileNumber("1e-5000", v));
  EXPECT_EQ(v, 0.0L);
  ASSERT_TRUE(ParseFileNumber("1e-4940", v));  // subnormal
  EXPECT_GT(v, 0.0L);
  EXPECT_LT(v, LDBL_MIN);
}

// Short decimals take a quicker road than strtold; the value must be the
// same to the last bit, at the edges of that road (19 digits, 10^27) and
// beyond them, with either separator and in a directed rounding mode.
TEST(ParseNumber, EveryDecimalIsTheCorrectlyRoundedValue) {
  std::mt19937_64 rng(7);
  // Takes its text by value so it can turn a comma into a point; strtold follows LC_NUMERIC, so
  // this holds only while the process locale uses '.'.
  const auto reference = [](std::string text) {
    for (char& c : text) c = c == ',' ? '.' : c;
    return std::strtold(text.c_str(), nullptr);
  };
  const auto check = [&](const std::string& text, char separator) {
    long double value = 0;
    ASSERT_TRUE(ParseWindowNumber(text, separator, value)) << text;
    const long double expected = reference(text);
    // The 80-bit format fills 10 bytes and the rest of a long double is padding with no defined
    // content, so only 10 are compared. Unlike ==, comparing bytes also tells -0 from 0.
    EXPECT_EQ(std::memcmp(&value, &expected, 10), 0) << text << " " << static_cast<double>(value);
  };
  // 18446744073709551615 is 2^64 - 1, the largest integer of 64 bits. 10^27 is the last power of
  // ten that a 64-bit significand holds exactly, because 5^27 is below 2^64 and 5^28 is not.
  for (const char* text :
       {"0", "-0", "+0.000", "9999999999999999999", "99999999999999999999", "18446744073709551615",
        "0.000000000000000000000000001", "1.000000000000000000000000001", "0.0000000000000000000000000001",
        "123456789.0123456789", "-0.1", "0.3", "5.", ".5", "0000000000000000000000012.5"}) {
    check(text, '.');
  }
  for (int k = 0; k < 200000; ++k) {
    const int digits = 1 + static_cast<int>(rng() % 21);
    std::string text = rng() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    // Counts the digits after the separator; digits + 1 means no separator at all. For "-123", 0
    // gives "-123.", 3 gives "-.123" and 4 leaves the text alone.
    const auto point = rng() % (static_cast<std::uint64_t>(digits) + 2);
    const char separator = k % 2 ? '.' : ',';
    if (point <= static_cast<std::uint64_t>(digits)) text.insert(text.size() - point, 1, separator);
    check(text, separator);
  }
  const int mode = std::fegetround();
  // Upward rounding moves -0.1 towards zero and 0.1 away from it, so rounding the magnitude first
  // and adding the sign later would give a different last bit.
  std::fesetround(FE_UPWARD);
  for (const char* text : {"0.1", "-0.1", "123.456"}) check(text, '.');
  // Reached even after a mismatch, since a failed ASSERT inside the lambda returns only from the
  // lambda.
  std::fesetround(mode);
}

TEST(ParseNumber, WindowFormUsesOnlyTheGivenSeparator) {
  long double v = 0.0L;
  ASSERT_TRUE(ParseWindowNumber("-2,4", ',', v));
  EXPECT_EQ(v, -2.4L);
  ASSERT_TRUE(ParseWindowNumber("1,5E-7", ',', v));
  EXPECT_EQ(v, 1.5E-7L);
  ASSERT_TRUE(ParseWindowNumber("50.5", '.', v));
  EXPECT_EQ(v, 50.5L);
  // The point is refused, not skipped as a thousands mark, which would turn 2.4 into 24.
  EXPECT_FALSE(ParseWindowNumber("2.4", ',', v));
  EXPECT_FALSE(ParseWindowNumber("1.000,5", ',', v));
  EXPECT_FALSE(ParseWindowNumber("1,2,3", ',', v));
  EXPECT_FALSE(ParseWindowNumber("", ',', v));
  EXPECT_FALSE(ParseWindowNumber("1e5000", ',', v));
}

TEST(ParseNumber, DialogIntegerIsSignAndDigitsWithinInt) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"15", true, 15},
      {"+5", true, 5},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"5,0", false, 0},
      {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    int value = 7;
    EXPECT_EQ(ParseDialogInteger(c.text, value), c.ok) << c.text;
    // A refused text must leave the preset 7 in place; the value column of those rows is not used.
    EXPECT_EQ(value, c.ok ? c.value : 7) << c.text;
  }
}

TEST(ParseNumber, OverflowingLiteralLeavesNoFaultFlag) {
  // Parsing happens inside computations; a refused literal must not make the
  // computation's next check fail.
  FpScope scope;
  long double v = 0.0L;
  EXPECT_FALSE(ParseFileNumber("1e5000", v));
  EXPECT_TRUE(ParseFileNumber("1e-5000", v));
  // One check covers both paths: the overflow that was refused and the underflow that was accepted
  // as 0.
  EXPECT_NO_THROW(FpCheck());
}

TEST(NumberText, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string the pointer refers to.
  const std::string saved = previous ? previous : "C";
  // A setlocale call that fails changes nothing, so leaving through the failure branch needs no
  // restore.
  if (!std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // A failure, not a skip: a skip passes unnoticed, and this test must run.
    GTEST_FAIL() << "no locale with a decimal comma installed (cs_CZ.UTF-8): scripts/install-deps generates it";
  }
  long double v = 0.0L;
  const bool parsed = ParseFileNumber("0.25", v);
  const std::string general = FormatGeneral(0.25L, '.');
  const std::string five = FormatFixedFive(0.25L);
  // Results are gathered first and checked after the restore, so a failing check cannot leave the
  // comma locale to later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(parsed);
  EXPECT_EQ(v, 0.25L);
  EXPECT_EQ(general, "0.25");
  EXPECT_EQ(five, "        0.25000");
}

TEST(FormatGeneral, Table) {
  const struct {
    long double value;
    const char* text;
  } cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {50.5L, "50.5"},
      {-2.4L, "-2.4"},
      {-2.1E-8L, "-2.1E-8"},
      {1E-7L, "1E-7"},
      {0.1L, "0.1"},
      {1.0L / 3.0L, "0.333333333333333"},
      {2.0L / 3.0L, "0.666666666666667"},
      {1.0L, "1"},
      {-100.0L, "-100"},
      {1234.5L, "1234.5"},
      {0.00001L, "0.00001"},  // 1e-5 itself is still plain
      {0.0000123L, "0.0000123"},
      {9.99999999999999999e-6L, "0.00001"},  // rounds up into the plain range
      {9.9999999999e-6L, "9.9999999999E-6"},
      {123456789012345.0L, "123456789012345"},  // 15 integer digits: plain
      {1234567890123456.0L, "1.23456789012346E15"},
      {999999999999999.9L, "1E15"},  // rounds up to 16 digits
      {1e20L, "1E20"},
      {1.5e20L, "1.5E20"},
      {-1.5e300L, "-1.5E300"},
      {1e-300L, "1E-300"},
      {LDBL_MAX, "1.18973149535723E4932"},
      {123456.789012345678L, "123456.789012346"},
      {0.000123456789012345678L, "0.000123456789012346"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatGeneral(c.value, '.'), c.text);
  }
}

TEST(FormatGeneral, WholeNumbersAreTheirDigits) {
  std::mt19937_64 rng(11);
  for (int k = 0; k < 20000; ++k) {
    // Below 10^15 there are at most 15 digits, so plain notation applies. The shift of 0 to 49
    // bits spreads the lengths; at 49 only 0 or 1 remains.
    long long whole = static_cast<long long>(rng() % 1000000000000000ULL) >> (rng() % 50);
    if (k % 2) whole = -whole;
    char expected[64];
    // The negation is done on an integer, so -0 never arises here; snprintf would print it as "-0"
    // where FormatGeneral gives "0".
    std::snprintf(expected, sizeof expected, "%.15Lg", static_cast<long double>(whole));
    EXPECT_EQ(FormatGeneral(static_cast<long double>(whole), ','), expected);
  }
  EXPECT_EQ(FormatGeneral(999999999999999.0L, '.'), "999999999999999");
  EXPECT_EQ(FormatGeneral(1e15L, '.'), "1E15");
  EXPECT_EQ(FormatGeneral(-1e15L, '.'), "-1E15");
}

TEST(FormatGeneral, UsesTheGivenSeparatorAndRoundTrips) {
  EXPECT_EQ(FormatGeneral(-2.4L, ','), "-2,4");
  EXPECT_EQ(FormatGeneral(-2.1E-8L, ','), "-2,1E-8");
  EXPECT_EQ(FormatGeneral(1e20L, ','), "1E20");
  // The text keeps 15 digits, so equality cannot be asked for: 1/7 becomes 0,142857142857143, off
  // by about 1e-15 of its value.
  for (long double x : {0.1L, -2.4L, 1e-7L, 6378137.0L, 1.0L / 7.0L}) {
    long double back = 0.0L;
    ASSERT_TRUE(ParseWindowNumber(FormatGeneral(x, ','), ',', back));
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-15L);
  }
}

// The sign follows the rounded digits: -0.4 loses its minus as a whole number but keeps it with
// five decimals. The width of 15 is a minimum, so longer numbers are never cut.
TEST(FormatFixed, WholeAndFiveDecimals) {
  const struct {
    long double value;
    const char* whole;
    const char* five;
  } cases[] = {
      {0.0L, "              0", "        0.00000"},
      {-0.0L, "              0", "        0.00000"},
      {1.0L, "              1", "        1.00000"},
      {-1234.56789L, "          -1235", "    -1234.56789"},
      {2.4L, "              2", "        2.40000"},
      {0.4L, "              0", "        0.40000"},
      {-0.4L, "              0", "       -0.40000"},
      {-0.000001L, "              0", "        0.00000"},  // no "-0"
      {0.0000051L, "              0", "        0.00001"},
      {2.5L, "              2", "        2.50000"},  // ties to even
      {3.5L, "              4", "        3.50000"},
      {123456789012345.0L, "123456789012345", "123456789012345.00000"},
      {-1234567890123456.0L, "-1234567890123456", "-1234567890123456.00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole);
    EXPECT_EQ(FormatFixedWhole(c.value), c.whole);
    EXPECT_EQ(FormatFixedFive(c.value), c.five);
  }
  // LDBL_MAX is about 1.19 * 10^4932, which has 4933 integer digits, and all of them must be
  // written.
  EXPECT_EQ(FormatFixedWhole(LDBL_MAX).size(), 4933u);
}

// A thrown error keeps "nan" and "inf" out of the output, where the parsers would refuse to read
// them back.
TEST(FormatNumber, RefusesNanAndInfinity) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_THROW(FormatGeneral(nan, '.'), FloatingPointError);
  EXPECT_THROW(FormatGeneral(-inf, '.'), FloatingPointError);
  EXPECT_THROW(FormatFixedWhole(inf), FloatingPointError);
  EXPECT_THROW(FormatFixedFive(nan), FloatingPointError);
}

}  // namespace
}  // namespace stelvar
