#include "matrix/matice.h"
#include "matrix/matrix_from_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "numeric/text_file.h"

namespace stelvar {
namespace {

TEST(Matice, GrowingKeepsOldElementsAndZeroesNewOnes) {
  Matice m(3, 2);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 2; ++j) {
      EXPECT_EQ(m.GetPrvek(i, j), 0.0L);
      m.SetPrvek(i, j, 10 * i + j);
    }
  }
  m.Velikost(4, 3);
  ASSERT_EQ(m.r(), 4);
  ASSERT_EQ(m.s(), 3);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const long double expected = (i <= 3 && j <= 2) ? 10 * i + j : 0;
      EXPECT_EQ(m.GetPrvek(i, j), expected) << i << "," << j;
    }
  }
}

TEST(Matice, ShrinkingForgetsTheDroppedElements) {
  Matice m(2, 2);
  m.SetPrvek(1, 1, 1.5L);
  m.SetPrvek(1, 2, 2.5L);
  m.SetPrvek(2, 1, 3.5L);
  m.SetPrvek(2, 2, 4.5L);
  m.Velikost(1, 1);
  m.Velikost(2, 3);
  EXPECT_EQ(m.GetPrvek(1, 1), 1.5L);
  EXPECT_EQ(m.GetPrvek(1, 2), 0.0L);
  EXPECT_EQ(m.GetPrvek(2, 1), 0.0L);
  EXPECT_EQ(m.GetPrvek(2, 2), 0.0L);
  m.Velikost(0, 5);
  EXPECT_EQ(m.r(), 0);
  EXPECT_EQ(m.s(), 5);
}

TEST(Matice, RangeTestedAccessRefusesPositionsOutside) {
  Matice m(2, 3);
  struct Position {
    int row, column;
  };
  for (Position p : {Position{0, 1}, Position{3, 1}, Position{1, 0}, Position{1, 4}, Position{0, 0}}) {
    SCOPED_TRACE(testing::Message() << p.row << "," << p.column);
    EXPECT_FALSE(m.ZapisPrvek(p.row, p.column, 7.0L));
    long double value = -1.0L;
    EXPECT_FALSE(m.CtiPrvek(p.row, p.column, value));
    EXPECT_EQ(value, -1.0L);
    EXPECT_FALSE(PutElement(m, p.row, p.column, 7.0L));
    bool ok = true;
    FetchElement(m, p.row, p.column, ok);
    EXPECT_FALSE(ok);
  }
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(m.GetPrvek(i, j), 0.0L);
  }

  EXPECT_TRUE(m.ZapisPrvek(2, 3, 4.25L));
  long double value = 0.0L;
  EXPECT_TRUE(m.CtiPrvek(2, 3, value));
  EXPECT_EQ(value, 4.25L);
  bool ok = false;
  EXPECT_EQ(FetchElement(m, 2, 3, ok), 4.25L);
  EXPECT_TRUE(ok);
}

#ifndef NDEBUG
TEST(MaticeDeathTest, UncheckedAccessOutsideAssertsInDebugBuilds) {
  Matice m(2, 2);
  EXPECT_DEATH(m.GetPrvek(3, 1), "");
  EXPECT_DEATH(m.SetPrvek(1, 0, 1.0L), "");
}
#endif

TEST(Matice, WidePositionsAreRefusedNotWrapped) {
  // 65537 would wrap round to 1 as a 16-bit position.
  Matice m(1, 1);
  EXPECT_FALSE(PutElement(m, 65537, 1, 9.0L));
  EXPECT_FALSE(PutElement(m, 1, -65535, 9.0L));
  bool ok = true;
  FetchElement(m, 65537, 65537, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(m.GetPrvek(1, 1), 0.0L);
}

TEST(Matice, CountsAboveTheLimitAreRefused) {
  EXPECT_EQ(CheckedMatrixSize(65535), 65535);
  EXPECT_THROW(CheckedMatrixSize(65536), MatrixSizeError);
  EXPECT_THROW(NewMatrix(65536, 1), MatrixSizeError);
  EXPECT_THROW(NewMatrix(1, 70000), MatrixSizeError);
  auto m = NewMatrix(65535, 0);
  EXPECT_EQ(m->r(), 65535);
}

TEST(Matice, MatrixSizeReportsAMissingMatrix) {
  std::uint16_t rows = 7, columns = 8;
  EXPECT_FALSE(MatrixSize(nullptr, rows, columns));
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(columns, 8);
  Matice m(4, 5);
  EXPECT_TRUE(MatrixSize(&m, rows, columns));
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(columns, 5);
}

TEST(CopyBlock, CopiesABlockToAnOffset) {
  auto src = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  Matice dst(3, 3);
  EXPECT_TRUE(CopyBlock(dst, 2, 1, *src, 2, 3, 2, 3));
  auto expected = FromRows({{0, 0, 0}, {5, 6, 0}, {8, 9, 0}});
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(dst.GetPrvek(i, j), expected->GetPrvek(i, j));
  }
}

TEST(CopyBlock, EmptyRangeCopiesNothing) {
  auto src = FromRows({{1, 2}, {3, 4}});
  Matice dst(2, 2);
  EXPECT_TRUE(CopyBlock(dst, 1, 1, *src, 2, 1, 1, 2));
  EXPECT_TRUE(CopyBlock(dst, 1, 1, *src, 1, 2, 2, 1));
  // Empty, even though the positions would be outside.
  EXPECT_TRUE(CopyBlock(dst, 9, 9, *src, 5, 4, 1, 1));
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(dst.GetPrvek(i, j), 0.0L);
  }
}

TEST(CopyBlock, StopsAtTheFirstPositionOutsideAndKeepsWhatWasCopied) {
  // Columns outer, rows inner: column 1 gets rows 1..2, then row 3 of the
  // destination does not exist and column 2 is never reached.
  auto src = FromRows({{1, 2}, {3, 4}, {5, 6}});
  Matice dst(2, 2);
  EXPECT_FALSE(CopyBlock(dst, 1, 1, *src, 1, 3, 1, 2));
  EXPECT_EQ(dst.GetPrvek(1, 1), 1.0L);
  EXPECT_EQ(dst.GetPrvek(2, 1), 3.0L);
  EXPECT_EQ(dst.GetPrvek(1, 2), 0.0L);
  EXPECT_EQ(dst.GetPrvek(2, 2), 0.0L);

  Matice big(3, 3);
  EXPECT_FALSE(CopyBlock(big, 1, 1, *src, 0, 1, 1, 1));  // source row 0
  EXPECT_FALSE(CopyBlock(big, 1, 2, *src, 1, 1, 2, 3));  // source column 3
  EXPECT_EQ(big.GetPrvek(1, 2), 2.0L);
  EXPECT_FALSE(CopyBlock(big, 2147483647, 1, *src, 1, 2, 1, 1));
}

TEST(CompactRows, KeepsRowsWithAPointNumberInOrder) {
  struct Case {
    std::vector<long double> firstColumn;
    std::vector<long double> kept;  // column 1 of the result
  };
  const std::vector<Case> cases = {
      {{5, 0, 7, 0}, {5, 7}},
      {{0, 0, 0}, {0}},
      {{-3, 0.5L, 0.6L, 1.5L, 2.5L}, {0.6L, 1.5L, 2.5L}},  // 0.5 rounds to 0, 0.6 to 1
  };
  for (const Case& c : cases) {
    auto src = NewMatrix(c.firstColumn.size(), 2);
    for (std::size_t i = 0; i < c.firstColumn.size(); ++i) {
      src->SetPrvek(static_cast<int>(i + 1), 1, c.firstColumn[i]);
      src->SetPrvek(static_cast<int>(i + 1), 2, 100 + static_cast<long double>(i));
    }
    std::unique_ptr<Matice> dst;
    CompactRows(src, dst);
    EXPECT_EQ(src, nullptr);
    ASSERT_NE(dst, nullptr);
    ASSERT_EQ(dst->r(), c.kept.size());
    if (c.kept.size() == 1 && c.kept[0] == 0) {
      EXPECT_EQ(dst->s(), 1);
      EXPECT_EQ(dst->GetPrvek(1, 1), 0.0L);
      continue;
    }
    ASSERT_EQ(dst->s(), 2);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(dst->GetPrvek(static_cast<int>(i + 1), 1), c.kept[i]);
    }
  }
}

TEST(CompactRows, SameVariableAsSourceAndDestination) {
  auto table = FromRows({{1, 10}, {0, 0}, {2, 20}, {0, 0}});
  CompactRows(table, table);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->r(), 2);
  EXPECT_EQ(table->GetPrvek(1, 2), 10.0L);
  EXPECT_EQ(table->GetPrvek(2, 1), 2.0L);
  EXPECT_EQ(table->GetPrvek(2, 2), 20.0L);
}

class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("stelvar_dump_" + std::to_string(::getpid()) + "_" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
};

TEST_F(DumpTest, WritesTheExampleByteForByte) {
  auto m = FromRows({{101, 12.5L, -0.25L}, {102, 0, 7}});
  auto pocet = FromRows({{1}});
  const std::string expected =
      "Snimek 1\r\n"
      "            101        12.50000        -0.25000 \r\n"
      "            102         0.00000         7.00000 \r\n";
  EXPECT_EQ(m->DumpText(*pocet), expected);
  const std::string path = Path("dump.txt");
  Write(path, "old contents that must go\r\n");
  m->VypisDoSouboruPocet(false, path, *pocet);
  EXPECT_EQ(Read(path), expected);
}

TEST_F(DumpTest, FieldWidthsOfBothFormats) {
  auto m = FromRows({{12.0L, 3.14159265L}});
  Matice pocet(0, 1);
  EXPECT_EQ(m->DumpText(pocet), "             12         3.14159 \r\n");
}

TEST_F(DumpTest, HeadersBeforeEachImageAndNoneBeyondTheLastRow) {
  auto m = FromRows({{1, 0}, {2, 0}, {3, 0}});
  // Images start at rows 1 and 3; a third would start at row 7, which does not exist.
  auto pocet = FromRows({{1, 2}, {3, 3}, {7, 7}});
  const std::string line0 = "         0.00000 \r\n";
  EXPECT_EQ(m->DumpText(*pocet),
            "Snimek 1\r\n              1" + line0 + "              2" + line0 + "Snimek 2\r\n              3" + line0);
}

TEST_F(DumpTest, NoRowsOrNoColumns) {
  auto pocet = FromRows({{1}});
  EXPECT_EQ(Matice(0, 3).DumpText(*pocet), "");
  // The header is looked for only in front of an element.
  EXPECT_EQ(Matice(2, 0).DumpText(*pocet), "\r\n\r\n");

  const std::string path = Path("empty.txt");
  Matice(0, 3).VypisDoSouboruPocet(false, path, *pocet);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Read(path), "");
  Write(path, "kept\r\n");
  Matice(0, 3).VypisDoSouboruPocet(true, path, *pocet);
  EXPECT_EQ(Read(path), "kept\r\n");
}

TEST_F(DumpTest, AppendAddsToTheEndOfAnExistingFile) {
  const std::string path = Path("append.txt");
  Write(path, "first\r\n");
  auto m = FromRows({{5, 1}});
  auto pocet = FromRows({{1}});
  m->VypisDoSouboruPocet(true, path, *pocet);
  EXPECT_EQ(Read(path), "first\r\nSnimek 1\r\n              5         1.00000 \r\n");
}

TEST_F(DumpTest, AppendingToAMissingFileFailsAndCreatesNothing) {
  const std::string path = Path("missing.txt");
  auto m = FromRows({{5, 1}});
  EXPECT_THROW(m->VypisDoSouboruPocet(true, path, *m), TextFileError);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(m->VypisDoSouboruPocet(false, Path("no/such/folder.txt"), *m), TextFileError);
}

}  // namespace
}  // namespace stelvar
