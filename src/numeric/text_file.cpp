#include "numeric/text_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace stelvar {

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw TextFileError(std::string("Převod znaků ") + from + " -> " + to +
                          " není k dispozici: " + ErrnoText(errno));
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

// Splits a path into its folder (with the trailing '/') and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Saving over a symbolic link replaces the file it points to, not the link.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

[[noreturn]] void Fail(const std::string& path, const char* action, int err) {
  throw TextFileError("Soubor \"" + path + "\" nelze uložit (" + action + "): " + ErrnoText(err));
}

// Creates the temporary file beside the target. O_EXCL with mode 0666 lets
// the umask decide the permissions of a new file, as for any created file.
int CreateTemporary(const std::string& target, std::string& tempPath) {
  std::string folder, name;
  SplitPath(target, folder, name);
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                      static_cast<std::uint64_t>(getpid()));
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int k = 0; k < 8; ++k) suffix += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    tempPath = folder + "." + name + "." + suffix + ".tmp";
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) Fail(target, "vytvoření dočasného souboru", errno);
  }
  Fail(target, "vytvoření dočasného souboru", EEXIST);
}

void SyncFolder(const std::string& target) {
  std::string folder, name;
  SplitPath(target, folder, name);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // The rename is already done; a folder that cannot be synced does not
    // make the save fail.
    (void)fsync(fd);
    close(fd);
  }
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

void WriteBytesAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') Fail(path, "neplatný název", EINVAL);
  const std::string target = ResolveTarget(path);

  struct stat old;
  const bool existed = stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) Fail(path, "je to složka", EISDIR);

  std::string tempPath;
  const int fd = CreateTemporary(target, tempPath);
  auto abandon = [&](const char* action, int err) {
    close(fd);
    unlink(tempPath.c_str());
    Fail(path, action, err);
  };

  // The replacement keeps the permission bits of the file it replaces.
  if (existed && fchmod(fd, old.st_mode & 07777) != 0) abandon("nastavení práv", errno);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A full disk or the file size limit ends here, with the old file intact.
    if (n < 0) abandon("zápis", errno);
    if (n <= 0) abandon("zápis", EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) abandon("zápis na disk", errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tempPath.c_str());
    Fail(path, "zápis na disk", err);
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(tempPath.c_str());
    Fail(path, "přejmenování", err);
  }
  SyncFolder(target);
}

}  // namespace stelvar
