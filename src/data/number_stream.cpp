#include "data/number_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "numeric/number_text.h"

namespace stelvar {

namespace {

std::mutex largeInputMutex;

constexpr char kNotAFile[] = "není obyčejný soubor ani roura";

// An anonymous mapping for reading a stream: only the pages written take
// memory, and all of it goes back to the system when the read ends, however
// the allocator would have kept a buffer of that size.
class StreamBuffer {
 public:
  explicit StreamBuffer(std::size_t capacity)
      : data_(static_cast<char*>(
            mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))),
        capacity_(capacity) {
    if (data_ == MAP_FAILED) data_ = nullptr;
  }
  ~StreamBuffer() {
    if (data_ != nullptr) munmap(data_, capacity_);
  }
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;
  char* Data() const { return data_; }

 private:
  char* data_;
  std::size_t capacity_;
};

}  // namespace

LargeInputPermit::~LargeInputPermit() {
  if (held_) largeInputMutex.unlock();
}

void LargeInputPermit::Take() {
  if (held_) return;
  largeInputMutex.lock();
  held_ = true;
}

std::string FileReadFailure::Reason() const {
  switch (kind) {
    case Kind::TooLarge:
      return size > 0
                 ? "soubor je příliš velký (" + std::to_string(size) + " bajtů, nejvýše " + std::to_string(limit) + ")"
                 : "soubor je příliš velký (více než " + std::to_string(limit) + " bajtů)";
    case Kind::CannotOpen:
    case Kind::ReadError:
      return std::error_code(error, std::generic_category()).message();
    case Kind::NotAFile:
      return kNotAFile;
    case Kind::None:
      break;
  }
  return std::string();
}

std::string FileReadFailure::Text(const std::string& fileName) const {
  const std::string systemText = std::error_code(error, std::generic_category()).message();
  switch (kind) {
    case Kind::TooLarge:
      return "soubor je příliš velký: " + fileName +
             (size > 0 ? " (" + std::to_string(size) + " bajtů, nejvýše " + std::to_string(limit) + ")"
                       : " (více než " + std::to_string(limit) + " bajtů)");
    case Kind::CannotOpen:
      return "soubor nelze otevřít: " + fileName + " (" + systemText + ")";
    case Kind::ReadError:
      return "soubor nelze přečíst: " + fileName + " (" + systemText + ")";
    case Kind::NotAFile:
      return "soubor nelze otevřít: " + fileName + " (" + kNotAFile + ")";
    case Kind::None:
      break;
  }
  return std::string();
}

namespace {

bool ReadFailed(FileReadFailure& why, int error) {
  // A folder opens on Linux but cannot be read; that is a read failure.
  why.kind = FileReadFailure::Kind::ReadError;
  why.error = error;
  return false;
}

bool TooLarge(FileReadFailure& why, std::size_t most) {
  why.kind = FileReadFailure::Kind::TooLarge;
  why.limit = most;
  return false;
}

// A plain file of `size` bytes, read in one call into a buffer of its size
// (asking one byte more shows the end without another call).
bool ReadPlainFile(int fd, std::uintmax_t size, std::string& bytes, InputLimit limit, FileReadFailure& why,
                   LargeInputPermit& allowed) {
  if (size > limit.file) {
    why.size = size;
    return TooLarge(why, limit.file);
  }
  constexpr std::size_t kPiece = 65536;
  std::size_t want = static_cast<std::size_t>(size) + 1;
  std::string content;
  for (;;) {
    // One byte past the limit is enough to know the file is too large.
    want = std::min(want, limit.file - content.size() + 1);
    if (content.size() + want > kFreeInputBytes) allowed.Take();
    const std::size_t old = content.size();
    content.resize(old + want);
    const ssize_t got = read(fd, content.data() + old, want);
    content.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadFailed(why, errno);
    }
    if (content.size() > limit.file) return TooLarge(why, limit.file);
    // A plain file reads short only at its end (one that grew meanwhile
    // goes on in pieces).
    if (got == 0 || static_cast<std::size_t>(got) < want) break;
    want = kPiece;
  }
  bytes = std::move(content);
  return true;
}

// Pipes, devices and files that say 0 (those of /proc) are read until their
// end or one byte past the limit, into pages taken as they are filled.
bool ReadStream(int fd, std::string& bytes, InputLimit limit, FileReadFailure& why, LargeInputPermit& allowed) {
  const std::size_t capacity = limit.stream + 1;
  const StreamBuffer buffer(capacity);
  if (buffer.Data() == nullptr) return ReadFailed(why, ENOMEM);
  std::size_t filled = 0;
  while (filled < capacity) {
    std::size_t want = std::min<std::size_t>(capacity - filled, std::size_t{1} << 16);
    if (filled + want > kFreeInputBytes && !allowed.Held()) {
      want = std::min(want, kFreeInputBytes - std::min(filled, kFreeInputBytes));
      if (want == 0) {
        allowed.Take();
        continue;
      }
    }
    const ssize_t got = read(fd, buffer.Data() + filled, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadFailed(why, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit.stream) return TooLarge(why, limit.stream);
  bytes.assign(buffer.Data(), filled);
  return true;
}

}  // namespace

bool ReadFileBytes(const std::string& fileName, std::string& bytes, InputLimit limit, FileReadFailure* failure,
                   LargeInputPermit* permit) {
  FileReadFailure ignored;
  FileReadFailure& why = failure != nullptr ? *failure : ignored;
  why = FileReadFailure();
  LargeInputPermit own;
  LargeInputPermit& allowed = permit != nullptr ? *permit : own;
  // Plain descriptor calls: a batch reads two small files per photograph,
  // and each system call is a good part of what reading one costs.
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why.kind = FileReadFailure::Kind::CannotOpen;
    why.error = errno;
    return false;
  }
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* d) { close(*d); });
  // A plain file states its size: one too large is refused before a byte is read.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    return ReadPlainFile(fd, static_cast<std::uintmax_t>(info.st_size), bytes, limit, why, allowed);
  }
  return ReadStream(fd, bytes, limit, why, allowed);
}

OpenedInput::~OpenedInput() {
  if (fd_ >= 0) close(fd_);
}

bool OpenedInput::Open(const std::string& fileName, FileReadFailure& failure) {
  failure = FileReadFailure();
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failure.kind = FileReadFailure::Kind::CannotOpen;
    failure.error = errno;
    return false;
  }
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
  const int statError = errno;
  if (!known || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    close(fd);
    failure.kind = FileReadFailure::Kind::CannotOpen;
    failure.error = !known ? statError : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (known && !S_ISDIR(info.st_mode)) failure.kind = FileReadFailure::Kind::NotAFile;
    return false;
  }
  // Reads wait for the data again: a writer that is there gets its time.
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    failure.kind = FileReadFailure::Kind::ReadError;
    failure.error = errno;
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  plain_ = S_ISREG(info.st_mode);
  size_ = plain_ ? static_cast<std::uintmax_t>(info.st_size) : 0;
  return true;
}

bool OpenedInput::ReadAll(std::string& bytes, InputLimit limit, FileReadFailure& failure, LargeInputPermit& permit) {
  failure = FileReadFailure();
  if (plain_ && size_ > 0) return ReadPlainFile(fd_, size_, bytes, limit, failure, permit);
  return ReadStream(fd_, bytes, limit, failure, permit);
}

// Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict)
// in '"' + text + '"'.
std::string QuotedFileText(std::string_view text, std::size_t shown) {
  std::string out = "\"";
  out.append(EscapedFileText(text, shown));
  out.push_back('"');
  return out;
}

std::string EscapedFileText(std::string_view text, std::size_t shown) {
  std::string out;
  const std::size_t end = std::min(text.size(), shown);
  for (std::size_t at = 0; at < end;) {
    const auto u = static_cast<unsigned char>(text[at]);
    // A whole UTF-8 sequence stays as it is (Czech letters are text).
    std::size_t length = u < 0x80 ? 1 : (u & 0xE0) == 0xC0 ? 2 : (u & 0xF0) == 0xE0 ? 3 : (u & 0xF8) == 0xF0 ? 4 : 0;
    if (length > 1 && u >= 0xC2 && at + length <= text.size()) {
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) length = 0;
      }
    } else if (length > 1) {
      length = 0;
    }
    if (length == 1 && u >= 0x20 && u != 0x7F) {
      out += static_cast<char>(u);
      ++at;
    } else if (length > 1) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
      ++at;
    }
  }
  if (text.size() > shown) out += "…";
  return out;
}

const char kPointNumberRule[] = "celé číslo od -9223372036854775807 do 9223372036854775807";

bool IsPointNumber(long double value) {
  return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kLargestPointNumber;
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
    if (bytes_[pos_] == '\n') ++line_;
    ++pos_;
  }
  if (pos_ >= bytes_.size()) {
    return Result::EndOfFile;
  }
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != ' ' && bytes_[pos_] != '\t' && !AtLineEnd(pos_)) {
    ++pos_;
  }
  token_ = bytes_.substr(start, pos_ - start);
  tokenLine_ = line_;
  long double parsed = 0;
  if (!ParseFileNumber(token_, parsed)) {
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
    ++line_;
  }
}

}  // namespace stelvar
