#pragma once
// One floating-point fault mechanism for the whole core.
//
// Invalid operation, division by zero and overflow are errors; underflow and
// inexact results are not. The hardware keeps sticky flags, so a computation
// opens an FpScope (which clears the three flags) and calls FpCheck() wherever
// a partial result is about to become visible (a table row, a misfit, an
// adjustment step). FpCheck() throws FloatingPointError when any flag is up,
// so no NaN or infinity ever reaches a table, a field, a file or a protocol.

#include <stdexcept>
#include <string>

namespace stelvar {

class FloatingPointError : public std::runtime_error {
 public:
  explicit FloatingPointError(const std::string& what) : std::runtime_error(what) {}
};

// Clears FE_INVALID, FE_DIVBYZERO and FE_OVERFLOW on entry. On exit it puts
// back any of them that were raised before it was opened, so a nested scope
// never hides an outer computation's unchecked fault.
class FpScope {
 public:
  FpScope();
  ~FpScope();
  FpScope(const FpScope&) = delete;
  FpScope& operator=(const FpScope&) = delete;

 private:
  int saved_;
};

// Throws FloatingPointError (and clears the flags) when invalid operation,
// division by zero or overflow has been raised since the flags were last cleared.
void FpCheck();

// Clears the three fault flags without looking at them.
void FpClear();

// Checked helpers: each raises the matching flag and FpCheck()s, so a caller
// that uses them gets the error at once.
long double CheckedDivide(long double a, long double b);
long double CheckedSqrt(long double x);
// arccos(x) computed as atan2(sqrt((1 + x)(1 - x)), x): outside [-1, 1] the
// square root of a negative number is an invalid operation.
long double ArcCos(long double x);

}  // namespace stelvar
