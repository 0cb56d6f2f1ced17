#include "data/camera.h"

#include <gtest/gtest.h>

#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::TempDir;

struct CameraFileCase {
  const char* name;
  const char* bytes;
  bool ok;
  CameraParameters expected;  // compared only when ok
};

void PrintTo(const CameraFileCase& c, std::ostream* os) { *os << c.name; }

// Field order of the initialiser: x0, y0, c, k1, k2, k3, p1, p2.
const CameraParameters kExample{-2.4L, 1.75L, 50.5L, -2.1E-8L, 0, 0, 1e-7L, 0, {}};

class CameraFileTest : public ::testing::TestWithParam<CameraFileCase> {};

TEST_P(CameraFileTest, ReadsByTheStreamRule) {
  const CameraFileCase& tc = GetParam();
  TempDir dir;
  CameraParameters record{9, 9, 9, 9, 9, 9, 9, 9, {}};
  ASSERT_EQ(ReadCameraFile(dir.Write("camera.txt", tc.bytes), record), tc.ok);
  if (!tc.ok) {
    return;
  }
  EXPECT_EQ(record.c, tc.expected.c);
  EXPECT_EQ(record.x0, tc.expected.x0);
  EXPECT_EQ(record.y0, tc.expected.y0);
  EXPECT_EQ(record.k1, tc.expected.k1);
  EXPECT_EQ(record.k2, tc.expected.k2);
  EXPECT_EQ(record.k3, tc.expected.k3);
  EXPECT_EQ(record.p1, tc.expected.p1);
  EXPECT_EQ(record.p2, tc.expected.p2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFileTest,
    ::testing::Values(
        CameraFileCase{"Lf", "50.5\n-2.4\n1.75\n-2.1E-8\n0\n0\n1e-7\n0\n", true, kExample},
        CameraFileCase{"CrLfNoFinalBreak", "50.5\r\n-2.4\r\n1.75\r\n-2.1E-8\r\n0\r\n0\r\n1e-7\r\n0", true, kExample},
        CameraFileCase{"CommentAfterEachNumber",
                       "50.5 konstanta\n-2.4\tx0 [pixel]\n1.75 y0\n-2.1E-8 k1\n0 k2\n0 k3\n1e-7 p1\n0 p2\n", true,
                       kExample},
        CameraFileCase{"BlankLinesAndIndentBeforeValues", "\n\n  50.5\n\t-2.4\n\n1.75\n-2.1E-8\n0\n0\n+1e-7\n0\n", true,
                       kExample},
        CameraFileCase{"SecondNumberOnALineIgnored", "50.5 99\n-2.4 98\n1.75\n-2.1E-8\n0\n0\n1e-7\n0\n", true,
                       kExample},
        CameraFileCase{"Empty", "", true, CameraParameters{}},
        CameraFileCase{"FewerThanEight", "50.5\n-2.4\n", true, CameraParameters{-2.4L, 0, 50.5L, 0, 0, 0, 0, 0, {}}},
        CameraFileCase{"DecimalComma", "50,5\n-2.4\n1.75\n0\n0\n0\n0\n0\n", false, {}},
        CameraFileCase{"LetterInsteadOfNumber", "50.5\nx\n", false, {}},
        CameraFileCase{"BareCrLineEnds", "50.5\r-2.4\r1.75\r0\r0\r0\r0\r0\r", false, {}},
        CameraFileCase{"BinaryNoise", "\x01\xff\xfe garbage", false, {}},
        CameraFileCase{"NotANumberText", "nan\n", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraFile, AFileThatCannotBeReadFailsAndSaysWhy) {
  TempDir dir;
  CameraParameters record;
  FileReadFailure why;
  EXPECT_FALSE(ReadCameraFile(dir.Path("none.txt"), record, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::CannotOpen);
  EXPECT_FALSE(ReadCameraFile(dir.Root().string(), record, &why));  // a folder
  EXPECT_EQ(why.kind, FileReadFailure::Kind::ReadError);
  // A device is read no further than a camera file can be long.
  EXPECT_FALSE(ReadCameraFile("/dev/zero", record, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::TooLarge);
  EXPECT_EQ(why.limit, kCameraFileLimit.stream);
  // A bad value is no file failure.
  EXPECT_FALSE(ReadCameraFile(dir.Write("c.txt", "x\n"), record, &why));
  EXPECT_EQ(why.kind, FileReadFailure::Kind::None);
}

TEST(CameraFile, ValuesBeforeABadTokenAreStored) {
  TempDir dir;
  CameraParameters record;
  EXPECT_FALSE(ReadCameraFile(dir.Write("c.txt", "50.5\n-2.4\nabc\n"), record));
  EXPECT_EQ(record.c, 50.5L);
  EXPECT_EQ(record.x0, -2.4L);
}

TEST(CameraFields, LoadedValuesShowInTheGeneralFormat) {
  const CameraFieldTexts comma = CameraFieldsFromParameters(kExample, ',');
  EXPECT_EQ(comma, (CameraFieldTexts{"50,5", "-2,4", "1,75", "-2,1E-8", "0", "0", "1E-7", "0"}));
  const CameraFieldTexts dot = CameraFieldsFromParameters(kExample, '.');
  EXPECT_EQ(dot, (CameraFieldTexts{"50.5", "-2.4", "1.75", "-2.1E-8", "0", "0", "1E-7", "0"}));
}

TEST(CameraFields, MoreThanFifteenDigitsAreRoundedAndReadBackRounded) {
  CameraParameters record;
  record.c = 1.23456789012345678L;
  const CameraFieldTexts fields = CameraFieldsFromParameters(record, '.');
  EXPECT_EQ(fields[0], "1.23456789012346");
  CameraParameters back;
  ASSERT_TRUE(ReadCameraFromEdits(fields, '.', back));
  EXPECT_EQ(back.c, 1.23456789012346L);
}

TEST(CameraFields, ReadFromEditsInFieldOrder) {
  CameraParameters record;
  ASSERT_TRUE(ReadCameraFromEdits({"50,5", "-2,4", "1,75", "-2,1E-8", "0", "0", "1E-7", "0"}, ',', record));
  EXPECT_EQ(record.c, 50.5L);
  EXPECT_EQ(record.x0, -2.4L);
  EXPECT_EQ(record.y0, 1.75L);
  EXPECT_EQ(record.k1, -2.1E-8L);
  EXPECT_EQ(record.p1, 1e-7L);
}

TEST(CameraFields, StopsAtTheFirstFieldThatIsNotANumber) {
  struct Case {
    CameraFieldTexts fields;
    char separator;
  };
  // A dot under a comma locale, an empty field, a comma under a dot locale.
  const Case cases[] = {
      {{"50,5", "-2,4", "1.75", "7", "7", "7", "7", "7"}, ','},
      {{"50.5", "-2.4", "", "7", "7", "7", "7", "7"}, '.'},
      {{"50.5", "-2.4", "1,75", "7", "7", "7", "7", "7"}, '.'},
  };
  for (const Case& tc : cases) {
    CameraParameters record{9, 9, 9, 9, 9, 9, 9, 9, {}};
    EXPECT_FALSE(ReadCameraFromEdits(tc.fields, tc.separator, record));
    EXPECT_EQ(record.c, 50.5L);  // stored before the failure
    EXPECT_EQ(record.x0, -2.4L);
    EXPECT_EQ(record.y0, 9);  // the failing field and the rest untouched
    EXPECT_EQ(record.k1, 9);
  }
}

TEST(CameraFields, FileLinesTurnCommasIntoDots) {
  EXPECT_EQ(CameraFileLines({"50,5", "-2,4", "1,75", "-2,1E-8", "0", "0", "1E-7", "0"}),
            (std::vector<std::string>{"50.5", "-2.4", "1.75", "-2.1E-8", "0", "0", "1E-7", "0"}));
}

}  // namespace
}  // namespace stelvar
