// The measuring view: opening photographs of every promised format and
// refusing bad ones, the metadata, the pixel-centre convention (a generated
// photograph with marks at known sub-pixel positions), zoom, pan, keys, the
// loupe and the control points drawn over the photograph.

#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <thread>
#include <tuple>

// libexiv2 0.27 hands images out as std::auto_ptr; the fixtures write
// their EXIF with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "app/app_test_support.h"
#include "app/photo_image.h"
#include "app/photo_metadata.h"
#include "app/photo_plan.h"
#include "app/photo_view.h"
#include "app/photo_window.h"
#include "app/quorvan.h"
#include "mapping/features.h"
#include "matrix/matice.h"
#include "numeric/number_text.h"
#include "workbench/workbench.h"

namespace stelvar::testing {
namespace {

// Marks of the generated photograph, at positions no pixel centre has.
const QPointF kMarks[] = {{40.375, 30.8125}, {117.6875, 52.25}, {63.5, 91.4375}, {150.0, 120.0}};

// A dark photograph with a bright Gaussian spot at each mark, rendered by
// the convention under test: pixel (i, j) has its centre at (i + 0.5, j + 0.5).
QImage MarkedPhotograph(int width = 200, int height = 150) {
  QImage image(width, height, QImage::Format_Grayscale8);
  constexpr double kSigma = 1.6;
  for (int j = 0; j < height; ++j) {
    uchar* row = image.scanLine(j);
    for (int i = 0; i < width; ++i) {
      double value = 10;
      for (const QPointF& mark : kMarks) {
        const double dx = i + 0.5 - mark.x();
        const double dy = j + 0.5 - mark.y();
        value += 240 * std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma));
      }
      row[i] = static_cast<uchar>(std::min(255.0, std::round(value)));
    }
  }
  return image;
}

// A colour gradient with texture, so a wrong pixel shows.
// A JPEG whose frame header (SOF0) declares `width` x `height`.
QByteArray WithJpegSize(QByteArray jpeg, int width, int height) {
  const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (at < 0) return jpeg;
  jpeg[at + 5] = static_cast<char>(height >> 8);
  jpeg[at + 6] = static_cast<char>(height & 0xFF);
  jpeg[at + 7] = static_cast<char>(width >> 8);
  jpeg[at + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

QImage Gradient(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, (((x / 4) ^ (y / 4)) & 1) ? 140 : 100));
    }
  }
  return image.convertToFormat(format);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WriteBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return file.fileName();
}

quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void AppendBigEndian(QByteArray& bytes, quint32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((v >> shift) & 0xFF));
}

// A PNG that declares `width` x `height` in its header and holds no image:
// the refusal must come before any decoding.
QByteArray PngHeaderOnly(quint32 width, quint32 height) {
  QByteArray chunk("IHDR");
  AppendBigEndian(chunk, width);
  AppendBigEndian(chunk, height);
  chunk.append(QByteArray::fromHex("0802000000"));  // 8 bits, RGB
  QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D");
  png.append(chunk);
  AppendBigEndian(png, Crc32(chunk));
  // An empty image-data chunk and the end: the reader gets past the header.
  for (const char* type : {"IDAT", "IEND"}) {
    AppendBigEndian(png, 0);
    png.append(type);
    AppendBigEndian(png, Crc32(QByteArray(type)));
  }
  png.append(QByteArray(1000, '\0'));
  return png;
}

// Writes EXIF into a JPEG with libexiv2.
void WriteExif(const QString& file, const std::function<void(Exiv2::ExifData&)>& fill) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString()).release());
#pragma GCC diagnostic pop
  image->readMetadata();
  Exiv2::ExifData exif;
  fill(exif);
  image->setExifData(exif);
  image->writeMetadata();
}

QPoint Rounded(const QPointF& p) {
  return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

void SendWheel(QWidget* widget, const QPointF& at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// Drags from one widget position to another with the left button, as a hand
// does: press, two moves, release.
void Drag(QWidget* widget, const QPoint& from, const QPoint& to) {
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
  for (const QPoint& at : {from + (to - from) / 2, to}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// The measurement of point `number` in the Workbench, if any.
std::optional<ImagePoint> Measured(Workbench& bench, long double number) {
  for (const ControlPoint& p : bench.Points()) {
    if (p.number == number) return p.image;
  }
  return std::nullopt;
}

bool Near(const std::optional<ImagePoint>& at, const QPointF& want, double slack = 1.0 / 16) {
  return at && std::abs(static_cast<double>(at->x) - want.x()) <= slack &&
         std::abs(static_cast<double>(at->y) - want.y()) <= slack;
}

// The main window with a camera, four object points (none measured) and the
// marked photograph open in "Měření snímku", placed at 8:1 on a mark by Show.
struct MeasuringFixture {
  AppFixture app;
  QString photo;
  TPhotoWindow* window = nullptr;
  PhotoView* view = nullptr;

  explicit MeasuringFixture(const QString& photoFile) : photo(photoFile) {
    app.LoadCamera("1000\n100\n75\n0\n0\n0\n0\n0\n");
    app.Answer(FileDialog::OpenDialog3, app.Write("objects.txt", "1 10 20 30\n2 11 21 31\n3 12 22 32\n4 13 23 33\n"));
    app.Trigger("NactPredmetoveBody1");
    app.Main().SetPhotoFileHook([this]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    window = app.Main().PhotoWindow();
    view = window->View();
  }
  Workbench& Bench() { return app.Main().Bench(); }
  // Puts `image` in the middle of the view at 8:1 and returns its widget pixel.
  QPoint Show(const QPointF& image) {
    view->ZoomTo(8, view->WidgetAt(image));
    view->PanBy(QPointF(view->width() / 2.0, view->height() / 2.0) - view->WidgetAt(image));
    return Rounded(view->WidgetAt(image));
  }
  void Click(const QPointF& image) { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, Show(image)); }
};

class PhotoTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

  QString Save(const QImage& image, const QString& name, const char* format = nullptr, int quality = -1) {
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) qWarning() << "cannot write" << path << writer.errorString();
    return path;
  }

 private slots:
  void opensEveryPromisedFormat_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("tolerance");  // per channel, for lossy JPEG
    QTest::newRow("jpeg colour") << "a.jpg" << int(QImage::Format_RGB32) << 8 << false << 40;
    QTest::newRow("jpeg grey") << "g.jpg" << int(QImage::Format_Grayscale8) << 8 << true << 40;
    QTest::newRow("png colour alpha") << "a.png" << int(QImage::Format_ARGB32) << 8 << false << 0;
    QTest::newRow("png grey 16") << "g16.png" << int(QImage::Format_Grayscale16) << 16 << true << 1;
    QTest::newRow("tiff colour 8") << "a.tif" << int(QImage::Format_RGB32) << 8 << false << 0;
    QTest::newRow("tiff colour 16") << "a16.tif" << int(QImage::Format_RGBX64) << 16 << false << 1;
    QTest::newRow("tiff grey 8") << "g.tif" << int(QImage::Format_Grayscale8) << 8 << true << 0;
    QTest::newRow("tiff grey 16") << "g16.tif" << int(QImage::Format_Grayscale16) << 16 << true << 1;
    QTest::newRow("bmp") << "a.bmp" << int(QImage::Format_RGB32) << 8 << false << 0;
  }
  void opensEveryPromisedFormat() {
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, bits);
    QFETCH(bool, grey);
    QFETCH(int, tolerance);
    const QImage source = Gradient(61, 37, static_cast<QImage::Format>(format));
    const QString path = Save(source, name, nullptr, 95);
    PhotoOpenFailure failure;
    const std::unique_ptr<Photo> photo = Photo::Open(path, failure);
    QVERIFY2(photo, qPrintable(failure.text));
    QCOMPARE(photo->Size(), QSize(61, 37));
    QCOMPARE(photo->BitsPerChannel(), bits);
    QCOMPARE(photo->Grey(), grey);
    // Not turned, not mirrored: pixel (i, j) of the file is pixel (i, j).
    const QImage expected = source.convertToFormat(QImage::Format_RGB32);
    const QImage shown = photo->Level(0).convertToFormat(QImage::Format_RGB32);
    for (const QPoint p : {QPoint(0, 0), QPoint(60, 0), QPoint(0, 36), QPoint(60, 36), QPoint(30, 18)}) {
      const QRgb a = expected.pixel(p);
      const QRgb b = shown.pixel(p);
      QVERIFY2(std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
                   std::abs(qBlue(a) - qBlue(b)) <= tolerance,
               qPrintable(QStringLiteral("pixel %1,%2").arg(p.x()).arg(p.y())));
    }
  }

  void refusesBadFilesWithACzechReason_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");  // after the file's name

    QImage image = Gradient(300, 200, QImage::Format_RGB32);
    const QByteArray jpeg = ReadAll(Save(image, QStringLiteral("src.jpg")));
    const QByteArray png = ReadAll(Save(image, QStringLiteral("src.png")));
    const QByteArray tiff = ReadAll(Save(image, QStringLiteral("src.tif")));
    const QByteArray bmp = ReadAll(Save(image, QStringLiteral("src.bmp")));
    const QByteArray ppm = ReadAll(Save(image, QStringLiteral("src.ppm"), "ppm"));
    using K = PhotoOpenFailure::Kind;
    QTest::newRow("huge png header") << "huge.png" << PngHeaderOnly(60000, 60000) << int(K::TooLarge)
                                     << QString::fromUtf8(
                                            " má 60000 × 60000 pixelů (3\u00A0600\u00A0000\u00A0000); "
                                            "program otevře snímek nejvýše o 200\u00A0000\u00A0000 pixelech");
    QTest::newRow("just over the limit") << "over.png" << PngHeaderOnly(20000, 10001) << int(K::TooLarge)
                                         << QString::fromUtf8(
                                                " má 20000 × 10001 pixelů (200\u00A0020\u00A0000); "
                                                "program otevře snímek nejvýše o 200\u00A0000\u00A0000 pixelech");
    // libjpeg fills what is missing grey and only warns; its warning decides.
    QTest::newRow("truncated jpeg") << "cut.jpg" << jpeg.left(jpeg.size() * 2 / 3) << int(K::Damaged)
                                    << QString::fromUtf8(
                                           " je poškozený nebo neúplný (Corrupt JPEG data: "
                                           "premature end of data segment)");
    QTest::newRow("half a jpeg, then its end marker")
        << "half.jpg" << jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9") << int(K::Damaged)
        << QString::fromUtf8(" je poškozený nebo neúplný (Corrupt JPEG data: premature end of data segment)");
    QTest::newRow("declared far beyond its data")
        << "vast.jpg" << WithJpegSize(jpeg.left(3000), 14000, 14000) + QByteArray("\xFF\xD9") << int(K::Damaged)
        << QString::fromUtf8(" je poškozený: hlavička uvádí 14000 × 14000 pixelů, ale soubor má jen 3\u00A0002 bajtů");
    QTest::newRow("truncated png") << "cut.png" << png.left(png.size() * 2 / 3) << int(K::Damaged) << QString();
    QTest::newRow("truncated tiff") << "cut.tif" << tiff.left(tiff.size() * 2 / 3) << int(K::Damaged) << QString();
    QTest::newRow("truncated bmp") << "cut.bmp" << bmp.left(bmp.size() * 2 / 3) << int(K::Damaged) << QString();
    QTest::newRow("text") << "points.jpg" << QByteArray("1 2 3 4 5 6\n") << int(K::Unsupported)
                          << QString::fromUtf8(" není ve formátu JPEG, PNG, TIFF ani BMP, nebo je poškozený");
    QTest::newRow("ppm") << "a.ppm" << ppm << int(K::Unsupported)
                         << QString::fromUtf8(" není ve formátu JPEG, PNG, TIFF ani BMP, nebo je poškozený");
    QTest::newRow("empty") << "empty.png" << QByteArray() << int(K::Unsupported)
                           << QString::fromUtf8(" není ve formátu JPEG, PNG, TIFF ani BMP, nebo je poškozený");
  }
  void refusesBadFilesWithACzechReason() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const QString path = WriteBytes(dir, name, bytes);
    PhotoOpenFailure failure;
    QVERIFY(!Photo::Open(path, failure));
    QCOMPARE(int(failure.kind), kind);
    QVERIFY2(failure.text.startsWith(QStringLiteral("snímek ")), qPrintable(failure.text));
    if (!text.isEmpty()) QCOMPARE(failure.text, QStringLiteral("snímek ") + path + text);
  }

  void refusesWhatCannotBeOpened() {
    PhotoOpenFailure failure;
    QVERIFY(!Photo::Open(dir.filePath(QStringLiteral("missing.jpg")), failure));
    QCOMPARE(failure.kind, PhotoOpenFailure::Kind::CannotOpen);
    QVERIFY(failure.text.startsWith(QStringLiteral("snímek nelze otevřít: ") +
                                    dir.filePath(QStringLiteral("missing.jpg"))));
    QVERIFY(!Photo::Open(dir.path(), failure));
    QCOMPARE(failure.kind, PhotoOpenFailure::Kind::CannotOpen);
    QCOMPARE(failure.text, QStringLiteral("snímek nelze otevřít: %1 (Is a directory)").arg(dir.path()));
    QVERIFY(!Photo::Open(QStringLiteral("/dev/zero"), failure));
    QCOMPARE(failure.text, QStringLiteral("snímek nelze otevřít: /dev/zero (není obyčejný soubor ani roura)"));
    // A FIFO nobody writes to: refused at once, where open() used to wait.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg")));
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(!Photo::Open(QFile::decodeName(fifo), failure));
    QCOMPARE(failure.text, QStringLiteral("snímek %1: z roury nepřišla žádná data").arg(QFile::decodeName(fifo)));
  }

  // A valid JPEG is read to its end marker whatever follows it, and a pipe
  // or FIFO is read as a stream, its metadata from the same bytes.
  void opensWholeJpegsFromFilesAndPipes() {
    const QByteArray jpeg = ReadAll(Save(Gradient(300, 200, QImage::Format_RGB32), QStringLiteral("whole.jpg")));
    PhotoOpenFailure failure;
    const QString trailer =
        WriteBytes(dir, QStringLiteral("trailer.jpg"), jpeg + QByteArray("\xFF\xDA\x00\x02junk", 9));
    QVERIFY2(Photo::Open(trailer, failure), qPrintable(failure.text));

    int ends[2];
    QCOMPARE(pipe(ends), 0);
    std::thread writer([&] {
      for (qsizetype at = 0; at < jpeg.size();) {
        const ssize_t put = write(ends[1], jpeg.constData() + at, static_cast<std::size_t>(jpeg.size() - at));
        if (put <= 0) break;
        at += put;
      }
      close(ends[1]);
    });
    QByteArray streamed;
    const std::unique_ptr<Photo> piped = Photo::Open(QStringLiteral("/dev/fd/%1").arg(ends[0]), failure, &streamed);
    writer.join();
    close(ends[0]);
    QVERIFY2(piped, qPrintable(failure.text));
    QCOMPARE(piped->Size(), QSize(300, 200));
    QCOMPARE(streamed, jpeg);

    // A FIFO with its writer there: a reader kept open lets the writer open
    // without waiting, so the photograph's open comes while it writes.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("written.jpg")));
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    const int keeper = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    const int into = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(keeper >= 0 && into >= 0);
    QCOMPARE(fcntl(into, F_SETFL, 0), 0);
    std::thread fifoWriter([&] {
      QTest::qSleep(50);
      for (qsizetype at = 0; at < jpeg.size();) {
        const ssize_t put = write(into, jpeg.constData() + at, static_cast<std::size_t>(jpeg.size() - at));
        if (put <= 0) break;
        at += put;
      }
      close(into);
    });
    const std::unique_ptr<Photo> fromFifo = Photo::Open(QFile::decodeName(fifo), failure);
    fifoWriter.join();
    close(keeper);
    QVERIFY2(fromFifo, qPrintable(failure.text));
    QCOMPARE(fromFifo->Size(), QSize(300, 200));
  }

  void pyramidHalvesByMeansAndServesEveryScale() {
    // Odd sizes: the last column and row average what lies inside.
    QImage grey(3, 3, QImage::Format_Grayscale8);
    const uchar values[3][3] = {{0, 4, 100}, {8, 12, 50}, {200, 100, 7}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) grey.scanLine(y)[x] = values[y][x];
    const QImage half = HalveImage(grey);
    QCOMPARE(half.size(), QSize(2, 2));
    QCOMPARE(int(half.constScanLine(0)[0]), 6);    // (0 + 4 + 8 + 12) / 4
    QCOMPARE(int(half.constScanLine(0)[1]), 75);   // (100 + 50) / 2
    QCOMPARE(int(half.constScanLine(1)[0]), 150);  // (200 + 100) / 2
    QCOMPARE(int(half.constScanLine(1)[1]), 7);

    const std::unique_ptr<Photo> photo = Photo::FromImage(Gradient(1500, 700, QImage::Format_RGB32));
    QCOMPARE(photo->LevelCount(), 4);  // 1500, 750, 375, 188
    QCOMPARE(photo->Level(3).size(), QSize(188, 88));
    QCOMPARE(photo->LevelFor(32), 0);
    QCOMPARE(photo->LevelFor(0.75), 0);
    QCOMPARE(photo->LevelFor(0.5), 1);
    QCOMPARE(photo->LevelFor(0.3), 1);
    QCOMPARE(photo->LevelFor(0.01), 3);
  }

  // The convention of photo_image.h, shown on the screen: at 8:1 the bright
  // spot of every mark has its centroid, in widget pixel centres mapped back
  // through the view, at the mark's known position; a click on the spot's
  // brightest screen pixel names that position within 1/16 pixel.
  void pixelCentresLieAtHalfIntegers() {
    const QString path = Save(MarkedPhotograph(), QStringLiteral("marks.png"));
    PhotoOpenFailure failure;
    const std::unique_ptr<Photo> photo = Photo::Open(path, failure);
    QVERIFY2(photo, qPrintable(failure.text));
    PhotoView view;
    view.resize(400, 300);
    view.SetPhoto(photo.get());
    QSignalSpy clicks(&view, &PhotoView::ImageClicked);
    for (const QPointF& mark : kMarks) {
      view.ZoomTo(8, view.WidgetAt(mark));
      view.PanBy(QPointF(200, 150) - view.WidgetAt(mark));
      const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
      double sum = 0, sx = 0, sy = 0;
      for (int v = 100; v < 200; ++v) {
        for (int u = 150; u < 250; ++u) {
          const int value = shot.constScanLine(v)[u];
          const double w = std::max(0, value - 10);
          sum += w;
          sx += w * (u + 0.5);
          sy += w * (v + 0.5);
        }
      }
      const QPointF centroid = view.ImageAt(QPointF(sx / sum, sy / sum));
      QVERIFY2(std::abs(centroid.x() - mark.x()) < 1.0 / 16 && std::abs(centroid.y() - mark.y()) < 1.0 / 16,
               qPrintable(QStringLiteral("mark %1,%2 shows at %3,%4")
                              .arg(mark.x())
                              .arg(mark.y())
                              .arg(centroid.x())
                              .arg(centroid.y())));

      const QPoint target = Rounded(view.WidgetAt(mark));
      QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, target);
      QCOMPARE(clicks.size(), 1);
      const QPointF clicked = clicks.takeFirst().at(0).toPointF();
      QVERIFY(std::abs(clicked.x() - mark.x()) <= 1.0 / 16 && std::abs(clicked.y() - mark.y()) <= 1.0 / 16);
    }
  }

  void zoomsAboutTheCursorPansAndTakesKeys() {
    const std::unique_ptr<Photo> photo = Photo::FromImage(Gradient(800, 600, QImage::Format_RGB32));
    PhotoView view;
    view.resize(400, 300);
    view.SetPhoto(photo.get());
    view.show();
    QCOMPARE(view.Scale(), 0.5);
    QCOMPARE(view.Offset(), QPointF(0, 0));

    // The wheel keeps the image point under the cursor where it is.
    const QPointF cursor(123, 77);
    const QPointF before = view.ImageAtEvent(cursor);
    SendWheel(&view, cursor, 120);
    QCOMPARE(view.Scale(), 0.5 * PhotoView::kWheelStep);
    // Within half a screen pixel: the photograph lies on whole screen pixels.
    const QPointF after = view.ImageAtEvent(cursor);
    const double slack = 0.5 / view.Scale();
    QVERIFY(std::abs(after.x() - before.x()) <= slack && std::abs(after.y() - before.y()) <= slack);
    for (int i = 0; i < 40; ++i) SendWheel(&view, cursor, 120);
    QCOMPARE(view.Scale(), PhotoView::kMaxScale);
    for (int i = 0; i < 40; ++i) SendWheel(&view, cursor, -120);
    QCOMPARE(view.Scale(), view.FitScale());

    // Keys: 1 is 1:1 about the centre, + and − a factor 2, 0 fits.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_1);
    QCOMPARE(view.Scale(), 1.0);
    QCOMPARE(view.ImageAt(QPointF(200, 150)), QPointF(400, 300));
    QTest::keyClick(&view, Qt::Key_Plus);
    QCOMPARE(view.Scale(), 2.0);
    QTest::keyClick(&view, Qt::Key_Minus);
    QTest::keyClick(&view, Qt::Key_Minus);
    QCOMPARE(view.Scale(), 0.5);
    QTest::keyClick(&view, Qt::Key_1);
    // An arrow moves the view an eighth of its width over the photograph.
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.ImageAt(QPointF(200, 150)), QPointF(450, 300));
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.ImageAt(QPointF(200, 150)), QPointF(450, 338));  // 300 / 8 rounded
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.ImageAt(QPointF(200, 150)), QPointF(400, 300));

    // A drag pans by its own length and is no click.
    QSignalSpy clicks(&view, &PhotoView::ImageClicked);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QMouseEvent move(QEvent::MouseMove, QPointF(170, 110), view.mapToGlobal(QPointF(170, 110)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(170, 110));
    QCOMPARE(view.ImageAt(QPointF(200, 150)), QPointF(430, 340));
    QCOMPARE(clicks.size(), 0);
    // The photograph cannot be pushed off the view.
    view.PanBy(QPointF(5000, 5000));
    QCOMPARE(view.Offset(), QPointF(0, 0));

    QTest::keyClick(&view, Qt::Key_0);
    QCOMPARE(view.Scale(), 0.5);
    QVERIFY(view.Fitted());
    view.resize(200, 300);
    QCOMPARE(view.Scale(), 0.25);  // a fitted view stays fitted
  }

  void paintsOnlyFromThePyramidAndSquaresAboveOneToOne() {
    // A checkerboard of single pixels: at 16:1 each is a 16 x 16 block of
    // one colour, with no smoothing between them.
    QImage board(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) board.setPixel(x, y, ((x + y) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const std::unique_ptr<Photo> photo = Photo::FromImage(board);
    PhotoView view;
    view.resize(320, 320);
    view.SetPhoto(photo.get());
    view.ZoomTo(16, QPointF(0, 0));
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int v = 0; v < 320; v += 5) {
      for (int u = 0; u < 320; u += 3) {
        const QPointF image = view.ImageAtEvent(QPointF(u, v));
        const bool white = ((static_cast<int>(image.x()) + static_cast<int>(image.y())) & 1) != 0;
        QCOMPARE(qRed(shot.pixel(u, v)), white ? 255 : 0);
      }
    }
  }

  void loupeShowsEightToOneWithShiftOverThePhoto() {
    PhotoOpenFailure failure;
    const std::unique_ptr<Photo> photo = Photo::Open(Save(MarkedPhotograph(), QStringLiteral("loupe.png")), failure);
    QVERIFY(photo);
    PhotoView view;
    view.resize(400, 300);
    view.SetPhoto(photo.get());  // 2:1
    view.show();
    const QPointF mark = kMarks[0];
    const QPointF at = view.WidgetAt(mark);
    QMouseEvent plain(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &plain);
    QVERIFY(!view.LoupeShown());
    QMouseEvent shifted(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(&view, &shifted);
    QVERIFY(view.LoupeShown());
    // Beside the cursor, the mark's spot 8 times larger: its brightest part
    // is 4 times as wide as in the view at 2:1.
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const auto brightWidth = [&shot](int row, int from, int to) {
      int count = 0;
      for (int u = from; u < to; ++u) count += shot.constScanLine(row)[u] > 128 ? 1 : 0;
      return count;
    };
    const int inView =
        brightWidth(static_cast<int>(at.y()), static_cast<int>(at.x()) - 10, static_cast<int>(at.x()) + 10);
    // In the view's corner farthest from the pointer, clear of the target.
    const QRect box = view.LoupeBox();
    QVERIFY(!box.contains(at.toPoint()));
    QVERIFY(QLineF(QPointF(box.center()), at).length() > 100);
    const int inLoupe = brightWidth(box.center().y(), box.left(), box.right() + 1);
    QVERIFY2(inView > 0 && std::abs(inLoupe - 4 * inView) <= 8,
             qPrintable(QStringLiteral("view %1, loupe %2").arg(inView).arg(inLoupe)));
    // From 4:1 on the view shows the pixels itself: no loupe.
    view.ZoomTo(PhotoView::kLoupeBelowScale, at);
    QApplication::sendEvent(&view, &shifted);
    QVERIFY(!view.LoupeShown());
    view.ZoomTo(2, at);
    QApplication::sendEvent(&view, &shifted);
    QVERIFY(view.LoupeShown());
    // Off the photograph (the view's margin), no loupe.
    view.ZoomTo(view.FitScale(), QPointF());
    view.resize(600, 300);
    QMouseEvent outside(QEvent::MouseMove, QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                        Qt::ShiftModifier);
    QApplication::sendEvent(&view, &outside);
    QVERIFY(!view.LoupeShown());
  }

  void metadataIsReadAndBadValuesAreSaidAndLeftOut() {
    const QString good = Save(Gradient(400, 300, QImage::Format_RGB32), QStringLiteral("exif.jpg"));
    WriteExif(good, [](Exiv2::ExifData& exif) {
      exif["Exif.Image.Make"] = "Canon";
      exif["Exif.Image.Model"] = "Canon EOS 5D";
      exif["Exif.Photo.FocalLength"] = Exiv2::Rational(243, 10);
      exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(24);
      exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(4000, 1);
      exif["Exif.Photo.FocalPlaneYResolution"] = Exiv2::Rational(4000, 1);
      exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(3);  // cm
      exif["Exif.Image.Orientation"] = uint16_t(6);
    });
    const PhotoMetadata m = ReadPhotoMetadata(QFile::encodeName(good).toStdString());
    QVERIFY(m.problems.empty());
    QCOMPARE(QString::fromStdString(m.model), QStringLiteral("Canon EOS 5D"));
    QCOMPARE(*m.focalLengthMm, 24.3);
    QCOMPARE(*m.focalLength35Mm, 24.0);
    QCOMPARE(*m.planeResolutionX, 400.0);
    QCOMPARE(*m.PixelSizeUm(), 2.5);
    QCOMPARE(*m.CameraConstantGuess(400, 300), 24.3 * 400);
    QCOMPARE(QString::fromStdString(DescribePhotoMetadata(m, ',')),
             QString::fromUtf8("Canon EOS 5D · f = 24,3 mm (35 mm: 24 mm) · pixel 2,5 µm"));

    // The window: the information line, the orientation tag said and not
    // applied (the photograph keeps its 400 x 300).
    TPhotoWindow window;
    window.resize(500, 400);
    window.show();
    const TPhotoWindow::Opened opened = window.Open(good);
    QVERIFY2(opened.ok, qPrintable(opened.failure));
    // The long information line does not widen the window.
    QApplication::processEvents();
    QCOMPARE(window.width(), 500);
    QCOMPARE(window.CurrentPhoto()->Size(), QSize(400, 300));
    QCOMPARE(opened.notes, QStringList{QString::fromUtf8("Snímek má v metadatech orientaci \"otočit o 90° vpravo\"; "
                                                         "program ji nepoužije, souřadnice platí pro pixely snímače")});
    const QString info = window.findChild<QLabel*>(QStringLiteral("PhotoInfo"))->text();
    QVERIFY2(info.contains(QString::fromUtf8("400 × 300 px")) && info.contains(QStringLiteral("Canon EOS 5D")) &&
                 info.contains(QString::fromUtf8("c ≈ 9720 px (odhad z metadat)")),
             qPrintable(info));

    const QString bad = Save(Gradient(40, 30, QImage::Format_RGB32), QStringLiteral("bad.jpg"));
    WriteExif(bad, [](Exiv2::ExifData& exif) {
      exif["Exif.Photo.FocalLength"] = Exiv2::Rational(0, 0);
      exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(0);
      exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(-5, 1);
      exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(9);
    });
    const PhotoMetadata b = ReadPhotoMetadata(QFile::encodeName(bad).toStdString());
    QVERIFY(!b.focalLengthMm && !b.focalLength35Mm && !b.planeResolutionX && !b.CameraConstantGuess(40, 30));
    QCOMPARE(b.problems.size(), std::size_t{3});
    QCOMPARE(QString::fromStdString(b.problems[0]),
             QString::fromUtf8("Metadata snímku: ohnisková vzdálenost nemá platnou hodnotu, nepoužita"));

    // Values each within its range that together give no lens's camera
    // constant (a focal-plane resolution of 1/1000 per inch: c = 0.001 px;
    // 5000 mm at 0.1 µm pixels for 40 x 30 px) are no guess, and said so.
    const QString tiny = Save(Gradient(400, 300, QImage::Format_RGB32), QStringLiteral("tiny.jpg"));
    WriteExif(tiny, [](Exiv2::ExifData& exif) {
      exif["Exif.Photo.FocalLength"] = Exiv2::Rational(243, 10);
      exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(1, 1000);
      exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(2);
    });
    const PhotoMetadata t = ReadPhotoMetadata(QFile::encodeName(tiny).toStdString());
    QVERIFY(t.focalLengthMm && t.planeResolutionX && t.problems.empty());
    QVERIFY(!t.CameraConstantGuess(400, 300));
    QCOMPARE(QString::fromStdString(t.CameraGuessProblem(400, 300)),
             QString::fromUtf8(
                 "Metadata snímku: konstanta komory z nich neodpovídá velikosti snímku, odhad kamery nepoužit"));
    PhotoMetadata huge;
    huge.focalLengthMm = 5000;
    huge.planeResolutionX = 10000;
    QVERIFY(!huge.CameraConstantGuess(40, 30) && !huge.CameraGuessProblem(40, 30).empty());
    huge.planeResolutionX.reset();
    huge.focalLength35Mm = 1;  // a 35 mm equivalent of 1 mm: a twentieth of the diagonal
    QVERIFY(!huge.CameraConstantGuess(40, 30));
    QVERIFY(m.CameraGuessProblem(400, 300).empty() && !m.CameraConstantGuess(0, 300));

    // A make and a model long enough to be garbage: the name is cut as a whole.
    const QString longName = Save(Gradient(40, 30, QImage::Format_RGB32), QStringLiteral("long.jpg"));
    WriteExif(longName, [](Exiv2::ExifData& exif) {
      exif["Exif.Image.Make"] = std::string(70, 'M');
      exif["Exif.Image.Model"] = std::string(70, 'X');
    });
    QCOMPARE(ReadPhotoMetadata(QFile::encodeName(longName).toStdString()).model, std::string(64, 'M'));

    // Bytes that are no image at all, and a JPEG whose EXIF block is garbage.
    const PhotoMetadata none = ReadPhotoMetadata(reinterpret_cast<const unsigned char*>("xyz"), 3);
    QVERIFY(none.Empty());
    QCOMPARE(none.problems.size(), std::size_t{1});
    QByteArray damaged = ReadAll(good);
    const int exifAt = static_cast<int>(damaged.indexOf("Exif"));
    QVERIFY(exifAt > 4);
    // Inside the EXIF segment only: the JPEG itself stays whole.
    const int segmentEnd =
        exifAt - 2 + (static_cast<quint8>(damaged[exifAt - 2]) << 8 | static_cast<quint8>(damaged[exifAt - 1]));
    for (int i = exifAt + 6; i < segmentEnd; ++i) damaged[i] = static_cast<char>(0xA5 ^ i);
    TPhotoWindow second;
    const TPhotoWindow::Opened withDamage = second.Open(WriteBytes(dir, QStringLiteral("damaged.jpg"), damaged));
    QVERIFY2(withDamage.ok, qPrintable(withDamage.failure));
  }

  // A Stelvar camera's frame is 2·x0 × 2·y0 within 2 %; a field camera
  // whose file states its frame has that frame exactly, wherever its
  // principal point lies.
  void frameMismatchIsSaidWithinTolerance() {
    const auto stelvar = [](long double x0, long double y0) {
      CameraParameters camera;
      camera.x0 = x0;
      camera.y0 = y0;
      return camera;
    };
    const auto field = [](long double cx, long double width, long double height) {
      FieldLens lens;
      lens.model = CameraModel::ColmapPinhole;
      lens.values = {3000, 3000, cx, 1900};
      lens.width = width;
      lens.height = height;
      return FieldCamera(lens);
    };
    const struct {
      QSize photo;
      CameraParameters camera;
      const char* line;
    } cases[] = {
        {{6000, 4000}, stelvar(3011.6L, 1987.3L), nullptr},
        {{6000, 4000}, stelvar(3000, 2000), nullptr},
        {{3000, 2000},
         stelvar(3000, 2000),
         "Pozor - snímek 3000 × 2000 pixelů je menší než rám kamery 2·x0 × 2·y0 = 6000 × 4000"},
        {{12000, 8000},
         stelvar(3000, 2000),
         "Pozor - snímek 12000 × 8000 pixelů je větší než rám kamery 2·x0 × 2·y0 = 6000 × 4000"},
        {{4000, 6000},
         stelvar(3011.6L, 1987.3L),
         "Pozor - snímek 4000 × 6000 pixelů je jiného tvaru než rám kamery 2·x0 × 2·y0 = 6023,2 × 3974,6"},
        {{6000, 4000}, stelvar(0, 0), "Pozor - snímek 6000 × 4000 pixelů je větší než rám kamery 2·x0 × 2·y0 = 0 × 0"},
        {{4032, 3024}, field(2200, 4032, 3024), nullptr},
        {{4000, 3024},
         field(2000, 4032, 3024),
         "Pozor - snímek 4000 × 3024 pixelů je jiného tvaru než rám kamery 4032 × 3024"},
        {{2016, 1512},
         field(2000, 4032, 3024),
         "Pozor - snímek 2016 × 1512 pixelů je menší než rám kamery 4032 × 3024"},
        {{4000, 3800}, field(2000, 0, 0), nullptr},
    };
    for (const auto& c : cases) {
      const std::optional<QString> line = FrameMismatchLine(c.photo, c.camera, ',');
      if (c.line == nullptr) {
        QVERIFY2(!line, qPrintable(line.value_or(QString())));
      } else {
        QVERIFY(line);
        QCOMPARE(*line, QString::fromUtf8(c.line));
      }
    }
  }

  // With no camera loaded the metadata's camera is offered; taken, it fills
  // the camera fields as a guess and says so.
  void offersTheMetadataCameraWhenNoCameraIsLoaded() {
    AppFixture app;
    const QString file = Save(Gradient(400, 300, QImage::Format_RGB32), QStringLiteral("guess.jpg"));
    WriteExif(file, [](Exiv2::ExifData& exif) {
      exif["Exif.Photo.FocalLength"] = Exiv2::Rational(243, 10);
      exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(4000, 1);
      exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(3);
    });
    app.Main().SetPhotoFileHook([&file]() -> std::optional<QString> { return file; });
    app.Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit4"))->setText(QStringLiteral("1E-9"));
    app.Trigger("Nactsnimek1");
    auto* button = app.Main().PhotoWindow()->findChild<QPushButton*>(QStringLiteral("PhotoCameraGuess"));
    QVERIFY(button != nullptr && button->isVisible());
    button->click();
    QStringList fields;
    for (int i = 1; i <= 8; ++i) {
      fields << app.Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit%1").arg(i))->text();
    }
    QCOMPARE(fields, (QStringList{"9720", "200", "150", "1E-9", "0", "0", "0", "0"}));
    QCOMPARE(app.Main().Bench().CameraFields()[0], std::string("9720"));
    QCOMPARE(
        app.StatusTexts().first(),
        QString::fromUtf8("Odhad kamery z metadat snímku: c = 9720, x0 = 200, y0 = 150 - pouze odhad, ne kalibrace"));
    app.LoadCamera(kCameraFile);
    QVERIFY(!button->isVisible());
    // A camera loaded after the photograph is held against it too.
    app.LoadCamera("1000\n200\n300\n0\n0\n0\n0\n0\n");
    QCOMPARE(
        app.StatusTexts().first(),
        QString::fromUtf8("Pozor - snímek 400 × 300 pixelů je jiného tvaru než rám kamery 2·x0 × 2·y0 = 400 × 600"));
  }

  // Metadata whose camera constant no lens gives (a focal-plane resolution
  // of 1/1000 per inch): no guess is offered, the status list says why.
  void offersNoImpossibleCameraGuess() {
    AppFixture app;
    const QString file = Save(Gradient(400, 300, QImage::Format_RGB32), QStringLiteral("noguess.jpg"));
    WriteExif(file, [](Exiv2::ExifData& exif) {
      exif["Exif.Photo.FocalLength"] = Exiv2::Rational(243, 10);
      exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(1, 1000);
      exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(2);
    });
    app.Main().SetPhotoFileHook([&file]() -> std::optional<QString> { return file; });
    app.Trigger("Nactsnimek1");
    auto* button = app.Main().PhotoWindow()->findChild<QPushButton*>(QStringLiteral("PhotoCameraGuess"));
    QVERIFY(button != nullptr && !button->isVisible());
    QVERIFY2(app.StatusTexts().contains(QString::fromUtf8(
                 "Metadata snímku: konstanta komory z nich neodpovídá velikosti snímku, odhad kamery nepoužit")),
             qPrintable(app.StatusTexts().join(u'|')));
    const QString info = app.Main().PhotoWindow()->findChild<QLabel*>(QStringLiteral("PhotoInfo"))->text();
    QVERIFY2(!info.contains(QString::fromUtf8("c ≈")), qPrintable(info));
  }

  // Object points from a four-column file, each measured by a click at 8:1
  // where its mark lies, moved by a drag, unmeasured by Delete; every change
  // undone and redone with the keys, the symbols shown at once.
  void measuresClicksDragsDeletesAndUndoes() {
    MeasuringFixture m(Save(MarkedPhotograph(), QStringLiteral("measure.png")));
    QVERIFY(m.window != nullptr);
    m.window->resize(1000, 700);
    m.window->show();
    m.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m.window));
    QVERIFY(m.app.StatusTexts().contains(QString::fromUtf8("Předmětové body načteny do programu: 4")));
    QTableWidget* list = m.window->PointList();
    QVERIFY(list->isVisibleTo(m.window));
    QCOMPARE(list->rowCount(), 4);
    QVERIFY(m.view->Points().empty());

    m.window->SelectPoint(1);
    m.Click(kMarks[0]);
    QVERIFY(Near(Measured(m.Bench(), 1), kMarks[0]));
    QCOMPARE(m.view->Points().size(), std::size_t{1});
    QCOMPARE(m.view->Points()[0].number, QStringLiteral("1"));
    QCOMPARE(list->item(0, 4)->text(), QString::number(static_cast<double>(Measured(m.Bench(), 1)->x), 'f', 2));
    QCOMPARE(m.window->SelectedPoint(), std::optional<long double>(2));  // the next one waits
    QCOMPARE(m.Bench().ControlPointTable()->r(), 1);

    // No point chosen: the click offers the next unmeasured one.
    list->clearSelection();
    std::vector<long double> offered;
    m.window->SetOfferHook([&offered](long double number) {
      offered.push_back(number);
      return offered.size() > 1;  // the first offer refused, the second taken
    });
    m.Click(kMarks[1]);
    QVERIFY(!Measured(m.Bench(), 2));
    m.Click(kMarks[1]);
    QCOMPARE(offered, (std::vector<long double>{2, 2}));
    QVERIFY(Near(Measured(m.Bench(), 2), kMarks[1]));

    // The symbol of point 1 dragged onto the third mark.
    const QPoint from = m.Show(kMarks[0]);
    const QPointF shift = (kMarks[2] - kMarks[0]) * 8;
    Drag(m.view, from, from + QPoint(static_cast<int>(shift.x()), static_cast<int>(shift.y())));
    const std::optional<ImagePoint> dragged = Measured(m.Bench(), 1);
    QVERIFY(Near(dragged, kMarks[2], 0.2));

    m.window->SelectPoint(1);
    QTest::keyClick(m.window, Qt::Key_Delete);
    QVERIFY(!Measured(m.Bench(), 1));
    QCOMPARE(m.Bench().ControlPointTable()->r(), 1);
    QTest::keyClick(m.window, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(Near(Measured(m.Bench(), 1), QPointF(static_cast<double>(dragged->x), static_cast<double>(dragged->y)), 0));
    QTest::keyClick(m.window, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(Near(Measured(m.Bench(), 1), kMarks[0]));
    QTest::keyClick(m.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(m.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!Measured(m.Bench(), 1));
    QCOMPARE(m.window->UndoStack()->count(), 4);
    // A symbol let go off the photograph stays where it was.
    m.view->Fit();
    Drag(m.view, Rounded(m.view->WidgetAt(kMarks[1])), QPoint(-40, -40));
    QVERIFY(Near(Measured(m.Bench(), 2), kMarks[1]));
  }

  // "Uložit měření" writes a control-point file that "Načíst orientaci"
  // reads back into the very same points; another photograph, another
  // points file or closing the main window asks first while measurements
  // are unsaved, and a failed save or load loses none.
  void savesMeasurementsAndAsksBeforeLeavingThem() {
    MeasuringFixture m(Save(MarkedPhotograph(), QStringLiteral("keep.png")));
    m.window->resize(1000, 700);
    for (int n = 1; n <= 3; ++n) {
      m.window->SelectPoint(n);
      m.Click(kMarks[n - 1]);
    }
    QVERIFY(m.window->HasUnsavedMeasurements());

    // Storno keeps the photograph and the points; so does a failed save.
    int asked = 0;
    TPhotoWindow::Answer answer = TPhotoWindow::Answer::Cancel;
    m.window->SetQuestionHook([&] {
      ++asked;
      return answer;
    });
    const Photo* shown = m.window->CurrentPhoto();
    m.photo = Save(Gradient(200, 150, QImage::Format_RGB32), QStringLiteral("other.png"));
    m.app.Trigger("Nactsnimek1");
    QCOMPARE(asked, 1);
    QCOMPARE(m.window->CurrentPhoto(), shown);
    answer = TPhotoWindow::Answer::Save;
    m.app.Answer(FileDialog::SaveDialog2, m.app.PathOf("missing/folder/points.txt"));
    m.app.Trigger("Nactsnimek1");
    QCOMPARE(asked, 2);
    QCOMPARE(m.window->CurrentPhoto(), shown);
    QCOMPARE(m.app.Messages().size(), 1);
    QVERIFY(m.app.Messages().first().startsWith(QString::fromUtf8("Chyba - měření nebylo uloženo. ")));
    QVERIFY(m.window->HasUnsavedMeasurements());

    // Saved: the file in the table dump's format.
    m.app.Answer(FileDialog::SaveDialog2, m.app.PathOf("measured.txt"));
    m.app.Trigger("UlozitMereni1");
    QVERIFY(!m.window->HasUnsavedMeasurements());
    QCOMPARE(m.app.StatusTexts().first(), QString::fromUtf8("Uloženo měření: ") + m.app.PathOf("measured.txt"));
    const QByteArray saved = ReadAll(m.app.PathOf("measured.txt"));
    const QList<QByteArray> lines = saved.split('\n');
    QCOMPARE(lines.size(), 4);  // three lines, each ended
    const std::optional<ImagePoint> one = Measured(m.Bench(), 1);
    const QByteArray expected = "1 10.00000 20.00000 30.00000 " +
                                QByteArray(FormatFixedFive(one->x).c_str()).trimmed() + " " +
                                QByteArray(FormatFixedFive(one->y).c_str()).trimmed();
    QCOMPARE(lines[0].simplified(), expected);
    QVERIFY(lines[0].endsWith(" \r"));

    // A file that is no object-point file says why and loses nothing.
    const std::vector<ControlPoint> before = m.Bench().Points();
    m.app.Answer(FileDialog::OpenDialog3, m.app.Write("three.txt", "1 2 3\n"));
    m.app.Trigger("NactPredmetoveBody1");
    QVERIFY(m.app.StatusTexts().first().startsWith(QString::fromUtf8("Chyba - soubor předmětových bodů ")));
    QVERIFY(m.app.StatusTexts().first().endsWith(QString::fromUtf8("řádek 1: 3 hodnot místo 4 (číslo bodu, X, Y, Z)")));
    QCOMPARE(m.Bench().Points().size(), before.size());
    // Nor is one whose point number has a fraction: saved whole, 101.5
    // and 102 would both become 102.
    m.app.Answer(FileDialog::OpenDialog3, m.app.Write("fraction.txt", "102 1 2 3\n101.5 1 2 3\n"));
    m.app.Trigger("NactPredmetoveBody1");
    QVERIFY(m.app.StatusTexts().first().endsWith(QString::fromUtf8(
        "řádek 2: číslo bodu \"101.5\" není celé číslo od -9223372036854775807 do 9223372036854775807")));
    QCOMPARE(m.Bench().Points().size(), before.size());
    QVERIFY(Near(Measured(m.Bench(), 3), kMarks[2]));

    // Read back by "Načíst orientaci", the measured points are the same numbers.
    m.app.LoadPoints(saved);
    // The file holds them by point number, whatever order they were measured in.
    std::vector<ControlPoint> after = m.Bench().Points();
    QCOMPARE(after.size(), std::size_t{3});
    QVERIFY(std::is_sorted(after.begin(), after.end(),
                           [](const ControlPoint& a, const ControlPoint& b) { return a.number < b.number; }));
    std::vector<ControlPoint> sortedBefore;
    std::copy_if(before.begin(), before.end(), std::back_inserter(sortedBefore),
                 [](const ControlPoint& p) { return p.image.has_value(); });
    QCOMPARE(sortedBefore.size(), after.size());
    std::sort(sortedBefore.begin(), sortedBefore.end(),
              [](const ControlPoint& a, const ControlPoint& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < after.size(); ++i) {
      const ControlPoint& b = sortedBefore[i];
      QVERIFY(after[i].number == b.number && after[i].X == b.X && after[i].Z == b.Z &&
              after[i].image->x == b.image->x && after[i].image->y == b.image->y);
    }

    // Closing the main window with unsaved measurements: Storno keeps it open.
    m.window->SelectPoint(1);
    m.Click(kMarks[3]);
    answer = TPhotoWindow::Answer::Cancel;
    m.app.Main().show();
    QVERIFY(!m.app.Main().close());
    QVERIFY(m.app.Main().isVisible());
    // Zahodit: the points go back to the loaded ones, and the new photograph opens.
    answer = TPhotoWindow::Answer::Discard;
    m.app.Trigger("Nactsnimek1");
    QVERIFY(m.window->CurrentPhoto() != shown);
    QVERIFY(Near(Measured(m.Bench(), 1), kMarks[0]));
    QVERIFY(!m.window->HasUnsavedMeasurements());
  }

  // The example house: its ten points measured, then six of them taken
  // away. From the four left the orientation, run off the window's thread,
  // draws every other point where it expects it, with its 99.7 % ellipse
  // holding the position measured before; a point moved 40 px is set aside
  // in red; N centres the next prediction at 1:1; too few points leave no
  // orientation behind.
  void guidesByTheOrientationOfTheMeasuredPoints() {
    AppFixture app;
    app.LoadCamera(ExampleFile("camera.txt"));
    app.LoadPoints(ExampleFile("points.txt"));
    const std::vector<ControlPoint> truth = app.Main().Bench().Points();
    const QString photo = Save(Gradient(600, 400, QImage::Format_RGB32), QStringLiteral("house.png"));
    app.Main().SetPhotoFileHook([&photo]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    window->resize(1000, 700);
    window->WaitForGuidance();
    QVERIFY(window->GuidanceOrientation() && window->GuidanceOrientation()->ok);
    QVERIFY(!window->PointList()->item(0, 6)->text().isEmpty());  // vx
    QVERIFY(window->Predictions().empty());
    // The camera fields as typed: no number, no orientation.
    auto* constant = app.Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    const QString typed = constant->text();
    constant->setText(QStringLiteral("x"));
    window->WaitForGuidance();
    QVERIFY(!window->GuidanceOrientation());
    constant->setText(typed);
    window->WaitForGuidance();
    QVERIFY(window->GuidanceOrientation());

    for (int n = 101; n <= 106; ++n) QVERIFY(window->Unmeasure(n));
    window->WaitForGuidance();
    QCOMPARE(window->GuidanceOrientation()->points.size(), std::size_t{4});
    QCOMPARE(window->Predictions().size(), std::size_t{6});
    int predicted = 0;
    for (const PhotoPointMark& mark : window->View()->Points()) {
      if (mark.kind != PhotoPointMark::Kind::Predicted) continue;
      ++predicted;
      const auto was = std::find_if(truth.begin(), truth.end(), [&](const ControlPoint& p) {
        return QString::number(static_cast<double>(p.number)) == mark.number;
      });
      QVERIFY(was != truth.end());
      const QPointF d = QPointF(static_cast<double>(was->image->x), static_cast<double>(was->image->y)) - mark.image;
      QVERIFY2(mark.ellipse, qPrintable(mark.number));
      const double c = std::cos(mark.ellipse->angle), s = std::sin(mark.ellipse->angle);
      const double u = (c * d.x() + s * d.y()) / mark.ellipse->a, v = (-s * d.x() + c * d.y()) / mark.ellipse->b;
      QVERIFY2(u * u + v * v <= 1,
               qPrintable(QStringLiteral("point %1 off by %2, %3").arg(mark.number).arg(d.x()).arg(d.y())));
    }
    QCOMPARE(predicted, 6);

    // N: the next unmeasured point with a prediction, chosen and centred at 1:1.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_N);
    const std::optional<long double> chosen = window->SelectedPoint();
    QVERIFY(chosen && window->Predictions().count(*chosen) == 1);
    QCOMPARE(window->View()->Scale(), 1.0);

    // Two changes in a row: the result is that of the last one.
    for (int n = 101; n <= 106; ++n) {
      const ControlPoint& p = truth[static_cast<std::size_t>(n - 101)];
      const double shift = n == 103 ? 40 : 0;
      QVERIFY(window->Measure(n, QPointF(static_cast<double>(p.image->x) + shift, static_cast<double>(p.image->y))));
    }
    window->WaitForGuidance();
    QCOMPARE(window->GuidanceOrientation()->points.size(), std::size_t{10});
    QVERIFY(window->Predictions().empty());
    for (const PhotoPointMark& mark : window->View()->Points()) {
      QCOMPARE(mark.kind == PhotoPointMark::Kind::SetAside, mark.number == QStringLiteral("103"));
      QVERIFY(mark.residualTip.has_value());
    }

    for (int n = 101; n <= 107; ++n) QVERIFY(window->Unmeasure(n));
    window->WaitForGuidance();
    QVERIFY(!window->GuidanceOrientation());
    QVERIFY(window->Predictions().empty());
    QVERIFY(window->PointList()->item(9, 6)->text().isEmpty());
  }

  // Another program's camera guides through its own lens: the orientation is
  // of that model, and its fields as typed are what it takes.
  void guidesWithAFieldModelsCamera() {
    AppFixture app;
    app.LoadCamera("1 SIMPLE_RADIAL 6000 4000 4102.6 3011.6 1987.3 -0.01\n");
    app.LoadPoints(ExampleFile("points.txt"));
    const QString photo = Save(Gradient(600, 400, QImage::Format_RGB32), QStringLiteral("house.png"));
    app.Main().SetPhotoFileHook([&photo]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    window->WaitForGuidance();
    QVERIFY(window->GuidanceOrientation() && window->GuidanceOrientation()->ok);
    QCOMPARE(window->GuidanceOrientation()->cameraModel, std::string("COLMAP SIMPLE_RADIAL"));
    auto* k = app.Main().findChild<QLineEdit*>(QStringLiteral("ModelEdit_k"));
    QVERIFY(k != nullptr);
    k->setText(QStringLiteral("x"));
    window->WaitForGuidance();
    QVERIFY(!window->GuidanceOrientation());
  }

  // The job done in the window: H goes to the point set aside, the list
  // sorts by residual, a cleared tick box leaves a point out, a re-measure
  // is said and undone in one step, and a wrong camera constant is named as
  // the likelier cause and estimated in one click.
  void runsTheJobAndSuspectsAWrongCamera() {
    AppFixture app;
    app.LoadCamera(ExampleFile("camera.txt"));
    app.LoadPoints(ExampleFile("points.txt"));
    const QString photo = Save(Gradient(6023, 3975, QImage::Format_Grayscale8), QStringLiteral("job.png"));
    app.Main().SetPhotoFileHook([&photo]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    // Opened whole on the screen, however small the screen (800 × 600 here).
    QVERIFY(window->isVisible());
    QVERIFY2(window->screen()->availableGeometry().contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1 × %2").arg(window->width()).arg(window->height())));
    window->resize(1000, 700);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The pointer's image position follows a zoom by key, the pointer standing still.
    auto* info = window->findChild<QLabel*>(QStringLiteral("PhotoInfo"));
    const QPointF still(window->View()->width() / 3.0, window->View()->height() / 3.0);
    QMouseEvent move(QEvent::MouseMove, still, window->View()->mapToGlobal(still), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window->View(), &move);
    const QString before = info->text();
    QTest::keyClick(window->View(), Qt::Key_Plus);
    const QPointF now = window->View()->ImageAtEvent(still);
    QVERIFY2(info->text() != before && info->text().endsWith(FixedText(now.y(), 2, WindowDecimal())),
             qPrintable(info->text()));
    QTest::keyClick(window->View(), Qt::Key_0);
    const std::optional<ImagePoint> at103 = Measured(app.Main().Bench(), 103);
    QVERIFY(window->MeasureAt(103, QPointF(static_cast<double>(at103->x) + 40, static_cast<double>(at103->y)), true));
    QVERIFY(window->MessageText().contains(QString::fromUtf8("změřen znovu")));
    window->WaitForGuidance();
    QVERIFY(window->SummaryText().contains(QString::fromUtf8("použito 9, vyloučeno 1")));
    QVERIFY(!window->EstimateButton()->isVisibleTo(window));

    QTest::keyClick(window, Qt::Key_H);
    QCOMPARE(window->SelectedPoint(), std::optional<long double>(103));
    QVERIFY(window->View()->Scale() >= 2);
    const QPointF middle(window->View()->width() / 2.0, window->View()->height() / 2.0);
    QVERIFY(QLineF(window->View()->WidgetAt(QPointF(static_cast<double>(at103->x) + 40, static_cast<double>(at103->y))),
                   middle)
                .length() < 2);
    // A row chosen by a click: its point comes into view, and the keys stay
    // the view's (0 fits).
    QTableWidget* list = window->PointList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(5, 1)).center());
    QCOMPARE(window->SelectedPoint(), std::optional<long double>(106));
    QVERIFY(window->View()->Scale() >= 2);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->View()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_0);
    QVERIFY(window->View()->Fitted());

    // By |vx|, largest first: the set-aside point heads the list.
    QHeaderView* header = window->PointList()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(6) + header->sectionSize(6) / 2, header->height() / 2));
    QCOMPARE(window->PointList()->item(0, 0)->text(), QStringLiteral("103"));
    QVERIFY(window->PointList()->item(9, 6)->text().startsWith(QLatin1Char('+')) ||
            window->PointList()->item(9, 6)->text().startsWith(QLatin1Char('-')));

    // Undone, 103 is back; its tick box cleared, it is left out.
    window->UndoStack()->undo();
    window->WaitForGuidance();
    QVERIFY(window->SummaryText().contains(QString::fromUtf8("použito 10, vyloučeno 0")));
    window->SetUsed(103, false);
    window->WaitForGuidance();
    QVERIFY(window->SummaryText().contains(QString::fromUtf8("použito 9, vyloučeno 0")));
    window->SetUsed(103, true);

    // c 20 % too large: most points fail together.
    auto* constant = app.Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    const double given = constant->text().toDouble();
    constant->setText(QString::number(given * 1.2));
    window->WaitForGuidance();
    QVERIFY2(window->SummaryText().contains(QString::fromUtf8("pravděpodobnější příčinou je kamera")),
             qPrintable(window->SummaryText()));
    QVERIFY(window->EstimateButton()->isVisibleTo(window));
    QTest::mouseClick(window->EstimateButton(), Qt::LeftButton);
    window->WaitForGuidance();
    QVERIFY2(std::abs(constant->text().toDouble() - given) < 0.01 * given, qPrintable(constant->text()));
    QVERIFY(window->SummaryText().contains(QString::fromUtf8("vyloučeno 0")));
    QVERIFY(!window->EstimateButton()->isVisibleTo(window));
  }

  // "Mapování": a flat terrain model at Z = 20 maps every vertex where the
  // plane Z = 20 does, with the same ellipse; a model the rays miss says so
  // in the list; a surface that cannot be had is refused and changes
  // nothing; unsaved features are asked about and discarded back to none.
  void mapsOnTerrainAsOnItsPlaneAndAsksBeforeLeavingFeatures() {
    AppFixture app;
    app.LoadCamera(ExampleFile("camera.txt"));
    app.LoadPoints(ExampleFile("points.txt"));
    const QString photo = Save(Gradient(6023, 3975, QImage::Format_Grayscale8), QStringLiteral("map.png"));
    app.Main().SetPhotoFileHook([&photo]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    window->WaitForGuidance();
    QVERIFY(window->GuidanceOrientation().has_value());
    window->SetMapping(true);
    QVERIFY(window->FeatureList()->isVisible() && !window->PointList()->isVisible());
    const auto grid = [&app](const char* name, double west, double south, double z) {
      QByteArray text = "ncols 60\nnrows 60\nxllcorner " + QByteArray::number(west) + "\nyllcorner " +
                        QByteArray::number(south) + "\ncellsize 1\n";
      for (int row = 0; row < 60; ++row) text += (QByteArray::number(z) + " ").repeated(60) + "\n";
      return app.Write(QString::fromLatin1(name), text);
    };
    const QString flat = grid("flat.asc", 70, 20, 20), away = grid("away.asc", 5000, 5000, 20);

    window->SetFeatureTool(mapping::FeatureKind::Line);
    for (const QPointF& at : {QPointF(2240, 1700), QPointF(3410, 1760), QPointF(2950, 3050)}) {
      QVERIFY(window->AddVertex(at));
    }
    QVERIFY(window->FinishFeature());
    QVERIFY(window->MappedVertices().empty());  // no surface yet
    for (const QString& bad : {QStringLiteral("z="), QStringLiteral("points=101,102"), QStringLiteral("tilted")}) {
      QVERIFY2(!window->SetPlaneSurface(bad), qPrintable(bad));
      QVERIFY2(window->MessageText().startsWith(QStringLiteral("Chyba - ")), qPrintable(window->MessageText()));
    }
    QVERIFY(!window->SetTerrainSurface(app.PathOf("missing.tif")));
    QVERIFY(window->MessageText().startsWith(QStringLiteral("Chyba - model terénu")));
    QVERIFY(window->MappedVertices().empty());

    QVERIFY(window->SetPlaneSurface(QStringLiteral("z=20")));
    const std::vector<mapping::MappedVertex> onPlane = window->MappedVertices();
    QVERIFY2(window->SetTerrainSurface(flat), qPrintable(window->MessageText()));
    const std::vector<mapping::MappedVertex> onTerrain = window->MappedVertices();
    QCOMPARE(onTerrain.size(), std::size_t{3});
    for (std::size_t k = 0; k < 3; ++k) {
      const mapping::MappedPoint &p = onPlane[k].mapped, &t = onTerrain[k].mapped;
      QVERIFY(p.ok() && t.ok() && p.hasPrecision);
      QVERIFY((p.position - t.position).norm() < 1e-6);
      QVERIFY(std::abs(p.horizontal.a - t.horizontal.a) < 1e-9 && std::abs(p.sigmaZM - t.sigmaZM) < 1e-9);
      // The list shows the vertex's coordinates and ellipse.
      const auto cell = [&](int column) { return window->FeatureList()->item(static_cast<int>(k), column)->text(); };
      QCOMPARE(cell(4), FixedText(t.position.x(), 3, WindowDecimal()));
      QCOMPARE(cell(7), FixedText(t.horizontal.a, 3, WindowDecimal()));
    }
    // The plan: the relief of the flat model lit at 45° (one grey), the
    // line through its mapped vertices, the camera at the orientation's
    // centre with its field of view, an ellipse a vertex.
    window->ShowPlan();
    const MapPlanScene plan = window->PlanView()->Scene();
    QVERIFY(!plan.relief.isNull());
    QCOMPARE(qGray(plan.relief.pixel(plan.relief.width() / 2, plan.relief.height() / 2)), 190);
    QCOMPARE(plan.features.size(), std::size_t{1});
    QCOMPARE(plan.features[0].vertices.size(), std::size_t{3});
    QVERIFY(plan.camera &&
            std::abs(plan.camera->x() - static_cast<double>(window->GuidanceOrientation()->centre[0])) < 1e-9);
    QCOMPARE(plan.view.size(), std::size_t{2});
    QCOMPARE(plan.ellipses.size(), std::size_t{3});
    const QImage drawn = window->PlanView()->grab().toImage();
    const QPoint on = window->PlanView()->WidgetAt(plan.features[0].vertices[0]).toPoint();
    QCOMPARE(drawn.pixelColor(on).blue() > 200 && drawn.pixelColor(on).red() < 100, true);
    QVERIFY(window->SetTerrainSurface(away));
    QCOMPARE(window->FeatureList()->item(0, 4)->text(),
             QString::fromUtf8(mapping::MapFailureText(mapping::MapFailure::Misses)));

    // Unsaved: Storno keeps them, Zahodit goes back to none.
    QVERIFY(window->HasUnsavedFeatures());
    TPhotoWindow::Answer answer = TPhotoWindow::Answer::Cancel;
    window->SetQuestionHook([&answer] { return answer; });
    QVERIFY(!window->MayLeaveMeasurements());
    QCOMPARE(window->Features().size(), std::size_t{1});
    answer = TPhotoWindow::Answer::Discard;
    QVERIFY(window->MayLeaveMeasurements());
    QVERIFY(window->Features().empty() && !window->HasUnsavedFeatures());
    // Saved at the question, they go with their photograph when another is opened.
    window->SetFeatureTool(mapping::FeatureKind::Point);
    QVERIFY(window->AddVertex(QPointF(2240, 1700)));
    window->SetFileHook([&app](TPhotoWindow::MapFile) -> std::optional<QString> { return app.PathOf("f.gpkg"); });
    answer = TPhotoWindow::Answer::Save;
    app.Trigger("Nactsnimek1");
    QVERIFY2(QFile::exists(app.PathOf("f.gpkg")), qPrintable(window->MessageText()));
    QVERIFY(window->Features().empty() && !window->HasUnsavedFeatures());
    QCOMPARE(window->FeatureList()->rowCount(), 0);
  }

  // "Viditelný terén" on the generated landscape: the valley floor before
  // the camera is seen, the ridge's far slope is hidden behind its crest
  // (above the camera); on the photograph the ground below is shaded, the
  // sky above not.
  void shadesTheTerrainTheCameraSees() {
    AppFixture app;
    QTemporaryDir made;
    QCOMPARE(QProcess::execute(QStringLiteral("python3"),
                               {QStringLiteral(STELVAR_EXAMPLES_DIR "/make_landscape.py"), made.path()}),
             0);
    const auto read = [&made](const char* name) {
      QFile file(made.filePath(QString::fromLatin1(name)));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    app.LoadCamera(read("landscape-camera.txt"));
    app.LoadPoints(read("landscape-points.txt"));
    const QString photo = Save(Gradient(4000, 3000, QImage::Format_Grayscale8), QStringLiteral("land.png"));
    app.Main().SetPhotoFileHook([&photo]() -> std::optional<QString> { return photo; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    window->WaitForGuidance();
    QVERIFY(window->GuidanceOrientation().has_value());
    window->SetMapping(true);
    QVERIFY2(window->SetTerrainSurface(made.filePath(QStringLiteral("landscape.asc"))),
             qPrintable(window->MessageText()));
    QVERIFY(window->View()->Overlay().isNull());
    window->SetVisibleTerrainShown(true);
    const QImage onPhoto = window->View()->Overlay();
    QVERIFY(!onPhoto.isNull());
    QCOMPARE(qAlpha(onPhoto.pixel(onPhoto.width() / 2, onPhoto.height() - 1)) > 0, true);
    QCOMPARE(qAlpha(onPhoto.pixel(onPhoto.width() / 2, 0)), 0);
    const QImage plan = window->MakePlanScene().visible;
    QVERIFY(!plan.isNull());
    // The model's cells are 25 m; the plan's samples span its 79 x 59 squares.
    const auto sample = [&plan](int column, int row) {
      return qAlpha(plan.pixel(static_cast<int>(std::lround(column * (plan.width() - 1) / 79.0)),
                               static_cast<int>(std::lround(row * (plan.height() - 1) / 59.0)))) > 0;
    };
    QVERIFY(sample(40, 45));   // the valley floor before the camera
    QVERIFY(!sample(40, 4));   // behind the ridge
    QVERIFY(!sample(40, 59));  // behind the camera
    window->SetVisibleTerrainShown(false);
    QVERIFY(window->View()->Overlay().isNull());
  }

  void fixedTextHasNoSignForARoundedZero() {
    const std::vector<std::tuple<double, int, QString>> cases{{-0.001, 2, QStringLiteral("0,00")},
                                                              {-0.0, 0, QStringLiteral("0")},
                                                              {-0.006, 2, QStringLiteral("-0,01")},
                                                              {-10.0, 2, QStringLiteral("-10,00")},
                                                              {0.004, 2, QStringLiteral("0,00")}};
    for (const auto& [value, decimals, text] : cases) QCOMPARE(FixedText(value, decimals, ','), text);
  }

  // Through the main window's menu: the photograph opens in "Měření snímku"
  // with the loaded control points drawn; a failed open says why and keeps
  // the photograph shown.
  void opensThroughTheMenuAndKeepsThePhotoOnFailure() {
    AppFixture app;
    app.LoadCamera("1000\n200\n150\n0\n0\n0\n0\n0\n");
    app.LoadPoints("1 10 20 30 40.375 30.8125\n2 11 21 31 117.6875 52.25\n3 12 22 32 63.5 91.4375\n");
    QString next = Save(MarkedPhotograph(), QStringLiteral("menu.png"));
    app.Main().SetPhotoFileHook([&next]() -> std::optional<QString> { return next; });
    app.Trigger("Nactsnimek1");
    TPhotoWindow* window = app.Main().PhotoWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Měření snímku - ") + next);
    QCOMPARE(app.StatusTexts().first(),
             QString::fromUtf8("Pozor - snímek 200 × 150 pixelů je menší než rám kamery 2·x0 × 2·y0 = 400 × 300"));
    QCOMPARE(app.StatusTexts().at(1), QStringLiteral("Načten snímek: ") + next);
    const std::vector<PhotoPointMark>& marks = window->View()->Points();
    QCOMPARE(marks.size(), std::size_t{3});
    QCOMPARE(marks[1].number, QStringLiteral("2"));
    QCOMPARE(marks[1].image, QPointF(117.6875, 52.25));
    // A second load replaces them, though the menu stays as it was.
    app.LoadPoints(PointsFile(4));
    QCOMPARE(window->View()->Points().size(), std::size_t{4});
    const Photo* shown = window->CurrentPhoto();

    next = WriteBytes(dir, QStringLiteral("cut.png"), ReadAll(next).left(300));
    app.Trigger("Nactsnimek1");
    QCOMPARE(window->CurrentPhoto(), shown);
    QCOMPARE(window->View()->CurrentPhoto(), shown);
    QVERIFY(app.StatusTexts().first().startsWith(QStringLiteral("Chyba - snímek ") + next));
    QCOMPARE(app.Messages().size(), 1);
    // A FIFO nobody writes to is refused at once (the window used to wait
    // in open() until someone wrote), and so is half a JPEG with its end
    // marker, which the decoder fills grey.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("menu-fifo.jpg")));
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    const QByteArray jpeg = ReadAll(Save(MarkedPhotograph(), QStringLiteral("menu.jpg")));
    for (const QString& bad :
         {QFile::decodeName(fifo),
          WriteBytes(dir, QStringLiteral("menu-half.jpg"), jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9"))}) {
      next = bad;
      app.Trigger("Nactsnimek1");
      QCOMPARE(window->CurrentPhoto(), shown);
      QVERIFY2(app.StatusTexts().first().startsWith(QStringLiteral("Chyba - snímek ") + bad) ||
                   app.StatusTexts().first().startsWith(QStringLiteral("Chyba - snímek nelze")),
               qPrintable(app.StatusTexts().first()));
    }
    QVERIFY(app.StatusTexts().first().contains(QStringLiteral("Corrupt JPEG data")));
    QVERIFY(app.StatusTexts().at(1).endsWith(QStringLiteral("z roury nepřišla žádná data")));
    QCOMPARE(app.Messages().size(), 3);

    // A cancelled dialog changes nothing; a failed points load takes the
    // symbols away with the points.
    app.Main().SetPhotoFileHook([]() -> std::optional<QString> { return std::nullopt; });
    const int lines = static_cast<int>(app.StatusTexts().size());
    app.Trigger("Nactsnimek1");
    QCOMPARE(static_cast<int>(app.StatusTexts().size()), lines);
    app.LoadPoints("1 2 x\n");
    QVERIFY(window->View()->Points().empty());
  }
};

}  // namespace stelvar::testing

QObject* NewPhotoTest() { return new stelvar::testing::PhotoTest; }

#include "photo_test.moc"
