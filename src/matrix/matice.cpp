#include "matrix/matice.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "numeric/number_text.h"
#include "numeric/text_file.h"

namespace stelvar {

namespace {

// Point numbers and row numbers are stored as reals; they are compared after
// rounding to the nearest integer, ties to even (the default rounding mode,
// which the program never changes).
long double RoundToInteger(long double x) { return std::nearbyintl(x); }

}  // namespace

std::uint16_t CheckedMatrixSize(std::size_t count) {
  if (count > kMaxMatrixSize) {
    throw MatrixSizeError("Počet " + std::to_string(count) + " přesahuje největší rozměr matice " +
                          std::to_string(kMaxMatrixSize) + ".");
  }
  return static_cast<std::uint16_t>(count);
}

Matice::Matice(std::uint16_t r, std::uint16_t s) { Velikost(r, s); }

Matice::~Matice() { Velikost(0, 0); }

void Matice::Velikost(std::uint16_t r, std::uint16_t s) {
  std::vector<long double> resized(static_cast<std::size_t>(r) * s, 0.0L);
  const std::size_t keepRows = std::min(r, r_);
  const std::size_t keepColumns = std::min(s, s_);
  for (std::size_t i = 0; i < keepRows; ++i) {
    std::copy_n(prvky_.begin() + static_cast<std::ptrdiff_t>(i * s_), keepColumns,
                resized.begin() + static_cast<std::ptrdiff_t>(i * s));
  }
  prvky_.swap(resized);
  r_ = r;
  s_ = s;
}

bool Matice::ZapisPrvek(std::uint16_t r, std::uint16_t s, long double hodnota) {
  if (r < 1 || r > r_ || s < 1 || s > s_) return false;
  prvky_[static_cast<std::size_t>(r - 1) * s_ + (s - 1)] = hodnota;
  return true;
}

bool Matice::CtiPrvek(std::uint16_t r, std::uint16_t s, long double& hodnota) const {
  if (r < 1 || r > r_ || s < 1 || s > s_) return false;
  hodnota = prvky_[static_cast<std::size_t>(r - 1) * s_ + (s - 1)];
  return true;
}

long double Matice::GetPrvek(std::int32_t i, std::int32_t j) const {
  assert(i >= 1 && i <= r_ && j >= 1 && j <= s_);
  return prvky_[static_cast<std::size_t>(i - 1) * s_ + static_cast<std::size_t>(j - 1)];
}

void Matice::SetPrvek(std::int32_t i, std::int32_t j, long double value) {
  assert(i >= 1 && i <= r_ && j >= 1 && j <= s_);
  prvky_[static_cast<std::size_t>(i - 1) * s_ + static_cast<std::size_t>(j - 1)] = value;
}

std::string Matice::DumpText(const Matice& pocet) const {
  std::string text;
  std::uint32_t image = 1;  // next image whose header is still to come
  for (std::int32_t i = 1; i <= r_; ++i) {
    for (std::int32_t j = 1; j <= s_; ++j) {
      // The header is looked for only in front of an element, so a matrix
      // without columns gets no headers at all.
      long double firstRow = 0.0L;
      if (image <= pocet.r() && pocet.CtiPrvek(static_cast<std::uint16_t>(image), 1, firstRow) &&
          RoundToInteger(firstRow) == static_cast<long double>(i)) {
        text += "Snimek " + std::to_string(image) + "\r\n";
        ++image;
      }
      text += j == 1 ? FormatFixedWhole(GetPrvek(i, j)) : FormatFixedFive(GetPrvek(i, j));
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

void Matice::VypisDoSouboruPocet(bool prepis, const std::string& jmeno, const Matice& pocet) const {
  const std::string text = DumpText(pocet);
  if (!prepis) {
    WriteBytesAtomically(jmeno, text);
    return;
  }
  // Appending rewrites the whole file beside the old one and renames it over,
  // so a failed write leaves the earlier dump intact.
  std::error_code error;
  if (!std::filesystem::is_regular_file(jmeno, error)) {
    throw TextFileError("Soubor " + jmeno + " neexistuje, nelze k němu připojit výpis.");
  }
  std::ifstream in(jmeno, std::ios::binary);
  if (!in) throw TextFileError("Soubor " + jmeno + " nelze otevřít.");
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TextFileError("Soubor " + jmeno + " nelze přečíst.");
  in.close();
  contents += text;
  WriteBytesAtomically(jmeno, contents);
}

std::unique_ptr<Matice> NewMatrix(std::size_t rows, std::size_t columns) {
  const std::uint16_t r = CheckedMatrixSize(rows);
  const std::uint16_t s = CheckedMatrixSize(columns);
  return std::make_unique<Matice>(r, s);
}

bool MatrixSize(const Matice* matrix, std::uint16_t& rows, std::uint16_t& columns) {
  if (matrix == nullptr) return false;
  rows = matrix->r();
  columns = matrix->s();
  return true;
}

// The 32-bit positions are range-tested before they are narrowed to the
// accessor's 16-bit ones: a position such as 65537 must be refused, not wrap
// round to row 1.
bool PutElement(Matice& matrix, std::int32_t row, std::int32_t column, long double value) {
  if (row < 1 || row > matrix.r() || column < 1 || column > matrix.s()) return false;
  return matrix.ZapisPrvek(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column), value);
}

long double FetchElement(const Matice& matrix, std::int32_t row, std::int32_t column, bool& ok) {
  long double value = 0.0L;
  ok = row >= 1 && row <= matrix.r() && column >= 1 && column <= matrix.s() &&
       matrix.CtiPrvek(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column), value);
  return value;
}

bool CopyBlock(Matice& dst, std::int32_t dr, std::int32_t dc, const Matice& src, std::int32_t r1, std::int32_t r2,
               std::int32_t c1, std::int32_t c2) {
  // 64-bit offsets: positions near the 32-bit limits must fail the range
  // test, not overflow into a valid-looking index.
  auto inside = [](const Matice& m, std::int64_t i, std::int64_t j) {
    return i >= 1 && i <= m.r() && j >= 1 && j <= m.s();
  };
  const std::int64_t columns = static_cast<std::int64_t>(c2) - c1;
  const std::int64_t rows = static_cast<std::int64_t>(r2) - r1;
  for (std::int64_t c = 0; c <= columns; ++c) {
    for (std::int64_t k = 0; k <= rows; ++k) {
      const std::int64_t si = r1 + k, sj = c1 + c;
      const std::int64_t di = dr + k, dj = dc + c;
      if (!inside(src, si, sj) || !inside(dst, di, dj)) return false;
      dst.SetPrvek(static_cast<std::int32_t>(di), static_cast<std::int32_t>(dj),
                   src.GetPrvek(static_cast<std::int32_t>(si), static_cast<std::int32_t>(sj)));
    }
  }
  return true;
}

void CompactRows(std::unique_ptr<Matice>& src, std::unique_ptr<Matice>& dst) {
  std::vector<std::int32_t> kept;
  if (src && src->s() >= 1) {
    for (std::int32_t i = 1; i <= src->r(); ++i) {
      if (RoundToInteger(src->GetPrvek(i, 1)) >= 1.0L) kept.push_back(i);
    }
  }
  std::unique_ptr<Matice> compacted;
  if (kept.empty()) {
    compacted = std::make_unique<Matice>(1, 1);
  } else {
    compacted = std::make_unique<Matice>(static_cast<std::uint16_t>(kept.size()), src->s());
    std::int32_t row = 1;
    for (std::int32_t i : kept) {
      CopyBlock(*compacted, row++, 1, *src, i, i, 1, src->s());
    }
  }
  // The source goes first: the caller may pass one variable for both.
  src.reset();
  dst = std::move(compacted);
}

}  // namespace stelvar
