#pragma once
// Orientation protocols: the fixed-layout text report appended after each
// computation, and the two number formats it uses.
//
// OrientationSolutions: one row per solution, 12 columns
// r11 r12 r13 r21 r22 r23 r31 r32 r33 X0 Y0 Z0 [m].

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "data/object_frame.h"
#include "matrix/matice.h"

namespace stelvar {

// Receives the protocol lines one at a time (UTF-8).
using ProtocolLineSink = std::function<void(const std::string&)>;

// Rotation element: fixed point with six decimals and at least one integer
// digit ("0.000000"), then "+" in front unless the text starts with "-".
// The magnitude is expanded to 18 significant digits, then rounded half away
// from zero at the sixth decimal; a value that rounds to zero has no minus
// sign. Throws std::invalid_argument for a value that is not finite.
std::string FormatRotationElement(long double value, char decimalSeparator);

// Centre coordinate: as a rotation element, but rounded at the sixth decimal
// or at the 15th significant digit, whichever comes first (later printed
// decimals are zeros). More than 15 integer digits: 15 significant digits in
// scientific form without trailing zeros, e.g. "+1.5E16".
std::string FormatCentreCoordinate(long double value, char decimalSeparator);

// One solution row in the table's order: r11 .. r33, X0 Y0 Z0.
using ProtocolSolutionRow = std::array<long double, 12>;

// A block's title line (the title and a space) and its rule of 15 asterisks.
// The line above a protocol of control points in a left-handed frame or a
// declared reference system: which frame the rotation (and its angles) and
// the coordinates refer to. Empty for a plain right-handed frame, whose
// protocols stay as they were.
std::string FrameProtocolLine(const ObjectFrame& frame, char decimalSeparator);

// The line above a protocol computed with a camera of a field model, which
// names it ("Model kamery: OpenCV pinhole"); empty for Stelvar's own
// model (`model` empty), whose protocols stay as they were.
std::string CameraModelProtocolLine(const std::string& model);

void AppendBlockTitle(std::string_view title, const ProtocolLineSink& appendProtocolLine);

// The two blocks every orientation protocol shows its solutions in: the
// rotation matrix (title, rule, column header, one line of r11 .. r33 per
// row) and the entrance pupil (likewise, X0 Y0 Z0). Each line is appended as
// soon as it is made; a value that is not finite throws
// std::invalid_argument after the lines before it.
void AppendRotationBlock(std::span<const ProtocolSolutionRow> rows, char decimalSeparator,
                         const ProtocolLineSink& appendProtocolLine);
void AppendCentreBlock(std::span<const ProtocolSolutionRow> rows, char decimalSeparator,
                       const ProtocolLineSink& appendProtocolLine);

// The three writers print rows 1..n of `solutions` (rotation lines, then
// centre lines). True when every line was appended. False when the matrix is
// absent or has fewer than n rows or 12 columns (nothing appended then), or on
// any later failure (the lines already appended stay).
bool WriteVoxelProtocol(const Matice* solutions, char decimalSeparator, const ProtocolLineSink& appendProtocolLine);
bool WriteGeneticProtocol(const Matice* solutions, char decimalSeparator, const ProtocolLineSink& appendProtocolLine);
// n is the number of loaded images (rows of ImageRowRanges), one per load.
bool WriteMinimalSetProtocol(const Matice* solutions, int imageCount, char decimalSeparator,
                             const ProtocolLineSink& appendProtocolLine);

}  // namespace stelvar
