#include "data/camera.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

namespace {

std::string ModelFieldText(long double value, char decimalSeparator) {
  char text[40];
  // The shortest digits that read back, as 0.0001 rather than 1e-04.
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general);
  std::string out(text, end.ptr);
  std::replace(out.begin(), out.end(), '.', decimalSeparator);
  return out;
}

}  // namespace

ModelFieldTexts ModelFieldsOf(const FieldLens& lens, char decimalSeparator) {
  ModelFieldTexts fields;
  fields.model = lens.model;
  for (long double value : lens.values) fields.values.push_back(ModelFieldText(value, decimalSeparator));
  fields.frame = ModelInfo(lens.model).needsFrame || lens.width != 0 || lens.height != 0;
  if (fields.frame) {
    fields.width = ModelFieldText(lens.width, decimalSeparator);
    fields.height = ModelFieldText(lens.height, decimalSeparator);
  }
  return fields;
}

std::vector<std::pair<std::string, std::string>> NamedModelFields(const ModelFieldTexts& fields) {
  std::vector<std::pair<std::string, std::string>> named;
  const std::vector<const char*>& names = ModelInfo(fields.model).parameters;
  for (std::size_t i = 0; i < names.size() && i < fields.values.size(); ++i)
    named.emplace_back(names[i], fields.values[i]);
  if (fields.frame) {
    named.emplace_back("šířka", fields.width);
    named.emplace_back("výška", fields.height);
  }
  return named;
}

std::optional<FieldLens> LensFromModelFields(const ModelFieldTexts& fields, char decimalSeparator, std::string& field) {
  FieldLens lens;
  lens.model = fields.model;
  const std::vector<const char*>& names = ModelInfo(fields.model).parameters;
  if (fields.model == CameraModel::Stelvar || fields.values.size() != names.size()) {
    field.clear();
    return std::nullopt;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    long double value = 0;
    if (!ParseWindowNumber(fields.values[i], decimalSeparator, value)) {
      field = names[i];
      return std::nullopt;
    }
    lens.values.push_back(value);
  }
  if (fields.frame) {
    if (!ParseWindowNumber(fields.width, decimalSeparator, lens.width)) {
      field = "šířka";
      return std::nullopt;
    }
    if (!ParseWindowNumber(fields.height, decimalSeparator, lens.height)) {
      field = "výška";
      return std::nullopt;
    }
  }
  // A frame is both sides or none (0 x 0, where the model needs none).
  const bool none = lens.width == 0 && lens.height == 0;
  if (!none && !(lens.width > 0 && std::isfinite(lens.width))) {
    field = "šířka";
    return std::nullopt;
  }
  if (!none && !(lens.height > 0 && std::isfinite(lens.height))) {
    field = "výška";
    return std::nullopt;
  }
  if (std::optional<std::string> wrong = ImplausibleParameter(lens)) {
    // The frame's problem is named by the field that shows it.
    field = *wrong == "width" ? std::string("šířka") : *wrong;
    return std::nullopt;
  }
  return lens;
}

}  // namespace stelvar
