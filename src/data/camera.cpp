#include "data/camera.h"

#include <algorithm>

#include "data/number_stream.h"
#include "numeric/number_text.h"

namespace stelvar {

namespace {

// File and field order: c, x0, y0, k1, k2, k3, p1, p2.
std::array<long double*, 8> FieldOrder(CameraParameters& record) {
  return {&record.c, &record.x0, &record.y0, &record.k1, &record.k2, &record.k3, &record.p1, &record.p2};
}

}  // namespace

CameraParameters FieldCamera(const FieldLens& lens) {
  const BrownLens brown = LensOf(lens);
  CameraParameters camera;
  camera.c = brown.fx;
  camera.x0 = brown.cx;
  camera.y0 = brown.cy;
  camera.lens = lens;
  return camera;
}

bool ReadCameraFile(const std::string& fileName, CameraParameters& record, FileReadFailure* failure) {
  // Declared before the bytes, so it is given back after they are freed.
  LargeInputPermit permit;
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes, kCameraFileLimit, failure, &permit)) {
    return false;
  }
  return ReadCameraText(bytes, record);
}

bool ReadCameraText(const std::string& bytes, CameraParameters& record) {
  NumberStream stream(bytes);
  bool reachedEnd = false;
  for (long double* field : FieldOrder(record)) {
    if (reachedEnd) {
      *field = 0;
      continue;
    }
    long double value = 0;
    switch (stream.Next(value)) {
      case NumberStream::Result::Number:
        *field = value;
        stream.SkipRestOfLine();
        break;
      case NumberStream::Result::EndOfFile:
        reachedEnd = true;
        *field = 0;
        break;
      case NumberStream::Result::NotANumber:
        return false;
    }
  }
  return true;
}

bool ReadCameraFromEdits(const CameraFieldTexts& fields, char decimalSeparator, CameraParameters& record) {
  const auto targets = FieldOrder(record);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    long double value = 0;
    if (!ParseWindowNumber(fields[i], decimalSeparator, value)) {
      return false;
    }
    *targets[i] = value;
  }
  return true;
}

CameraFieldTexts CameraFieldsFromParameters(const CameraParameters& record, char decimalSeparator) {
  CameraParameters copy = record;
  const auto values = FieldOrder(copy);
  CameraFieldTexts fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i] = FormatGeneral(*values[i], decimalSeparator);
  }
  return fields;
}

std::vector<std::string> CameraFileLines(const CameraFieldTexts& fields) {
  std::vector<std::string> lines(fields.begin(), fields.end());
  for (std::string& line : lines) {
    std::replace(line.begin(), line.end(), ',', '.');
  }
  return lines;
}

}  // namespace stelvar
