#include "data/number_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "numeric/number_text.h"

namespace stelvar {

std::string FileReadFailure::Reason() const {
  switch (kind) {
    case Kind::TooLarge:
      return size > 0 ? "soubor je příliš velký (" + std::to_string(size) + " bajtů, nejvýše " +
                            std::to_string(limit) + ")"
                      : "soubor je příliš velký (více než " + std::to_string(limit) + " bajtů)";
    case Kind::CannotOpen:
    case Kind::ReadError:
      return std::error_code(error, std::generic_category()).message();
    case Kind::None:
      break;
  }
  return std::string();
}

bool ReadFileBytes(const std::string& fileName, std::string& bytes, std::size_t limit, FileReadFailure* failure) {
  FileReadFailure ignored;
  FileReadFailure& why = failure != nullptr ? *failure : ignored;
  why = FileReadFailure();
  // Plain descriptor calls: a batch reads two small files per photograph,
  // and each system call is a good part of what reading one costs.
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why.kind = FileReadFailure::Kind::CannotOpen;
    why.error = errno;
    return false;
  }
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* d) { close(*d); });
  // A plain file states its size: one too large is refused before a byte is
  // read, and the others are read in one call into a buffer of their size
  // (asking one byte more shows the end without another call). Pipes,
  // devices and files that say 0 (those of /proc) are read in pieces until
  // their end or the limit.
  struct stat info;
  const bool sized = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (sized && static_cast<std::uintmax_t>(info.st_size) > limit) {
    why.kind = FileReadFailure::Kind::TooLarge;
    why.size = static_cast<std::uintmax_t>(info.st_size);
    why.limit = limit;
    return false;
  }
  constexpr std::size_t kPiece = 65536;
  std::size_t want = sized ? static_cast<std::size_t>(info.st_size) + 1 : kPiece;
  std::string content;
  for (;;) {
    // One byte past the limit is enough to know the file is too large.
    want = std::min(want, limit - content.size() + 1);
    const std::size_t old = content.size();
    content.resize(old + want);
    const ssize_t got = read(fd, content.data() + old, want);
    content.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR) continue;
      // A folder opens on Linux but cannot be read; that is a read failure.
      why.kind = FileReadFailure::Kind::ReadError;
      why.error = errno;
      return false;
    }
    if (content.size() > limit) {
      why.kind = FileReadFailure::Kind::TooLarge;
      why.limit = limit;
      return false;
    }
    // A plain file reads short only at its end.
    if (got == 0 || (sized && static_cast<std::size_t>(got) < want)) break;
    want = kPiece;
  }
  bytes = std::move(content);
  return true;
}

std::size_t CountLines(std::string_view bytes) {
  if (bytes.empty()) {
    return 0;
  }
  const auto breaks = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return bytes.back() == '\n' ? breaks : breaks + 1;
}

bool NumberStream::AtLineEnd(std::size_t at) const {
  if (bytes_[at] == '\n') {
    return true;
  }
  return bytes_[at] == '\r' && at + 1 < bytes_.size() && bytes_[at + 1] == '\n';
}

NumberStream::Result NumberStream::Next(long double& value) {
  while (pos_ < bytes_.size() && (bytes_[pos_] == ' ' || bytes_[pos_] == '\t' || AtLineEnd(pos_))) {
    ++pos_;
  }
  if (pos_ >= bytes_.size()) {
    return Result::EndOfFile;
  }
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != ' ' && bytes_[pos_] != '\t' && !AtLineEnd(pos_)) {
    ++pos_;
  }
  long double parsed = 0;
  if (!ParseFileNumber(bytes_.substr(start, pos_ - start), parsed)) {
    return Result::NotANumber;
  }
  value = parsed;
  return Result::Number;
}

void NumberStream::SkipRestOfLine() {
  while (pos_ < bytes_.size() && bytes_[pos_] != '\n') {
    ++pos_;
  }
  if (pos_ < bytes_.size()) {
    ++pos_;
  }
}

}  // namespace stelvar
