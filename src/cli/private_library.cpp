#include "cli/private_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

}  // namespace

std::vector<std::string> PrivateLibraryPlaces(const std::string& program, const std::string& file) {
  const std::string folder = Folder(program);
  std::vector<std::string> places{folder + "/" + file};
  // The install's folder relative to its bin folder, so a staged or moved
  // installation finds its own library. The program's path has no links
  // left, so the ".." of that relative path can be taken as written.
  places.push_back(std::filesystem::path(folder + "/" STELVAR_LIBRARIES_FROM_BINDIR "/" + file).lexically_normal());
  return places;
}

void* OpenPrivateLibrary(const std::string& file, std::string& error) {
  const std::string program = ProgramFile();
  if (program.empty()) {
    error = std::string("/proc/self/exe (") + std::strerror(errno) + ")";
    return nullptr;
  }
  const std::vector<std::string> places = PrivateLibraryPlaces(program, file);
  int missing = ENOENT;
  for (const std::string& place : places) {
    if (access(place.c_str(), F_OK) != 0) {
      missing = errno;
      continue;
    }
    void* library = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) error = dlerror();
    return library;
  }
  std::string names;
  for (const std::string& place : places) names += (names.empty() ? "" : " ani ") + place;
  error = names + " (" + std::strerror(missing) + ")";
  return nullptr;
}

}  // namespace stelvar
