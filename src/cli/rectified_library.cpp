#include "cli/rectified_library.h"

#include <dlfcn.h>

#include "cli/private_library.h"
#include "gis/gis_entry.h"
#include "gis/rectified_entry.h"

namespace stelvar {
namespace {

struct LoadedLibrary {
  StelvarGisReadPhoto readPhoto = nullptr;
  StelvarGisOpenRaster openRaster = nullptr;
  StelvarGisOpenPrecision openPrecision = nullptr;
  std::string error;
};

const LoadedLibrary& Library() {
  static const LoadedLibrary library = [] {
    LoadedLibrary loaded;
    std::string error;
    void* handle = OpenPrivateLibrary(kGisLibraryFile, error);
    if (handle == nullptr) {
      loaded.error = "Chyba - knihovnu GIS (GDAL) nelze načíst: " + error;
      return loaded;
    }
    loaded.readPhoto = reinterpret_cast<StelvarGisReadPhoto>(dlsym(handle, kGisReadPhotoName));
    loaded.openRaster = reinterpret_cast<StelvarGisOpenRaster>(dlsym(handle, kGisOpenRasterName));
    loaded.openPrecision = reinterpret_cast<StelvarGisOpenPrecision>(dlsym(handle, kGisOpenPrecisionName));
    if (loaded.readPhoto == nullptr || loaded.openRaster == nullptr || loaded.openPrecision == nullptr) {
      loaded.error = std::string("Chyba - knihovnu GIS (GDAL) nelze načíst: ") + dlerror();
      loaded.readPhoto = nullptr;
    }
    return loaded;
  }();
  return library;
}

constexpr char kOtherBuild[] = "Chyba - knihovna GIS je z jiného sestavení";

}  // namespace

bool ReadPhotoWithGis(const std::string& path, rectify::PhotoPixels& pixels, std::string& error) {
  const LoadedLibrary& library = Library();
  if (library.readPhoto == nullptr) {
    error = library.error;
    return false;
  }
  const int answer = library.readPhoto(kGisRectifiedInterface, sizeof pixels, path.c_str(), &pixels, &error);
  if (answer < 0) error = kOtherBuild;
  return answer == 1;
}

std::unique_ptr<rectify::TileOutput> OpenRasterWithGis(const gis::RasterLayout& layout, std::string& error) {
  const LoadedLibrary& library = Library();
  if (library.readPhoto == nullptr) {
    error = library.error;
    return nullptr;
  }
  std::unique_ptr<rectify::TileOutput> output;
  const int answer = library.openRaster(kGisRectifiedInterface, sizeof layout, &layout, &output, &error);
  if (answer < 0) error = kOtherBuild;
  return answer == 1 ? std::move(output) : nullptr;
}

std::unique_ptr<rectify::PrecisionOutput> OpenPrecisionWithGis(const gis::RasterLayout& layout, std::string& error) {
  const LoadedLibrary& library = Library();
  if (library.readPhoto == nullptr) {
    error = library.error;
    return nullptr;
  }
  std::unique_ptr<rectify::PrecisionOutput> output;
  const int answer = library.openPrecision(kGisRectifiedInterface, sizeof layout, &layout, &output, &error);
  if (answer < 0) error = kOtherBuild;
  return answer == 1 ? std::move(output) : nullptr;
}

}  // namespace stelvar
