#pragma once
// The --batch manifest: JSON Lines, one photograph per line,
//   {"id": "...", "camera": "path", "points": "path", ...overrides}
// read as a stream, so a manifest of any length takes the memory of a line.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace stelvar {

// A line longer than this is not a photograph's line; it is skipped to its
// end without being kept, and reported.
constexpr std::size_t kMaxManifestLineBytes = 64u << 10;

struct ManifestLine {
  std::size_t number = 0;  // 1-based, counting every line of the manifest
  std::string text;        // without the line end; empty when too long
  bool tooLong = false;
};

class ManifestReader {
 public:
  explicit ManifestReader(std::istream& in) : in_(in) {}

  // The next line that is not blank (a byte-order mark before the first, a CR
  // before LF and surrounding blanks are not part of it). False at the end
  // of the stream or when reading failed (Failed() tells which).
  bool Next(ManifestLine& line);
  bool Failed() const { return in_.bad(); }
  std::size_t LinesRead() const { return number_; }

 private:
  std::istream& in_;
  std::size_t number_ = 0;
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
