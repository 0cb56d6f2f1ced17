#pragma once
// Test helper: a private temporary folder with small files, removed again at
// the end of the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stelvar::testing {

// The example house measured with some 2 px of noise: a photograph a fixed
// 3 px gross-error threshold cuts good points of, and the automatic one keeps.
inline constexpr char kNoisyHousePoints[] =
    "101 107.850 55.800 20.400 4817.50 291.71\n"
    "102 107.100 50.950 20.150 4619.22 3271.94\n"
    "103 101.000 55.100 19.880 2041.35 1486.65\n"
    "104 102.800 53.100 21.300 2137.97 2086.31\n"
    "105 100.150 50.250 20.050 1648.17 3428.37\n"
    "106 103.450 52.450 19.850 2821.31 2455.14\n"
    "107 105.200 53.100 21.300 3192.41 1948.52\n"
    "108 100.900 50.950 20.150 1846.46 3143.45\n"
    "109 100.150 55.800 20.400 1679.93 1241.03\n"
    "110 107.850 50.250 20.050 5210.47 3790.29\n";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvar-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(std::string_view name) const { return (path_ / name).string(); }

  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string file = Path(name);
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace stelvar::testing
