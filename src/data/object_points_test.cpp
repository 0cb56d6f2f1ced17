#include "data/object_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::TempDir;

TEST(LoadObjectPointFile, ReadsFourColumnsInFileOrder) {
  TempDir dir;
  const std::string file = dir.Write("obj.txt", "12 100.5 -200.25 30\r\n\n  \t\n7\t1e2 2E-1 +3   \n3 0 0 0");
  ObjectPointFailure failure;
  const auto table = LoadObjectPointFile(file, failure);
  ASSERT_TRUE(table) << failure.Text(file);
  EXPECT_EQ(failure.kind, ObjectPointFailure::Kind::None);
  ASSERT_EQ(table->r(), 3);
  ASSERT_EQ(table->s(), 4);
  const std::vector<std::vector<long double>> expected = {{12, 100.5L, -200.25L, 30}, {7, 100, 0.2L, 3}, {3, 0, 0, 0}};
  for (std::int32_t i = 1; i <= 3; ++i) {
    for (std::int32_t j = 1; j <= 4; ++j) {
      EXPECT_EQ(table->GetPrvek(i, j), expected[i - 1][j - 1]) << i << "," << j;
    }
  }
}

TEST(LoadObjectPointFile, RefusesWithTheLineAndACzechReason) {
  const struct {
    const char* bytes;
    ObjectPointFailure::Kind kind;
    const char* text;  // after the file name
  } cases[] = {
      // A six-column control-point file given by mistake.
      {"1 10 20 30 1500 1000\n", ObjectPointFailure::Kind::WrongCount,
       ", řádek 1: 6 hodnot místo 4 (číslo bodu, X, Y, Z)"},
      {"1 10 20 30\n2 10 20\n", ObjectPointFailure::Kind::WrongCount,
       ", řádek 2: 3 hodnot místo 4 (číslo bodu, X, Y, Z)"},
      {"1 10 20 30\n\n2 1,5 20 30\n", ObjectPointFailure::Kind::NotANumber, ", řádek 3: \"1,5\" není číslo"},
      {"1 nan 2 3\n", ObjectPointFailure::Kind::NotANumber, ", řádek 1: \"nan\" není číslo"},
      {"1 1e99999 2 3\n", ObjectPointFailure::Kind::NotANumber, ", řádek 1: \"1e99999\" není číslo"},
      // A bare CR ends no line: the token runs on past it.
      {"1 10 20 30\r2 1 2 3\r", ObjectPointFailure::Kind::NotANumber, ", řádek 1: \"30\\x0D2\" není číslo"},
      // Point numbers are whole, within ±(2^63 - 1): the files write
      // them whole, so 101.5 would come back as 102.
      {"101 1 2 3\n101.5 1 2 3\n", ObjectPointFailure::Kind::NotAPointNumber,
       ", řádek 2: číslo bodu \"101.5\" není celé číslo od -9223372036854775807 do 9223372036854775807"},
      {"1E4000 1 2 3\n", ObjectPointFailure::Kind::NotAPointNumber,
       ", řádek 1: číslo bodu \"1E4000\" není celé číslo od -9223372036854775807 do 9223372036854775807"},
      {"-9223372036854775808 1 2 3\n", ObjectPointFailure::Kind::NotAPointNumber,
       ", řádek 1: číslo bodu \"-9223372036854775808\" není celé číslo od -9223372036854775807 do 9223372036854775807"},
      {"5 1 2 3\n6 1 2 3\n5.0 4 5 6\n", ObjectPointFailure::Kind::DuplicateNumber,
       ", řádek 3: číslo bodu 5 se opakuje (poprvé na řádku 1)"},
      {"", ObjectPointFailure::Kind::NoPoints, " neobsahuje žádný bod"},
      {" \n\t\r\n", ObjectPointFailure::Kind::NoPoints, " neobsahuje žádný bod"},
      {"\xEF\xBB\xBF"
       "1 2 3 4\n",
       ObjectPointFailure::Kind::NotANumber,
       ", řádek 1: \"\xEF\xBB\xBF"
       "1\" není číslo"},
  };
  TempDir dir;
  for (const auto& tc : cases) {
    const std::string file = dir.Write("obj.txt", tc.bytes);
    ObjectPointFailure failure;
    EXPECT_FALSE(LoadObjectPointFile(file, failure)) << tc.bytes;
    EXPECT_EQ(failure.kind, tc.kind) << tc.bytes;
    EXPECT_EQ(failure.Text(file), "soubor předmětových bodů " + file + tc.text);
  }
}

// The file's bytes reach a message quoted: a NUL, an escape or broken UTF-8
// is written as \xNN, Czech letters stay.
TEST(LoadObjectPointFile, MessagesEscapeWhatIsNotText) {
  TempDir dir;
  const std::string file = dir.Write("obj.txt", std::string("1 2\0 3 4\n", 10));
  ObjectPointFailure failure;
  EXPECT_FALSE(LoadObjectPointFile(file, failure));
  EXPECT_EQ(failure.Text(file), "soubor předmětových bodů " + file + ", řádek 1: \"2\\x00\" není číslo");
  EXPECT_EQ(QuotedFileText("a\x1B[2Jb\xFFžluť"), "\"a\\x1B[2Jb\\xFFžluť\"");
  EXPECT_EQ(QuotedFileText("0123456789", 4), "\"0123…\"");

  // The largest point number the rule takes loads and keeps every digit.
  const std::string largest = dir.Write("largest.txt", "-9223372036854775807 1 2 3\n9223372036854775807 1 2 3\n");
  const auto table = LoadObjectPointFile(largest, failure);
  ASSERT_TRUE(table) << failure.Text(largest);
  EXPECT_EQ(table->GetPrvek(1, 1), -9223372036854775807.0L);
  EXPECT_EQ(table->GetPrvek(2, 1), 9223372036854775807.0L);
}

TEST(LoadObjectPointFile, RefusesMoreRowsThanATableHoldsAndUnreadableFiles) {
  TempDir dir;
  std::string bytes;
  for (int i = 1; i <= 65536; ++i) bytes += std::to_string(i) + " 0 0 0\n";
  const std::string big = dir.Write("big.txt", bytes);
  ObjectPointFailure failure;
  EXPECT_FALSE(LoadObjectPointFile(big, failure));
  EXPECT_EQ(failure.Text(big), "soubor předmětových bodů " + big + " má 65536 bodů; program jich načte nejvýše 65535");

  EXPECT_FALSE(LoadObjectPointFile(dir.Path("missing.txt"), failure));
  EXPECT_EQ(failure.kind, ObjectPointFailure::Kind::File);
  EXPECT_EQ(failure.Text(dir.Path("missing.txt")).rfind("soubor nelze otevřít: ", 0), 0U);
}

}  // namespace
}  // namespace stelvar
