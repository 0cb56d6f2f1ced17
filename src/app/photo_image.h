#pragma once
// A photograph opened for measuring: decoded once, kept with a pyramid of
// halved copies, so any zoom paints from a copy at most twice the screen's
// detail and no paint ever rescales the whole image.
//
// Image coordinates are the program's own (those of the control-point file
// and of the camera's x0, y0): the image's top-left corner is (0, 0), x runs
// right and y down, one unit is one pixel, and the pixel of column i and row
// j (counted from 0) covers [i, i+1) x [j, j+1), its centre at
// (i + 0.5, j + 0.5). The whole frame is width x height, its centre at
// (width / 2, height / 2). The orientation tag of the metadata is not
// applied: the coordinates are the sensor's pixel grid.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace stelvar {

// More pixels than this are refused before decoding: 200 million pixels,
// 800 MB decoded in colour, with the pyramid a third more.
constexpr std::int64_t kMaxPhotoPixels = 200'000'000;
// A photograph through a pipe or FIFO must be held before it can be judged:
// beyond this it is refused.
constexpr std::size_t kMaxPhotoStreamBytes = std::size_t{1} << 30;

// How an open went: Opened, or why not, with the Czech text for the user.
struct PhotoOpenFailure {
  enum class Kind { None, CannotOpen, Unsupported, TooLarge, Damaged };
  Kind kind = Kind::None;
  QString text;  // e.g. "snímek /a.jpg má 60000 × 60000 pixelů ..."
};

class Photo {
 public:
  // Reads the file, refusing it by its declared size before decoding. Null
  // (and `failure` filled) when it cannot be shown: also when the decoder
  // said the data are damaged or cut short, whatever picture it made of
  // them. A plain file is read as it is, a pipe or FIFO as a stream to its
  // end (at most kMaxPhotoStreamBytes) without waiting for a writer to come;
  // a folder or a device is refused. `streamed`, when given, receives the
  // bytes of a stream (empty for a plain file), which cannot be read again.
  static std::unique_ptr<Photo> Open(const QString& fileName, PhotoOpenFailure& failure,
                                     QByteArray* streamed = nullptr);
  // A photograph from pixels already in memory (tests, benchmarks).
  static std::unique_ptr<Photo> FromImage(QImage image);

  QSize Size() const { return levels_.front().size(); }
  int Width() const { return levels_.front().width(); }
  int Height() const { return levels_.front().height(); }
  // Level 0 is the photograph; level k is halved k times (sizes rounded up),
  // its pixel (i, j) the mean of level 0's pixels [i 2^k, (i+1) 2^k) x ...
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  const QImage& Level(int level) const { return levels_[static_cast<std::size_t>(level)]; }
  // The coarsest level that still has a pixel per screen pixel at `scale`
  // (screen pixels per image pixel).
  int LevelFor(double scale) const;

  // What the file said beside the pixels.
  const QString& FileName() const { return fileName_; }
  const QByteArray& Format() const { return format_; }  // "jpeg", "png", "tiff", "bmp"
  int BitsPerChannel() const { return bitsPerChannel_; }
  bool Grey() const { return grey_; }
  // The orientation tag in words when it is not "normal", empty otherwise.
  const QString& OrientationTag() const { return orientationTag_; }

 private:
  explicit Photo(QImage image);
  void BuildPyramid();

  std::vector<QImage> levels_;
  QString fileName_;
  QByteArray format_;
  int bitsPerChannel_ = 8;
  bool grey_ = false;
  QString orientationTag_;
};

// "60 000 000" style grouping of a count, as the Czech messages write it.
QString GroupedCount(std::int64_t value);

// Halves an image (sizes rounded up): each pixel the mean of the 2 x 2 block
// it covers, edge pixels of an odd size the mean of what lies inside. For
// the formats a Photo keeps: RGB32, ARGB32_Premultiplied, Grayscale8.
QImage HalveImage(const QImage& image);

}  // namespace stelvar
