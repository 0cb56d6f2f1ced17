#pragma once
// The --batch manifest: JSON Lines, one photograph per line,
//   {"id": "...", "camera": "path", "points": "path", ...overrides}
// read as a stream, so a manifest of any length takes the memory of a line.

#include <array>
#include <atomic>
#include <cstddef>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

#include "cli/cli.h"

namespace stelvar {

// A line longer than this is not a photograph's line; it is reported as
// soon as it passes the limit, without being kept, and skipped to its end.
constexpr std::size_t kMaxManifestLineBytes = 64u << 10;

struct ManifestLine {
  std::size_t number = 0;  // 1-based, counting every line of the manifest
  std::string text;        // without the line end; empty when too long
  bool tooLong = false;
};

// A manifest read straight from a descriptor. An input stream over it would
// take a read error for the end of the manifest and retry a read that Ctrl-C
// interrupted; this keeps the error and ends the input once `stop` is set.
class DescriptorInput : public std::streambuf {
 public:
  DescriptorInput(int fd, const std::atomic<bool>* stop) : fd_(fd), stop_(stop) {}
  int Error() const { return error_; }  // errno of a failed read, else 0

 protected:
  int_type underflow() override;

 private:
  int fd_;
  const std::atomic<bool>* stop_;
  int error_ = 0;
  std::array<char, 65536> buffer_{};
};

// The lines of a regular file from `fd`'s position on that are not blank, as
// ManifestReader will return them, read without moving the position; nothing
// for anything else (a pipe, a terminal), which would be consumed.
std::optional<std::size_t> CountManifestLines(int fd);

class ManifestReader {
 public:
  // With `stop` set, reading ends (Next returns false) within a piece of
  // input, even inside an endless line.
  explicit ManifestReader(std::istream& in, const std::atomic<bool>* stop = nullptr) : in_(in), stop_(stop) {}

  // The next line that is not blank (a byte-order mark before the first, a CR
  // before LF and surrounding blanks are not part of it). A line that passes
  // kMaxManifestLineBytes is returned at once as tooLong; the next call first
  // skips the rest of it. False at the end of the stream, when reading failed
  // (Failed() tells) or when `stop` was set.
  bool Next(ManifestLine& line);
  bool Failed() const { return in_.bad(); }
  std::size_t LinesRead() const { return number_; }

 private:
  // The next byte, or EOF at the end or once `stop` is set.
  int Take();

  std::istream& in_;
  const std::atomic<bool>* stop_;
  std::size_t number_ = 0;
  std::size_t sinceCheck_ = 0;
  bool skipping_ = false;  // the rest of an overlong line is still to skip
};

// One photograph of the manifest, ready to run.
struct ManifestEntry {
  std::string id;
  CliOptions options;
};

// Reads one line into `entry`: its files (relative ones from `folder`, which
// is empty or ends with '/') and its overrides of `defaults`. A setting the
// command line gives for every photograph is dropped for a photograph whose
// own method (or start) does not take it; a key of the line itself must
// apply. On a fault returns its text; `entry.id` is kept when it was read.
std::optional<std::string> ParseManifestEntry(const std::string& text, const CliOptions& defaults,
                                              const std::string& folder, ManifestEntry& entry);

}  // namespace stelvar
