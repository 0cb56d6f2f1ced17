#pragma once
// Text files written by the program: CR LF line ends, CP1250 for non-ASCII
// text, and the one save routine every write of a file goes through.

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
// CP1250, by the rules of WriteBytesAtomically. A character CP1250 cannot
// hold fails the save before anything is touched.
void WriteTextFileAtomically(const std::string& path, const std::vector<std::string>& lines);

// Every save of the program. The write either happens or TextFileError says
// why it did not ("Soubor "path" nelze uložit (step): reason"), and the old
// content survives every failure:
// - a regular file the user may write, or a new file: written to a temporary
//   file of a short name beside it, flushed to disk and renamed over it,
//   keeping the old file's permission bits (and owner, where allowed);
// - a writable file in a folder that refuses the temporary file or the
//   rename: rewritten in place, the old content put back if that fails;
// - a symbolic link: the file it points to is written (a dangling link's
//   target is created), the link stays;
// - a FIFO, a device, a socket, or a file named through /proc (/dev/stdout):
//   opened as it is, neither replaced nor created nor truncated, and written;
//   a FIFO nobody reads from fails after a few seconds instead of waiting;
// - a file the user may not write (or on a read-only file system): refused
//   before anything is created;
// - a folder, an empty name or one ending in '/': refused.
// A reader that closes its pipe makes the write fail (SIGPIPE is held off
// for the save). The file size limit fails the write only where SIGXFSZ is
// ignored, as both programs' main() does; no temporary file is left behind.
void WriteBytesAtomically(const std::string& path, std::string_view bytes);

}  // namespace stelvar
