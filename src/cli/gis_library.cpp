#include "cli/gis_library.h"

#include <dlfcn.h>

#include "cli/private_library.h"

namespace stelvar {

const gis::GisEntries* OpenedGisEntries(std::string& error) {
  struct Loaded {
    gis::GisEntries entries;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    std::string reason;
    void* handle = OpenPrivateLibrary(kGisLibraryFile, reason);
    if (handle == nullptr) {
      l.error = "knihovnu GIS (GDAL) nelze načíst: " + reason;
      return l;
    }
    l.entries.readGrid = reinterpret_cast<StelvarGisReadGrid>(dlsym(handle, kGisReadGridName));
    l.entries.readFeatures = reinterpret_cast<StelvarGisReadFeatures>(dlsym(handle, kGisReadFeaturesName));
    l.entries.readObjectFeatures =
        reinterpret_cast<StelvarGisReadObjectFeatures>(dlsym(handle, kGisReadObjectFeaturesName));
    l.entries.writeFeatures = reinterpret_cast<StelvarGisWriteFeatures>(dlsym(handle, kGisWriteFeaturesName));
    if (!l.entries.readGrid || !l.entries.readFeatures || !l.entries.readObjectFeatures || !l.entries.writeFeatures) {
      l.error = "knihovnu GIS (GDAL) nelze načíst: chybí v ní vstupní body";
    }
    return l;
  }();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.entries;
}

}  // namespace stelvar
