#pragma once
// The entry point of the pictures' own shared library. stelvar-cli opens
// that library only for --plot, so a run without a picture loads no Qt at
// all; this header and app/plot_data.h are all the two sides share, and
// neither has Qt in it.
//
// The picture's values cross as plain data (app/plot_data.h), whose version,
// with the interface number, tells a library left from another build beside
// a newer program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct StelvarPictureValues;

namespace stelvar {

// The library's file name, beside stelvar-cli in the build folder and in
// its own folder under the installed lib.
constexpr char kPictureLibraryFile[] = "libstelvar_pictures.so";
// The one symbol looked up in it.
constexpr char kPictureEntryName[] = "stelvar_write_picture";
// Raised whenever the entry's parameters or their meaning change.
constexpr int kPictureInterface = 4;

// stelvar-cli --find-targets reads the photograph's pixels through the
// library too, as --photo reads it for a picture: a second symbol with its
// own interface number, so that an older library without it is told apart.
constexpr char kPhotoPixelsEntryName[] = "stelvar_read_photo_pixels";
constexpr int kPhotoPixelsInterface = 1;

}  // namespace stelvar

extern "C" {

// stelvar-cli --plot: one view of the results of `values` (`plan` 0: the
// photograph, 1: the plan) in a picture of `width` x `height` pixels written
// to `file`, a PNG or an SVG by its ending, numbers with `decimalSeparator`;
// the photograph view drawn over the photograph file `photo` when it is not
// null, whose size in pixels goes to `photoSize` (0 x 0 when none was read),
// and the overlay's lines of `values` over it.
// Returns 1 when written; 0 with the "Chyba" text in `error` otherwise; -1
// when the drawing threw, with the exception's text in `error`, for the
// program to raise again (an exception does not cross the library's edge).
using StelvarWritePicture = int (*)(int interface, const StelvarPictureValues* values, const char* file, int plan,
                                    int width, int height, char decimalSeparator, const char* photo,
                                    int (*photoSize)[2], std::string* error);

// stelvar-cli --find-targets: the photograph file `photo` read with the
// window's checks and limit of pixels, its pixels into `pixels` row by row
// without padding, 1 byte a pixel (grey) or 3 (R, G, B), and its width,
// height and that count into `shape`. Returns 1 when read; 0 with the
// "Chyba" text in `error` otherwise; -1 when reading threw, with the
// exception's text in `error`.
using StelvarReadPhotoPixels = int (*)(int interface, const char* photo, std::vector<std::uint8_t>* pixels,
                                       int (*shape)[3], std::string* error);
}
