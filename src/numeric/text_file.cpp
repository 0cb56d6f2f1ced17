#include "numeric/text_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

namespace stelvar {

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw TextFileError(std::string("Převod znaků ") + from + " -> " + to + " není k dispozici: " + ErrnoText(errno));
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  std::string Convert(std::string_view in, const char* what) {
    // The descriptor is reused: back to the initial state, whatever the
    // last conversion left.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Both directions grow a character by at most 3 bytes (CP1250 -> UTF-8).
    out.resize(in.size() * 3 + 4);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      const std::size_t offset = in.size() - srcLeft;
      throw TextFileError(std::string(what) + " (bajt " + std::to_string(offset + 1) + ")");
    }
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

[[noreturn]] void FailBecause(const std::string& path, const std::string& action, const std::string& reason) {
  throw TextFileError("Soubor \"" + path + "\" nelze uložit (" + action + "): " + reason);
}

[[noreturn]] void Fail(const std::string& path, const std::string& action, int err) {
  FailBecause(path, action, ErrnoText(err));
}

// Closes the descriptor it holds when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes it now; 0 or the errno of the close (which may be the first
  // report of a failed write on some file systems).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && close(fd) != 0 ? errno : 0;
  }
  void Reset() { (void)Close(); }

 private:
  int fd_;
};

// A pipe whose reader has gone must make the write fail with EPIPE, which is
// reported like any failed write, instead of ending the program with
// SIGPIPE. The signal is blocked for this thread while the save runs and one
// raised by it is taken back before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeBlock() {
    if (!wasPending_) {
      const struct timespec now {};
      while (sigtimedwait(&pipeOnly_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// Splits a path into its folder (with the trailing '/', empty for the
// current folder) and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Target {
  std::string path;  // no symbolic link in its last part; may not exist yet
  // Reached through a link of /proc (/dev/stdout, /dev/fd/N): such a link
  // names an open file, which only opening the link itself reaches.
  bool throughProc = false;
};

// Follows the symbolic links of the last part of `path`: saving over a link
// writes the file it points to, which a dangling link's target becomes, and
// the link stays a link. Folders on the way are left to the system.
bool ResolveTarget(const std::string& path, Target& target, int& err) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        err = errno;
        return false;
      }
      target.path = current;  // a new file
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.path = current;
      return true;
    }
    std::string folder, name;
    SplitPath(current, folder, name);
    struct statfs fs;
    if (statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      target.path = current;
      target.throughProc = true;
      return true;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), text.data(), text.size());
    if (n < 0) {
      err = errno;
      return false;
    }
    if (static_cast<std::size_t>(n) >= text.size()) {
      err = ENAMETOOLONG;
      return false;
    }
    text.resize(static_cast<std::size_t>(n));
    current = !text.empty() && text[0] == '/' ? text : folder + text;
  }
  err = ELOOP;
  return false;
}

// Writes all of `bytes` at `offset`, or at the descriptor's position for a
// stream (offset < 0). 0 or the errno of the failure.
int WriteAll(int fd, std::string_view bytes, off_t offset) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = offset < 0 ? write(fd, p, left) : pwrite(fd, p, left, offset);
    if (n < 0 && errno == EINTR) continue;
    // A full disk, the file size limit (SIGXFSZ ignored), a pipe without
    // its reader: all end here.
    if (n < 0) return errno;
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

// The old content of a file about to be rewritten in place, so that a failed
// rewrite can put it back. False when it cannot be read (a write-only file)
// or is too large to hold.
bool ReadOldContent(int fd, std::string& bytes) {
  constexpr off_t kMostKept = off_t{64} << 20;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size > kMostKept) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Rewrites an open regular file in place. This gives up what the write
// beside and rename gives: a crash or a power cut in the middle leaves the
// file part new, part old, and a program reading it meanwhile may see it half
// written. What is kept is the old content after an ordinary failure (a full
// disk, the size limit): it is written back when it could be read first.
void RewriteInPlace(Descriptor& fd, const std::string& path, std::string_view bytes) {
  std::string oldBytes;
  const bool haveOld = ReadOldContent(fd.Get(), oldBytes);
  int err = WriteAll(fd.Get(), bytes, 0);
  if (err == 0 && ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (err == 0 && fsync(fd.Get()) != 0) err = errno;
  if (err == 0) err = fd.Close();
  if (err == 0) return;
  const bool restored = haveOld && fd.Get() >= 0 && WriteAll(fd.Get(), oldBytes, 0) == 0 &&
                        ftruncate(fd.Get(), static_cast<off_t>(oldBytes.size())) == 0 && fsync(fd.Get()) == 0;
  Fail(path, restored ? "zápis; původní obsah vrácen" : "zápis; původní obsah se nepodařilo vrátit", err);
}

// Opens what stands at `file` for writing, as it is: no creation, no
// truncation. A FIFO is opened without blocking, since one that nobody reads
// would hold the program forever; a reader started just after the save (a
// script's `cat fifo &`) is waited for a few seconds.
int OpenAsItIs(const std::string& file, bool fifo, int& err) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const int fd = open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO || !fifo || std::chrono::steady_clock::now() >= deadline) {
      err = errno;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A FIFO, a device, a socket, or a file reached through /proc: written where
// it stands. Replacing it would take the reader's pipe or the system's
// device away and leave a plain file in its place.
void WriteAsItIs(const std::string& path, const std::string& file, const struct stat& st, std::string_view bytes) {
  int err = 0;
  Descriptor fd(OpenAsItIs(file, S_ISFIFO(st.st_mode), err));
  if (fd.Get() < 0) {
    if (err == ENXIO && S_ISFIFO(st.st_mode)) FailBecause(path, "otevření", "z roury nikdo nečte");
    Fail(path, "otevření", err);
  }
  struct stat opened;
  if (fstat(fd.Get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
    RewriteInPlace(fd, path, bytes);
    return;
  }
  err = WriteAll(fd.Get(), bytes, -1);
  // A disk's blocks are worth flushing; a pipe or a terminal has nothing to sync.
  if (err == 0 && S_ISBLK(opened.st_mode) && fsync(fd.Get()) != 0) err = errno;
  if (err == 0) err = fd.Close();
  if (err != 0) Fail(path, "zápis", err);
}

// The folder a new file goes to, as a descriptor the temporary file and the
// rename are made relative to. A folder that may be searched and written but
// not listed still serves through O_PATH.
int OpenFolder(const std::string& folder, int& err) {
  const char* name = folder.empty() ? "." : folder.c_str();
  int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) err = errno;
  return fd;
}

// Creates the temporary file in the folder. Its name is short and does not
// grow with the target's, so a target whose own name is as long as the folder
// allows can still be replaced. O_EXCL with mode 0666 lets the umask decide
// the permissions of a new file, as for any created file.
int CreateTemporary(int folder, std::string& name, int& err) {
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^ static_cast<std::uint64_t>(getpid()));
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ".stv";
    for (int k = 0; k < 6; ++k) name += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    name += ".tmp";
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      err = errno;
      return -1;
    }
  }
  err = EEXIST;
  return -1;
}

// A file the user may write in a folder that refuses the temporary file or
// the rename (no write permission, or a sticky folder and someone else's
// file): written in place.
void RewriteOpenedInPlace(const std::string& path, const std::string& file, std::string_view bytes) {
  int fd = open(file.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail(path, "otevření", errno);
  Descriptor descriptor(fd);
  RewriteInPlace(descriptor, path, bytes);
}
}  // namespace

// One descriptor per thread and direction: opening one costs more than
// converting a small file (stelvar-cli --batch reads two per photograph), and
// a descriptor must not be shared between threads.
std::string Utf8ToCp1250(std::string_view utf8) {
  thread_local Iconv cv("CP1250", "UTF-8");
  return cv.Convert(utf8, "Text obsahuje znak, který nelze zapsat v kódování CP1250");
}

std::string Cp1250ToUtf8(std::string_view cp1250) {
  thread_local Iconv cv("UTF-8", "CP1250");
  return cv.Convert(cp1250, "Text obsahuje bajt, který v kódování CP1250 nemá význam");
}

void WriteTextFileAtomically(const std::string& path, const std::vector<std::string>& lines) {
  std::string utf8;
  for (const std::string& line : lines) {
    utf8 += line;
    utf8 += "\r\n";
  }
  // Converted as a whole before anything touches the disk: a character that
  // cannot be written leaves the old file untouched.
  std::string bytes;
  try {
    bytes = Utf8ToCp1250(utf8);
  } catch (const TextFileError& e) {
    throw TextFileError("Soubor \"" + path + "\" nelze uložit: " + e.what());
  }
  WriteBytesAtomically(path, bytes);
}

// The one routine every save of the program goes through; its rules are
// stated in text_file.h.
void WriteBytesAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') Fail(path, "neplatný název", EINVAL);
  Target target;
  int err = 0;
  if (!ResolveTarget(path, target, err)) Fail(path, "cesta k souboru", err);
  const SigpipeBlock pipeGuard;

  struct stat old {};
  const bool existed = stat(target.path.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) Fail(path, "cesta k souboru", errno);
  if (existed && S_ISDIR(old.st_mode)) Fail(path, "je to složka", EISDIR);
  if (existed && (!S_ISREG(old.st_mode) || target.throughProc)) {
    WriteAsItIs(path, target.path, old, bytes);
    return;
  }
  // A file the user protected (or one on a read-only file system) is not
  // replaced, though the folder would let the rename through.
  if (existed && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail(path, "soubor je chráněn proti zápisu", errno);
  }

  std::string folderPath, name;
  SplitPath(target.path, folderPath, name);
  Descriptor folder(OpenFolder(folderPath, err));
  if (folder.Get() < 0) Fail(path, "složka", err);
  std::string tempName;
  Descriptor temp(CreateTemporary(folder.Get(), tempName, err));
  if (temp.Get() < 0) {
    if (existed && (err == EACCES || err == EPERM)) {
      RewriteOpenedInPlace(path, target.path, bytes);
      return;
    }
    Fail(path, "vytvoření dočasného souboru", err);
  }
  const auto abandon = [&](const char* action, int error) {
    temp.Reset();
    unlinkat(folder.Get(), tempName.c_str(), 0);
    Fail(path, action, error);
  };

  if (existed) {
    // The replacement keeps the owner (where the user may give it, as root
    // may) and the permission bits of the file it replaces.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) (void)fchown(temp.Get(), old.st_uid, old.st_gid);
    if (fchmod(temp.Get(), old.st_mode & 07777) != 0) abandon("nastavení práv", errno);
  }
  // A full disk or the file size limit ends here, with the old file intact.
  if ((err = WriteAll(temp.Get(), bytes, -1)) != 0) abandon("zápis", err);
  if (fsync(temp.Get()) != 0) abandon("zápis na disk", errno);
  if ((err = temp.Close()) != 0) abandon("zápis na disk", err);
  if (renameat(folder.Get(), tempName.c_str(), folder.Get(), name.c_str()) != 0) {
    err = errno;
    unlinkat(folder.Get(), tempName.c_str(), 0);
    if (existed && (err == EACCES || err == EPERM)) {
      RewriteOpenedInPlace(path, target.path, bytes);
      return;
    }
    Fail(path, "přejmenování", err);
  }
  // The rename is done; a folder that cannot be synced (one opened only to
  // be searched) does not make the save fail.
  (void)fsync(folder.Get());
}

}  // namespace stelvar
