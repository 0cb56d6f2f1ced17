// Renders the main window after a voxel computation on the example files, for
// the README: the file dialogs are answered with the example files and the
// dialogs' buttons pressed in the order a user presses them. Then the final
// orientation from the voxel rows, and both views of "Grafické zobrazení"
// beside OUTPUT as plot-photo.png and plot-plan.png. Last, a measuring
// session in "Měření snímku" on a photograph of the house drawn from the
// example points, four of them measured and the others predicted, beside
// OUTPUT as measuring.png.
//
//   stelvar_screenshot [OUTPUT.png [CAMERA [POINTS]]]

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "app/chooser.h"
#include "app/photo_view.h"
#include "app/photo_window.h"
#include "app/plot_window.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "app/windows.h"

namespace {

// A photograph of the house front at the camera's frame size: the wall
// between its four corner points, a round target at every point's measured
// position.
QImage HousePhotograph(const std::vector<stelvar::ControlPoint>& points, const stelvar::CameraParameters& camera) {
  QImage image(static_cast<int>(2 * camera.x0), static_cast<int>(2 * camera.y0), QImage::Format_RGB32);
  image.fill(QColor(120, 150, 175));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto at = [&](long double number) {
    for (const stelvar::ControlPoint& p : points) {
      if (p.number == number && p.image)
        return QPointF(static_cast<double>(p.image->x), static_cast<double>(p.image->y));
    }
    return QPointF();
  };
  painter.setPen(QPen(QColor(90, 70, 60), 12));
  painter.setBrush(QColor(215, 200, 170));
  painter.drawPolygon(QPolygonF({at(109), at(101), at(110), at(105)}));
  for (const stelvar::ControlPoint& p : points) {
    if (!p.image) continue;
    const QPointF centre = at(p.number);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, 40, 40);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 16, 16);
  }
  return image;
}

// Opens the house photograph and measures as a user midway does: four points
// measured, the next one chosen, the others where the orientation expects them.
bool GrabMeasuring(stelvar::TQuorvan& main, const QString& output) {
  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("house.jpg"));
  if (!HousePhotograph(main.Bench().Points(), main.Bench().Camera()).save(photo, "JPEG", 90)) return false;
  main.SetPhotoFileHook([photo]() -> std::optional<QString> { return photo; });
  main.Nactsnimek1Click();
  stelvar::TPhotoWindow* window = main.PhotoWindow();
  if (window == nullptr) return false;
  window->resize(1100, 640);
  for (long double number : {102, 104, 106, 107, 108, 110}) window->Unmeasure(number);
  window->WaitForGuidance();
  window->SelectPoint(102);
  QCoreApplication::processEvents();
  window->View()->Fit();
  return window->Predictions().size() == 6 && window->grab().save(output);
}

}  // namespace

int main(int argc, char* argv[]) {
  stelvar::StelvarApplication application(argc, argv);
  const QString root = QStringLiteral(STELVAR_SOURCE_DIR);
  const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : root + QStringLiteral("/docs/screenshot.png");
  const QString camera = argc > 2 ? QString::fromLocal8Bit(argv[2]) : root + QStringLiteral("/examples/camera.txt");
  const QString points = argc > 3 ? QString::fromLocal8Bit(argv[3]) : root + QStringLiteral("/examples/points.txt");

  stelvar::StelvarWindows windows;
  stelvar::TQuorvan& main = windows.Quorvan();
  main.SetFileHook([&](stelvar::FileDialog which) -> std::optional<QString> {
    if (which == stelvar::FileDialog::OpenDialog1) return camera;
    if (which == stelvar::FileDialog::OpenDialog3) return points;
    return std::nullopt;
  });
  int messages = 0;
  main.SetMessageHook([&](const QString& text) {
    std::fprintf(stderr, "message box: %s\n", qPrintable(text));
    ++messages;
  });
  main.show();

  int status = 0;
  QTimer::singleShot(300, [&] {
    main.Nastkameru1Click();
    main.Nastorientaci1Click();
    main.vnjorientace1Click();
    windows.Form4().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
    windows.Form4().Button1Click();
    windows.Form6().Button2Click();
    QTimer::singleShot(300, [&] {
      if (!main.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        status = 1;
      }
      status = status != 0 || messages != 0 || !windows.Form6().LastOutcome() ||
                       *windows.Form6().LastOutcome() != stelvar::ComputeOutcome::Success
                   ? 1
                   : 0;
      main.Vyrovnani1Click();
      windows.Form12().Button2Click();
      if (!windows.Form12().LastOutcome() || *windows.Form12().LastOutcome() != stelvar::ComputeOutcome::Success) {
        status = 1;
      }
      main.Grafika1Click();
      QTimer::singleShot(300, [&] {
        stelvar::TPlotWindow& plots = *main.PlotWindow();
        const QString folder = QFileInfo(output).absolutePath();
        plots.Tabs()->setCurrentIndex(0);
        if (!plots.grab().save(QDir(folder).filePath(QStringLiteral("plot-photo.png")))) status = 1;
        plots.Tabs()->setCurrentIndex(1);
        QTimer::singleShot(100, [&, folder] {
          if (!plots.grab().save(QDir(folder).filePath(QStringLiteral("plot-plan.png")))) status = 1;
          if (!GrabMeasuring(main, QDir(folder).filePath(QStringLiteral("measuring.png")))) status = 1;
          stelvar::StelvarApplication::exit(status);
        });
      });
    });
  });
  return stelvar::StelvarApplication::exec();
}
