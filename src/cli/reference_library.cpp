#include "cli/reference_library.h"

#include <dlfcn.h>

#include "cli/private_library.h"
#include "crs/crs_entry.h"

namespace stelvar {

namespace {

struct LoadedLibrary {
  StelvarCrsDescribe describe = nullptr;
  StelvarCrsTransform transform = nullptr;
  std::string error;
};

// Opened once and kept for the process; a batch's threads share it (its
// entries make a PROJ context a call).
const LoadedLibrary& Library() {
  static const LoadedLibrary library = [] {
    LoadedLibrary loaded;
    std::string error;
    void* handle = OpenPrivateLibrary(kCrsLibraryFile, error);
    if (handle == nullptr) {
      loaded.error = "knihovnu souřadnicových systémů nelze načíst: " + error;
      return loaded;
    }
    loaded.describe = reinterpret_cast<StelvarCrsDescribe>(dlsym(handle, kCrsDescribeName));
    loaded.transform = reinterpret_cast<StelvarCrsTransform>(dlsym(handle, kCrsTransformName));
    if (loaded.describe == nullptr || loaded.transform == nullptr) {
      loaded.error = std::string("knihovnu souřadnicových systémů nelze načíst: ") + dlerror();
      loaded.describe = nullptr;
      loaded.transform = nullptr;
    }
    return loaded;
  }();
  return library;
}

}  // namespace

CrsDescription LibraryCrsService::Describe(const std::string& code) {
  CrsDescription d;
  const LoadedLibrary& library = Library();
  if (library.describe == nullptr) {
    d.error = library.error;
    return d;
  }
  StelvarCrsDescription out{};
  if (library.describe(kCrsInterface, code.c_str(), &out) != 1) {
    d.error = "knihovna souřadnicových systémů je z jiného sestavení";
    return d;
  }
  d.ok = out.ok != 0;
  d.kind = static_cast<CrsKind>(out.kind);
  d.leftHanded = out.leftHanded != 0;
  d.semiMajor = out.semiMajor;
  d.inverseFlattening = out.inverseFlattening;
  d.name = out.name;
  d.error = out.error;
  return d;
}

bool LibraryCrsService::Transform(const std::string& pipeline, bool inverse, std::vector<std::array<double, 3>>& xyz,
                                  std::string& error) {
  const LoadedLibrary& library = Library();
  if (library.transform == nullptr) {
    error = library.error;
    return false;
  }
  char reason[512] = {};
  if (library.transform(kCrsInterface, pipeline.c_str(), inverse ? 1 : 0, xyz.size(), xyz.data()->data(), reason,
                        sizeof reason) != 1) {
    error = reason[0] != '\0' ? reason : "převod selhal";
    return false;
  }
  return true;
}

}  // namespace stelvar
