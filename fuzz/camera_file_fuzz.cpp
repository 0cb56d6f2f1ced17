// The camera file reader on arbitrary bytes, and the round trip a loaded
// camera takes through the window: record -> field texts -> record -> the
// file "Uložit kameru" writes -> record again. Every step after a successful
// load must succeed and keep the values the fields show. The readers of the
// other programs' formats on the same bytes: a camera they accept has
// finite, plausible values, and its own format written and read again gives
// it back.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/camera.h"
#include "data/camera_formats.h"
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

void CheckFieldCamera(const std::string& bytes) {
  stelvar::CameraFormat format = stelvar::CameraFormat::Stelvar;
  stelvar::CameraFormatProblem problem;
  const std::optional<CameraParameters> camera = stelvar::ParseFieldCamera(bytes, "", format, problem);
  if (!camera) {
    Require(format == stelvar::CameraFormat::Stelvar || !problem.reason.empty(), "a refusal without its reason");
    return;
  }
  Require(format != stelvar::CameraFormat::Stelvar && stelvar::IsFieldCamera(*camera), "a field camera unnamed");
  Require(!stelvar::ImplausibleParameter(camera->lens), "a field camera with values its model refuses");
  const std::optional<std::vector<std::string>> lines =
      stelvar::CameraFormatLines(*camera, stelvar::FormatForSaving("x", *camera), problem);
  Require(lines.has_value(), "a field camera its own format cannot hold");
  std::string text;
  for (const std::string& line : *lines) text += line + "\r\n";
  const std::optional<CameraParameters> back = stelvar::ParseFieldCamera(text, "", format, problem);
  Require(back.has_value() && back->lens.model == camera->lens.model, "a written field camera does not read back");
  for (std::size_t i = 0; i < camera->lens.values.size(); ++i) {
    const long double a = camera->lens.values[i];
    const long double b = back->lens.values[i];
    Require(std::fabs(a - b) <= 1e-12L * std::fabs(a) + 1e-300L, "a written field camera reads back other values");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = stelvar::fuzz::ScratchFolder::Get().Write("camera.txt", bytes);
  CheckFieldCamera(bytes);

  CameraParameters loaded;
  if (!stelvar::ReadCameraFile(file, loaded)) return 0;
  CheckRoundTrip(loaded, '.');
  CheckRoundTrip(loaded, ',');
  return 0;
}
