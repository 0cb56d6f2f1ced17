// The pictures' shared library: its one exported routine hands the bench to
// the drawing routine the window uses, so stelvar-cli draws the same bytes.

#include "app/plot_entry.h"

#include <QSize>

#include <exception>
#include <type_traits>

#include "app/plot_draw.h"
#include "workbench/workbench.h"

extern "C" __attribute__((visibility("default"))) int stelvar_write_picture(
    int interface, std::size_t benchSize, const stelvar::Workbench* bench, const char* file, int plan, int width,
    int height, char decimalSeparator, const char* photo, int (*photoSize)[2], std::string* error) {
  (*photoSize)[0] = (*photoSize)[1] = 0;
  if (interface != stelvar::kPictureInterface || benchSize != sizeof(stelvar::Workbench)) {
    *error = "Chyba - knihovna obrázků je z jiného sestavení než stelvar-cli";
    return 0;
  }
  try {
    QSize size;
    const bool written =
        stelvar::WritePicture(*bench, file, plan != 0 ? stelvar::PlotKind::Plan : stelvar::PlotKind::Photo,
                              QSize(width, height), decimalSeparator, *error, photo != nullptr ? photo : "", &size);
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
