#pragma once
// The number stream shared by the camera file and the control-point file.
//
// Both files are read the way the program has always read them: a value is
// the next token after spaces, tabs and line ends; a token ends at a space, a
// tab, a line end or the end of the file; once a record's last value is read
// the rest of its line is skipped. A line ends with LF or CR LF. A CR that is
// not followed by LF is an ordinary character, so a file with bare CR line
// ends reads as one line whose first token is not a number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stelvar {

// The largest input file read. A control-point file at the table limit of
// 65535 lines takes a few megabytes; anything far beyond is not an input
// file (a device, an endless stream) and is refused instead of filling memory.
constexpr std::size_t kMaxInputFileBytes = 64u << 20;

// Why a file could not be read.
struct FileReadFailure {
  enum class Kind { None, CannotOpen, TooLarge, ReadError };
  Kind kind = Kind::None;
  int error = 0;                 // errno of CannotOpen and ReadError
  std::uintmax_t size = 0;       // TooLarge: the size, when the file states it
  std::size_t limit = 0;         // TooLarge: the limit it crossed
  // "soubor je příliš velký (70000000 bajtů, nejvýše 67108864)", or the
  // system's text of the error.
  std::string Reason() const;
};

// Reads a whole file as bytes, once, so a pipe or a process substitution
// gives the same bytes to every step. False when it cannot be opened or read
// (a missing file, a folder, no permission) or is larger than `limit`;
// `failure`, when given, says which.
bool ReadFileBytes(const std::string& fileName, std::string& bytes,
                   std::size_t limit = kMaxInputFileBytes, FileReadFailure* failure = nullptr);

// Lines of a text: every line counts, empty ones included, but a line break
// at the very end does not start another line. A bare CR ends no line.
std::size_t CountLines(std::string_view bytes);

class NumberStream {
 public:
  enum class Result { Number, EndOfFile, NotANumber };

  explicit NumberStream(std::string_view bytes) : bytes_(bytes) {}

  // Skips blanks and line ends, then reads one token as a file number ('.'
  // decimal mark). EndOfFile when nothing is left before the end.
  Result Next(long double& value);

  // Skips everything up to and including the next LF.
  void SkipRestOfLine();

 private:
  bool AtLineEnd(std::size_t at) const;

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace stelvar
