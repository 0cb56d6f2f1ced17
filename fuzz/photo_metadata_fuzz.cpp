// A photograph's metadata on arbitrary bytes, as libexiv2 takes a file: the
// reader must return, never throw or crash, and whatever it keeps must be a
// usable value (finite, positive, within a camera's range), the model text
// printable, every problem a line of text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/photo_metadata.h"
#include "fuzz_support.h"

namespace {

using stelvar::fuzz::Require;

void RequireValue(const std::optional<double>& value, const char* what) {
  if (value) Require(std::isfinite(*value) && *value > 0, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const stelvar::PhotoMetadata m = stelvar::ReadPhotoMetadata(data, size);
  RequireValue(m.focalLengthMm, "a kept focal length is not a positive finite number");
  RequireValue(m.focalLength35Mm, "a kept 35 mm equivalent is not a positive finite number");
  RequireValue(m.planeResolutionX, "a kept focal-plane resolution is not a positive finite number");
  RequireValue(m.planeResolutionY, "a kept focal-plane resolution is not a positive finite number");
  RequireValue(m.PixelSizeUm(), "the pixel size is not a positive finite number");
  RequireValue(m.CameraConstantGuess(6000, 4000), "the camera constant guess is not a positive finite number");
  Require(m.model.size() <= 64, "the model text is longer than kept");
  for (const char ch : m.model) {
    Require(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F,
            "the model text holds a character that is not printable");
  }
  for (const std::string& line : m.problems) Require(!line.empty(), "an empty problem line");
  const std::string described = stelvar::DescribePhotoMetadata(m, ',');
  Require(described.find('\n') == std::string::npos, "the information line breaks");
  return 0;
}
