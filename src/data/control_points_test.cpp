#include "data/control_points.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "data/number_stream.h"
#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::TempDir;

std::vector<std::vector<long double>> Rows(const Matice& m) {
  std::vector<std::vector<long double>> rows;
  for (std::int32_t i = 1; i <= m.r(); ++i) {
    std::vector<long double> row;
    for (std::int32_t j = 1; j <= m.s(); ++j) {
      row.push_back(m.GetPrvek(i, j));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(CountFileLines, CountsEveryLineButNotAFinalBreak) {
  const struct {
    const char* bytes;
    std::size_t lines;
  } cases[] = {
      {"", 0},   {"a", 1},        {"a\n", 1},        {"a\nb", 2},   {"a\n\n", 2},
      {"\n", 1}, {"  \n\t\n", 2}, {"a\r\nb\r\n", 2}, {"a\rb\r", 1}, {"a\r\n\r\nb", 3},
  };
  TempDir dir;
  for (const auto& tc : cases) {
    std::size_t count = 99;
    ASSERT_TRUE(CountFileLines(dir.Write("f.txt", tc.bytes), count));
    EXPECT_EQ(count, tc.lines) << "file bytes: " << tc.bytes;
  }
  std::size_t count = 99;
  EXPECT_FALSE(CountFileLines(dir.Path("missing.txt"), count));
  EXPECT_FALSE(CountFileLines(dir.Root().string(), count));
  EXPECT_EQ(count, 99U);
}

const char kFivePoints[] =
    "1 100.5 200.25 30 1500.5 1000.25\n"
    "2 101 201 31 1600 1100\n"
    "3\t102\t202\t32\t1700\t1200\n"
    "4 103 203 33 1800 1300\r\n"
    "5 -1.5E2 2e1 +3 1900 1400\n";

const std::vector<std::vector<long double>> kFiveRows = {
    {1, 100.5L, 200.25L, 30, 1500.5L, 1000.25L},
    {2, 101, 201, 31, 1600, 1100},
    {3, 102, 202, 32, 1700, 1200},
    {4, 103, 203, 33, 1800, 1300},
    {5, -150, 20, 3, 1900, 1400},
};

struct LoadCase {
  const char* name;
  std::string bytes;
  ControlPointLoad result;
  std::vector<std::vector<long double>> rows;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadControlPointFilesTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadControlPointFilesTest, BuildsTheTables) {
  const LoadCase& tc = GetParam();
  TempDir dir;
  std::unique_ptr<Matice> table;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
  EXPECT_EQ(LoadControlPointFiles({dir.Write("points.txt", tc.bytes)}, table, counts, ranges), tc.result);
  ASSERT_TRUE(table && counts && ranges);
  const auto n = static_cast<long double>(tc.rows.size());
  EXPECT_EQ(Rows(*counts), (std::vector<std::vector<long double>>{{n}}));
  EXPECT_EQ(Rows(*ranges), (std::vector<std::vector<long double>>{{1, n}}));
  EXPECT_EQ(Rows(*table), tc.rows);
}

std::vector<std::vector<long double>> With(std::vector<std::vector<long double>> rows, std::vector<long double> extra) {
  rows.push_back(std::move(extra));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadControlPointFilesTest,
    ::testing::Values(LoadCase{"FiveLines", kFivePoints, ControlPointLoad::Loaded, kFiveRows},
                      LoadCase{"TrailingEmptyLineAddsAZeroPoint", std::string(kFivePoints) + "\n",
                               ControlPointLoad::Loaded, With(kFiveRows, {0, 0, 0, 0, 0, 0})},
                      LoadCase{"EmptyLineInsideMovesTheZeroPointToTheEnd",
                               "1 1 1 1 1 1\n\n2 2 2 2 2 2\n",
                               ControlPointLoad::Loaded,
                               {{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0}}},
                      LoadCase{"SeventhNumberIgnored",
                               "1 1 1 1 1 1 77\n2 2 2 2 2 2 text\n3 3 3 3 3 3\n",
                               ControlPointLoad::Loaded,
                               {{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}}},
                      LoadCase{"FiveNumbersBorrowFromTheNextLine",
                               "1 1 1 1 1\n2 2 2 2 2 2\n3 3 3 3 3 3\n4 4 4 4 4 4\n",
                               ControlPointLoad::Loaded,
                               {{1, 1, 1, 1, 1, 2}, {3, 3, 3, 3, 3, 3}, {4, 4, 4, 4, 4, 4}, {0, 0, 0, 0, 0, 0}}},
                      LoadCase{"ExactlyThree",
                               "1 1 1 1 1 1\n2 2 2 2 2 2\n3 3 3 3 3 3",
                               ControlPointLoad::Loaded,
                               {{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}}},
                      LoadCase{"LetterKeepsThePointsBeforeIt",
                               "1 1 1 1 1 1\n2 2 x 2 2 2\n3 3 3 3 3 3\n",
                               ControlPointLoad::Failed,
                               {{1, 1, 1, 1, 1, 1}, {2, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
                      // Point numbers are whole: the export would write 101.5 as 102.
                      LoadCase{"FractionalPointNumberFails",
                               "1 1 1 1 1 1\n101.5 2 2 2 2 2\n3 3 3 3 3 3\n",
                               ControlPointLoad::Failed,
                               {{1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
                      LoadCase{"DecimalComma",
                               "1 1,5 1 1 1 1\n2 2 2 2 2 2\n3 3 3 3 3 3\n",
                               ControlPointLoad::Failed,
                               {{1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
                      LoadCase{"BinaryNoise",
                               std::string("\x7f\x45\x4c\x46\x00\x01\n\xff\xfe\n\x00\x00\x00\n", 14),
                               ControlPointLoad::Failed,
                               {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
                      // Hostile files: each fails at its first bad token, nothing invented.
                      LoadCase{"ByteOrderMarkMakesTheFirstTokenNoNumber",
                               "\xef\xbb\xbf"
                               "1 1 1 1 1 1\n2 2 2 2 2 2\n",
                               ControlPointLoad::Failed,
                               {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
                      LoadCase{"NulInsideANumber",
                               std::string("1 1 1 1 1 1\n2 2") + '\0' + " 2 2 2 2\n",
                               ControlPointLoad::Failed,
                               {{1, 1, 1, 1, 1, 1}, {2, 0, 0, 0, 0, 0}}},
                      LoadCase{"BeyondTheRangeIsNoNumber",
                               "1 1 1 1 1 1\n2 1e5000 2 2 2 2\n",
                               ControlPointLoad::Failed,
                               {{1, 1, 1, 1, 1, 1}, {2, 0, 0, 0, 0, 0}}},
                      LoadCase{"HugeButInRangeIsKept",
                               "1 1e4000 1 1 1 -1e4000\n",
                               ControlPointLoad::Loaded,
                               {{1, 1e4000L, 1, 1, 1, -1e4000L}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first point number that is not a whole number within ±(2^63 - 1)
// is named with its line, counted as the file's lines are.
TEST(LoadControlPointFiles, NamesAPointNumberThatIsNotOne) {
  const struct {
    std::string bytes;
    std::size_t line;
    const char* token;
  } cases[] = {
      {"1 1 1 1 1 1\r\n\r\n2 2 2 2 2 2\n1e19 1 1 1 1 1\n", 4, "1e19"},
      {"1 1 1 1 1 1\n1E4000 1 1 1 1 1\n", 2, "1E4000"},
      // The first point borrows line 2's first number; line 2's rest is skipped.
      {"1 1 1 1 1\n2 2 2 2 2 2\n3.25 3 3 3 3 3\n", 3, "3.25"},
      {"9223372036854775807 1 1 1 1 1\n-9223372036854775807 1 1 1 1 1\n0 0 0 0 0 0\n", 0, ""},
  };
  TempDir dir;
  for (const auto& tc : cases) {
    std::unique_ptr<Matice> table, counts, ranges;
    PointNumberFailure bad;
    const ControlPointLoad load =
        LoadControlPointFiles({dir.Write("p.txt", tc.bytes)}, table, counts, ranges, nullptr, nullptr, &bad);
    EXPECT_EQ(bad.line, tc.line) << tc.bytes;
    if (tc.line == 0) {
      EXPECT_EQ(load, ControlPointLoad::Loaded) << tc.bytes;
      continue;
    }
    EXPECT_EQ(load, ControlPointLoad::Failed) << tc.bytes;
    EXPECT_EQ(bad.token, tc.token);
    EXPECT_EQ(bad.Text("/p.txt"), "soubor vlícovacích bodů /p.txt, řádek " + std::to_string(tc.line) +
                                      ": číslo bodu \"" + tc.token +
                                      "\" není celé číslo od -9223372036854775807 do 9223372036854775807");
  }
}

TEST(LoadControlPointFiles, MissingFileCountsZeroPointsAndSaysWhy) {
  TempDir dir;
  std::unique_ptr<Matice> table;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
  EXPECT_EQ(LoadControlPointFiles({dir.Path("missing.txt")}, table, counts, ranges), ControlPointLoad::Failed);
  ASSERT_TRUE(counts && ranges && table);
  EXPECT_EQ(counts->GetPrvek(1, 1), 0);
  EXPECT_EQ(table->r(), 0);

  // Each file's read in the order the files were named, though the images
  // follow the sorted names: a folder opens but cannot be read, which is
  // no ordinary failure.
  const std::string good = dir.Write("a.txt", "1 1 1 1 1 1\n2 2 2 2 2 2\n3 3 3 3 3 3\n");
  std::vector<FileReadFailure> reads;
  EXPECT_EQ(LoadControlPointFiles({dir.Path("z-missing.txt"), dir.Root().string(), good}, table, counts, ranges,
                                  nullptr, &reads),
            ControlPointLoad::Unreadable);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].kind, FileReadFailure::Kind::CannotOpen);
  EXPECT_EQ(reads[0].Text("m.txt"), "soubor nelze otevřít: m.txt (No such file or directory)");
  EXPECT_EQ(reads[1].kind, FileReadFailure::Kind::ReadError);
  EXPECT_EQ(reads[1].error, EISDIR);
  EXPECT_EQ(reads[2].kind, FileReadFailure::Kind::None);
  ASSERT_TRUE(counts);
  EXPECT_EQ(Rows(*counts), (std::vector<std::vector<long double>>{{0}, {3}, {0}}));  // the folder's name sorts first
}

TEST(LoadControlPointFiles, ImagesFollowTheFileNamesIgnoringCase) {
  TempDir dir;
  const std::string later = dir.Write("b.txt", "7 7 7 7 7 7\n8 8 8 8 8 8\n9 9 9 9 9 9\n");
  const std::string earlier = dir.Write("A.txt", "1 1 1 1 1 1\n2 2 2 2 2 2\n3 3 3 3 3 3\n4 4 4 4 4 4\n");
  std::unique_ptr<Matice> table;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
  ASSERT_EQ(LoadControlPointFiles({later, earlier}, table, counts, ranges), ControlPointLoad::Loaded);
  EXPECT_EQ(Rows(*counts), (std::vector<std::vector<long double>>{{4}, {3}}));
  EXPECT_EQ(Rows(*ranges), (std::vector<std::vector<long double>>{{1, 4}, {5, 7}}));
  ASSERT_EQ(table->r(), 7);
  EXPECT_EQ(table->GetPrvek(1, 1), 1);
  EXPECT_EQ(table->GetPrvek(5, 1), 7);
}

std::string PointLines(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    text += std::to_string(i) + " 1 2 3 4 5\n";
  }
  return text;
}

TEST(LoadControlPointFiles, AtMost65535PointsNothingWraps) {
  TempDir dir;
  std::unique_ptr<Matice> table;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
  ASSERT_EQ(LoadControlPointFiles({dir.Write("max.txt", PointLines(65535))}, table, counts, ranges),
            ControlPointLoad::Loaded);
  EXPECT_EQ(table->r(), 65535);
  EXPECT_EQ(table->GetPrvek(65535, 1), 65535);

  std::size_t total = 0;
  EXPECT_EQ(LoadControlPointFiles({dir.Write("over.txt", PointLines(65536))}, table, counts, ranges, &total),
            ControlPointLoad::TooManyPoints);
  EXPECT_EQ(total, 65536U);
  EXPECT_FALSE(table);
  EXPECT_FALSE(counts);
  EXPECT_FALSE(ranges);

  // Two files that fit one by one but not together.
  const std::string half = dir.Write("half.txt", PointLines(40000));
  const std::string other = dir.Write("other.txt", PointLines(40000));
  EXPECT_EQ(LoadControlPointFiles({half, other}, table, counts, ranges), ControlPointLoad::TooManyPoints);
}

TEST(ReadFileBytes, RefusesFilesBeyondTheLimit) {
  TempDir dir;
  const std::string file = dir.Write("f.txt", "0123456789");
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(file, bytes, 10));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_FALSE(ReadFileBytes(file, bytes, 9));
}

TEST(ReadFileBytes, RefusesWhatCannotBeAnInputFileAndKeepsTheBytes) {
  TempDir dir;
  std::string bytes = "kept";
  // A sparse file one byte over the limit: refused by its size, unread.
  const std::string big = dir.Write("big.txt", "");
  std::filesystem::resize_file(big, kMaxInputFileBytes + 1);
  FileReadFailure why;
  EXPECT_FALSE(ReadFileBytes(big, bytes, kMaxInputFileBytes, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::TooLarge);
  EXPECT_EQ(why.Reason(), "soubor je příliš velký (67108865 bajtů, nejvýše 67108864)");
  // An endless device stops at the limit instead of filling memory, and a
  // device or pipe has a limit of its own.
  EXPECT_FALSE(ReadFileBytes("/dev/zero", bytes, 1 << 20, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::TooLarge);
  EXPECT_FALSE(ReadFileBytes("/dev/zero", bytes, InputLimit(1 << 20, 4096), &why));
  EXPECT_EQ(why.limit, 4096u);
  EXPECT_EQ(why.Text("/dev/zero"), "soubor je příliš velký: /dev/zero (více než 4096 bajtů)");
  EXPECT_FALSE(ReadFileBytes(dir.Root().string(), bytes, kMaxInputFileBytes, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::ReadError);
  EXPECT_EQ(why.error, EISDIR);
  EXPECT_FALSE(ReadFileBytes(dir.Path("none.txt"), bytes, kMaxInputFileBytes, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::CannotOpen);
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_EQ(bytes, "kept");
  // Exactly at the limit is still a file.
  std::filesystem::resize_file(big, 1 << 20);
  EXPECT_TRUE(ReadFileBytes(big, bytes, 1 << 20));
  EXPECT_EQ(bytes.size(), std::size_t{1} << 20);
}

TEST(ReadImagePointFile, ReadsOnlyTheGivenCount) {
  TempDir dir;
  std::unique_ptr<Matice> table;
  ASSERT_TRUE(ReadImagePointFile(dir.Write("p.txt", kFivePoints), table, 2));
  ASSERT_EQ(table->r(), 2);
  EXPECT_EQ(table->GetPrvek(2, 6), 1100);
  // A missing file still hands over the new all-zero table.
  EXPECT_FALSE(ReadImagePointFile(dir.Path("missing.txt"), table, 3));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->r(), 3);
}

}  // namespace
}  // namespace stelvar

namespace stelvar {
namespace {

TEST(ImageRows, SpansOfTheLoadCutToTheTable) {
  auto table = NewMatrix(5, 6);
  auto counts = NewMatrix(2, 1);
  auto ranges = NewMatrix(2, 2);
  counts->SetPrvek(1, 1, 3);
  counts->SetPrvek(2, 1, 4);  // claims one row more than the table holds
  ranges->SetPrvek(1, 1, 1);
  ranges->SetPrvek(1, 2, 3);
  ranges->SetPrvek(2, 1, 4);
  ranges->SetPrvek(2, 2, 7);
  const ImageRowSpan one = ImageRows(*table, *counts, *ranges, 1);
  EXPECT_EQ(one.first, 1);
  EXPECT_EQ(one.last, 3);
  const ImageRowSpan two = ImageRows(*table, *counts, *ranges, 2);
  EXPECT_EQ(two.first, 4);
  EXPECT_EQ(two.Count(), 2);
  EXPECT_EQ(ImageRows(*table, *counts, *ranges, 0).Count(), 0);
  EXPECT_EQ(ImageRows(*table, *counts, *ranges, 3).Count(), 0);
  ranges->SetPrvek(1, 1, -1e4000L);  // damaged: no conversion beyond range
  EXPECT_EQ(ImageRows(*table, *counts, *ranges, 1).Count(), 0);
}

}  // namespace
}  // namespace stelvar
