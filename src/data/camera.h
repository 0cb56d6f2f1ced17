#pragma once
// Interior orientation of the camera: the eight values, the camera file and
// the eight window fields that are the authority for every computation.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/number_stream.h"
#include "geometry/camera_models.h"

namespace stelvar {

// Principal point and camera constant in pixels; the five distortion
// coefficients in the pixel-based units of the distortion correction.
struct CameraParameters {
  long double x0 = 0;
  long double y0 = 0;
  long double c = 0;
  long double k1 = 0;
  long double k2 = 0;
  long double k3 = 0;
  long double p1 = 0;
  long double p2 = 0;
  // A camera of a field model (OpenCV, COLMAP, Metashape, OpenSfM): its own
  // values. Then the eight above are the ideal pinhole every method computes
  // with (c = the model's fx, x0, y0 its principal point, no distortion),
  // and the correction is the model's. Stelvar's model leaves it empty.
  FieldLens lens;
};

// A field model's camera: its lens, and the pinhole its corrected points
// belong to in the eight values.
CameraParameters FieldCamera(const FieldLens& lens);
inline bool IsFieldCamera(const CameraParameters& camera) { return camera.lens.model != CameraModel::Stelvar; }
inline std::string ModelNameOf(const CameraParameters& camera) { return ModelDisplayName(camera.lens.model); }

// The texts of the camera fields LabeledEdit1 .. LabeledEdit8, index 0 .. 7:
// c, x0, y0, k1, k2, k3, p1, p2. That is also the order of the camera file.
using CameraFieldTexts = std::array<std::string, 8>;

// The window's fields of a field model's camera, in place of the eight:
// the texts of its parameters in the model's order, and of the frame's
// width and height where the fields show it (the model needs the frame, or
// its file gave one).
struct ModelFieldTexts {
  CameraModel model = CameraModel::Stelvar;
  std::vector<std::string> values;
  bool frame = false;
  std::string width;
  std::string height;
  bool operator==(const ModelFieldTexts&) const = default;
};

// The fields of a lens: each value the shortest text that reads back to it
// as a double (the precision of those programs' files), the locale's
// separator.
ModelFieldTexts ModelFieldsOf(const FieldLens& lens, char decimalSeparator);
// The fields' names and texts in their order, the frame's as "šířka" and
// "výška".
std::vector<std::pair<std::string, std::string>> NamedModelFields(const ModelFieldTexts& fields);
// The lens the fields describe, checked as a file's values are
// (ImplausibleParameter). Nothing, with the offending field's name in
// `field`, when a text is not a number or a value is not possible.
std::optional<FieldLens> LensFromModelFields(const ModelFieldTexts& fields, char decimalSeparator, std::string& field);

// Reads c, x0, y0, k1, k2, k3, p1, p2 in this order, one value per line ('.'
// decimal mark; anything after the value on its line is ignored). Values the
// file does not reach are 0. False when the file cannot be read or a value is
// not a number; the values read before the bad one are already stored.
// `failure`, when given, says why a file could not be read (Kind::None when
// it was read, whatever its values). A pipe or device is read to
// kCameraFileLimit at most.
bool ReadCameraFile(const std::string& fileName, CameraParameters& record, FileReadFailure* failure = nullptr);

// The same from the file's bytes, already read.
bool ReadCameraText(const std::string& bytes, CameraParameters& record);

// Parses the fields in the order LabeledEdit1 .. LabeledEdit8 with the
// locale's decimal separator, storing each value as soon as it parses. Stops
// with false at the first field that is not a number.
bool ReadCameraFromEdits(const CameraFieldTexts& fields, char decimalSeparator, CameraParameters& record);

// The field texts of a record: the general format with the locale's separator.
CameraFieldTexts CameraFieldsFromParameters(const CameraParameters& record, char decimalSeparator);

// The eight lines "Uložit kameru" writes: each field text as typed, with every
// ',' turned into '.', so a file saved under one locale loads under another.
std::vector<std::string> CameraFileLines(const CameraFieldTexts& fields);

}  // namespace stelvar
