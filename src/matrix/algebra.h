#pragma once
// Matrix algebra: every function leaves its operands untouched and returns a
// new matrix. Products accumulate in extended precision from exactly zero,
// p = 1..k ascending, so every result is bit-for-bit repeatable.

#include <memory>

#include "matrix/matice.h"

namespace stelvar {

std::unique_ptr<Matice> MatrixCopy(const Matice& a);
std::unique_ptr<Matice> MatrixScale(const Matice& a, long double x);
std::unique_ptr<Matice> MatrixTranspose(const Matice& a);
// B not of A's size: the result is A's size, all zeros.
std::unique_ptr<Matice> MatrixAdd(const Matice& a, const Matice& b);
// Rows of B not equal to columns of A: nullptr, nothing created.
std::unique_ptr<Matice> MatrixMultiply(const Matice& a, const Matice& b);
// out := len / |v| * v (row 1, columns 1..3). Catches every error and returns
// false; `out` then holds the new, still all-zero 1 x 3 vector.
bool ScaleToLength(const Matice& v, long double len, std::unique_ptr<Matice>& out);

}  // namespace stelvar
