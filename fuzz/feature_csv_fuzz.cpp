// The reader of image-point CSVs on arbitrary bytes: features come back only
// with finite coordinates within the photograph's range, one vertex each,
// at most the reader's limit; a refusal always says why, without a control
// byte of the file, and leaves the features as they were.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "mapping/features.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<stelvar::mapping::ImageFeature> features(1);
  std::string error;
  if (!stelvar::mapping::ReadImagePointsCsv(text, features, error)) {
    stelvar::fuzz::Require(!error.empty(), "a refusal without a reason");
    stelvar::fuzz::Require(features.size() == 1, "a refusal changed the features");
    for (const char ch : error) {
      const auto u = static_cast<unsigned char>(ch);
      stelvar::fuzz::Require(u >= 0x20 && u != 0x7F, "a control byte in the message");
    }
    return 0;
  }
  stelvar::fuzz::Require(!features.empty() && features.size() <= stelvar::mapping::kMaxFeatureVertices,
                         "no features, or too many");
  for (const stelvar::mapping::ImageFeature& f : features) {
    stelvar::fuzz::Require(f.vertices.size() == 1, "a CSV point with other than one vertex");
    const stelvar::ImagePoint& p = f.vertices[0];
    stelvar::fuzz::Require(std::isfinite(p.x) && std::isfinite(p.y), "a coordinate that is not finite");
    stelvar::fuzz::Require(std::fabs(p.x) <= 1e7L && std::fabs(p.y) <= 1e7L, "a coordinate beyond the range");
  }
  return 0;
}
