#include "data/prepare.h"

#include <gtest/gtest.h>

#include <vector>

namespace stelvar {
namespace {

// One image; row k holds point number numbers[k-1], X = 10 * number, and the
// corrected image coordinates 1000 + number, -(2000 + number).
std::unique_ptr<Matice> Corrected(const std::vector<long double>& numbers) {
  auto table = NewMatrix(numbers.size(), 6);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const auto row = static_cast<std::int32_t>(k + 1);
    table->SetPrvek(row, 1, numbers[k]);
    table->SetPrvek(row, 2, 10 * numbers[k]);
    table->SetPrvek(row, 5, 1000 + numbers[k]);
    table->SetPrvek(row, 6, -(2000 + numbers[k]));
  }
  return table;
}

std::unique_ptr<Matice> Column(const std::vector<long double>& values) {
  auto column = NewMatrix(values.size(), 1);
  for (std::size_t k = 0; k < values.size(); ++k) {
    column->SetPrvek(static_cast<std::int32_t>(k + 1), 1, values[k]);
  }
  return column;
}

std::unique_ptr<Matice> Ranges(long double first, long double last) {
  auto ranges = NewMatrix(1, 2);
  ranges->SetPrvek(1, 1, first);
  ranges->SetPrvek(1, 2, last);
  return ranges;
}

struct PrepareCase {
  const char* name;
  std::vector<long double> rowNumbers;
  std::vector<long double> chosen;
  std::vector<long double> expected;  // point numbers of the prepared rows
};

// Keeps ctest's listing readable: the case name instead of a byte dump.
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PreparePointTableTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PreparePointTableTest, SelectsChosenRowsInTableOrder) {
  const PrepareCase& tc = GetParam();
  const auto n = static_cast<long double>(tc.rowNumbers.size());
  auto corrected = Corrected(tc.rowNumbers);
  auto chosen = Column(tc.chosen);
  auto counts = Column({n});
  auto ranges = Ranges(1, n);
  std::unique_ptr<Matice> prepared;
  PreparePointTable(chosen.get(), corrected.get(), counts.get(), ranges.get(), prepared);
  ASSERT_TRUE(prepared);
  if (tc.expected.empty()) {
    EXPECT_EQ(prepared->r(), 1);
    EXPECT_EQ(prepared->s(), 1);
    EXPECT_EQ(prepared->GetPrvek(1, 1), 0);
    return;
  }
  ASSERT_EQ(prepared->r(), tc.expected.size());
  ASSERT_EQ(prepared->s(), 6);
  for (std::size_t k = 0; k < tc.expected.size(); ++k) {
    const auto row = static_cast<std::int32_t>(k + 1);
    EXPECT_EQ(prepared->GetPrvek(row, 1), tc.expected[k]) << "row " << row;
    // The corrected columns travel with the row.
    EXPECT_EQ(prepared->GetPrvek(row, 5), 1000 + tc.expected[k]);
    EXPECT_EQ(prepared->GetPrvek(row, 6), -(2000 + tc.expected[k]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparePointTableTest,
    ::testing::Values(PrepareCase{"TableOrderNotChosenOrder", {1, 3, 5, 7, 9}, {7, 3, 5, 1}, {1, 3, 5, 7}},
                      PrepareCase{"RepeatedChoiceRepeatsTheRow", {1, 3, 5, 7, 9}, {3, 3, 5, 7}, {3, 3, 5, 7}},
                      PrepareCase{"NothingFoundGivesOneZero", {1, 3, 5}, {2, 4, 6, 8}, {}},
                      PrepareCase{"ThreeChosenAndAZeroSlot", {1, 2, 3, 4, 5}, {2, 3, 5, 0}, {2, 3, 5}},
                      PrepareCase{"RepeatedPointGivesBothRows", {1, 5, 2, 5, 3}, {5, 1, 9, 9}, {1, 5, 5}},
                      PrepareCase{"ZeroSlotMatchesAnEmptyLineButIsDropped", {1, 2, 0}, {1, 0, 0, 0}, {1}},
                      PrepareCase{"ExactEqualityOnly", {1, 2, 3}, {1.0000000001L, 2, 3, 0}, {2, 3}},
                      PrepareCase{"AllRowsRepeatedCannotOverflowTheTable", {4, 4}, {4, 4, 4, 4}, {4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparePointTable, SecondImageUsesItsOwnSlotsAndRows) {
  auto corrected = Corrected({1, 2, 3, 1, 2, 3});
  auto chosen = Column({1, 2, 0, 0, 3, 0, 0, 0});
  auto counts = Column({3, 3});
  auto ranges = NewMatrix(2, 2);
  ranges->SetPrvek(1, 1, 1);
  ranges->SetPrvek(1, 2, 3);
  ranges->SetPrvek(2, 1, 4);
  ranges->SetPrvek(2, 2, 6);
  std::unique_ptr<Matice> prepared;
  PreparePointTable(chosen.get(), corrected.get(), counts.get(), ranges.get(), prepared);
  ASSERT_EQ(prepared->r(), 3);
  EXPECT_EQ(prepared->GetPrvek(1, 1), 1);
  EXPECT_EQ(prepared->GetPrvek(2, 1), 2);
  EXPECT_EQ(prepared->GetPrvek(3, 1), 3);
}

TEST(PreparePointTable, MissingTablesGiveOneZero) {
  auto chosen = Column({1, 2, 3, 4});
  std::unique_ptr<Matice> prepared;
  PreparePointTable(chosen.get(), nullptr, nullptr, nullptr, prepared);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->r(), 1);
  EXPECT_EQ(prepared->GetPrvek(1, 1), 0);
}

}  // namespace
}  // namespace stelvar
