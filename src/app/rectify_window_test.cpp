// "Překreslení" and "Ortofoto" in the window: their menu places, the run
// from the dialog to the file and the result's window (its marks at their
// object positions, a check point's difference, the scale bar), a refusal
// and "Storno" leaving no file, and the preview of a large output.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

#include "app/app_test_support.h"
#include "app/photo_image.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "app/rectify_dialog.h"
#include "app/rectify_window.h"

namespace stelvar::testing {
namespace {

// A tile output that keeps nothing.
class NoOutput : public rectify::TileOutput {
 public:
  bool Write(const rectify::Tile&, std::string&) noexcept override { return true; }
  bool Finish(std::string&) noexcept override { return true; }
};

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Names(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* action : actions) names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
  return names;
}

}  // namespace

class RectifyWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QTemporaryDir landscape;  // the generated landscape: its terrain model, camera, points, photograph
  QString facade;
  std::unique_ptr<AppFixture> app;
  bool stillOpen = false;  // the dialog after the last "Spustit"

  // The house's final orientation with point 110 left out (a check point),
  // and its photograph open.
  void Prepare() {
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
    app->Trigger("Vyrovnani1");
    auto* grid = app->Windows().Form12().findChild<QTableView*>(QStringLiteral("StringGrid1"));
    const QRect last = grid->visualRect(grid->model()->index(grid->model()->rowCount() - 1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
    app->Windows().Form12().Button2Click();
    QCOMPARE(app->Windows().Form12().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    app->Main().SetPhotoFileHook([this]() -> std::optional<QString> { return facade; });
    app->Trigger("Nactsnimek1");
    QVERIFY(app->Main().PhotoWindow() != nullptr);
  }

  // Opens "Překreslení", lets `fill` set its fields, presses "Spustit" and
  // then "Zavřít" when the dialog is still open.
  void RunDialog(const std::function<void(TRectifyDialog&)>& fill) {
    app->Trigger("Prekresleni1");
    TRectifyDialog& dialog = *app->Main().RectifyDialog();
    QVERIFY(dialog.isVisible());
    fill(dialog);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("StartButton")), Qt::LeftButton);
    stillOpen = dialog.isVisible();
    if (stillOpen) dialog.reject();
  }
  static void Set(TRectifyDialog& dialog, const char* name, const QString& text) {
    dialog.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
  }
  void FillWall(TRectifyDialog& dialog, const QString& output) {
    dialog.findChild<QRadioButton*>(QStringLiteral("PlaneHeight"))->setChecked(true);
    Set(dialog, "PlaneHeightEdit", QStringLiteral("20"));
    // The window's numbers take the Czech decimal comma.
    Set(dialog, "PixelSizeEdit", QStringLiteral("0,005"));
    Set(dialog, "ExtentMinAlong", QStringLiteral("99,8"));
    Set(dialog, "ExtentMinUp", QStringLiteral("49,8"));
    Set(dialog, "ExtentMaxAlong", QStringLiteral("108,2"));
    Set(dialog, "ExtentMaxUp", QStringLiteral("56,2"));
    Set(dialog, "OutputEdit", output);
  }
  // The landscape's final orientation with point 8 left out (a check
  // point), and its photograph open.
  void PrepareLandscape() {
    app->LoadCamera(Bytes(landscape.filePath("hills-camera.txt")));
    app->LoadPoints(Bytes(landscape.filePath("hills-points.txt")));
    app->Trigger("Vyrovnani1");
    auto* grid = app->Windows().Form12().findChild<QTableView*>(QStringLiteral("StringGrid1"));
    const QRect last = grid->visualRect(grid->model()->index(grid->model()->rowCount() - 1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
    app->Windows().Form12().Button2Click();
    QCOMPARE(app->Windows().Form12().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    app->Main().SetPhotoFileHook([this]() -> std::optional<QString> { return landscape.filePath("hills.png"); });
    app->Trigger("Nactsnimek1");
  }
  void FillLandscape(TRectifyDialog& dialog) {
    Set(dialog, "TerrainEdit", landscape.filePath("hills-dem.asc"));
    Set(dialog, "PixelSizeEdit", QStringLiteral("0,5"));
    Set(dialog, "ExtentMinAlong", QStringLiteral("100"));
    Set(dialog, "ExtentMinUp", QStringLiteral("100"));
    Set(dialog, "ExtentMaxAlong", QStringLiteral("500"));
    Set(dialog, "ExtentMaxUp", QStringLiteral("500"));
  }
  QStringList Leftovers() const { return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

 private slots:
  void initTestCase() {
    const QString drawn = dir.filePath(QStringLiteral("facade.pgm"));
    const int made = QProcess::execute(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(STELVAR_EXAMPLES_DIR "/make_rectify_examples.py"), QStringLiteral("facade"), drawn});
    QCOMPARE(made, 0);
    // The measuring window opens the photograph formats of cameras.
    facade = dir.filePath(QStringLiteral("facade.png"));
    QVERIFY(QImage(drawn).save(facade));
    QFile::remove(drawn);
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral(STELVAR_EXAMPLES_DIR "/make_rectify_examples.py"),
                                QStringLiteral("hills"), landscape.path()}),
             0);
    QVERIFY(QImage(landscape.filePath(QStringLiteral("hills.pgm"))).save(landscape.filePath("hills.png")));
  }
  void init() { app = std::make_unique<AppFixture>(); }
  void cleanup() {
    app.reset();
    for (const QString& name : Leftovers()) {
      if (name != QLatin1String("facade.png")) QFile::remove(dir.filePath(name));
    }
  }

  // After every item of "Výsledky", and only with a final orientation.
  void menuEntriesAfterTheResults() {
    auto* results = app->Main().menuBar()->findChildren<QMenu*>().at(2);
    QCOMPARE(results->title(), QStringLiteral("Výsledky"));
    QCOMPARE(Names(results->actions()), QStringList({"Opravadistorze2", "Grafika1", "|", "Prekresleni1", "Ortofoto1"}));
    QCOMPARE(app->Action("Prekresleni1")->text(), QStringLiteral("Překreslení"));
    QCOMPARE(app->Action("Ortofoto1")->text(), QStringLiteral("Ortofoto"));
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
    QVERIFY(!app->Action("Prekresleni1")->isEnabled() && !app->Action("Ortofoto1")->isEnabled());
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    QVERIFY(app->Action("Prekresleni1")->isEnabled() && app->Action("Ortofoto1")->isEnabled());
  }

  void theWallOpensInItsWindowWithMarksAndScale() {
    Prepare();
    const QString output = dir.filePath(QStringLiteral("wall.tif"));
    RunDialog([&](TRectifyDialog& dialog) { FillWall(dialog, output); });
    QVERIFY2(app->Messages().isEmpty(), qPrintable(app->Messages().join(QLatin1Char('\n'))));
    QVERIFY(QFile::exists(output));
    QVERIFY2(app->StatusTexts().first().startsWith(QStringLiteral("Překreslený snímek uložen: ")),
             qPrintable(app->StatusTexts().first()));
    QVERIFY(app->StatusTexts().first().endsWith(QStringLiteral("(1680 × 1280 pixelů po 0,005 m)")));
    QVERIFY(!stillOpen);

    TRectifiedWindow* window = app->Main().RectifiedWindow();
    QVERIFY(window != nullptr && window->isVisible());
    RectifiedView* view = window->View();
    QCOMPARE(view->CurrentPhoto()->Size(), QSize(1680, 1280));
    // The wall's points (those within a per cent of the output's diagonal,
    // 0.106 m, of Z = 20: 105 and 110; 103 lies 0.12 m off) at
    // their X, Y: columns from X = 99.8, rows down from Y = 56.2.
    QStringList numbers;
    for (const PhotoPointMark& mark : view->Points()) {
      numbers << mark.number.section(QLatin1Char(' '), 0, 0);
      if (mark.number.startsWith(QLatin1String("105"))) {
        QVERIFY(std::abs(mark.image.x() - (100.15 - 99.8) / 0.005) < 1e-6);
        QVERIFY(std::abs(mark.image.y() - (56.2 - 50.25) / 0.005) < 1e-6);
        QVERIFY(!mark.residualTip);
        QCOMPARE(mark.number, QStringLiteral("105"));
      }
      if (mark.number.startsWith(QLatin1String("110"))) {
        // Left out: where its measured ray meets the wall, a few millimetres off.
        QVERIFY(mark.residualTip.has_value());
        const QString metres = mark.number.section(QStringLiteral("Δ "), 1).section(QLatin1Char(' '), 0, 0);
        bool ok = false;
        const double difference = QLocale().toDouble(metres, &ok);
        QVERIFY2(ok && difference < 0.05, qPrintable(mark.number));
        QVERIFY(std::abs(QLineF(mark.image, *mark.residualTip).length() * 0.005 - difference) < 0.001);
      }
    }
    QCOMPARE(numbers, QStringList({"105", "110"}));
    // The bar: a round length, as long on screen as the view's scale makes it.
    window->resize(900, 700);
    view->grab();
    QVERIFY(view->BarMetres() > 0);
    QVERIFY(std::abs(view->BarPixels() - view->BarMetres() / 0.005 * view->Scale()) < 1e-6);
    const double before = view->BarMetres();
    view->ZoomBy(4, QPointF(view->width() / 2.0, view->height() / 2.0));
    view->grab();
    QVERIFY(view->BarMetres() < before);
  }

  // The core's refusal in a message, the dialog still open, nothing written.
  void aRefusedPlaneWritesNothing() {
    Prepare();
    const QString output = dir.filePath(QStringLiteral("fit.png"));
    RunDialog([&](TRectifyDialog& dialog) {
      FillWall(dialog, output);
      dialog.findChild<QRadioButton*>(QStringLiteral("PlaneFit"))->setChecked(true);
      for (const char* name : {"ExtentMinAlong", "ExtentMinUp", "ExtentMaxAlong", "ExtentMaxUp"}) Set(dialog, name, {});
    });
    QVERIFY(stillOpen);
    QCOMPARE(app->Messages().size(), 1);
    QVERIFY2(app->Messages().first().startsWith(QStringLiteral("rovina: body neleží v jedné rovině: bod ")),
             qPrintable(app->Messages().first()));
    QVERIFY(app->StatusTexts().first().endsWith(output + QStringLiteral(" nezapsán")));
    QCOMPARE(Leftovers(), QStringList({"facade.png"}));
    QVERIFY(app->Main().RectifiedWindow() == nullptr);
  }

  // A field that is not a number is named before anything runs.
  void aBadFieldIsNamed_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("pixel size") << "PixelSizeEdit"
                                << "0.005"
                                << "velikost pixelu musí být číslo větší než nula";
    QTest::newRow("an extent's side") << "ExtentMaxUp"
                                      << ""
                                      << "rozsah: zadejte všechny čtyři meze";
    QTest::newRow("the output's format") << "OutputEdit"
                                         << "wall.bmp"
                                         << "výstupní soubor musí končit .tif";
  }
  void aBadFieldIsNamed() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Prepare();
    RunDialog([&](TRectifyDialog& dialog) {
      FillWall(dialog, dir.filePath(QStringLiteral("wall.tif")));
      Set(dialog, field.toLatin1().constData(), text);
    });
    QCOMPARE(app->Messages().size(), 1);
    QVERIFY2(app->Messages().first().startsWith(message), qPrintable(app->Messages().first()));
    QCOMPARE(Leftovers(), QStringList({"facade.png"}));
  }

  // The orthophoto on the landscape's terrain model, point 8 left out: the
  // points at their X, Y (columns from X = 100, rows down from Y = 500),
  // the check point within a cell of where its ray meets the terrain.
  void theOrthophotoOpensWithItsMarks() {
    PrepareLandscape();
    app->Trigger("Ortofoto1");
    TRectifyDialog& dialog = *app->Main().OrthophotoDialog();
    FillLandscape(dialog);
    const QString output = dir.filePath(QStringLiteral("ortho.png"));
    Set(dialog, "OutputEdit", output);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("StartButton")), Qt::LeftButton);
    QVERIFY2(app->Messages().isEmpty(), qPrintable(app->Messages().join(QLatin1Char('\n'))));
    QVERIFY(!dialog.isVisible());
    QVERIFY(QFile::exists(output) && QFile::exists(dir.filePath(QStringLiteral("ortho.pgw"))));
    QVERIFY(app->StatusTexts().first().startsWith(QStringLiteral("Ortofoto uloženo: ")));

    TRectifiedWindow* window = app->Main().RectifiedWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Ortofoto - ortho.png"));
    QCOMPARE(window->View()->CurrentPhoto()->Size(), QSize(800, 800));
    bool checked = false;
    for (const PhotoPointMark& mark : window->View()->Points()) {
      if (mark.number == QLatin1String("3")) {
        QVERIFY(std::abs(mark.image.x() - (250 - 100) / 0.5) < 1e-6);
        QVERIFY(std::abs(mark.image.y() - (500 - 300) / 0.5) < 1e-6);
      }
      if (mark.number.startsWith(QStringLiteral("8 (Δ "))) {
        checked = true;
        QVERIFY(mark.residualTip.has_value());
        QVERIFY2(QLineF(mark.image, *mark.residualTip).length() < 1, qPrintable(mark.number));
      }
    }
    QVERIFY(checked);
  }

  // "Přesnost do souboru" only in "Ortofoto": a GeoTIFF of its own, named
  // by the final status line; another ending is refused before the run.
  void theOrthophotosPrecisionGoesToItsOwnFile() {
    PrepareLandscape();
    app->Trigger("Prekresleni1");
    QVERIFY(app->Main().RectifyDialog() != nullptr);
    QVERIFY(app->Main().RectifyDialog()->findChild<QLineEdit*>(QStringLiteral("SigmaEdit")) == nullptr);
    app->Main().RectifyDialog()->reject();
    app->Trigger("Ortofoto1");
    TRectifyDialog& dialog = *app->Main().OrthophotoDialog();
    FillLandscape(dialog);
    const QString output = dir.filePath(QStringLiteral("ortho.tif")), sigma = dir.filePath(QStringLiteral("sigma.tif"));
    Set(dialog, "OutputEdit", output);
    Set(dialog, "SigmaEdit", dir.filePath(QStringLiteral("sigma.png")));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("StartButton")), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(app->Messages().size(), 1);
    QVERIFY2(app->Messages().first().startsWith(QStringLiteral("přesnost ortofota se ukládá jen jako GeoTIFF")),
             qPrintable(app->Messages().first()));
    QCOMPARE(Leftovers(), QStringList({"facade.png"}));

    Set(dialog, "SigmaEdit", sigma);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("StartButton")), Qt::LeftButton);
    QCOMPARE(app->Messages().size(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY2(app->StatusTexts().first().endsWith(QStringLiteral(", přesnost: ") + sigma),
             qPrintable(app->StatusTexts().first()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"facade.png", "ortho.tif", "sigma.tif"}));
    QVERIFY(QFileInfo(sigma).size() > 1000);
  }

  // "Storno" of the progress dialog, once its bar shows how far the run
  // is: no file under the output's name, nor a temporary one beside it;
  // the dialog stays for another try.
  void stornoLeavesNoFile() {
    Prepare();
    QTimer watcher;
    watcher.setInterval(20);
    int percent = -1;
    connect(&watcher, &QTimer::timeout, [&] {
      auto* progress = app->Main().findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
      if (progress == nullptr || !progress->isVisible() || percent > 0) return;
      percent = progress->findChild<QProgressBar*>()->value();
      if (percent > 0) QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    watcher.start();
    const QString output = dir.filePath(QStringLiteral("wall.tif"));
    // 0.25 mm a pixel: 860 million pixels, many seconds even on many cores.
    RunDialog([&](TRectifyDialog& dialog) {
      FillWall(dialog, output);
      Set(dialog, "PixelSizeEdit", QStringLiteral("0,00025"));
    });
    watcher.stop();
    QVERIFY(percent > 0 && percent < 100);
    QVERIFY(stillOpen);
    QVERIFY(app->Messages().isEmpty());
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Chyba - výpočet přerušen: ") + output + " nezapsán");
    QCOMPARE(Leftovers(), QStringList({"facade.png"}));
  }

  // A large output is shown by every step-th cell: shown pixel i is cell
  // i * step, and its centre the cell's centre.
  void aLargeOutputIsShownByEveryStepthCell() {
    rectify::OutputGrid grid;
    grid.origin = Eigen::Vector3d(10, 0, 50);
    grid.u = Eigen::Vector3d::UnitX();
    grid.v = -Eigen::Vector3d::UnitZ();
    grid.pixelSize = 0.5;
    grid.width = 6000;
    grid.height = 5000;  // 30 million cells: every second one shown
    NoOutput none;
    RectifiedPreview preview(grid, none);
    QCOMPARE(preview.Step(), 2);
    rectify::Tile tile;
    tile.column = 3;
    tile.row = 5;
    tile.width = 4;
    tile.height = 3;
    tile.channels = 1;
    tile.bits = 16;
    for (int k = 0; k < 12; ++k) tile.values16.push_back(static_cast<std::uint16_t>(256 * (10 + k)));
    tile.mask.assign(12, rectify::kCellFilled);
    tile.mask[7] = rectify::kCellHidden;  // cell (6, 6)
    std::string error;
    QVERIFY(preview.Write(tile, error));
    const QImage image = preview.TakeImage();
    QCOMPARE(image.size(), QSize(3000, 2500));
    // Of the tile's cells only (4, 6) and (6, 6) are shown, the second hidden.
    QCOMPARE(image.pixel(2, 3), qRgb(15, 15, 15));
    QCOMPARE(qAlpha(image.pixel(3, 3)), 0);
    QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    QCOMPARE(qAlpha(image.pixel(1, 3)), 0);

    TRectifiedWindow window;
    window.Show(QImage(3000, 2500, QImage::Format_RGB32), 2, grid, QStringLiteral("x.tif"), {}, '.');
    const Eigen::Vector3d centre = window.ObjectAt(QPointF(3.5, 3.5));
    QVERIFY((centre - grid.At(6.5, 6.5)).norm() < 1e-9);
    const QPointF back = window.ImageOf(centre);
    QVERIFY(std::abs(back.x() - 3.5) < 1e-9 && std::abs(back.y() - 3.5) < 1e-9);
    QCOMPARE(window.View()->PixelMetres(), 1.0);
  }

  void scaleBarLengths_data() {
    QTest::addColumn<double>("metresPerPixel");
    QTest::addColumn<double>("maxPixels");
    QTest::addColumn<double>("metres");
    QTest::newRow("5 mm pixels, 200 px") << 0.005 << 200.0 << 1.0;
    QTest::newRow("exactly 2 m") << 0.01 << 200.0 << 2.0;
    QTest::newRow("just short of 5") << 0.0249 << 200.0 << 2.0;
    QTest::newRow("kilometres") << 12.0 << 200.0 << 2000.0;
    QTest::newRow("millimetres") << 0.00003 << 200.0 << 0.005;
    QTest::newRow("nothing to draw") << 0.0 << 200.0 << 0.0;
  }
  void scaleBarLengths() {
    QFETCH(double, metresPerPixel);
    QFETCH(double, maxPixels);
    QFETCH(double, metres);
    QVERIFY(std::abs(ScaleBarMetres(metresPerPixel, maxPixels) - metres) <= 1e-12 * std::max(1.0, metres));
  }
};

}  // namespace stelvar::testing

QObject* NewRectifyWindowTest() { return new stelvar::testing::RectifyWindowTest; }

#include "rectify_window_test.moc"
