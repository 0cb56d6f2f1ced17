#include "numeric/text_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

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
    dir_ = fs::temp_directory_path() / ("stelvar_text_file_" + std::to_string(::getpid()) + "_" +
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

  void WriteOld(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

  fs::path dir_;
};

const char kUtf8Line[] = "Uložen protokol: ěščřžýáíé";
const char kCp1250Line[] =
    "Ulo\x9e"
    "en protokol: \xec\x9a\xe8\xf8\x9e\xfd\xe1\xed\xe9";

TEST(Cp1250, ConvertsBothWays) {
  EXPECT_EQ(Utf8ToCp1250(kUtf8Line), kCp1250Line);
  EXPECT_EQ(Cp1250ToUtf8(kCp1250Line), kUtf8Line);
  EXPECT_EQ(Utf8ToCp1250("€ Ď ť"), "\x80 \xcf \x9d");
  EXPECT_EQ(Utf8ToCp1250(""), "");
}

TEST(Cp1250, RefusesWhatItCannotHold) {
  EXPECT_THROW(Utf8ToCp1250("bod 漢字"), TextFileError);  // not in CP1250
  EXPECT_THROW(Utf8ToCp1250("a\xff"
                            "b"),
               TextFileError);                        // not UTF-8
  EXPECT_THROW(Utf8ToCp1250("\xc5"), TextFileError);  // cut-off sequence
  EXPECT_THROW(Cp1250ToUtf8("a\x81"
                            "b"),
               TextFileError);  // unassigned in CP1250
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

// Runs `attempt` in a forked child, so that a privilege drop, a file size
// limit or a signal stays there. With `unprivileged`, a child of root (tests
// and CI run as root) drops to "nobody" first, so that permissions bind.
// `sizeLimit` > 0 sets RLIMIT_FSIZE with SIGXFSZ ignored, as main() ignores
// it. Returns what `attempt` returned; a child that could not be set up or
// that died fails the test.
bool InChild(bool unprivileged, rlim_t sizeLimit, const std::function<bool()>& attempt) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (unprivileged && ::geteuid() == 0) {
      const gid_t nobodyGroup = 65534;
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyGroup, nobodyGroup, nobodyGroup) != 0 ||
          ::setresuid(nobody, nobody, nobody) != 0) {
        ::_exit(2);
      }
    }
    if (sizeLimit > 0) {
      struct rlimit limit;
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      limit.rlim_cur = sizeLimit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    }
    ::_exit(attempt() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    ADD_FAILURE() << "the child could not run the attempt (status " << status << ")";
    return false;
  }
  return WEXITSTATUS(status) == 0;
}

// The save's error text, or "" when it succeeded.
std::string SaveError(const fs::path& p, std::string_view bytes) {
  try {
    WriteBytesAtomically(p, bytes);
  } catch (const TextFileError& e) {
    return e.what();
  }
  return "";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TextFileTest, DanglingSymlinkCreatesItsTarget) {
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("sub/made.txt", dir_ / "link.txt");
  WriteBytesAtomically(dir_ / "link.txt", "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(ReadAll(dir_ / "sub" / "made.txt"), "new");
  // A chain of links ends at the file.
  fs::create_symlink("link.txt", dir_ / "chain.txt");
  WriteBytesAtomically(dir_ / "chain.txt", "newer");
  EXPECT_EQ(ReadAll(dir_ / "sub" / "made.txt"), "newer");
  // A loop is a failure, not a hang.
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  EXPECT_NE(SaveError(dir_ / "loop1", "x"), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"chain.txt", "link.txt", "loop1", "loop2", "sub"}));
}

// Whose own name is as long as the folder allows: the temporary name must not
// grow with it.
TEST_F(TextFileTest, LongestNameIsCreatedAndReplaced) {
  const fs::path p = dir_ / std::string(254, 'n');
  WriteBytesAtomically(p, "first");
  WriteBytesAtomically(p, "second");
  EXPECT_EQ(ReadAll(p), "second");
  EXPECT_EQ(Entries(), std::vector<std::string>{std::string(254, 'n')});
}

TEST_F(TextFileTest, FifoIsWrittenForItsReaderAndStaysAFifo) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes(200000, 'p');  // more than the pipe holds at once
  std::string received;
  std::thread reader([&] { received = ReadAll(fifo); });
  const std::string error = SaveError(fifo, bytes);
  reader.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});

  // A reader that goes away fails the save; the program lives on.
  std::thread quitter([&] { ::close(::open(fifo.c_str(), O_RDONLY)); });
  EXPECT_NE(SaveError(fifo, bytes), "");
  quitter.join();
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});
}

// What /dev/stdout is: a link of /proc to an open file, which is written where
// it stands (a pipe) or rewritten in place (a file), never replaced.
TEST_F(TextFileTest, OpenFileNamedThroughProcIsWrittenInPlace) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string viaPipe = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(SaveError(viaPipe, "to the pipe"), "");
  ::close(ends[1]);
  std::string got(64, '\0');
  got.resize(static_cast<std::size_t>(::read(ends[0], got.data(), got.size())));
  ::close(ends[0]);
  EXPECT_EQ(got, "to the pipe");

  const fs::path p = dir_ / "open.txt";
  WriteOld(p, "old and longer");
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat before, after;
  ASSERT_EQ(::fstat(fd, &before), 0);
  EXPECT_EQ(SaveError("/proc/self/fd/" + std::to_string(fd), "new"), "");
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  ::close(fd);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadAll(p), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"open.txt"});
}

// Device nodes of the test's own (root may make them; elsewhere the case is
// skipped): written as devices, never replaced by a file.
TEST_F(TextFileTest, DeviceIsWrittenAsADeviceAndItsErrorReported) {
  const fs::path null = dir_ / "null";
  const fs::path full = dir_ / "full";
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here";
  }
  const int probe = ::open(null.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes do not work in this folder (nodev)";
  ::close(probe);
  EXPECT_EQ(SaveError(null, "discarded"), "");
  const std::string error = SaveError(full, "no room");
  EXPECT_TRUE(Contains(error, "full") && Contains(error, "zápis")) << error;
  for (const fs::path& device : {null, full}) EXPECT_TRUE(fs::is_character_file(device)) << device;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"full", "null"}));
}

// The permission cases, each as an unprivileged user: a protected file is
// refused, a writable file in a folder that may not be written is written in
// place, and the size limit fails the write either way with the old content
// kept.
TEST_F(TextFileTest, PermissionsAndLimitsAsAnUnprivilegedUser) {
  const std::string oldBytes = "old\r\n";
  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    rlim_t sizeLimit;
    std::size_t newSize;
    bool saved;
    const char* errorPart;
  };
  const Case cases[] = {
      {"read-only file", 0444, 0777, 0, 10, false, "chráněn proti zápisu"},
      {"read-only file, read-only folder", 0444, 0555, 0, 10, false, "chráněn proti zápisu"},
      {"writable file, read-only folder", 0666, 0555, 0, 10, true, ""},
      {"size limit", 0666, 0777, 4096, 100000, false, "zápis"},
      {"size limit, read-only folder", 0666, 0555, 4096, 100000, false, "původní obsah vrácen"},
      {"new file, read-only folder", 0, 0555, 0, 10, false, "dočasného souboru"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / "target.txt";
    if (c.fileMode != 0) {
      WriteOld(p, oldBytes);
      ASSERT_EQ(::chmod(p.c_str(), c.fileMode), 0);
    }
    ASSERT_EQ(::chmod(dir_.c_str(), c.folderMode), 0);
    const std::string bytes(c.newSize, 'n');
    const bool asExpected = InChild(true, c.sizeLimit, [&] {
      const std::string error = SaveError(p, bytes);
      if (c.saved) return error.empty();
      return Contains(error, "target.txt") && Contains(error, c.errorPart);
    });
    ::chmod(dir_.c_str(), 0755);
    EXPECT_TRUE(asExpected);
    if (c.fileMode != 0) {
      EXPECT_EQ(ReadAll(p), c.saved ? bytes : oldBytes);
      struct stat st;
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.fileMode);
      EXPECT_EQ(Entries(), std::vector<std::string>{"target.txt"});
    } else {
      EXPECT_TRUE(Entries().empty());
    }
    fs::remove(p);
  }
}

}  // namespace
}  // namespace stelvar
