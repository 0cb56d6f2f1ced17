#pragma once
// The entry point of the pictures' own shared library. stelvar-cli opens
// that library only for --plot, so a run without a picture loads no Qt at
// all; this header is all the two sides share, and it has no Qt in it.
//
// Both sides come from one build: the bench is passed as the C++ object it
// is. The interface number and the bench's size guard against a library
// left from another build beside a newer program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stelvar {

class Workbench;

// The library's file name, beside stelvar-cli in the build folder and in
// its own folder under the installed lib.
constexpr char kPictureLibraryFile[] = "libstelvar_pictures.so";
// The one symbol looked up in it.
constexpr char kPictureEntryName[] = "stelvar_write_picture";
// Raised whenever the entry's parameters or their meaning change.
constexpr int kPictureInterface = 4;

// --overlay: a line of object features as it falls on the photograph, in
// the photograph view's pixel coordinates (x right, row down), drawn over it.
struct OverlayLine {
  std::vector<std::pair<double, double>> points;
  bool closed = false;  // a polygon's ring, its last point joined to the first
};

// stelvar-cli --find-targets reads the photograph's pixels through the
// library too, as --photo reads it for a picture: a second symbol with its
// own interface number, so that an older library without it is told apart.
constexpr char kPhotoPixelsEntryName[] = "stelvar_read_photo_pixels";
constexpr int kPhotoPixelsInterface = 1;

}  // namespace stelvar

extern "C" {

// stelvar-cli --plot: one view of the bench's latest results (`plan` 0: the
// photograph, 1: the plan) in a picture of `width` x `height` pixels written
// to `file`, a PNG or an SVG by its ending, numbers with `decimalSeparator`;
// the photograph view drawn over the photograph file `photo` when it is not
// null, whose size in pixels goes to `photoSize` (0 x 0 when none was read),
// and the lines of `overlay` (null: none) over it.
// Returns 1 when written; 0 with the "Chyba" text in `error` otherwise; -1
// when the drawing threw, with the exception's text in `error`, for the
// program to raise again (an exception does not cross the library's edge).
using StelvarWritePicture = int (*)(int interface, std::size_t benchSize, const stelvar::Workbench* bench,
                                    const char* file, int plan, int width, int height, char decimalSeparator,
                                    const char* photo, int (*photoSize)[2], std::string* error,
                                    const std::vector<stelvar::OverlayLine>* overlay);

// stelvar-cli --find-targets: the photograph file `photo` read with the
// window's checks and limit of pixels, its pixels into `pixels` row by row
// without padding, 1 byte a pixel (grey) or 3 (R, G, B), and its width,
// height and that count into `shape`. Returns 1 when read; 0 with the
// "Chyba" text in `error` otherwise; -1 when reading threw, with the
// exception's text in `error`.
using StelvarReadPhotoPixels = int (*)(int interface, const char* photo, std::vector<std::uint8_t>* pixels,
                                       int (*shape)[3], std::string* error);
}
