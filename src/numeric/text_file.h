#pragma once
// Text files written by the program: CR LF line ends, CP1250 for non-ASCII
// text, and written beside the target then renamed over it, so a failed write
// never destroys an existing file.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stelvar {

class TextFileError : public std::runtime_error {
 public:
  explicit TextFileError(const std::string& what) : std::runtime_error(what) {}
};

// UTF-8 -> CP1250. Throws TextFileError for a character CP1250 cannot hold
// or for input that is not valid UTF-8.
std::string Utf8ToCp1250(std::string_view utf8);
// CP1250 -> UTF-8 (every byte has a meaning or is refused with TextFileError).
std::string Cp1250ToUtf8(std::string_view cp1250);

// Writes `lines` (UTF-8) to `path`, each line ended with CR LF, converted to
// CP1250. Writes a temporary file in the same folder, flushes it to disk and
// renames it over `path`; on any failure the temporary file is removed, the
// old file is left as it was and TextFileError is thrown.
void WriteTextFileAtomically(const std::string& path, const std::vector<std::string>& lines);

// Same replacement rule for bytes that are already in their final form.
void WriteBytesAtomically(const std::string& path, std::string_view bytes);

}  // namespace stelvar
