// The shared library stelvar-cli opens for --crs: the PROJ service behind
// plain C entries (crs_entry.h), nothing else visible.

#include "crs/crs_entry.h"

#include <cstring>

#include "crs/proj_service.h"

namespace {

void Copy(const std::string& text, char* out, std::size_t size) {
  if (size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int stelvar_crs_describe(int interface, const char* code,
                                                                           StelvarCrsDescription* out) {
  if (interface != stelvar::kCrsInterface || code == nullptr || out == nullptr) return 0;
  try {
    stelvar::ProjService service;
    const stelvar::CrsDescription d = service.Describe(code);
    out->ok = d.ok ? 1 : 0;
    out->kind = static_cast<int>(d.kind);
    out->leftHanded = d.leftHanded ? 1 : 0;
    out->semiMajor = d.semiMajor;
    out->inverseFlattening = d.inverseFlattening;
    Copy(d.name, out->name, sizeof out->name);
    Copy(d.error, out->error, sizeof out->error);
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) int stelvar_crs_transform(int interface, const char* pipeline,
                                                                            int inverse, std::size_t count, double* xyz,
                                                                            char* error, std::size_t errorSize) {
  if (interface != stelvar::kCrsInterface || pipeline == nullptr || (count > 0 && xyz == nullptr)) return 0;
  try {
    std::vector<std::array<double, 3>> points(count);
    for (std::size_t i = 0; i < count; ++i) points[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
    std::string reason;
    stelvar::ProjService service;
    if (!service.Transform(pipeline, inverse != 0, points, reason)) {
      Copy(reason, error, errorSize);
      return 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < 3; ++k) xyz[3 * i + k] = points[i][k];
    }
    return 1;
  } catch (...) {
    Copy("převod selhal", error, errorSize);
    return 0;
  }
}
