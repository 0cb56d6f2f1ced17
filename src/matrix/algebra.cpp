#include "matrix/algebra.h"

#include <cmath>

#include "numeric/fp.h"

namespace stelvar {

namespace {

// Forces a value through memory, so the optimiser cannot move the operation
// that produced it past the flag test that is meant to see its faults.
inline void Settle(long double& value) { asm volatile("" : "+m"(value) : : "memory"); }

}  // namespace

// The element operations do not test the fault flags themselves: they are
// the building blocks of larger computations, which open an FpScope and
// check where their results become visible. Faults stay raised until then.

std::unique_ptr<Matice> MatrixCopy(const Matice& a) {
  auto result = std::make_unique<Matice>(a.r(), a.s());
  for (std::int32_t i = 1; i <= a.r(); ++i) {
    for (std::int32_t j = 1; j <= a.s(); ++j) result->SetPrvek(i, j, a.GetPrvek(i, j));
  }
  return result;
}

std::unique_ptr<Matice> MatrixScale(const Matice& a, long double x) {
  auto result = std::make_unique<Matice>(a.r(), a.s());
  for (std::int32_t i = 1; i <= a.r(); ++i) {
    for (std::int32_t j = 1; j <= a.s(); ++j) result->SetPrvek(i, j, x * a.GetPrvek(i, j));
  }
  return result;
}

std::unique_ptr<Matice> MatrixTranspose(const Matice& a) {
  auto result = std::make_unique<Matice>(a.s(), a.r());
  for (std::int32_t i = 1; i <= a.r(); ++i) {
    for (std::int32_t j = 1; j <= a.s(); ++j) result->SetPrvek(j, i, a.GetPrvek(i, j));
  }
  return result;
}

std::unique_ptr<Matice> MatrixAdd(const Matice& a, const Matice& b) {
  auto result = std::make_unique<Matice>(a.r(), a.s());
  if (b.r() != a.r() || b.s() != a.s()) return result;
  for (std::int32_t i = 1; i <= a.r(); ++i) {
    for (std::int32_t j = 1; j <= a.s(); ++j) result->SetPrvek(i, j, a.GetPrvek(i, j) + b.GetPrvek(i, j));
  }
  return result;
}

std::unique_ptr<Matice> MatrixMultiply(const Matice& a, const Matice& b) {
  if (b.r() != a.s()) return nullptr;
  auto result = std::make_unique<Matice>(a.r(), b.s());
  const std::int32_t inner = a.s();
  for (std::int32_t i = 1; i <= a.r(); ++i) {
    for (std::int32_t j = 1; j <= b.s(); ++j) {
      // Fixed order, from exactly zero, p ascending: products are repeatable
      // to the bit, which the orientation methods rely on.
      long double sum = 0.0L;
      for (std::int32_t p = 1; p <= inner; ++p) sum += a.GetPrvek(i, p) * b.GetPrvek(p, j);
      result->SetPrvek(i, j, sum);
    }
  }
  return result;
}

bool ScaleToLength(const Matice& v, long double len, std::unique_ptr<Matice>& out) {
  try {
    FpScope scope;
    if (v.r() < 1 || v.s() < 3) return false;
    const long double v1 = v.GetPrvek(1, 1);
    const long double v2 = v.GetPrvek(1, 2);
    const long double v3 = v.GetPrvek(1, 3);
    const long double norm = std::sqrt(v1 * v1 + v2 * v2 + v3 * v3);
    out = std::make_unique<Matice>(1, 3);
    long double factor = len / norm;
    Settle(factor);
    // A zero vector stops here (division by zero), before anything is
    // written: the caller keeps an all-zero vector, never NaN or infinity.
    FpCheck();
    long double scaled1 = v1 * factor;
    long double scaled2 = v2 * factor;
    long double scaled3 = v3 * factor;
    Settle(scaled1);
    Settle(scaled2);
    Settle(scaled3);
    FpCheck();
    out->SetPrvek(1, 1, scaled1);
    out->SetPrvek(1, 2, scaled2);
    out->SetPrvek(1, 3, scaled3);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
