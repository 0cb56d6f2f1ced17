#include "app/photo_image.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace stelvar {

namespace {

// The pyramid stops once a level fits inside this: smaller copies would not
// save a paint anything.
constexpr int kSmallestLevel = 256;

QString QuotedName(const QString& fileName) { return QFileInfo(fileName).absoluteFilePath(); }

// The formats the view promises; Qt may read more, but these are the ones a
// camera writes and the ones tested.
bool Supported(const QByteArray& format) {
  return format == "jpeg" || format == "png" || format == "tiff" || format == "bmp";
}

// A JPEG cut short still decodes (the decoder fills the missing part grey
// and only warns), so it is told by its structure: the last of its markers
// "start of scan" (FF DA) and "end of image" (FF D9) must be the end. Entropy-
// coded data stuffs every FF with 00, so neither pair occurs inside a scan;
// a thumbnail's markers lie before the main image's.
bool JpegComplete(const uchar* data, qint64 size) {
  for (qint64 at = size - 1; at > 0; --at) {
    const void* found = memrchr(data, 0xFF, static_cast<std::size_t>(at));
    if (found == nullptr) return false;
    at = static_cast<const uchar*>(found) - data;
    const uchar marker = data[at + 1];
    if (marker == 0xD9) return true;
    if (marker == 0xDA) return false;
  }
  return false;
}

quint32 LittleEndian(const QByteArray& bytes, int at, int size) {
  quint32 value = 0;
  for (int k = size - 1; k >= 0; --k) value = (value << 8) | static_cast<quint8>(bytes[at + k]);
  return value;
}

// Qt's BMP reader shows a file cut short with its missing rows left
// uninitialised, and says nothing. An uncompressed BMP states where its
// pixels start and how wide a row is, so a short file is told by its size.
bool BmpComplete(const QString& fileName) {
  // A file of its own: the reader's position in the first stays where it is.
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray header = file.read(34);
  if (header.size() < 34) return false;
  const quint32 pixelsAt = LittleEndian(header, 10, 4);
  const quint32 headerSize = LittleEndian(header, 14, 4);
  if (headerSize < 40) return true;  // the old OS/2 header: left to the reader
  const auto width = static_cast<qint32>(LittleEndian(header, 18, 4));
  const auto height = static_cast<qint32>(LittleEndian(header, 22, 4));
  const quint32 bits = LittleEndian(header, 28, 2);
  const quint32 compression = LittleEndian(header, 30, 4);
  if (compression != 0 && compression != 3) return true;  // run-length coded: no fixed size
  const qint64 rowBytes = (static_cast<qint64>(std::abs(static_cast<qint64>(width))) * bits + 31) / 32 * 4;
  const qint64 needed = static_cast<qint64>(pixelsAt) + rowBytes * std::abs(static_cast<qint64>(height));
  return file.size() >= needed;
}

QString OrientationWords(QImageIOHandler::Transformations t) {
  using T = QImageIOHandler::Transformation;
  switch (static_cast<int>(t)) {
    case T::TransformationNone: return {};
    case T::TransformationMirror: return QStringLiteral("zrcadlit vodorovně");
    case T::TransformationFlip: return QStringLiteral("zrcadlit svisle");
    case T::TransformationRotate180: return QStringLiteral("otočit o 180°");
    case T::TransformationRotate90: return QStringLiteral("otočit o 90° vpravo");
    case T::TransformationMirrorAndRotate90: return QStringLiteral("zrcadlit vodorovně a otočit o 90° vpravo");
    case T::TransformationFlipAndRotate90: return QStringLiteral("zrcadlit svisle a otočit o 90° vpravo");
    case T::TransformationRotate270: return QStringLiteral("otočit o 90° vlevo");
  }
  return QStringLiteral("neznámá hodnota");
}

int BitsOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
      return 16;
    default:
      return 8;
  }
}

// The three formats the pyramid and the paints work on: every other is
// converted once, after decoding.
QImage ForDisplay(QImage image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
      return image;
    case QImage::Format_Grayscale16:
      image.convertTo(QImage::Format_Grayscale8);
      return image;
    default:
      break;
  }
  if (image.hasAlphaChannel()) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  } else {
    image.convertTo(QImage::Format_RGB32);
  }
  return image;
}

// Qt refuses any decode beyond its own allocation limit (256 MB by default);
// ours is the pixel count, so Qt's is set to what that count needs in the
// widest format a reader delivers (16 bits x 4 channels).
void AllowPhotoAllocation() {
  constexpr std::int64_t kBytes = kMaxPhotoPixels * 8;
  QImageReader::setAllocationLimit(static_cast<int>((kBytes >> 20) + 1));
}

}  // namespace

QString GroupedCount(std::int64_t value) {
  QString digits = QString::number(value);
  QString result;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0 && digits.at(i - 1).isDigit()) result += QChar(0x00A0);
    result += digits.at(i);
  }
  return result;
}

Photo::Photo(QImage image) { levels_.push_back(std::move(image)); }

std::unique_ptr<Photo> Photo::FromImage(QImage image) {
  std::unique_ptr<Photo> photo(new Photo(ForDisplay(std::move(image))));
  photo->grey_ = photo->levels_.front().format() == QImage::Format_Grayscale8;
  photo->BuildPyramid();
  return photo;
}

std::unique_ptr<Photo> Photo::Open(const QString& fileName, PhotoOpenFailure& failure) {
  failure = PhotoOpenFailure();
  const QString shown = QuotedName(fileName);
  auto fail = [&failure](PhotoOpenFailure::Kind kind, QString text) {
    failure.kind = kind;
    failure.text = std::move(text);
    return nullptr;
  };

  QFile file(fileName);
  if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly)) {
    return fail(PhotoOpenFailure::Kind::CannotOpen,
                QStringLiteral("snímek nelze otevřít: %1 (%2)").arg(shown, file.errorString()));
  }
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  const QByteArray format = reader.format();
  if (format.isEmpty() || !Supported(format)) {
    return fail(PhotoOpenFailure::Kind::Unsupported,
                QStringLiteral("snímek %1 není ve formátu JPEG, PNG, TIFF ani BMP, nebo je poškozený").arg(shown));
  }
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty()) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený: jeho rozměr nelze přečíst").arg(shown));
  }
  const std::int64_t pixels = std::int64_t{declared.width()} * declared.height();
  if (pixels > kMaxPhotoPixels) {
    return fail(PhotoOpenFailure::Kind::TooLarge,
                QStringLiteral("snímek %1 má %2 × %3 pixelů (%4); program otevře snímek nejvýše o %5 pixelech")
                    .arg(shown, QString::number(declared.width()), QString::number(declared.height()),
                         GroupedCount(pixels), GroupedCount(kMaxPhotoPixels)));
  }
  const int bits = BitsOf(reader.imageFormat());
  const QString orientation = OrientationWords(reader.transformation());

  if (format == "jpeg") {
    const qint64 size = file.size();
    uchar* mapped = size > 1 ? file.map(0, size) : nullptr;
    const bool complete = mapped != nullptr && JpegComplete(mapped, size);
    if (mapped != nullptr) file.unmap(mapped);
    if (!complete) {
      return fail(PhotoOpenFailure::Kind::Damaged,
                  QStringLiteral("snímek %1 je poškozený nebo neúplný (chybí konec obrazových dat JPEG)").arg(shown));
    }
  }
  if (format == "bmp" && !BmpComplete(fileName)) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený nebo neúplný (soubor BMP je kratší, než uvádí jeho hlavička)")
                    .arg(shown));
  }

  AllowPhotoAllocation();
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený nebo neúplný (%2)").arg(shown, reader.errorString()));
  }
  if (image.size() != declared) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený: jeho obraz nemá rozměr, který uvádí hlavička").arg(shown));
  }
  std::unique_ptr<Photo> photo = FromImage(std::move(image));
  photo->fileName_ = shown;
  photo->format_ = format;
  photo->bitsPerChannel_ = bits;
  photo->orientationTag_ = orientation;
  return photo;
}

int Photo::LevelFor(double scale) const {
  int level = 0;
  // Level k has 2^-k of the detail; it serves while that is still at least
  // the screen's.
  while (level + 1 < LevelCount() && scale * static_cast<double>(1 << (level + 1)) <= 1.0) ++level;
  return level;
}

void Photo::BuildPyramid() {
  while (levels_.back().width() > kSmallestLevel || levels_.back().height() > kSmallestLevel) {
    QImage next = HalveImage(levels_.back());
    if (next.isNull()) break;
    levels_.push_back(std::move(next));
  }
}

namespace {

// Four bytes at once: two channels a lane of 16 bits each, so the sum of
// four pixels (at most 1020) and its rounding fit without a carry between
// channels.
inline quint32 MeanOfFour(quint32 a, quint32 b, quint32 c, quint32 d) {
  constexpr quint32 kLanes = 0x00FF00FFu;
  const quint32 low = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
  const quint32 high = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) +
                       0x00020002u;
  return ((low >> 2) & kLanes) | (((high >> 2) & kLanes) << 8);
}

}  // namespace

QImage HalveImage(const QImage& image) {
  const int w = image.width();
  const int h = image.height();
  const int hw = (w + 1) / 2;
  const int hh = (h + 1) / 2;
  QImage half(hw, hh, image.format());
  if (half.isNull()) return half;
  const bool grey = image.format() == QImage::Format_Grayscale8;
  const int pairs = w / 2;
  for (int y = 0; y < hh; ++y) {
    // A last row of an odd height pairs with itself, a last column too: the
    // mean of two equal values is the value, of four the mean of the two.
    const int y1 = std::min(2 * y + 1, h - 1);
    if (grey) {
      const uchar* a = image.constScanLine(2 * y);
      const uchar* b = image.constScanLine(y1);
      uchar* out = half.scanLine(y);
      for (int x = 0; x < pairs; ++x) {
        out[x] = static_cast<uchar>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
      }
      if (w % 2 == 1) out[pairs] = static_cast<uchar>((a[w - 1] + b[w - 1] + 1) >> 1);
    } else {
      const auto* a = reinterpret_cast<const quint32*>(image.constScanLine(2 * y));
      const auto* b = reinterpret_cast<const quint32*>(image.constScanLine(y1));
      auto* out = reinterpret_cast<quint32*>(half.scanLine(y));
      for (int x = 0; x < pairs; ++x) {
        out[x] = MeanOfFour(a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]);
      }
      if (w % 2 == 1) out[pairs] = MeanOfFour(a[w - 1], a[w - 1], b[w - 1], b[w - 1]);
    }
  }
  return half;
}

}  // namespace stelvar
