// The singular value decomposition and the least-squares step under them
// all, on matrices the fuzzer shapes: sizes up to 12 x 8, entries spread
// over many orders of magnitude, with zeros, repeated columns and rows.
// A decomposition that returns must hold finite factors that give the
// matrix back; one that gives up must say so by its exception, never by
// a NaN left in a factor.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "matrix/algebra.h"
#include "matrix/least_squares.h"
#include "numeric/fp.h"

namespace {

using stelvar::Matice;
using stelvar::fuzz::Require;
using stelvar::fuzz::RequireFinite;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An entry from three bytes: small integers, repeats of an earlier entry,
// zeros and values between 1e-60 and 1e60 of either sign.
long double Entry(Bytes& bytes, const Matice& a, int i, int j) {
  const std::uint8_t kind = bytes.Next();
  const std::uint8_t b1 = bytes.Next();
  const std::uint8_t b2 = bytes.Next();
  switch (kind % 8) {
    case 0:
      return 0;
    case 1:
      return static_cast<long double>(static_cast<std::int8_t>(b1));
    case 2:
      return j > 1 ? a.GetPrvek(i, 1) : 0;  // repeats column 1
    case 3:
      return i > 1 ? -a.GetPrvek(1, j) : 1;  // mirrors row 1
    default: {
      const long double mantissa = (static_cast<std::int8_t>(b1) + 0.5L) / 128.0L;
      return mantissa * std::pow(10.0L, static_cast<int>(b2 % 121) - 60);
    }
  }
}

long double MaxAbs(const Matice& m) {
  long double worst = 0;
  for (int i = 1; i <= m.r(); ++i)
    for (int j = 1; j <= m.s(); ++j) worst = std::max(worst, std::fabs(m.GetPrvek(i, j)));
  return worst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const int m = 1 + bytes.Next() % 12;
  const int n = 1 + bytes.Next() % 8;
  auto a = stelvar::NewMatrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n));
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) a->SetPrvek(i, j, Entry(bytes, *a, i, j));
  auto l = stelvar::NewMatrix(static_cast<std::size_t>(m), 1);
  for (int i = 1; i <= m; ++i) l->SetPrvek(i, 1, Entry(bytes, *l, i, 1));

  auto u = stelvar::MatrixCopy(*a);
  std::unique_ptr<Matice> w, v;
  bool decomposed = false;
  {
    stelvar::FpScope scope;
    try {
      stelvar::SingularValueDecomposition(*u, w, v);
      decomposed = true;
    } catch (const stelvar::SvdNoConvergence&) {
    } catch (const stelvar::FloatingPointError&) {
    }
  }
  if (decomposed) {
    Require(w && v && w->r() == n && v->r() == n && v->s() == n, "decomposition factors of the wrong size");
    RequireFinite(*u, "U holds NaN or infinity");
    RequireFinite(*w, "w holds NaN or infinity");
    RequireFinite(*v, "V holds NaN or infinity");
    for (int k = 1; k <= n; ++k) Require(w->GetPrvek(k, 1) >= 0, "a negative singular value");
    // U diag(w) V^T against A, relative to the largest entry. Extended
    // precision leaves about 1e-19 per operation; 1e-12 is far above the
    // rounding of a working decomposition and far below a wrong one.
    const long double scale = MaxAbs(*a);
    if (scale > 0) {
      stelvar::FpScope scope;
      for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= n; ++j) {
          long double sum = 0;
          for (int k = 1; k <= n; ++k) sum += u->GetPrvek(i, k) * w->GetPrvek(k, 1) * v->GetPrvek(j, k);
          Require(std::fabs(sum - a->GetPrvek(i, j)) <= 1e-12L * scale, "U diag(w) V^T does not give the matrix back");
        }
      }
    }
  } else {
    Require(!w && !v, "a failed decomposition left its outputs");
  }

  std::unique_ptr<Matice> dx;
  if (stelvar::SolveLeastSquares(*a, *l, dx)) {
    Require(dx && dx->r() == n && dx->s() == 1, "the solution has the wrong size");
    RequireFinite(*dx, "the solution holds NaN or infinity");
  }
  return 0;
}
