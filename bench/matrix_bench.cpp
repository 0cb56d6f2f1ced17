// The decomposition and pseudo-inverse of the 4 x 4 normal matrix that every
// iteration of the minimal-set resection solves.

#include <benchmark/benchmark.h>

#include <memory>

#include "matrix/algebra.h"
#include "matrix/least_squares.h"
#include "matrix/matice.h"

namespace {

using stelvar::Matice;

// N = A^T A of an eight-observation, four-unknown design matrix.
std::unique_ptr<Matice> NormalMatrix() {
  static const long double design[8][4] = {{0.8123L, -0.4127L, 0.3311L, 1.0L}, {-0.2290L, 0.9012L, -0.3674L, 1.0L},
                                           {0.5562L, 0.1209L, -0.8221L, 1.0L}, {-0.7015L, -0.5537L, 0.4493L, 1.0L},
                                           {0.1378L, 0.6644L, 0.7349L, 0.0L},  {-0.9102L, 0.2718L, -0.3125L, 0.0L},
                                           {0.4040L, -0.8811L, 0.2457L, 0.0L}, {0.3306L, 0.4428L, -0.8330L, 0.0L}};
  Matice a(8, 4);
  for (int i = 1; i <= 8; ++i) {
    for (int j = 1; j <= 4; ++j) a.SetPrvek(i, j, design[i - 1][j - 1]);
  }
  auto at = stelvar::MatrixTranspose(a);
  return stelvar::MatrixMultiply(*at, a);
}

void BM_SingularValueDecomposition4x4(benchmark::State& state) {
  const auto normal = NormalMatrix();
  for (auto _ : state) {
    auto u = stelvar::MatrixCopy(*normal);
    std::unique_ptr<Matice> w;
    std::unique_ptr<Matice> v;
    stelvar::SingularValueDecomposition(*u, w, v);
    benchmark::DoNotOptimize(w->GetPrvek(1, 1));
  }
}
BENCHMARK(BM_SingularValueDecomposition4x4);

void BM_PseudoInverse4x4(benchmark::State& state) {
  const auto normal = NormalMatrix();
  for (auto _ : state) {
    bool flag = false;
    auto inverse = stelvar::PseudoInverse(*normal, flag);
    benchmark::DoNotOptimize(inverse->GetPrvek(1, 1));
  }
}
BENCHMARK(BM_PseudoInverse4x4);

}  // namespace
