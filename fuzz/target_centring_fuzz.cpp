// Target centring on pictures the fuzzer shapes: raw bytes as pixels (grey
// or colour, 8 or 16 bits, rows with padding), or a generated target (any
// size, angle, blur, noise, light, near the frame's edge) with some of its
// pixels overwritten; any approximate position (NaN, infinite, off the
// frame) and radius. Whatever the picture, the answer is found or not with
// a reason, read from inside the pixels only; a centre given is finite, in
// the window asked for, with a finite standard deviation; and on a
// generated target left as rendered, a centre given is within half a pixel
// of the truth.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_support.h"
#include "measure/synthetic_targets.h"
#include "measure/target_centring.h"

namespace {

using stelvar::fuzz::Require;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  double Unit() { return (Next() * 256 + Next()) / 65535.0; }
  std::size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
  const std::uint8_t* Rest() const { return data_ + at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A coordinate: mostly in or near the frame, sometimes not a number at all.
double Coordinate(Bytes& bytes, int size) {
  const std::uint8_t kind = bytes.Next();
  const double u = bytes.Unit();
  switch (kind % 16) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -1e300;
    case 3:
      return size + u * 10;
    default:
      return u * size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const std::uint8_t mode = bytes.Next();
  const int width = 1 + bytes.Next() % 96;
  const int height = 1 + bytes.Next() % 96;
  const int bits = bytes.Next() % 2 == 0 ? 8 : 16;
  const std::uint8_t channelByte = bytes.Next();
  const int channels = channelByte % 3 == 0 ? 1 : channelByte % 3 == 1 ? 3 : 4;
  const double x = Coordinate(bytes, width), y = Coordinate(bytes, height);
  const std::uint8_t radiusKind = bytes.Next();
  const double radius = radiusKind % 8 == 0 ? std::numeric_limits<double>::quiet_NaN() : 1 + bytes.Unit() * 200;
  const auto polarity = static_cast<stelvar::TargetPolarity>(bytes.Next() % 3);

  std::vector<std::uint8_t> pixels;
  std::ptrdiff_t stride = 0;
  bool generated = false;
  stelvar::testing::SyntheticTarget truth;
  if (mode % 2 == 0) {
    // Raw bytes, each row padded by a few bytes the view must skip.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (bits / 8);
    stride = static_cast<std::ptrdiff_t>(row + (mode / 2) % 5);
    pixels.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    std::memcpy(pixels.data(), bytes.Rest(), std::min(bytes.Left(), pixels.size()));
  } else {
    stelvar::testing::SyntheticScene scene;
    scene.width = width;
    scene.height = height;
    scene.bits = bits;
    scene.channels = channels == 1 ? 1 : 3;
    const bool white = bytes.Next() % 2 == 0;
    const double low = 0.05 + 0.4 * bytes.Unit(), high = low + 0.02 + 0.7 * bytes.Unit();
    scene.background = white ? low : high;
    scene.target = white ? high : low;
    scene.blur = 3 * bytes.Unit();
    scene.noise = 0.03 * bytes.Unit();
    scene.gradient = (bytes.Unit() - 0.5) * 0.01;
    scene.jpegStep = bytes.Next() % 4 == 0 ? 8 : 0;
    scene.seed = bytes.Next();
    truth = {bytes.Unit() * width, bytes.Unit() * height, 3 + 60 * bytes.Unit(), 1.3 * bytes.Unit(),
             3.2 * bytes.Unit()};
    scene.targets = {truth};
    const stelvar::testing::SyntheticImage image = stelvar::testing::RenderTargets(scene);
    pixels = image.bytes;
    stride = image.View().stride;
    // Some pixels overwritten by the rest of the input.
    generated = bytes.Left() == 0;
    for (std::size_t k = 0; bytes.Left() >= 3; ++k) {
      const std::size_t at = (bytes.Next() * 256u + bytes.Next()) % pixels.size();
      pixels[at] = bytes.Next();
    }
    if (channels == 4) {
      // Written as RGB, read as RGBA from a copy of its own layout.
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 *
                                     (bits / 8));
      const std::size_t sample = bits / 8;
      for (std::size_t p = 0; p < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++p) {
        std::memcpy(&rgba[p * 4 * sample], &pixels[p * 3 * sample], 3 * sample);
      }
      pixels = std::move(rgba);
      stride = static_cast<std::ptrdiff_t>(width) * 4 * static_cast<std::ptrdiff_t>(sample);
    }
  }
  const stelvar::PixelView view{pixels.data(), width, height, stride, channels, bits};
  const stelvar::TargetCentre c = stelvar::CentreTarget(view, {x, y, radius, polarity});
  Require(c.found == (c.failure == stelvar::TargetFailure::None), "found and its reason disagree");
  if (!c.found) return 0;
  Require(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.sx) && std::isfinite(c.sy),
          "a centre or its standard deviation is not finite");
  Require(std::hypot(c.x - x, c.y - y) <= radius, "a centre outside the window asked for");
  Require(c.x >= 0 && c.y >= 0 && c.x <= width && c.y <= height, "a centre off the picture");
  Require(c.sx >= 0 && c.sy >= 0 && c.sx <= stelvar::kMaxTargetSigma && c.sy <= stelvar::kMaxTargetSigma,
          "a standard deviation out of its range");
  if (generated) {
    Require(std::hypot(c.x - truth.x, c.y - truth.y) < 0.5, "a generated target centred more than 0.5 px off");
  }
  return 0;
}
