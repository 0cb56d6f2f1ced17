// The pictures' shared library: its one exported routine hands the bench to
// the drawing routine the window uses, so stelvar-cli draws the same bytes.

#include "app/plot_entry.h"

#include <QImage>
#include <QSize>

#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>

#include "app/photo_image.h"
#include "app/plot_draw.h"
#include "workbench/workbench.h"

extern "C" __attribute__((visibility("default"))) int stelvar_write_picture(
    int interface, std::size_t benchSize, const stelvar::Workbench* bench, const char* file, int plan, int width,
    int height, char decimalSeparator, const char* photo, int (*photoSize)[2], std::string* error,
    const std::vector<stelvar::OverlayLine>* overlay) {
  (*photoSize)[0] = (*photoSize)[1] = 0;
  if (interface != stelvar::kPictureInterface || benchSize != sizeof(stelvar::Workbench)) {
    *error = "Chyba - knihovna obrázků je z jiného sestavení než stelvar-cli";
    return 0;
  }
  try {
    QSize size;
    const bool written = stelvar::WritePicture(
        *bench, file, plan != 0 ? stelvar::PlotKind::Plan : stelvar::PlotKind::Photo, QSize(width, height),
        decimalSeparator, *error, photo != nullptr ? photo : "", &size, overlay);
    (*photoSize)[0] = size.width() > 0 ? size.width() : 0;
    (*photoSize)[1] = size.height() > 0 ? size.height() : 0;
    return written ? 1 : 0;
  } catch (const std::exception& failure) {
    *error = failure.what();
    return -1;
  }
}

// The type the program looks the symbol up as is the type defined here.
static_assert(std::is_same_v<decltype(&stelvar_write_picture), StelvarWritePicture>);

extern "C" __attribute__((visibility("default"))) int stelvar_read_photo_pixels(int interface, const char* photo,
                                                                                std::vector<std::uint8_t>* pixels,
                                                                                int (*shape)[3], std::string* error) {
  (*shape)[0] = (*shape)[1] = (*shape)[2] = 0;
  pixels->clear();
  if (interface != stelvar::kPhotoPixelsInterface) {
    *error = "Chyba - knihovna obrázků je z jiného sestavení než stelvar-cli";
    return 0;
  }
  try {
    // As for a picture: the platform's remarks mean nothing to a terminal.
    struct QuietPlatform {
      QtMessageHandler previous =
          qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
          });
      ~QuietPlatform() { qInstallMessageHandler(previous); }
    };
    std::unique_ptr<stelvar::Photo> opened;
    stelvar::PhotoOpenFailure failure;
    {
      const QuietPlatform quiet;
      stelvar::EnsureTerminalApplication();
      opened = stelvar::Photo::Open(QString::fromLocal8Bit(photo, static_cast<qsizetype>(std::strlen(photo))), failure);
    }
    if (!opened) {
      *error = (QStringLiteral("Chyba - ") + failure.text).toStdString();
      return 0;
    }
    // The photograph as the window shows it: grey stays one channel, colour
    // goes as R, G, B for the centring's own weights of the three.
    QImage image = opened->Level(0);
    const bool grey = image.format() == QImage::Format_Grayscale8;
    if (!grey) image.convertTo(QImage::Format_RGB888);
    const int channels = grey ? 1 : 3;
    const auto row = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(channels);
    pixels->resize(row * static_cast<std::size_t>(image.height()));
    for (int j = 0; j < image.height(); ++j) {
      std::memcpy(pixels->data() + row * static_cast<std::size_t>(j), image.constScanLine(j), row);
    }
    (*shape)[0] = image.width();
    (*shape)[1] = image.height();
    (*shape)[2] = channels;
    return 1;
  } catch (const std::exception& failure) {
    *error = failure.what();
    return -1;
  }
}

static_assert(std::is_same_v<decltype(&stelvar_read_photo_pixels), StelvarReadPhotoPixels>);
