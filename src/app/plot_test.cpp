// "Grafické zobrazení": what the pictures take from a result, where the
// residual vectors end up on screen, the saved files, and the window's menu
// item, zoom and fit.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QWheelEvent>
#include <QApplication>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <cmath>

#include "app/app_test_support.h"
#include "app/plot_draw.h"
#include "app/plot_scene.h"
#include "app/plot_window.h"
#include "app/point_dialogs.h"
#include "app/chooser.h"
#include "app/quorvan.h"
#include "workbench/workbench.h"

namespace stelvar::testing {
namespace {

// The examples with point 105 measured 60 px off to the right: a gross error.
QByteArray PointsWithGrossError() {
  QByteArray points = ExampleFile("points.txt");
  points.replace("1647.77 3428.10", "1707.77 3428.10");
  return points;
}

bool Bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 140; }
bool Reddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }

// How many pixels of `image` within `radius` of `at` pass `test`.
int CountNear(const QImage& image, QPointF at, int radius, bool (*test)(QRgb)) {
  int count = 0;
  for (int y = static_cast<int>(at.y()) - radius; y <= static_cast<int>(at.y()) + radius; ++y) {
    for (int x = static_cast<int>(at.x()) - radius; x <= static_cast<int>(at.x()) + radius; ++x) {
      if (image.valid(x, y) && test(image.pixel(x, y))) ++count;
    }
  }
  return count;
}

}  // namespace

class PlotTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  void ComputeFinalOrientation(const QByteArray& points) {
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(points);
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    QCOMPARE(app->Windows().Form12().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
  }
  void ComputeVoxel() {
    app->Trigger("vnjorientace1");
    app->Windows().Form4().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
    app->Windows().Form4().Button1Click();
    app->Windows().Form6().Button2Click();
    QCOMPARE(app->Windows().Form6().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
  }

 private slots:
  void init() { app = std::make_unique<AppFixture>(); }
  void cleanup() { app.reset(); }

  void thePhotographTakesTheResidualsOfTheFinalOrientation() {
    ComputeFinalOrientation(PointsWithGrossError());
    const Workbench& bench = app->Main().Bench();
    const PhotoScene scene = PhotoSceneOf(bench);
    const ResectionResult& final = *bench.FinalOrientation();
    QCOMPARE(scene.points.size(), std::size_t{10});
    QCOMPARE(scene.frameWidth, 2 * 3011.6);
    QCOMPARE(scene.frameHeight, 2 * 1987.3);
    double largest = 0;
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
      const PhotoPoint& p = scene.points[i];
      QCOMPARE(p.number, final.points[i].number);
      QCOMPARE(p.role, final.points[i].role);
      // Row downwards: the corrected table's y and the residual's y reversed.
      QCOMPARE(p.row, -static_cast<double>(bench.CorrectedPointTable()->GetPrvek(static_cast<int>(i) + 1, 6)));
      QCOMPARE(p.vx, final.points[i].vx);
      QCOMPARE(p.vrow, -final.points[i].vy);
      if (p.role == PointRole::Used) largest = std::max(largest, std::hypot(p.vx, p.vrow));
    }
    const PhotoPoint& gross = scene.points[4];
    QCOMPARE(gross.role, PointRole::GrossError);
    // Computed minus measured: the point was measured 60 px too far right.
    QVERIFY(gross.vx < -55 && gross.vx > -65);
    // The largest used vector is drawn about a twentieth of the frame long,
    // by a round factor.
    const double length = largest * scene.magnification;
    QVERIFY2(length <= 2 * 3011.6 / 20 && length > 2 * 3011.6 / 20 / 5.01, qPrintable(QString::number(length)));
    const double decade = std::pow(10.0, std::floor(std::log10(scene.magnification)));
    const double mantissa = scene.magnification / decade;
    QVERIFY(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9);
  }

  void residualVectorsPointTheWayAndHaveTheScaledLength() {
    // One used point with a residual to the right and up, one gross error.
    PhotoScene scene;
    scene.frameWidth = 1000;
    scene.frameHeight = 800;
    scene.magnification = 50;
    PhotoPoint used;
    used.number = 1;
    used.x = 300;
    used.row = 400;
    used.role = PointRole::Used;
    used.hasResidual = true;
    used.vx = 4;    // 200 px to the right once magnified
    used.vrow = -2; // 100 px up
    PhotoPoint gross = used;
    gross.number = 2;
    gross.x = 700;
    gross.row = 600;
    gross.role = PointRole::GrossError;
    gross.vx = 0;
    gross.vrow = 150;  // 150 px down, drawn at its true length
    scene.points = {used, gross};
    const QSize size(500, 420);
    const PlotView view = FitView(PhotoBounds(scene), size);
    QImage image(size, QImage::Format_ARGB32);
    {
      QPainter painter(&image);
      DrawPhoto(painter, scene, view, size);
    }
    // Along the used vector: blue at its middle and near its tip, nothing
    // blue where a vector the other way would lie.
    const QPointF from = view.Map(QPointF(300, 400));
    QVERIFY(CountNear(image, view.Map(QPointF(400, 350)), 1, Bluish) > 0);
    QVERIFY(CountNear(image, view.Map(QPointF(490, 305)), 2, Bluish) > 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(200, 450)), 3, Bluish), 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(560, 330)), 3, Bluish), 0);  // beyond the tip
    QVERIFY(CountNear(image, from, 2, Bluish) > 0);
    // The gross error and its vector in red, at its true length: not
    // magnified fifty times.
    QVERIFY(CountNear(image, view.Map(QPointF(700, 600)), 2, Reddish) > 0);
    QVERIFY(CountNear(image, view.Map(QPointF(700, 670)), 1, Reddish) > 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(700, 790)), 3, Reddish), 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(700, 600)), 3, Bluish), 0);
    QCOMPARE(MagnificationText(50), QStringLiteral("1 pix ≙ 50 pix"));
  }

  void thePlanHoldsOneCentrePerSolutionRow() {
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
    ComputeVoxel();
    const Workbench& bench = app->Main().Bench();
    int rows = 0;
    for (int i = 1; i <= bench.OrientationSolutions()->r(); ++i) {
      bool zero = true;
      for (int k = 1; k <= 12; ++k) zero = zero && bench.OrientationSolutions()->GetPrvek(i, k) == 0;
      rows += zero ? 0 : 1;
    }
    QVERIFY(rows > 0);
    PlanScene plan = PlanSceneOf(bench);
    QCOMPARE(static_cast<int>(plan.centres.size()), rows);
    QCOMPARE(plan.points.size(), std::size_t{10});
    for (const PlanCentre& c : plan.centres) QVERIFY(!c.final);

    // The final orientation after it: one more centre, "V", near the true
    // camera of the examples, looking at the facade (towards +Y, where the
    // points are).
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    plan = PlanSceneOf(bench);
    QCOMPARE(static_cast<int>(plan.centres.size()), rows + 1);
    const PlanCentre& final = plan.centres.back();
    QVERIFY(final.final);
    QCOMPARE(final.label, std::string("V"));
    QCOMPARE(final.X, static_cast<double>(bench.FinalOrientation()->centre[0]));
    QVERIFY(std::fabs(std::hypot(final.dirX, final.dirY) - 1) < 1e-9);
    double meanX = 0, meanY = 0;
    for (const PlanPoint& p : plan.points) {
      meanX += p.X / 10;
      meanY += p.Y / 10;
    }
    // The points lie ahead of the camera in the plan.
    QVERIFY((meanX - final.X) * final.dirX + (meanY - final.Y) * final.dirY > 0);
  }

  void savedPngAndSvgShowTheSameExtent() {
    ComputeFinalOrientation(ExampleFile("points.txt"));
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("photo.png")));
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("photo.svg")));
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("photo.jpg")));
    app->Trigger("Grafika1");
    TPlotWindow* window = app->Main().PlotWindow();
    QVERIFY(window != nullptr && window->isVisible());
    const QSize size = window->PhotoView().size();
    window->SaveClick();
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Uložen obrázek: ") + app->PathOf(QStringLiteral("photo.png")));
    window->SaveClick();
    window->SaveClick();
    QVERIFY(app->StatusTexts().first().startsWith(QStringLiteral("Chyba - obrázek musí mít koncovku .png nebo .svg")));

    const QImage png(app->PathOf(QStringLiteral("photo.png")));
    QCOMPARE(png.size(), size);
    // The PNG is what the widget shows.
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32),
             window->PhotoView().grab().toImage().convertToFormat(QImage::Format_RGB32));
    QFile svgFile(app->PathOf(QStringLiteral("photo.svg")));
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(svgFile.readAll());
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("viewBox=\"0 0 (\\d+) (\\d+)\"")).match(svg);
    QVERIFY(box.hasMatch());
    QCOMPARE(QSize(box.captured(1).toInt(), box.captured(2).toInt()), size);
    QVERIFY(svg.contains(QStringLiteral("1 pix ≙ ")));
    QVERIFY(!QFileInfo::exists(app->PathOf(QStringLiteral("photo.jpg"))));
  }

  void theMenuItemFollowsAResultAndTheViewsZoomAndFit() {
    QAction* item = app->Action("Grafika1");
    QVERIFY(!item->isEnabled());
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
    QVERIFY(!item->isEnabled());
    ComputeVoxel();
    QVERIFY(item->isEnabled());
    app->Trigger("Grafika1");
    TPlotWindow* window = app->Main().PlotWindow();
    QVERIFY(window != nullptr);
    QCOMPARE(window->Tabs()->tabText(0), QStringLiteral("Snímek"));
    QCOMPARE(window->Tabs()->tabText(1), QStringLiteral("Půdorys"));
    PlotWidget& photo = window->PhotoView();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const PlotView fitted = photo.View();

    // The wheel zooms about the cursor: the scene point under it stays.
    const QPointF cursor(100, 120);
    const QPointF under = fitted.Unmap(cursor);
    QWheelEvent wheel(cursor, photo.mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&photo, &wheel);
    QCOMPARE(photo.View().scale, fitted.scale * 1.25);
    QVERIFY(QLineF(photo.View().Map(under), cursor).length() < 1e-6);

    // A drag pans by the mouse's way.
    const PlotView zoomed = photo.View();
    QTest::mousePress(&photo, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 190), photo.mapToGlobal(QPointF(230, 190)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&photo, &move);
    QTest::mouseRelease(&photo, Qt::LeftButton, Qt::NoModifier, QPoint(230, 190));
    QCOMPARE(photo.View().offset, zoomed.offset + QPointF(30, -10));

    // A double-click fits everything again.
    QTest::mouseDClick(&photo, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(photo.View().scale, fitted.scale);
    QCOMPARE(photo.View().offset, fitted.offset);

    // A new result reaches an open window.
    const std::size_t before = window->PlanView().Plan().centres.size();
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    QCOMPARE(window->PlanView().Plan().centres.size(), before + 1);
  }
};

}  // namespace stelvar::testing

QObject* NewPlotTest() { return new stelvar::testing::PlotTest; }

#include "plot_test.moc"
