#include "matrix/least_squares.h"

#include <cmath>
#include <vector>

#include "matrix/algebra.h"
#include "numeric/fp.h"

namespace stelvar {

namespace {

// Dense 1-based workspace for the decomposition; the matrix handed in is
// copied here and written back only when the decomposition has succeeded.
class Workspace {
 public:
  Workspace(int rows, int columns)
      : rows_(rows), columns_(columns), e_(static_cast<std::size_t>(rows) * columns, 0.0L) {}
  long double& operator()(int i, int j) {
    return e_[static_cast<std::size_t>(i - 1) * columns_ + static_cast<std::size_t>(j - 1)];
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  int rows_;
  int columns_;
  std::vector<long double> e_;
};

// The two scalar helpers work in double precision: their extended arguments
// are rounded to double on the way in and the results used as extended
// values. This fixes the Householder norms, the shift and anorm exactly as
// the adjustments of this system have always computed them. Done in extended
// precision instead, every reflector would differ in its last bits, the
// iterations of the minimal-set adjustment could stop one pass earlier or
// later, and protocols users already hold would no longer be reproduced.
long double TransferSign(double magnitude, double signSource) {
  return signSource >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

long double Larger(double a, double b) { return a > b ? a : b; }

// sqrt(a^2 + b^2) without overflow or destructive underflow of the squares.
long double Hypotenuse(long double a, long double b) {
  const long double absA = std::fabs(a);
  const long double absB = std::fabs(b);
  if (absA > absB) {
    const long double ratio = absB / absA;
    return absA * std::sqrt(1.0L + ratio * ratio);
  }
  if (absB == 0.0L) return 0.0L;
  const long double ratio = absA / absB;
  return absB * std::sqrt(1.0L + ratio * ratio);
}

// Applies the plane rotation (c, s) to columns p and q of rows 1..rows:
// column p := p c + q s, column q := q c - p s.
void RotateColumns(Workspace& m, int p, int q, long double c, long double s) {
  for (int row = 1; row <= m.rows(); ++row) {
    const long double y = m(row, p);
    const long double z = m(row, q);
    m(row, p) = y * c + z * s;
    m(row, q) = z * c - y * s;
  }
}

struct Bidiagonal {
  std::vector<long double> diagonal;  // 1-based, w
  std::vector<long double> super;     // 1-based, super[i] couples i-1 and i; super[1] = 0
  long double anorm = 0.0L;
};

// Householder reduction of a to upper bidiagonal form. The reflector vectors
// stay in a (columns below the diagonal, rows right of the superdiagonal),
// scaled back to the size of the original entries.
Bidiagonal Bidiagonalise(Workspace& a) {
  const int m = a.rows();
  const int n = a.columns();
  Bidiagonal b;
  b.diagonal.assign(static_cast<std::size_t>(n) + 1, 0.0L);
  b.super.assign(static_cast<std::size_t>(n) + 1, 0.0L);
  std::vector<long double> rowReflector(static_cast<std::size_t>(n) + 1, 0.0L);

  long double superValue = 0.0L;  // superdiagonal produced by the previous row step
  for (int i = 1; i <= n; ++i) {
    const int next = i + 1;
    b.super[i] = superValue;

    // Column step: annihilate a(i+1..m, i).
    long double g = 0.0L;
    long double scale = 0.0L;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
      if (scale != 0.0L) {
        long double squares = 0.0L;
        for (int k = i; k <= m; ++k) {
          a(k, i) /= scale;
          squares += a(k, i) * a(k, i);
        }
        const long double f = a(i, i);
        g = -TransferSign(static_cast<double>(std::sqrt(squares)), static_cast<double>(f));
        const long double h = f * g - squares;
        a(i, i) = f - g;
        for (int j = next; j <= n; ++j) {
          long double dot = 0.0L;
          for (int k = i; k <= m; ++k) dot += a(k, i) * a(k, j);
          const long double factor = dot / h;
          for (int k = i; k <= m; ++k) a(k, j) += factor * a(k, i);
        }
        for (int k = i; k <= m; ++k) a(k, i) *= scale;
      }
    }
    b.diagonal[i] = scale * g;

    // Row step: annihilate a(i, i+2..n).
    g = 0.0L;
    scale = 0.0L;
    if (i <= m && i != n) {
      for (int k = next; k <= n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0L) {
        long double squares = 0.0L;
        for (int k = next; k <= n; ++k) {
          a(i, k) /= scale;
          squares += a(i, k) * a(i, k);
        }
        const long double f = a(i, next);
        g = -TransferSign(static_cast<double>(std::sqrt(squares)), static_cast<double>(f));
        const long double h = f * g - squares;
        a(i, next) = f - g;
        for (int k = next; k <= n; ++k) rowReflector[k] = a(i, k) / h;
        for (int j = next; j <= m; ++j) {
          long double dot = 0.0L;
          for (int k = next; k <= n; ++k) dot += a(j, k) * a(i, k);
          for (int k = next; k <= n; ++k) a(j, k) += dot * rowReflector[k];
        }
        for (int k = next; k <= n; ++k) a(i, k) *= scale;
      }
    }
    superValue = scale * g;

    b.anorm =
        Larger(static_cast<double>(b.anorm), static_cast<double>(std::fabs(b.diagonal[i]) + std::fabs(b.super[i])));
  }
  return b;
}

// V: product of the row reflectors, built from the last one backwards.
void AccumulateRight(Workspace& a, const Bidiagonal& b, Workspace& v) {
  const int n = a.columns();
  v(n, n) = 1.0L;
  for (int i = n - 1; i >= 1; --i) {
    const int next = i + 1;
    const long double g = b.super[next];
    if (g != 0.0L) {
      // Two divisions rather than one by the product, which could underflow.
      for (int j = next; j <= n; ++j) v(j, i) = (a(i, j) / a(i, next)) / g;
      for (int j = next; j <= n; ++j) {
        long double dot = 0.0L;
        for (int k = next; k <= n; ++k) dot += a(i, k) * v(k, j);
        for (int k = next; k <= n; ++k) v(k, j) += dot * v(k, i);
      }
    }
    for (int j = next; j <= n; ++j) {
      v(i, j) = 0.0L;
      v(j, i) = 0.0L;
    }
    v(i, i) = 1.0L;
  }
}

// U: product of the column reflectors, formed in place over a, from
// min(m, n) down.
void AccumulateLeft(Workspace& a, const Bidiagonal& b) {
  const int m = a.rows();
  const int n = a.columns();
  for (int i = (m < n ? m : n); i >= 1; --i) {
    const int next = i + 1;
    for (int j = next; j <= n; ++j) a(i, j) = 0.0L;
    long double g = b.diagonal[i];
    if (g != 0.0L) {
      g = 1.0L / g;
      for (int j = next; j <= n; ++j) {
        long double dot = 0.0L;
        for (int k = next; k <= m; ++k) dot += a(k, i) * a(k, j);
        const long double factor = (dot / a(i, i)) * g;
        for (int k = i; k <= m; ++k) a(k, j) += factor * a(k, i);
      }
      for (int j = i; j <= m; ++j) a(j, i) *= g;
    } else {
      for (int j = i; j <= m; ++j) a(j, i) = 0.0L;
    }
    a(i, i) += 1.0L;
  }
}

// Implicitly shifted QR on the bidiagonal form, one singular value at a time
// from the bottom; rotations are accumulated into U (over a) and V.
void Diagonalise(Workspace& a, Bidiagonal& b, Workspace& v) {
  const int n = a.columns();
  std::vector<long double>& w = b.diagonal;
  std::vector<long double>& e = b.super;
  const long double anorm = b.anorm;
  auto negligible = [anorm](long double x) { return std::fabs(x) + anorm == anorm; };

  for (int k = n; k >= 1; --k) {
    for (int pass = 1;; ++pass) {
      // A fault of the previous sweep stops here, before NaN could stall the
      // convergence test and pass for non-convergence.
      FpCheck();
      // Find the top l of the unreduced block ending at k. e[1] is always
      // zero, so l = 1 ends the search as a split.
      int l = k;
      bool cancel = false;
      for (; l >= 1; --l) {
        if (l == 1 || negligible(e[l])) break;
        if (negligible(w[l - 1])) {
          cancel = true;
          break;
        }
      }

      if (cancel) {
        // w[l-1] is negligible: chase e[l..k] out with rotations from the left.
        const int top = l - 1;
        long double c = 0.0L;
        long double s = 1.0L;
        for (int i = l; i <= k; ++i) {
          const long double f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f)) break;
          const long double g = w[i];
          long double h = Hypotenuse(f, g);
          w[i] = h;
          h = 1.0L / h;
          c = g * h;
          s = -f * h;
          RotateColumns(a, top, i, c, s);
        }
      }

      const long double z = w[k];
      if (l == k) {
        if (z < 0.0L) {
          w[k] = -z;
          for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      if (pass == 30) throw SvdNoConvergence();

      // Shift from the trailing 2 x 2 block (its eigenvalue nearer z), which
      // makes the sweep converge cubically. The squares appear as
      // (y - z)(y + z) so that nearly equal values do not cancel to zero,
      // and Hypotenuse(f, 1) rather than sqrt(f^2 + 1) because f grows huge
      // once the block has nearly converged and its square would overflow.
      long double x = w[l];
      const int below = k - 1;
      long double y = w[below];
      long double g = e[below];
      long double h = e[k];
      long double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0L * h * y);
      g = Hypotenuse(f, 1.0L);
      f = ((x - z) * (x + z) + h * ((y / (f + TransferSign(static_cast<double>(g), static_cast<double>(f)))) - h)) / x;

      // One QR sweep over l..k.
      long double c = 1.0L;
      long double s = 1.0L;
      for (int j = l; j <= below; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        long double r = Hypotenuse(f, h);
        e[j] = r;
        c = f / r;
        s = h / r;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        RotateColumns(v, j, i, c, s);
        r = Hypotenuse(f, h);
        w[j] = r;
        if (r != 0.0L) {
          r = 1.0L / r;
          c = f * r;
          s = h * r;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        RotateColumns(a, j, i, c, s);
      }
      e[l] = 0.0L;
      e[k] = f;
      w[k] = x;
    }
  }
}

}  // namespace

// Golub-Reinsch: Householder bidiagonalisation, then implicit-shift QR
// sweeps on the bidiagonal. The one-letter names are the algorithm's own:
//   a  the matrix, overwritten by U;   w  the diagonal, then the singular values;
//   e  the superdiagonal;              v  the right singular vectors;
//   g, h, f, scale  a Householder step (norm with sign, its product, pivot,
//                   the scaling that keeps the squares in range);
//   c, s  cosine and sine of a plane rotation;  x, y, z  the 2 x 2 block of
//   the shift;  l, k  the ends of the unreduced block.
void SingularValueDecomposition(Matice& a, std::unique_ptr<Matice>& w, std::unique_ptr<Matice>& v) {
  const int m = a.r();
  const int n = a.s();
  try {
    FpScope scope;
    Workspace u(m, n);
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= n; ++j) u(i, j) = a.GetPrvek(i, j);
    }
    Workspace vw(n, n);
    w = std::make_unique<Matice>(static_cast<std::uint16_t>(n), 1);
    v = std::make_unique<Matice>(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n));

    Bidiagonal b = Bidiagonalise(u);
    FpCheck();
    AccumulateRight(u, b, vw);
    AccumulateLeft(u, b);
    FpCheck();
    Diagonalise(u, b, vw);
    FpCheck();

    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= n; ++j) a.SetPrvek(i, j, u(i, j));
    }
    for (int i = 1; i <= n; ++i) {
      w->SetPrvek(i, 1, b.diagonal[i]);
      for (int j = 1; j <= n; ++j) v->SetPrvek(i, j, vw(i, j));
    }
  } catch (...) {
    // The outputs go with the failure; the matrix handed in is left as it was.
    w.reset();
    v.reset();
    throw;
  }
}

bool ReciprocalSingularValues(const Matice& w, long double t, std::unique_ptr<Matice>& wPlus) {
  const std::int32_t n = w.r();
  wPlus = std::make_unique<Matice>(w.r(), w.r());
  if (n > 0 && w.s() < 1) throw std::invalid_argument("singular values must form a column");
  std::int32_t dropped = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const long double wi = w.GetPrvek(i, 1);
    if (wi <= t) {
      wPlus->SetPrvek(i, i, 0.0L);
      ++dropped;
    } else {
      wPlus->SetPrvek(i, i, 1.0L / wi);
    }
  }
  return dropped != n;
}

bool SingularThreshold(const Matice& w, int m, int n, std::unique_ptr<Matice>& wPlus) {
  long double wMax = 0.0L;
  if (w.s() >= 1) {
    for (std::int32_t i = 1; i <= w.r(); ++i) {
      const long double magnitude = std::fabs(w.GetPrvek(i, 1));
      if (magnitude > wMax) wMax = magnitude;
    }
  }
  // Relative to the largest value at about double precision's epsilon, not
  // extended precision's (1e-19): the data (files with 15 significant digits,
  // image coordinates measured to a fraction of a pixel) carry no more than
  // that. A smaller threshold would keep directions that only rounding
  // noise determines, and their reciprocals would throw the solution far
  // off.
  const long double t = wMax * (0.5L * std::sqrt(static_cast<long double>(m + n + 1))) * 1e-16L;
  return ReciprocalSingularValues(w, t, wPlus);
}

std::unique_ptr<Matice> PseudoInverse(const Matice& a, bool& flag) {
  flag = false;
  FpScope scope;
  std::unique_ptr<Matice> u = MatrixCopy(a);
  std::unique_ptr<Matice> w;
  std::unique_ptr<Matice> v;
  SingularValueDecomposition(*u, w, v);
  std::unique_ptr<Matice> wPlus;
  flag = SingularThreshold(*w, u->r(), u->s(), wPlus);
  if (!flag) return nullptr;
  std::unique_ptr<Matice> vw = MatrixMultiply(*v, *wPlus);
  std::unique_ptr<Matice> ut = MatrixTranspose(*u);
  std::unique_ptr<Matice> result = MatrixMultiply(*vw, *ut);
  FpCheck();
  return result;
}

namespace {

// A product of incompatible sizes gives no matrix; reading it is an error.
// A pending fault is reported first, so no raised flag outlives the failure.
std::unique_ptr<Matice> Required(std::unique_ptr<Matice> m) {
  FpCheck();
  if (!m) throw std::invalid_argument("matrix sizes do not match");
  return m;
}

}  // namespace

bool SolveLeastSquares(const Matice& a, const Matice& l, std::unique_ptr<Matice>& dx) {
  try {
    FpScope scope;
    dx = std::make_unique<Matice>(a.s(), 1);
    std::unique_ptr<Matice> at = MatrixTranspose(a);
    std::unique_ptr<Matice> normal = Required(MatrixMultiply(*at, a));
    bool flag = false;
    std::unique_ptr<Matice> normalPlus = PseudoInverse(*normal, flag);
    if (!normalPlus) return false;
    std::unique_ptr<Matice> nat = Required(MatrixMultiply(*normalPlus, *at));
    std::unique_ptr<Matice> solution = Required(MatrixMultiply(*nat, l));
    FpCheck();
    dx = std::move(solution);
    return true;
  } catch (...) {
    return false;
  }
}

bool AdjustmentStatistics(const Matice& a, const Matice& l, const Matice& dx, std::unique_ptr<Matice>& v,
                          std::unique_ptr<Matice>& vtv, std::unique_ptr<Matice>& ltl, long double& sigma0,
                          std::unique_ptr<Matice>& sd) {
  try {
    FpScope scope;
    const int observations = a.r();
    const int unknowns = a.s();
    // Residuals of another shape would be silently zero (the sum's size rule).
    if (l.r() != a.r() || l.s() != 1 || dx.r() != a.s() || dx.s() != 1) return false;

    std::unique_ptr<Matice> adx = Required(MatrixMultiply(a, dx));
    std::unique_ptr<Matice> minusL = MatrixScale(l, -1.0L);
    std::unique_ptr<Matice> residuals = MatrixAdd(*adx, *minusL);
    FpCheck();
    v = std::move(residuals);

    std::unique_ptr<Matice> vt = MatrixTranspose(*v);
    std::unique_ptr<Matice> vtvProduct = Required(MatrixMultiply(*vt, *v));
    FpCheck();
    vtv = std::move(vtvProduct);

    std::unique_ptr<Matice> minusLt = MatrixTranspose(*minusL);
    std::unique_ptr<Matice> ltA = Required(MatrixMultiply(*minusLt, a));
    std::unique_ptr<Matice> ltAdx = Required(MatrixMultiply(*ltA, dx));
    std::unique_ptr<Matice> ltlProduct = Required(MatrixMultiply(*minusLt, *minusL));
    std::unique_ptr<Matice> second = MatrixAdd(*ltAdx, *ltlProduct);
    FpCheck();
    ltl = std::move(second);

    // No redundancy, no accuracy estimate: refused even when vtv is exactly
    // zero, where the division alone would not fault.
    const int redundancy = observations - unknowns;
    if (redundancy <= 0) return false;
    const long double sigma = CheckedSqrt(CheckedDivide(vtv->GetPrvek(1, 1), static_cast<long double>(redundancy)));
    FpCheck();
    sigma0 = sigma;

    std::unique_ptr<Matice> at = MatrixTranspose(a);
    std::unique_ptr<Matice> normal = Required(MatrixMultiply(*at, a));
    bool flag = false;
    std::unique_ptr<Matice> q = Required(PseudoInverse(*normal, flag));
    auto deviations = std::make_unique<Matice>(1, static_cast<std::uint16_t>(unknowns));
    for (int i = 1; i <= unknowns; ++i) {
      deviations->SetPrvek(1, i, CheckedSqrt(q->GetPrvek(i, i)) * sigma);
    }
    FpCheck();
    sd = std::move(deviations);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
