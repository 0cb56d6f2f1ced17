#pragma once
// What a photograph's EXIF says about the camera that took it, read with
// libexiv2. No Qt here: the fuzz target runs it alone. Values that are
// missing, zero, negative or absurd are left out; each one left out for
// being wrong, and metadata that cannot be read at all, gives a Czech line
// in `problems`. Nothing here throws.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace stelvar {

struct PhotoMetadata {
  std::string model;                       // "Make Model", printable only
  std::optional<double> focalLengthMm;     // Exif.Photo.FocalLength
  std::optional<double> focalLength35Mm;   // Exif.Photo.FocalLengthIn35mmFilm
  std::optional<double> planeResolutionX;  // focal-plane pixels per mm
  std::optional<double> planeResolutionY;
  std::vector<std::string> problems;

  // Pixel size on the sensor in µm, from the focal-plane resolution.
  std::optional<double> PixelSizeUm() const;
  // The camera constant in pixels the metadata suggest, for an image of
  // `width` x `height` pixels: the focal length times the focal-plane
  // resolution, or else from the 35 mm equivalent and the image's diagonal.
  // Only one a lens can have: from a tenth of the image's diagonal (wider
  // than any fisheye) to 120 diagonals (the longest focal length taken, on a
  // 35 mm frame); nothing otherwise, and for an image without pixels.
  std::optional<double> CameraConstantGuess(int width, int height) const;
  // The Czech line saying that the metadata's camera constant was left out
  // for that reason; empty when there was none or it was taken.
  std::string CameraGuessProblem(int width, int height) const;
  bool Empty() const {
    return model.empty() && !focalLengthMm && !focalLength35Mm && !planeResolutionX && !planeResolutionY;
  }
};

// A pipe or FIFO is read as a stream, to kMaxPhotoMetadataStreamBytes at
// most, without waiting for a writer; a folder or device gives a problem.
constexpr std::size_t kMaxPhotoMetadataStreamBytes = std::size_t{1} << 30;
PhotoMetadata ReadPhotoMetadata(const std::string& fileName);
PhotoMetadata ReadPhotoMetadata(const unsigned char* data, std::size_t size);

// The information line's part: "Canon EOS 5D · f = 24 mm (35 mm: 24 mm) ·
// pixel 6,4 µm". Empty when nothing is known. `decimal` is the window's
// decimal separator.
std::string DescribePhotoMetadata(const PhotoMetadata& metadata, char decimal);

}  // namespace stelvar
