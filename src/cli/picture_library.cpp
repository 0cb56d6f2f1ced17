#include "cli/picture_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/plot_entry.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

std::string Folder(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
}

// The program's own file as the kernel started it, links resolved (so a
// link in bin/ leads to the build folder). Empty when it cannot be told.
std::string ProgramFile() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

struct LoadedLibrary {
  StelvarWritePicture entry = nullptr;
  std::string error;
};

// Opened once and kept for the process: the library's Qt application lives
// until the program ends.
LoadedLibrary Load() {
  const std::string program = ProgramFile();
  if (program.empty()) {
    return {nullptr, std::string("Chyba - knihovnu obrázků nelze načíst: /proc/self/exe (") +
                         std::strerror(errno) + ")"};
  }
  const std::vector<std::string> places = PictureLibraryPlaces(program);
  int missing = ENOENT;
  for (const std::string& place : places) {
    if (access(place.c_str(), F_OK) != 0) {
      missing = errno;
      continue;
    }
    void* library = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return {nullptr, std::string("Chyba - knihovnu obrázků nelze načíst: ") + dlerror()};
    }
    void* entry = dlsym(library, kPictureEntryName);
    if (entry == nullptr) {
      return {nullptr, std::string("Chyba - knihovnu obrázků nelze načíst: ") + dlerror()};
    }
    return {reinterpret_cast<StelvarWritePicture>(entry), {}};
  }
  std::string names;
  for (const std::string& place : places) names += (names.empty() ? "" : " ani ") + place;
  return {nullptr, "Chyba - knihovnu obrázků nelze načíst: " + names + " (" + std::strerror(missing) + ")"};
}

}  // namespace

std::vector<std::string> PictureLibraryPlaces(const std::string& program) {
  const std::string folder = Folder(program);
  std::vector<std::string> places{folder + "/" + kPictureLibraryFile};
  // The install's folder relative to its bin folder, so a staged or moved
  // installation finds its own library. The program's path has no links
  // left, so the ".." of that relative path can be taken as written.
  places.push_back(
      std::filesystem::path(folder + "/" STELVAR_PICTURES_FROM_BINDIR "/" + kPictureLibraryFile).lexically_normal());
  return places;
}

bool DrawPictureWithLibrary(const Workbench& bench, const std::string& file, bool plan, int width, int height,
                            char decimalSeparator, std::string& error, const std::string& photo,
                            std::pair<int, int>* photoSize) {
  static const LoadedLibrary library = Load();
  if (library.entry == nullptr) {
    error = library.error;
    return false;
  }
  int size[2] = {0, 0};
  const int written = library.entry(kPictureInterface, sizeof(Workbench), &bench, file.c_str(), plan ? 1 : 0, width,
                                    height, decimalSeparator, photo.empty() ? nullptr : photo.c_str(), &size, &error);
  if (photoSize != nullptr) *photoSize = {size[0], size[1]};
  if (written < 0) throw std::runtime_error(error);
  return written == 1;
}

}  // namespace stelvar
