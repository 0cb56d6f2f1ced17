#pragma once
// --plot draws with the pictures' shared library, opened only then: the
// rest of stelvar-cli links no Qt, so it starts like any small C++ program.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stelvar {

class Workbench;
struct OverlayLine;

// Where the library is looked for, given the program's own file (its real
// path, links resolved): beside it (the build folder), then in the folder
// the install puts it in, relative to the installed program. Never the
// current folder, PATH or the environment: the program loads code from its
// own installation only.
std::vector<std::string> PictureLibraryPlaces(const std::string& program);

// Draws one view of the bench's latest results (plan or photograph) into
// `file`, through the library. False with the "Chyba" text in `error` when
// the library cannot be loaded or the picture cannot be written; an
// exception of the drawing is raised again here. `photo`, when not empty,
// is the photograph file the photograph view is drawn over; `photoSize`
// gets its width and height in pixels once it was read (else 0 and 0).
// `overlay`, when given, holds lines drawn over the photograph view.
bool DrawPictureWithLibrary(const Workbench& bench, const std::string& file, bool plan, int width, int height,
                            char decimalSeparator, std::string& error, const std::string& photo = {},
                            std::pair<int, int>* photoSize = nullptr,
                            const std::vector<OverlayLine>* overlay = nullptr);

// --find-targets: a photograph's pixels, read through the library as
// --photo reads it for a picture (the same checks, the same limit).
struct PhotoPixels {
  int width = 0, height = 0, channels = 0;  // channels: 1 grey, 3 R, G, B
  std::vector<std::uint8_t> bytes;          // rows without padding
};

// False with the "Chyba" text in `error` when the library cannot be loaded
// (or has no such reader) or the photograph cannot be read; an exception of
// the reading is raised again here.
bool ReadPhotoPixelsWithLibrary(const std::string& photo, PhotoPixels& pixels, std::string& error);

}  // namespace stelvar
