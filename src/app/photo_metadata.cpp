#include "app/photo_metadata.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// libexiv2 0.27 hands images out as std::auto_ptr, deprecated since C++11;
// the pointer is moved into a unique_ptr at once, here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "data/number_stream.h"

namespace stelvar {

namespace {

// Beyond these the value is no camera's.
constexpr double kMaxFocalMm = 5000;
constexpr double kMaxPixelsPerMm = 10000;  // 0.1 µm pixels
// A camera's make and model together; beyond this it is no name but garbage.
constexpr std::size_t kMaxModelText = 64;
// The camera constant a guess may give, in image diagonals: a fisheye's is
// about 0.18, the longest focal length taken (kMaxFocalMm) on a 35 mm frame
// about 116. A guess outside came from a focal-plane resolution that is not
// the sensor's (1/1000 per inch, or that of the image before it was scaled).
constexpr double kSmallestGuessShare = 0.1;
constexpr double kLargestGuessShare = 120;

void Quieten() {
  // libexiv2 prints its warnings to standard error; a bad file says so in
  // the status list instead.
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

std::optional<double> Ratio(const Exiv2::Exifdatum& datum) {
  if (datum.count() < 1) return std::nullopt;
  const Exiv2::Rational r = datum.toRational(0);
  if (r.second == 0) return std::nullopt;
  return static_cast<double>(r.first) / static_cast<double>(r.second);
}

std::string Printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\0') break;
    const auto u = static_cast<unsigned char>(ch);
    out += (u < 0x20 || u == 0x7F || u >= 0x80) ? ' ' : ch;
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out.size() > kMaxModelText) out.resize(kMaxModelText);
  return out;
}

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

void Take(PhotoMetadata& out, const Exiv2::ExifData& exif, const char* key, const char* what, double max,
          std::optional<double>& into) {
  const Exiv2::Exifdatum* datum = Find(exif, key);
  if (datum == nullptr) return;
  std::optional<double> value;
  try {
    value = Ratio(*datum);
  } catch (...) {
  }
  if (value && std::isfinite(*value) && *value > 0 && *value <= max) {
    into = value;
  } else {
    out.problems.push_back("Metadata snímku: " + std::string(what) + " nemá platnou hodnotu, nepoužita");
  }
}

// Pixels per mm from an EXIF resolution unit: 2 inch, 3 cm, 4 mm, 5 µm.
std::optional<double> PerMm(int unit) {
  switch (unit) {
    case 2:
      return 1 / 25.4;
    case 3:
      return 0.1;
    case 4:
      return 1.0;
    case 5:
      return 1000.0;
    default:
      return std::nullopt;
  }
}

void Interpret(PhotoMetadata& out, const Exiv2::ExifData& exif) {
  std::string make, model;
  if (const auto* d = Find(exif, "Exif.Image.Make")) make = Printable(d->toString());
  if (const auto* d = Find(exif, "Exif.Image.Model")) model = Printable(d->toString());
  // Many makers repeat their name in the model.
  out.model = (make.empty() || model.rfind(make, 0) == 0) ? model : (model.empty() ? make : make + " " + model);
  if (out.model.size() > kMaxModelText) out.model.resize(kMaxModelText);

  Take(out, exif, "Exif.Photo.FocalLength", "ohnisková vzdálenost", kMaxFocalMm, out.focalLengthMm);
  Take(out, exif, "Exif.Photo.FocalLengthIn35mmFilm", "ekvivalent 35 mm", kMaxFocalMm, out.focalLength35Mm);

  std::optional<double> x, y;
  Take(out, exif, "Exif.Photo.FocalPlaneXResolution", "rozlišení ohniskové roviny", 1e9, x);
  Take(out, exif, "Exif.Photo.FocalPlaneYResolution", "rozlišení ohniskové roviny", 1e9, y);
  if (x || y) {
    int unit = 2;  // EXIF's default: inches
    if (const auto* d = Find(exif, "Exif.Photo.FocalPlaneResolutionUnit")) {
      try {
        unit = d->count() > 0 ? static_cast<int>(d->toLong(0)) : -1;
      } catch (...) {
        unit = -1;
      }
    }
    const std::optional<double> factor = PerMm(unit);
    if (!factor) {
      out.problems.push_back("Metadata snímku: jednotka rozlišení ohniskové roviny je neznámá, nepoužita");
      return;
    }
    for (auto [value, into] : {std::pair{x, &out.planeResolutionX}, std::pair{y, &out.planeResolutionY}}) {
      if (!value) continue;
      const double perMm = *value * *factor;
      if (perMm > 0 && perMm <= kMaxPixelsPerMm) {
        *into = perMm;
      } else {
        out.problems.push_back("Metadata snímku: rozlišení ohniskové roviny nemá platnou hodnotu, nepoužito");
      }
    }
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using ImageOpener = std::function<Exiv2::Image::AutoPtr()>;
#pragma GCC diagnostic pop

PhotoMetadata Read(const ImageOpener& open) {
  Quieten();
  PhotoMetadata out;
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<Exiv2::Image> image(open().release());
#pragma GCC diagnostic pop
    if (!image) {
      out.problems.push_back("Metadata snímku nelze přečíst");
      return out;
    }
    image->readMetadata();
    Interpret(out, image->exifData());
  } catch (const std::exception& error) {
    out = PhotoMetadata();
    out.problems.push_back("Metadata snímku nelze přečíst (" + Printable(error.what()) + "), nepoužita");
  } catch (...) {
    out = PhotoMetadata();
    out.problems.push_back("Metadata snímku nelze přečíst, nepoužita");
  }
  return out;
}

std::string Number(double value, int decimals, char decimal) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s(text);
  if (decimals > 0) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  for (char& ch : s) {
    if (ch == '.') ch = decimal;
  }
  return s;
}

}  // namespace

std::optional<double> PhotoMetadata::PixelSizeUm() const {
  const std::optional<double> r = planeResolutionX ? planeResolutionX : planeResolutionY;
  if (!r) return std::nullopt;
  return 1000.0 / *r;
}

namespace {

// The guess before its range is looked at.
std::optional<double> RawGuess(const PhotoMetadata& m, double diagonal) {
  if (m.focalLengthMm && m.planeResolutionX) return *m.focalLengthMm * *m.planeResolutionX;
  // The 35 mm frame's diagonal (36 x 24 mm) against the image's.
  if (m.focalLength35Mm) return *m.focalLength35Mm * diagonal / std::hypot(36.0, 24.0);
  return std::nullopt;
}

bool Plausible(double c, double diagonal) {
  return std::isfinite(c) && c >= kSmallestGuessShare * diagonal && c <= kLargestGuessShare * diagonal;
}

}  // namespace

std::optional<double> PhotoMetadata::CameraConstantGuess(int width, int height) const {
  if (width <= 0 || height <= 0) return std::nullopt;
  const double diagonal = std::hypot(static_cast<double>(width), static_cast<double>(height));
  const std::optional<double> c = RawGuess(*this, diagonal);
  if (!c || !Plausible(*c, diagonal)) return std::nullopt;
  return c;
}

std::string PhotoMetadata::CameraGuessProblem(int width, int height) const {
  if (width <= 0 || height <= 0) return {};
  const double diagonal = std::hypot(static_cast<double>(width), static_cast<double>(height));
  const std::optional<double> c = RawGuess(*this, diagonal);
  if (!c || Plausible(*c, diagonal)) return {};
  return "Metadata snímku: konstanta komory z nich neodpovídá velikosti snímku, odhad kamery nepoužit";
}

PhotoMetadata ReadPhotoMetadata(const std::string& fileName) {
  // Opened as the photograph is: a FIFO without waiting for a writer, read
  // to its end like a pipe; a device not at all.
  OpenedInput input;
  FileReadFailure why;
  if (!input.Open(fileName, why)) {
    PhotoMetadata out;
    out.problems.push_back("Metadata snímku nelze přečíst (" + why.Reason() + ")");
    return out;
  }
  if (!input.Plain()) {
    std::string bytes;
    LargeInputPermit permit;
    if (!input.ReadAll(bytes, InputLimit(kMaxPhotoMetadataStreamBytes), why, permit)) {
      PhotoMetadata out;
      out.problems.push_back("Metadata snímku nelze přečíst (" + why.Reason() + ")");
      return out;
    }
    return ReadPhotoMetadata(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  return Read([&] { return Exiv2::ImageFactory::open(fileName, false); });
}

PhotoMetadata ReadPhotoMetadata(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) {
    PhotoMetadata out;
    out.problems.push_back("Metadata snímku nelze přečíst");
    return out;
  }
  return Read([&] { return Exiv2::ImageFactory::open(data, static_cast<long>(size)); });
}

std::string DescribePhotoMetadata(const PhotoMetadata& m, char decimal) {
  std::string out = m.model;
  const auto add = [&out](const std::string& part) {
    if (!out.empty()) out += " · ";
    out += part;
  };
  if (m.focalLengthMm) {
    std::string f = "f = " + Number(*m.focalLengthMm, 2, decimal) + " mm";
    if (m.focalLength35Mm) f += " (35 mm: " + Number(*m.focalLength35Mm, 0, decimal) + " mm)";
    add(f);
  } else if (m.focalLength35Mm) {
    add("f (35 mm) = " + Number(*m.focalLength35Mm, 0, decimal) + " mm");
  }
  if (const std::optional<double> pixel = m.PixelSizeUm()) {
    add("pixel " + Number(*pixel, 2, decimal) + " µm");
  }
  return out;
}

}  // namespace stelvar
