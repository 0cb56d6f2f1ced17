#include "data/number_stream.h"

#include <sys/stat.h>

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
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!file) {
    why.kind = FileReadFailure::Kind::CannotOpen;
    why.error = errno;
    return false;
  }
  std::string content;
  // A plain file states its size: one too large is refused before a byte is
  // read, and the others are read into one buffer of their size, so memory
  // stays the file's size, not the doubling of a growing string. Pipes and
  // devices say nothing and are read until the limit.
  struct stat info;
  if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
      why.kind = FileReadFailure::Kind::TooLarge;
      why.size = static_cast<std::uintmax_t>(info.st_size);
      why.limit = limit;
      return false;
    }
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    // Refused before the append, so the buffer never grows past the limit.
    if (got > limit - content.size()) {
      why.kind = FileReadFailure::Kind::TooLarge;
      why.limit = limit;
      return false;
    }
    content.append(buffer, got);
    if (got < sizeof buffer) {
      break;
    }
  }
  // A folder opens on Linux but cannot be read; that is a read failure.
  if (std::ferror(file.get())) {
    why.kind = FileReadFailure::Kind::ReadError;
    why.error = errno != 0 ? errno : EIO;
    return false;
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
