// A photograph's metadata on arbitrary bytes, as libexiv2 takes a file: the
// reader must return, never throw or crash, and whatever it keeps must be a
// usable value (finite, positive, within a camera's range), the model text
// printable, every problem a line of text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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
  // A guess is one a lens can give the image, or none (and then said why).
  for (const auto& [width, height] : {std::pair{6000, 4000}, std::pair{40, 30}}) {
    const std::optional<double> c = m.CameraConstantGuess(width, height);
    const double diagonal = std::hypot(width, height);
    Require(!c || (*c >= 0.1 * diagonal && *c <= 120 * diagonal), "a camera constant guess out of a lens's range");
    Require(!c || m.CameraGuessProblem(width, height).empty(), "a guess taken and said to be left out at once");
  }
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
