#include "orientation/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelvar {
namespace {

TEST(FormatRotationElement, Table) {
  struct Case {
    long double value;
    char separator;
    const char* text;
  };
  const Case cases[] = {
      {1.0L, '.', "+1.000000"},
      {1.0L, ',', "+1,000000"},
      {0.0L, '.', "+0.000000"},
      {-0.0L, '.', "+0.000000"},
      {-0.0000004L, '.', "+0.000000"},
      {-0.0000005L, '.', "-0.000001"},
      {0.0000005L, ',', "+0,000001"},
      {0.00000049999L, '.', "+0.000000"},
      {-0.5L, '.', "-0.500000"},
      {0.1234565L, '.', "+0.123457"},
      {-0.9999996L, '.', "-1.000000"},
      {0.9999994L, '.', "+0.999999"},
      {12.3456789L, '.', "+12.345679"},
      {1e-30L, '.', "+0.000000"},
      // Digits beyond the 18th significant one are printed as zeros.
      {123456789012345678901.0L, '.', "+123456789012345679000.000000"},
  };
  for (const auto& fc : cases) {
    EXPECT_EQ(FormatRotationElement(fc.value, fc.separator), fc.text) << fc.text;
  }
  EXPECT_THROW(FormatRotationElement(NAN, '.'), std::invalid_argument);
}

TEST(FormatCentreCoordinate, Table) {
  struct Case {
    long double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0L, "+0.000000"},
      {-0.0L, "+0.000000"},
      {-0.0000005L, "-0.000001"},
      {500.0000004L, "+500.000000"},
      {-123.4567895L, "-123.456790"},
      // 15 significant digits reach only the third decimal here.
      {123456789012.3456789L, "+123456789012.346000"},
      {-987654321098765.4L, "-987654321098765.000000"},
      // Rounding at the 15th digit carries into a 16th integer digit.
      {999999999999999.7L, "+1E15"},
      {1.5e16L, "+1.5E16"},
      {-123456789012345678.0L, "-1.23456789012346E17"},
  };
  for (const auto& fc : cases) {
    EXPECT_EQ(FormatCentreCoordinate(fc.value, '.'), fc.text) << fc.text;
  }
  EXPECT_EQ(FormatCentreCoordinate(-1234.5L, ','), "-1234,500000");
}

std::unique_ptr<Matice> Solutions(int rows) {
  auto m = NewMatrix(rows, 12);
  for (int i = 1; i <= rows; ++i) {
    const long double values[12] = {1, -0.0L, 0.5L, 0, 1, 0, 0, 0, -1, 10.0L * i, -2.25L, 100};
    for (int j = 0; j < 12; ++j) m->SetPrvek(i, j + 1, values[j]);
  }
  return m;
}

std::vector<std::string> Header(const char* title, int firstRuler, const char* subtitle, int secondRuler) {
  return {" ",
          title,
          std::string(firstRuler, '*'),
          " ",
          subtitle,
          std::string(secondRuler, '-'),
          " ",
          "Rotační matice ",
          std::string(15, '*'),
          "   r11       r12       r13       r21       r22       r23       r31       r32       r33"};
}

TEST(ProtocolWriters, Layouts) {
  const std::string rotation =
      "+1.000000 +0.000000 +0.500000 +0.000000 +1.000000 +0.000000 +0.000000 +0.000000 -1.000000";
  // Built with append: "+" + std::to_string(...) draws a false -Wrestrict from GCC 12 at -O3.
  auto centre = [](int i) {
    return std::string("+").append(std::to_string(10 * i)).append(".000000 -2.250000 +100.000000");
  };
  auto expected = [&](std::vector<std::string> lines, int rows, bool closing) {
    for (int i = 1; i <= rows; ++i) lines.push_back(rotation);
    lines.insert(lines.end(), {" ", "Vstupní pupila ", std::string(15, '*'), "  X0[m]     Y0[m]     Z0[m]"});
    for (int i = 1; i <= rows; ++i) lines.push_back(centre(i));
    if (closing) lines.push_back(" ");
    return lines;
  };

  std::vector<std::string> lines;
  auto sink = [&](const std::string& line) { lines.push_back(line); };

  auto four = Solutions(4);
  ASSERT_TRUE(WriteVoxelProtocol(four.get(), '.', sink));
  EXPECT_EQ(lines, expected(Header("Výpočet přibližné orientace voxelovou metodou - program Stelvar", 70,
                                   "Čtveřice řešení vnější orientace ze 3 vlícovacích bodů", 53),
                            4, true));

  lines.clear();
  auto two = Solutions(2);
  ASSERT_TRUE(WriteGeneticProtocol(two.get(), '.', sink));
  EXPECT_EQ(lines, expected(Header("Výpočet přibližné orientace genetickým algoritmem - program Stelvar", 70,
                                   "Dvojice řešení vnější orientace ze 4 vlícovacích bodů", 53),
                            2, true));

  lines.clear();
  auto one = Solutions(1);
  ASSERT_TRUE(WriteMinimalSetProtocol(one.get(), 1, '.', sink));
  EXPECT_EQ(lines, expected(Header("Výpočet přibližné orientace MNČ - program Stelvar", 52,
                                   "Řešení vnější orientace z minimálního počtu vlícovacích bodů", 60),
                            1, false));
}

TEST(ProtocolWriters, SecondProtocolFollowsTheFirstAndFailuresAppendNothing) {
  std::vector<std::string> lines;
  auto sink = [&](const std::string& line) { lines.push_back(line); };
  auto two = Solutions(2);
  ASSERT_TRUE(WriteGeneticProtocol(two.get(), ',', sink));
  const std::size_t first = lines.size();
  ASSERT_TRUE(WriteGeneticProtocol(two.get(), ',', sink));
  ASSERT_EQ(lines.size(), 2 * first);
  EXPECT_EQ(lines[first - 1], " ");
  EXPECT_EQ(lines[first], " ");
  EXPECT_EQ(lines[first + 1], "Výpočet přibližné orientace genetickým algoritmem - program Stelvar");
  EXPECT_EQ(lines.back(), " ");
  EXPECT_EQ(lines[first - 2], "+20,000000 -2,250000 +100,000000");

  lines.clear();
  EXPECT_FALSE(WriteVoxelProtocol(nullptr, '.', sink));
  EXPECT_FALSE(WriteVoxelProtocol(two.get(), '.', sink));  // four rows needed
  EXPECT_FALSE(WriteMinimalSetProtocol(two.get(), 3, '.', sink));
  EXPECT_TRUE(lines.empty());
}

// A value that cannot be printed stops the protocol at its line: what was
// appended before it stays, nothing after it is written.
TEST(ProtocolWriters, NonFiniteValueStopsAtItsLine) {
  std::vector<std::string> lines;
  auto sink = [&](const std::string& line) { lines.push_back(line); };
  auto two = Solutions(2);
  two->SetPrvek(2, 11, std::nanl(""));
  EXPECT_FALSE(WriteGeneticProtocol(two.get(), '.', sink));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "Vstupní pupila ");
  EXPECT_EQ(lines.back(), "+10.000000 -2.250000 +100.000000");

  lines.clear();
  const ProtocolSolutionRow rows[] = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3},
                                      {HUGE_VALL, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}};
  EXPECT_THROW(AppendRotationBlock(rows, ',', sink), std::invalid_argument);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Rotační matice ", std::string(15, '*'),
                       "   r11       r12       r13       r21       r22       r23       r31       r32       r33",
                       "+1,000000 +0,000000 +0,000000 +0,000000 +1,000000 +0,000000 +0,000000 +0,000000 +1,000000"}));
}

}  // namespace
}  // namespace stelvar
