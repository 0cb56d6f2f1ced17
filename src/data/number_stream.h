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
// file and is refused instead of filling memory. A plain file states its size
// and is refused by it before a byte is read.
constexpr std::size_t kMaxInputFileBytes = 64u << 20;

// What may be read of a file: a plain file by its stated size; anything else
// (a pipe, a device, a file of /proc) by the bytes read, which must be held
// before they can be judged, so it gets its own bound.
struct InputLimit {
  std::size_t file;
  std::size_t stream;
  constexpr InputLimit(std::size_t both) : file(both), stream(both) {}  // NOLINT: a plain number is both
  constexpr InputLimit(std::size_t plainFile, std::size_t other) : file(plainFile), stream(other) {}
};

// A camera file holds eight numbers, a line each: a pipe or device beyond
// 64 KB is no camera file. A control-point file of 65535 lines of six long
// numbers takes some 10 MB.
constexpr InputLimit kCameraFileLimit{kMaxInputFileBytes, std::size_t{64} << 10};
constexpr InputLimit kPointFileLimit{kMaxInputFileBytes, std::size_t{16} << 20};

// Input held beyond this needs the process's one LargeInputPermit.
constexpr std::size_t kFreeInputBytes = std::size_t{1} << 20;

// The permit to hold more than kFreeInputBytes of input. Threads that read
// large or endless files at once (a batch whose lines name /dev/zero) then
// hold one large buffer between them, not one each, whatever their number.
// A loader keeps its permit until it has freed the bytes it read; one
// thread never waits for a permit while holding another.
class LargeInputPermit {
 public:
  LargeInputPermit() = default;
  ~LargeInputPermit();
  LargeInputPermit(const LargeInputPermit&) = delete;
  LargeInputPermit& operator=(const LargeInputPermit&) = delete;
  // Waits until no other thread holds it; nothing when this one does.
  void Take();
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// Why a file could not be read.
struct FileReadFailure {
  enum class Kind { None, CannotOpen, TooLarge, ReadError, NotAFile };
  Kind kind = Kind::None;
  int error = 0;            // errno of CannotOpen and ReadError
  std::uintmax_t size = 0;  // TooLarge: the size, when the file states it
  std::size_t limit = 0;    // TooLarge: the limit it crossed
  // "soubor je příliš velký (70000000 bajtů, nejvýše 67108864)", or the
  // system's text of the error.
  std::string Reason() const;
  // The failure with the file's name, for a line of its own:
  // "soubor nelze otevřít: /x.txt (No such file or directory)",
  // "soubor nelze přečíst: /d (Is a directory)",
  // "soubor je příliš velký: /dev/zero (více než 65536 bajtů)".
  std::string Text(const std::string& fileName) const;
};

// Reads a whole file as bytes, once, so a pipe or a process substitution
// gives the same bytes to every step. False when it cannot be opened or read
// (a missing file, a folder, no permission) or is larger than `limit`;
// `failure`, when given, says which. More than kFreeInputBytes is read only
// under `permit` (taken here when needed; without one, a permit of the call's
// own, given back when it returns).
bool ReadFileBytes(const std::string& fileName, std::string& bytes, InputLimit limit = kMaxInputFileBytes,
                   FileReadFailure* failure = nullptr, LargeInputPermit* permit = nullptr);

// A file opened without waiting for a writer, as a photograph is: open() of
// a FIFO nobody writes to would block until someone does (a window frozen,
// a run that never ends). A plain file is kept as it is; a pipe or FIFO is
// to be read as a stream, to its end (nothing, when no writer was there); a
// folder, a device or a socket is refused (CannotOpen with EISDIR, or
// NotAFile). The descriptor reads blocking again.
class OpenedInput {
 public:
  OpenedInput() = default;
  ~OpenedInput();
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;
  bool Open(const std::string& fileName, FileReadFailure& failure);
  int Descriptor() const { return fd_; }
  bool Plain() const { return plain_; }
  std::uintmax_t Size() const { return size_; }  // of a plain file
  // The whole content, as ReadFileBytes reads it: a plain file by its size,
  // a stream to `limit.stream` bytes at most.
  bool ReadAll(std::string& bytes, InputLimit limit, FileReadFailure& failure, LargeInputPermit& permit);

 private:
  int fd_ = -1;
  bool plain_ = false;
  std::uintmax_t size_ = 0;
};

// A file's text as a message quotes it: in double quotes, cut to `shown`
// bytes (then "…"), every control byte, DEL and byte of broken UTF-8
// written as \xNN, so a NUL or a terminal's escape sequence of a damaged
// file never reaches a status line raw.
std::string QuotedFileText(std::string_view text, std::size_t shown = 24);
// The same without the quotes, for a message that quotes in its own way.
std::string EscapedFileText(std::string_view text, std::size_t shown = 24);

// Point numbers are whole numbers within ±(2^63 - 1): every file writes
// them whole, and each of them reads back exactly (a long double holds
// every whole number of 64 bits), so a point keeps its number through every
// save and load; Python hands them out as 64-bit integers.
constexpr long double kLargestPointNumber = 9223372036854775807.0L;
bool IsPointNumber(long double value);
// "celé číslo od -9223372036854775807 do 9223372036854775807": what a
// point number must be, for the messages.
extern const char kPointNumberRule[];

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

  // The last token Next() read, as written, and its line (from 1).
  std::string_view Token() const { return token_; }
  std::size_t TokenLine() const { return tokenLine_; }

 private:
  bool AtLineEnd(std::size_t at) const;

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;  // of pos_
  std::string_view token_;
  std::size_t tokenLine_ = 0;
};

}  // namespace stelvar
