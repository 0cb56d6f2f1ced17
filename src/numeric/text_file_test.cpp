#include "numeric/text_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace stelvar {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("stelvar_text_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Names in the folder, so a left-behind temporary file shows up.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void WriteOld(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

const char kUtf8Line[] = "Uložen protokol: ěščřžýáíé";
const char kCp1250Line[] =
    "Ulo\x9e" "en protokol: \xec\x9a\xe8\xf8\x9e\xfd\xe1\xed\xe9";

TEST(Cp1250, ConvertsBothWays) {
  EXPECT_EQ(Utf8ToCp1250(kUtf8Line), kCp1250Line);
  EXPECT_EQ(Cp1250ToUtf8(kCp1250Line), kUtf8Line);
  EXPECT_EQ(Utf8ToCp1250("€ Ď ť"), "\x80 \xcf \x9d");
  EXPECT_EQ(Utf8ToCp1250(""), "");
}

TEST(Cp1250, RefusesWhatItCannotHold) {
  EXPECT_THROW(Utf8ToCp1250("bod 漢字"), TextFileError);   // not in CP1250
  EXPECT_THROW(Utf8ToCp1250("a\xff" "b"), TextFileError);  // not UTF-8
  EXPECT_THROW(Utf8ToCp1250("\xc5"), TextFileError);       // cut-off sequence
  EXPECT_THROW(Cp1250ToUtf8("a\x81" "b"), TextFileError);  // unassigned in CP1250
}

TEST_F(TextFileTest, WritesCrLfAfterEveryLineInCp1250) {
  const fs::path p = dir_ / "protokol.txt";
  WriteTextFileAtomically(p, {kUtf8Line, "", "X0 = 12.5"});
  EXPECT_EQ(ReadAll(p), std::string(kCp1250Line) + "\r\n\r\nX0 = 12.5\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"protokol.txt"});

  WriteTextFileAtomically(p, {});
  EXPECT_EQ(ReadAll(p), "");
}

TEST_F(TextFileTest, ReplacesAnExistingFileKeepingItsPermissions) {
  const fs::path p = dir_ / "out.txt";
  WriteOld(p, "old contents that are longer than the new ones\r\n");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  WriteBytesAtomically(p, "new\r\n");
  EXPECT_EQ(ReadAll(p), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
}

TEST_F(TextFileTest, NewFileGetsTheUmaskPermissions) {
  const mode_t old = ::umask(022);
  WriteBytesAtomically(dir_ / "new.txt", "x");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(TextFileTest, SavingThroughASymlinkReplacesTheLinkedFile) {
  WriteOld(dir_ / "real.txt", "old");
  fs::create_symlink("real.txt", dir_ / "link.txt");
  WriteBytesAtomically(dir_ / "link.txt", "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(ReadAll(dir_ / "real.txt"), "new");
}

TEST_F(TextFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
  const fs::path p = dir_ / "keep.txt";
  const std::string oldBytes = "old\r\nbytes\r\n";
  WriteOld(p, oldBytes);

  // A character CP1250 cannot hold: refused before the disk is touched.
  EXPECT_THROW(WriteTextFileAtomically(p, {"ok", "漢"}), TextFileError);
  EXPECT_EQ(ReadAll(p), oldBytes);

  // Target in a folder that does not exist.
  try {
    WriteBytesAtomically(dir_ / "missing" / "x.txt", "data");
    ADD_FAILURE() << "no error";
  } catch (const TextFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/x.txt"), std::string::npos) << e.what();
  }

  // Target that is a folder: the folder stays as it was.
  fs::create_directory(dir_ / "folder");
  WriteOld(dir_ / "folder" / "inner.txt", "inner");
  EXPECT_THROW(WriteBytesAtomically(dir_ / "folder", "data"), TextFileError);
  EXPECT_EQ(ReadAll(dir_ / "folder" / "inner.txt"), "inner");

  EXPECT_THROW(WriteBytesAtomically("", "data"), TextFileError);
  EXPECT_THROW(WriteBytesAtomically((dir_ / "").string(), "data"), TextFileError);

  EXPECT_EQ(ReadAll(p), oldBytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "keep.txt"}));
}

// Runs `attempt` where folder permissions bind: as root (tests and CI run as
// root) it runs in a child that has dropped to the unprivileged "nobody".
// Returns what `attempt` returned; fails the test when the drop fails.
bool WithoutPrivileges(const std::function<bool()>& attempt) {
  if (::geteuid() != 0) return attempt();
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t nobodyGroup = 65534;
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyGroup, nobodyGroup, nobodyGroup) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(2);
    }
    ::_exit(attempt() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    ADD_FAILURE() << "could not run the attempt without privileges";
    return false;
  }
  return WEXITSTATUS(status) == 0;
}

TEST_F(TextFileTest, ReadOnlyFolderRefusesTheSaveAndKeepsTheOldFile) {
  const fs::path p = dir_ / "keep.txt";
  const std::string oldBytes = "old\r\n";
  WriteOld(p, oldBytes);
  // The file itself stays writable: only the folder refuses the temporary
  // file the replacement is written to.
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const bool refused = WithoutPrivileges([&] {
    try {
      WriteTextFileAtomically(p, {"new"});
    } catch (const TextFileError& e) {
      return std::string(e.what()).find("keep.txt") != std::string::npos;
    }
    return false;
  });
  ::chmod(dir_.c_str(), 0755);
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadAll(p), oldBytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
}

TEST_F(TextFileTest, WriteCutShortByTheFileSizeLimitKeepsTheOldFile) {
  const fs::path p = dir_ / "big.txt";
  const std::string oldBytes = "old file\r\n";
  WriteOld(p, oldBytes);

  // With SIGXFSZ ignored, crossing the size limit is a failed write(),
  // as a full disk would be.
  struct sigaction ignore {}, previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  struct rlimit previousLimit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  struct rlimit small = previousLimit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  std::string error;
  try {
    WriteBytesAtomically(p, std::string(100000, 'x'));
  } catch (const TextFileError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &previousLimit);
  ::sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_NE(error.find("big.txt"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(p), oldBytes);
  EXPECT_EQ(Entries(), std::vector<std::string>{"big.txt"});
}

}  // namespace
}  // namespace stelvar
