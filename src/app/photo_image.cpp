#include "app/photo_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "data/number_stream.h"

namespace stelvar {

namespace {

// The pyramid stops once a level fits inside this: smaller copies would not
// save a paint anything.
constexpr int kSmallestLevel = 256;

QString QuotedName(const QString& fileName) { return QFileInfo(fileName).absoluteFilePath(); }

// See the declared-size check in Photo::Open.
constexpr std::int64_t kMostPixelsPerByte = 16384;

// A decoder's line as the message shows it: control characters of a
// damaged file's text do not reach the status line.
QString QuotedReason(const QString& text) {
  QString out;
  for (const QChar ch : text.left(200)) out += ch.isPrint() ? QString(ch) : QStringLiteral("?");
  return out;
}

// The formats the view promises; Qt may read more, but these are the ones a
// camera writes and the ones tested.
bool Supported(const QByteArray& format) {
  return format == "jpeg" || format == "png" || format == "tiff" || format == "bmp";
}

quint32 LittleEndian(const QByteArray& bytes, int at, int size) {
  quint32 value = 0;
  for (int k = size - 1; k >= 0; --k) value = (value << 8) | static_cast<quint8>(bytes[at + k]);
  return value;
}

// Qt's BMP reader shows a file cut short with its missing rows left
// uninitialised, and says nothing. An uncompressed BMP states where its
// pixels start and how wide a row is, so a short file is told by its size.
bool BmpComplete(const QByteArray& bytes) {
  if (bytes.size() < 34) return false;
  const quint32 pixelsAt = LittleEndian(bytes, 10, 4);
  const quint32 headerSize = LittleEndian(bytes, 14, 4);
  if (headerSize < 40) return true;  // the old OS/2 header: left to the reader
  const auto width = static_cast<qint32>(LittleEndian(bytes, 18, 4));
  const auto height = static_cast<qint32>(LittleEndian(bytes, 22, 4));
  const quint32 bits = LittleEndian(bytes, 28, 2);
  const quint32 compression = LittleEndian(bytes, 30, 4);
  if (compression != 0 && compression != 3) return true;  // run-length coded: no fixed size
  const qint64 rowBytes = (static_cast<qint64>(std::abs(static_cast<qint64>(width))) * bits + 31) / 32 * 4;
  const qint64 needed = static_cast<qint64>(pixelsAt) + rowBytes * std::abs(static_cast<qint64>(height));
  return bytes.size() >= needed;
}

QString OrientationWords(QImageIOHandler::Transformations t) {
  using T = QImageIOHandler::Transformation;
  switch (static_cast<int>(t)) {
    case T::TransformationNone:
      return {};
    case T::TransformationMirror:
      return QStringLiteral("zrcadlit vodorovně");
    case T::TransformationFlip:
      return QStringLiteral("zrcadlit svisle");
    case T::TransformationRotate180:
      return QStringLiteral("otočit o 180°");
    case T::TransformationRotate90:
      return QStringLiteral("otočit o 90° vpravo");
    case T::TransformationMirrorAndRotate90:
      return QStringLiteral("zrcadlit vodorovně a otočit o 90° vpravo");
    case T::TransformationFlipAndRotate90:
      return QStringLiteral("zrcadlit svisle a otočit o 90° vpravo");
    case T::TransformationRotate270:
      return QStringLiteral("otočit o 90° vlevo");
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

// The decoders' own words about a file. libjpeg says through Qt's
// messages that data are corrupt or missing and still hands back a picture
// (the rest grey), so what it says decides; libpng's errors and libtiff's
// lines go straight to the standard error, in English, between the Czech
// status lines. So while one photograph decodes, Qt's messages are
// collected instead of printed and the standard error goes to a file of
// its own; afterwards each line is judged: a warning that the data are fine
// (an unknown TIFF tag, an sRGB profile libpng knows to be slightly off) is
// dropped, anything else is damage.
class DecoderMessages {
 public:
  DecoderMessages() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      collected_.clear();
    }
    previous_ = qInstallMessageHandler(&DecoderMessages::Collect);
    std::fflush(stderr);
    capture_ = memfd_create("stelvar-decoder", MFD_CLOEXEC);
    if (capture_ >= 0) saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && dup2(capture_, STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
  }
  ~DecoderMessages() { Finish(); }
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  // Ends the capture; the first line that means damage, or nothing.
  QString Finish() {
    if (finished_) return damage_;
    finished_ = true;
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    qInstallMessageHandler(previous_);
    std::vector<std::pair<QString, Source>> lines;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(collected_);
    }
    if (capture_ >= 0) {
      // What a decoder prints about one file is a few lines; a flood is cut.
      QByteArray printed(64 * 1024, Qt::Uninitialized);
      const ssize_t got = pread(capture_, printed.data(), static_cast<std::size_t>(printed.size()), 0);
      printed.resize(std::max<qsizetype>(got, 0));
      close(capture_);
      for (const QByteArray& line : printed.split('\n')) {
        lines.emplace_back(QString::fromLocal8Bit(line).trimmed(), Source::StandardError);
      }
    }
    for (const auto& [text, source] : lines) {
      if (damage_.isEmpty() && MeansDamage(text, source)) damage_ = text;
    }
    return damage_;
  }

 private:
  enum class Source { JpegReader, Qt, StandardError };

  static void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    const bool jpeg = context.category != nullptr && std::strcmp(context.category, "qt.gui.imageio.jpeg") == 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (collected_.size() < 100) collected_.emplace_back(text.trimmed(), jpeg ? Source::JpegReader : Source::Qt);
  }

  static bool MeansDamage(const QString& text, Source source) {
    if (text.isEmpty()) return false;
    if (source == Source::JpegReader) {
      // libjpeg's remarks on a file it decodes whole and right.
      static const char* const kHarmless[] = {"Invalid SOS parameters for sequential JPEG",
                                              "unknown JFIF revision number", "Unknown APP0 marker",
                                              "Unknown APP14 marker", "Unknown Adobe color transform code"};
      for (const char* harmless : kHarmless) {
        if (text.contains(QLatin1String(harmless))) return false;
      }
      return true;
    }
    if (text.startsWith(QLatin1String("libpng error"))) return true;
    if (text.startsWith(QLatin1String("libpng warning"))) return false;
    // Qt's own remarks (an allocation refused and the like) fail the read,
    // which says so itself.
    if (source == Source::Qt) return false;
    // libtiff's default lines: "Module: Warning, ..." for a warning,
    // "Module: ..." for an error.
    return !text.contains(QLatin1String(": Warning, "));
  }

  static std::mutex mutex_;
  static std::vector<std::pair<QString, Source>> collected_;
  QtMessageHandler previous_ = nullptr;
  int capture_ = -1;
  int saved_ = -1;
  bool finished_ = false;
  QString damage_;
};

std::mutex DecoderMessages::mutex_;
std::vector<std::pair<QString, DecoderMessages::Source>> DecoderMessages::collected_;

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

std::unique_ptr<Photo> Photo::Open(const QString& fileName, PhotoOpenFailure& failure, QByteArray* streamed) {
  failure = PhotoOpenFailure();
  if (streamed != nullptr) streamed->clear();
  const QString shown = QuotedName(fileName);
  auto fail = [&failure](PhotoOpenFailure::Kind kind, QString text) {
    failure.kind = kind;
    failure.text = std::move(text);
    return nullptr;
  };

  // A FIFO is opened without waiting for a writer, and read to its end like
  // a pipe; a plain file is mapped, not copied.
  const QByteArray encodedName = QFile::encodeName(fileName);
  OpenedInput input;
  FileReadFailure why;
  if (!input.Open(std::string(encodedName.constData(), static_cast<std::size_t>(encodedName.size())), why)) {
    return fail(PhotoOpenFailure::Kind::CannotOpen,
                QStringLiteral("snímek nelze otevřít: %1 (%2)").arg(shown, QString::fromStdString(why.Reason())));
  }
  QFile file;
  std::string streamBytes;
  QByteArray bytes;
  uchar* mapped = nullptr;
  if (input.Plain() && input.Size() > 0) {
    if (!file.open(input.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        (mapped = file.map(0, static_cast<qint64>(input.Size()))) == nullptr) {
      return fail(PhotoOpenFailure::Kind::CannotOpen,
                  QStringLiteral("snímek nelze přečíst: %1 (%2)").arg(shown, file.errorString()));
    }
    bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), static_cast<qsizetype>(input.Size()));
  } else {
    LargeInputPermit permit;
    if (!input.ReadAll(streamBytes, InputLimit(kMaxPhotoStreamBytes), why, permit)) {
      return fail(PhotoOpenFailure::Kind::CannotOpen,
                  QStringLiteral("snímek nelze přečíst: %1 (%2)").arg(shown, QString::fromStdString(why.Reason())));
    }
    bytes = QByteArray::fromRawData(streamBytes.data(), static_cast<qsizetype>(streamBytes.size()));
    if (streamed != nullptr) *streamed = QByteArray(streamBytes.data(), static_cast<qsizetype>(streamBytes.size()));
  }
  const std::unique_ptr<uchar, std::function<void(uchar*)>> unmap(mapped, [&file](uchar* at) { file.unmap(at); });
  if (!input.Plain() && bytes.isEmpty()) {
    // A FIFO nobody writes to ends at once, rather than waiting for ever.
    return fail(PhotoOpenFailure::Kind::CannotOpen,
                QStringLiteral("snímek %1: z roury nepřišla žádná data").arg(shown));
  }

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  QByteArray format;
  QSize declared;
  int bits = 8;
  QString orientation;
  {
    // The header's reading can already say what is wrong.
    DecoderMessages quiet;
    format = reader.format();
    if (Supported(format)) {
      declared = reader.size();
      bits = BitsOf(reader.imageFormat());
      orientation = OrientationWords(reader.transformation());
    }
  }
  if (format.isEmpty() || !Supported(format)) {
    return fail(PhotoOpenFailure::Kind::Unsupported,
                QStringLiteral("snímek %1 není ve formátu JPEG, PNG, TIFF ani BMP, nebo je poškozený").arg(shown));
  }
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
  // A header is a few bytes; the pixels it declares must have data behind
  // them. A JPEG codes every 8 x 8 block in one bit at the least and
  // deflate packs at most about a thousand bytes into one, so no JPEG, PNG
  // or BMP holds more pixels than this per byte of its file; TIFF's fax
  // codings can, and a TIFF cut short is told by libtiff.
  if (format != "tiff" && pixels / kMostPixelsPerByte > static_cast<std::int64_t>(bytes.size())) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený: hlavička uvádí %2 × %3 pixelů, ale soubor má jen %4 bajtů")
                    .arg(shown, QString::number(declared.width()), QString::number(declared.height()),
                         GroupedCount(bytes.size())));
  }
  if (format == "bmp" && !BmpComplete(bytes)) {
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený nebo neúplný (soubor BMP je kratší, než uvádí jeho hlavička)")
                    .arg(shown));
  }

  AllowPhotoAllocation();
  QImage image;
  DecoderMessages decoder;
  const bool read = reader.read(&image) && !image.isNull();
  const QString said = decoder.Finish();
  if (!read || !said.isEmpty()) {
    const QString reason = said.isEmpty() ? reader.errorString() : said;
    return fail(PhotoOpenFailure::Kind::Damaged,
                QStringLiteral("snímek %1 je poškozený nebo neúplný (%2)").arg(shown, QuotedReason(reason)));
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
  const quint32 high =
      ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) + 0x00020002u;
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
