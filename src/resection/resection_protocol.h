#pragma once
// The protocol section of the final orientation, in the layout of the other
// orientation protocols: heading with "- program Stelvar", rules of asterisks
// and dashes, signed fixed decimals, the rotation matrix and the entrance
// pupil in their usual three-line blocks, then the angles, the precision and
// the residual table. Residuals are v = computed - measured [pix].

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "orientation/protocol.h"
#include "resection/resection.h"

namespace stelvar {

// What a final orientation was computed from, written under its heading:
// an archived protocol must name the camera, the points and the photograph
// it belongs to, and when it was made.
struct ProtocolInputs {
  std::array<std::string, 8> camera;  // c, x0, y0, k1, k2, k3, p1, p2 as computed with
  std::string cameraFile;             // the file the values came from; empty when typed
  bool cameraEdited = false;          // the values changed after the file was read
  std::string pointsFile;             // empty when no file holds the points
  bool pointsEdited = false;          // measured or moved after the file was read
  std::string photograph;             // empty when none was given
  std::chrono::system_clock::time_point time;
  // A field model's camera: the model's name and its fields' names and texts
  // in place of the eight; empty for Stelvar's own model.
  std::string model;
  std::vector<std::pair<std::string, std::string>> modelValues;
};

// The header's lines ("Datum a čas výpočtu: 3. 1. 2027 06:40:12", "Kamera:
// ...", "Vlícovací body: ...", "Snímek: ..."), the time in local time.
std::vector<std::string> ProtocolInputLines(const ProtocolInputs& inputs);

// Appends the section for a successful result and returns true. A failed
// result appends nothing and returns false (the caller's status line says
// why); false also after any later failure, the lines already appended stay.
// With `inputs`, their lines follow the heading.
bool WriteResectionProtocol(const ResectionResult& result, char decimalSeparator,
                            const ProtocolLineSink& appendProtocolLine, const ProtocolInputs* inputs = nullptr);

// Signed fixed-point text with `decimals` decimals ("+0.512", "-12.300"); a
// value that rounds to zero has a plus sign. Throws std::invalid_argument for
// a value that is not finite.
std::string FormatSignedFixed(double value, int decimals, char decimalSeparator);

}  // namespace stelvar
