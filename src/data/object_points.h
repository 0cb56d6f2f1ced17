#pragma once
// Object-point files: the points of a project before any of them is measured
// on a photograph. One point per line, four numbers: number, X, Y, Z [m].
// A file of its own kind, read strictly (every line four numbers), so a
// control-point file given here by mistake is refused with its line rather
// than read as garbage; the six-column control-point reader is separate.

#include <cstddef>
#include <memory>
#include <string>

#include "data/number_stream.h"
#include "matrix/matice.h"

namespace stelvar {

// A file larger than this is no object-point file: 65535 lines of four long
// numbers take some 7 MB.
constexpr InputLimit kObjectPointFileLimit{kMaxInputFileBytes, std::size_t{16} << 20};

// Why a file was not loaded: the kind, where, and what was found there.
struct ObjectPointFailure {
  enum class Kind {
    None,
    File,             // could not be opened or read; `file` says why
    NotANumber,       // `token` on `line`
    NotAPointNumber,  // the point number `token` on `line` is not one (IsPointNumber)
    WrongCount,       // `values` numbers on `line` instead of four
    NoPoints,         // only blank lines
    TooManyPoints,    // more than a table holds; `values` is the count
    DuplicateNumber,  // `number` on `line`, first on `firstLine`
  };
  Kind kind = Kind::None;
  FileReadFailure file;
  std::size_t line = 0;
  std::size_t firstLine = 0;
  std::size_t values = 0;
  std::string token;
  long double number = 0;

  // The failure in Czech with the file's name, without the "Chyba - " a
  // status line puts before it.
  std::string Text(const std::string& fileName) const;
};

// Reads the file into a new N x 4 table (number, X, Y, Z), in the file's
// order. Blank lines (spaces and tabs only) are skipped; lines end with LF
// or CR LF. Nothing (and `failure` filled) when any line is not four file
// numbers, a point number is not a whole number within ±(2^63 - 1) or
// repeats, or the file holds no point.
std::unique_ptr<Matice> LoadObjectPointFile(const std::string& fileName, ObjectPointFailure& failure);

}  // namespace stelvar
