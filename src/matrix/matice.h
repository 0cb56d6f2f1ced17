#pragma once
// Matice: the one container of numbers in Stelvar. Dense, 1-based, elements
// in x87 extended precision, at most 65535 rows and 65535 columns.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelvar {

static_assert(LDBL_MANT_DIG == 64, "Stelvar computes in 80-bit extended precision (64-bit mantissa)");

// A count that would become a matrix size beyond 65535 is refused, never wrapped.
class MatrixSizeError : public std::length_error {
 public:
  explicit MatrixSizeError(const std::string& what) : std::length_error(what) {}
};

constexpr std::size_t kMaxMatrixSize = 65535;

// Converts a count to a matrix size; throws MatrixSizeError above 65535.
std::uint16_t CheckedMatrixSize(std::size_t count);

class Matice {
 public:
  // Create: r x s zeros.
  Matice(std::uint16_t r, std::uint16_t s);
  virtual ~Matice();
  Matice(const Matice&) = delete;
  Matice& operator=(const Matice&) = delete;

  std::uint16_t r() const { return r_; }
  std::uint16_t s() const { return s_; }

  // Resizes in place: elements whose position exists before and after keep
  // their value, every other element is 0.
  void Velikost(std::uint16_t r, std::uint16_t s);

  // Range-tested access: false (and nothing written / read) outside 1..r, 1..s.
  bool ZapisPrvek(std::uint16_t r, std::uint16_t s, long double hodnota);
  bool CtiPrvek(std::uint16_t r, std::uint16_t s, long double& hodnota) const;

  // Unchecked access for loops bounded by r() and s(); asserts in debug builds.
  long double GetPrvek(std::int32_t i, std::int32_t j) const;
  void SetPrvek(std::int32_t i, std::int32_t j, long double value);

  // Text dump (also the export format of corrected points). prepis = true
  // appends to an existing file, false creates it anew. `pocet` column 1 holds
  // the first row of each image; a "Snimek k" line precedes that row.
  // A file that cannot be opened or written throws TextFileError; the target
  // is replaced only by a complete file.
  void VypisDoSouboruPocet(bool prepis, const std::string& jmeno, const Matice& pocet) const;
  // The same text as bytes (CR LF line ends), for callers that write elsewhere.
  std::string DumpText(const Matice& pocet) const;

 private:
  std::uint16_t r_ = 0;
  std::uint16_t s_ = 0;
  std::vector<long double> prvky_;  // row-major, row i-1 starts at (i-1)*s_
};

// NewMatrix: a new zero matrix; counts above 65535 throw MatrixSizeError.
std::unique_ptr<Matice> NewMatrix(std::size_t rows, std::size_t columns);
// False when there is no matrix (outs untouched).
bool MatrixSize(const Matice* matrix, std::uint16_t& rows, std::uint16_t& columns);
bool PutElement(Matice& matrix, std::int32_t row, std::int32_t column, long double value);
// Returns the element; `ok` from CtiPrvek (value meaningless when false).
long double FetchElement(const Matice& matrix, std::int32_t row, std::int32_t column, bool& ok);
// dst(dr + k, dc + c) := src(r1 + k, c1 + c), columns outer, rows inner; the
// first position outside either matrix ends the copy with false.
bool CopyBlock(Matice& dst, std::int32_t dr, std::int32_t dc, const Matice& src, std::int32_t r1, std::int32_t r2,
               std::int32_t c1, std::int32_t c2);
// Keeps the rows whose column-1 value rounds (ties to even) to at least 1;
// none -> a 1 x 1 zero matrix. src is freed; src and dst may be the same variable.
void CompactRows(std::unique_ptr<Matice>& src, std::unique_ptr<Matice>& dst);

}  // namespace stelvar
