// The camera file reader on arbitrary bytes, and the round trip a loaded
// camera takes through the window: record -> field texts -> record -> the
// file "Uložit kameru" writes -> record again. Every step after a successful
// load must succeed and keep the values the fields show.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/camera.h"
#include "fuzz_support.h"

namespace {

using stelvar::CameraFieldTexts;
using stelvar::CameraParameters;
using stelvar::fuzz::Require;

bool SameValues(const CameraParameters& a, const CameraParameters& b) {
  return a.c == b.c && a.x0 == b.x0 && a.y0 == b.y0 && a.k1 == b.k1 && a.k2 == b.k2 && a.k3 == b.k3 && a.p1 == b.p1 &&
         a.p2 == b.p2;
}

void CheckRoundTrip(const CameraParameters& loaded, char separator) {
  const CameraFieldTexts fields = stelvar::CameraFieldsFromParameters(loaded, separator);
  CameraParameters fromFields;
  Require(stelvar::ReadCameraFromEdits(fields, separator, fromFields),
          "a field text made from a loaded camera does not parse back");
  for (long double v : {fromFields.c, fromFields.x0, fromFields.y0, fromFields.k1, fromFields.k2, fromFields.k3,
                        fromFields.p1, fromFields.p2}) {
    Require(std::isfinite(v), "a camera field became NaN or infinite");
  }
  // The general format keeps 15 digits: once shown, a value shows the same.
  Require(stelvar::CameraFieldsFromParameters(fromFields, separator) == fields,
          "field texts change on a second pass through the fields");

  std::string saved;
  for (const std::string& line : stelvar::CameraFileLines(fields)) saved += line + "\r\n";
  const std::string file = stelvar::fuzz::ScratchFolder::Get().Write("saved-camera.txt", saved);
  CameraParameters reloaded;
  Require(stelvar::ReadCameraFile(file, reloaded), "a saved camera file does not load again");
  Require(SameValues(reloaded, fromFields), "a saved camera file loads other values than its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = stelvar::fuzz::ScratchFolder::Get().Write("camera.txt", bytes);

  CameraParameters loaded;
  if (!stelvar::ReadCameraFile(file, loaded)) return 0;
  CheckRoundTrip(loaded, '.');
  CheckRoundTrip(loaded, ',');
  return 0;
}
