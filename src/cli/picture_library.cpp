#include "cli/picture_library.h"

#include <dlfcn.h>

#include <stdexcept>

#include "app/plot_entry.h"
#include "cli/private_library.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

// One entry of the library, or the "Chyba" line of why not.
template <typename Entry>
struct LoadedEntry {
  Entry entry = nullptr;
  std::string error;
};

// Opened once and kept for the process: the library's Qt application lives
// until the program ends. A second entry finds the library already open.
template <typename Entry>
LoadedEntry<Entry> LoadEntry(const char* name) {
  std::string error;
  void* library = OpenPrivateLibrary(kPictureLibraryFile, error);
  if (library == nullptr) return {nullptr, "Chyba - knihovnu obrázků nelze načíst: " + error};
  void* entry = dlsym(library, name);
  if (entry == nullptr) return {nullptr, std::string("Chyba - knihovnu obrázků nelze načíst: ") + dlerror()};
  return {reinterpret_cast<Entry>(entry), {}};
}

}  // namespace

std::vector<std::string> PictureLibraryPlaces(const std::string& program) {
  return PrivateLibraryPlaces(program, kPictureLibraryFile);
}

bool DrawPictureWithLibrary(const Workbench& bench, const std::string& file, bool plan, int width, int height,
                            char decimalSeparator, std::string& error, const std::string& photo,
                            std::pair<int, int>* photoSize, const std::vector<OverlayLine>* overlay) {
  static const auto library = LoadEntry<StelvarWritePicture>(kPictureEntryName);
  if (library.entry == nullptr) {
    error = library.error;
    return false;
  }
  int size[2] = {0, 0};
  const int written =
      library.entry(kPictureInterface, sizeof(Workbench), &bench, file.c_str(), plan ? 1 : 0, width, height,
                    decimalSeparator, photo.empty() ? nullptr : photo.c_str(), &size, &error, overlay);
  if (photoSize != nullptr) *photoSize = {size[0], size[1]};
  if (written < 0) throw std::runtime_error(error);
  return written == 1;
}

bool ReadPhotoPixelsWithLibrary(const std::string& photo, PhotoPixels& pixels, std::string& error) {
  static const auto reader = LoadEntry<StelvarReadPhotoPixels>(kPhotoPixelsEntryName);
  pixels = PhotoPixels();
  if (reader.entry == nullptr) {
    error = reader.error;
    return false;
  }
  int shape[3] = {0, 0, 0};
  const int read = reader.entry(kPhotoPixelsInterface, photo.c_str(), &pixels.bytes, &shape, &error);
  if (read < 0) throw std::runtime_error(error);
  pixels.width = shape[0];
  pixels.height = shape[1];
  pixels.channels = shape[2];
  return read == 1;
}

}  // namespace stelvar
