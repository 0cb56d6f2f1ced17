#pragma once
// What every fuzz target shares: a private scratch folder the readers get
// their bytes from (the readers take file names, as the dialogs give them),
// and a check that stops the run with a message a person can act on.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "matrix/matice.h"

namespace stelvar::fuzz {

// One folder per process, made on first use and removed at exit, so parallel
// fuzzing jobs never read each other's files.
class ScratchFolder {
 public:
  static ScratchFolder& Get() {
    static ScratchFolder folder;
    return folder;
  }

  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Replaces the file `name` with `bytes` and returns its full name.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string file = Path(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::perror(file.c_str());
      std::abort();
    }
    return file;
  }

  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/stelvar-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }

  std::string path_;
};

// A broken promise of the code under test: print it and abort, which
// libFuzzer records as a crash with the input that caused it.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Broken(what);
}

// No NaN or infinity may ever stand in a table.
inline void RequireFinite(const Matice& m, const char* what) {
  for (std::int32_t i = 1; i <= m.r(); ++i) {
    for (std::int32_t j = 1; j <= m.s(); ++j) {
      if (!std::isfinite(m.GetPrvek(i, j))) Broken(what);
    }
  }
}

}  // namespace stelvar::fuzz
