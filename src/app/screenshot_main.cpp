// Renders the main window after a voxel computation on the example files, for
// the README: the file dialogs are answered with the example files and the
// dialogs' buttons pressed in the order a user presses them. Then the final
// orientation from the voxel rows, and both views of "Grafické zobrazení"
// beside OUTPUT as plot-photo.png and plot-plan.png.
//
//   stelvar_screenshot [OUTPUT.png [CAMERA [POINTS]]]

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "app/chooser.h"
#include "app/plot_window.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "app/windows.h"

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
          stelvar::StelvarApplication::exit(status);
        });
      });
    });
  });
  return stelvar::StelvarApplication::exec();
}
