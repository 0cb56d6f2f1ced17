#pragma once
// Control-point files (one photograph each) and the point tables built from
// them. A file holds one point per line: number, X, Y, Z [m], x, y [pixel].

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/number_stream.h"
#include "matrix/matice.h"

namespace stelvar {

// Fewer points than this on an image make the load fail: no orientation
// method can work with less.
constexpr std::size_t kMinimumPointsPerImage = 3;

// Counts the lines of a file: every line counts, empty ones included, but a
// line break at the very end does not start another line. False (count
// untouched) when the file cannot be read or is far too large to be a
// control-point file (see kMaxInputFileBytes).
bool CountFileLines(const std::string& fileName, std::size_t& count);

// Creates a new count x 6 zero table in `table` and reads `count` points into
// it: each point takes the next six numbers, then the rest of the line of its
// sixth number is skipped. Numbers the file does not reach stay 0. False when
// the file cannot be read or a token is not a number; the points read before
// the failure stay in the new table, which the caller owns in every case.
bool ReadImagePointFile(const std::string& fileName, std::unique_ptr<Matice>& table, std::size_t count);

// A point number of a control-point file that is not one (IsPointNumber):
// its line (from 1; 0: none) and its token as written.
struct PointNumberFailure {
  std::size_t line = 0;
  std::string token;
  // "soubor vlícovacích bodů /a.txt, řádek 3: číslo bodu "101.5" není celé
  // číslo od -9223372036854775807 do 9223372036854775807"
  std::string Text(const std::string& fileName) const;
};

enum class ControlPointLoad {
  Loaded,
  Failed,         // a file could not be opened, or a token is not a number
  TooManyPoints,  // the files hold more lines than a table can have rows
  Unreadable,     // a file opened but could not be read: too large, a read error
};

// Builds the point tables for a list of files, one image per file, images
// numbered in the ascending order of the file names (letter case ignored).
// The three tables are replaced: counts (n x 1), row ranges (n x 2: first and
// last row of each image) and the point table (N x 6). A file that cannot be
// read counts 0 points. When the files hold more than 65535 lines in total,
// all three tables are released and nothing is read: a table that size cannot
// exist, and a wrapped count would silently drop points. `totalLines`, when
// given, receives the total line count, so a caller can word its refusal.
// A file that opens but cannot be read (larger than an input file can be, a
// read error) counts 0 points too, and the load says Unreadable. `reads`,
// when given, receives how each file was read, in the order of `fileNames`
// (Kind::None for a file that was read), so a caller can say which could not
// be and why. A pipe or device is read to kPointFileLimit at most. A point
// number that is not a whole number within ±(2^63 - 1) fails the load as
// a token that is not a number does (the points before it stay read);
// `badNumber`, when given, receives the first.
ControlPointLoad LoadControlPointFiles(const std::vector<std::string>& fileNames, std::unique_ptr<Matice>& table,
                                       std::unique_ptr<Matice>& counts, std::unique_ptr<Matice>& ranges,
                                       std::size_t* totalLines = nullptr, std::vector<FileReadFailure>* reads = nullptr,
                                       PointNumberFailure* badNumber = nullptr);

// The rows of one image (1-based) in the point table: first .. last, as the
// counts and ranges of its load name them, cut to the rows the table holds.
// Empty when the image or its rows do not exist. Row numbers are the
// std::int32_t of Matice's element access throughout.
struct ImageRowSpan {
  std::int32_t first = 1;
  std::int32_t last = 0;
  std::int32_t Count() const { return last >= first ? last - first + 1 : 0; }
};
ImageRowSpan ImageRows(const Matice& table, const Matice& counts, const Matice& ranges, std::int32_t image);

}  // namespace stelvar
