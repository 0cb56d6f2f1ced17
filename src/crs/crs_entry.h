#pragma once
// The entry points of the reference systems' shared library, which
// stelvar-cli opens only for a run that declares a system (--crs), so that
// every other run loads no PROJ. Plain C values only cross its edge.

#include <cstddef>

namespace stelvar {

constexpr char kCrsLibraryFile[] = "libstelvar_reference.so";
constexpr char kCrsDescribeName[] = "stelvar_crs_describe";
constexpr char kCrsTransformName[] = "stelvar_crs_transform";
// Raised whenever the entries' parameters or their meaning change.
constexpr int kCrsInterface = 1;

}  // namespace stelvar

extern "C" {

struct StelvarCrsDescription {
  int ok;
  int kind;  // 0 projected, 1 geographic, 2 geocentric (stelvar::CrsKind)
  int leftHanded;
  double semiMajor;
  double inverseFlattening;
  char name[256];
  char error[512];
};

// The system of `code`; 0 when the interface differs.
using StelvarCrsDescribe = int (*)(int interface, const char* code, StelvarCrsDescription* out);
// A PROJ pipeline over `count` points of three doubles each, in place;
// 1 when done, 0 with a Czech reason in `error`.
using StelvarCrsTransform = int (*)(int interface, const char* pipeline, int inverse, std::size_t count, double* xyz,
                                    char* error, std::size_t errorSize);
}
