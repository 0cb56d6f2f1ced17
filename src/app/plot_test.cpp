// "Grafické zobrazení": what the pictures take from a result, where the
// residual vectors end up on screen, the saved files, and the window's menu
// item, zoom and fit.

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>
#include <QApplication>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

#include "app/app_test_support.h"
#include "app/plot_data.h"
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

// The SVG text of a picture: its captions, legend and labels as written.
QString SvgText(const std::function<void(QPainter&, const QSize&)>& draw, const QSize& size = QSize(900, 650)) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size);
  QPainter painter(&generator);
  draw(painter, size);
  painter.end();
  return QString::fromUtf8(buffer.data());
}

QString PhotoSvg(const PhotoScene& scene) {
  return SvgText([&](QPainter& painter, const QSize& size) { DrawPhoto(painter, scene, FitPhoto(scene, size), size); });
}

QString PlanSvg(const PlanScene& scene) {
  return SvgText([&](QPainter& painter, const QSize& size) { DrawPlan(painter, scene, FitPlan(scene, size), size); });
}

const PhotoPoint& PointNumbered(const PhotoScene& scene, long double number) {
  return *std::find_if(scene.points.begin(), scene.points.end(),
                       [&](const PhotoPoint& p) { return p.number == number; });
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
    const PhotoScene scene = PhotoSceneOf(bench.PictureValues());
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
    QCOMPARE(scene.source->method, OrientationMethod::Resection);
    QCOMPARE(scene.row, 0);
    QVERIFY(scene.hasRms && scene.rmsPx > 0 && scene.rmsPx < largest);
    // Both factors round; the used vectors at most a third of the frame's
    // shorter side, the gross error's at most a fifth, by its own factor.
    const double shorter = 2 * 1987.3;
    QVERIFY2(largest * scene.magnification <= shorter / 3, qPrintable(QString::number(scene.magnification)));
    QVERIFY(std::hypot(gross.vx, gross.vrow) * scene.grossMagnification <= shorter / 5);
    QVERIFY(scene.grossMagnification > 1 && scene.grossMagnification < scene.magnification);
    for (const double factor : {scene.magnification, scene.grossMagnification}) {
      const double decade = std::pow(10.0, std::floor(std::log10(factor)));
      const double mantissa = factor / decade;
      QVERIFY(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9);
    }
  }

  // The factor gives the median vector a readable length, unless the largest
  // would then reach too far; counted are only the roles asked for.
  // stelvar-cli hands the values to the pictures' library as plain data:
  // laid out and read back they draw the very same pictures, with the rows
  // of an approximate method, the final orientation's roles and residuals
  // and both computations' captions.
  void theValuesCrossTheLibrarysEdgeWhole() {
    ComputeFinalOrientation(PointsWithGrossError());
    ComputeVoxel();
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    const PictureSource source = app->Main().Bench().PictureValues();
    QVERIFY(source.solutions && source.finalOrientation && source.corrected);
    const PictureValues values(source);
    const PictureSource back = PictureSourceOfValues(values.Values());
    const QString photo = PhotoSvg(PhotoSceneOf(source));
    const QString plan = PlanSvg(PlanSceneOf(source));
    QVERIFY(photo.contains(QStringLiteral("Vyrovnání vnější orientace")));
    QVERIFY(plan.contains(QStringLiteral("Voxelová metoda")));
    QCOMPARE(PhotoSvg(PhotoSceneOf(back)), photo);
    QCOMPARE(PlanSvg(PlanSceneOf(back)), plan);
  }

  void magnificationIsRoundAndReadable() {
    const auto points = [](std::initializer_list<double> lengths, PointRole role) {
      std::vector<PhotoPoint> list;
      for (const double length : lengths) {
        PhotoPoint p;
        p.role = role;
        p.hasResidual = true;
        p.vx = length;
        list.push_back(p);
      }
      return list;
    };
    const auto used = [](PointRole role) { return role == PointRole::Used; };
    struct Case {
      std::vector<PhotoPoint> points;
      double shortest, longest, expected;
    };
    const std::vector<Case> cases = {
        {points({0.2, 0.3, 0.4}, PointRole::Used), 250, 1300, 1000},  // median 0.3: 250 / 0.3 = 833 -> 1000
        {points({0.2, 0.3, 4.0}, PointRole::Used), 250, 1300, 200},   // 1000 would make 4 px 4000: 1300 / 4 -> 200
        {points({0.0, 0.0, 0.5}, PointRole::Used), 250, 1300, 2000},  // median 0: as long as the largest allows
        {points({0.3}, PointRole::GrossError), 250, 1300, 0},         // nothing counted
        {points({25.1}, PointRole::Used), 0, 800, 20},                // no shortest: the largest round within
    };
    for (const Case& c : cases) {
      QCOMPARE(ResidualMagnification(c.points, used, c.shortest, c.longest), c.expected);
    }
  }

  void residualVectorsPointTheWayAndHaveTheScaledLength() {
    // One used point with a residual to the right and up, one gross error
    // drawn at a factor of its own.
    PhotoScene scene;
    scene.frameWidth = 1000;
    scene.frameHeight = 800;
    scene.magnification = 50;
    scene.grossMagnification = 2;
    PhotoPoint used;
    used.number = 1;
    used.x = 300;
    used.row = 400;
    used.role = PointRole::Used;
    used.hasResidual = true;
    used.vx = 4;     // 200 px to the right once magnified
    used.vrow = -2;  // 100 px up
    PhotoPoint gross = used;
    gross.number = 2;
    gross.x = 700;
    gross.row = 600;
    gross.role = PointRole::GrossError;
    gross.vx = 0;
    gross.vrow = 75;  // 150 px down at twice its length
    scene.points = {used, gross};
    const QSize size(500, 420);
    const PlotView view = FitPhoto(scene, size);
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
    // The gross error and its vector in red, twice its length: not fifty
    // times as the used point's.
    QVERIFY(CountNear(image, view.Map(QPointF(700, 600)), 2, Reddish) > 0);
    QVERIFY(CountNear(image, view.Map(QPointF(700, 670)), 1, Reddish) > 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(700, 790)), 3, Reddish), 0);
    QCOMPARE(CountNear(image, view.Map(QPointF(700, 600)), 3, Bluish), 0);
    QCOMPARE(MagnificationText(50), QStringLiteral("1 pix ≙ 50 pix"));
  }

  void labelsKeepOffVectorsMarksAndEachOther() {
    LabelPlacer placer(QRectF(0, 0, 400, 300));
    // Vectors up-right, right and down-left: where the label went first.
    const QPointF a(100, 150), b(112, 150), c(300, 100);
    const QLineF vectors[] = {QLineF(a, a + QPointF(30, -30)), QLineF(b, b + QPointF(40, 0)),
                              QLineF(c, c + QPointF(-25, 25))};
    for (const QLineF& v : vectors) placer.AddLine(v);
    for (const QPointF& at : {a, b, c}) placer.AddRect(QRectF(at - QPointF(4, 4), QSizeF(8, 8)));
    const QSizeF text(22, 13);
    const QRectF ra = placer.Place(a, text, vectors[0].p2() - a);
    const QRectF rb = placer.Place(b, text, vectors[1].p2() - b);
    const QRectF rc = placer.Place(c, text, vectors[2].p2() - c);
    for (const QRectF& r : {ra, rb, rc}) {
      for (const QLineF& v : vectors) {
        // Sampled along the vector: no point of it inside a label.
        for (int i = 0; i <= 50; ++i) QVERIFY(!r.contains(v.pointAt(i / 50.0)));
      }
      for (const QPointF& at : {a, b, c}) QVERIFY(!r.intersects(QRectF(at - QPointF(4, 4), QSizeF(8, 8))));
    }
    QVERIFY(!ra.intersects(rb) && !ra.intersects(rc) && !rb.intersects(rc));
    // Away from the vector when there is room: c's points down-left, its label goes up-right.
    QVERIFY(rc.center().x() > c.x() && rc.center().y() < c.y());
  }

  // After a later approximate run the photograph shows that run's best row,
  // captioned, not the earlier adjustment's residuals.
  void anApproximateRunShowsResidualsAgainstItsBestRow() {
    ComputeFinalOrientation(PointsWithGrossError());
    const Workbench& bench = app->Main().Bench();
    const std::vector<PointResidual> final = bench.FinalOrientation()->points;
    ComputeVoxel();
    const PhotoScene scene = PhotoSceneOf(bench.PictureValues());
    QVERIFY(scene.source.has_value());
    QCOMPARE(scene.source->method, OrientationMethod::Voxel);
    const std::vector<RowQuality> ratings = bench.RateSolutionRows();
    QVERIFY(scene.row > 0);
    QCOMPARE(scene.row, BestRatedRow(ratings));
    const RowQuality& best = ratings[static_cast<std::size_t>(scene.row - 1)];
    QVERIFY(best.allInFront);
    for (const RowQuality& q : ratings) {
      if (q.present && q.valid && q.allInFront) QVERIFY(best.rmsPx <= q.rmsPx);
    }
    // The rating's own RMS over every point: the same residuals.
    QVERIFY(scene.hasRms && std::fabs(scene.rmsPx - best.rmsPx) < 1e-9 * best.rmsPx);
    // The voxel method took the first three rows; the others check it.
    for (const PhotoPoint& p : scene.points) {
      const bool chosen = p.number >= 101 && p.number <= 103;
      QCOMPARE(p.role, chosen ? PointRole::Used : PointRole::NotUsed);
      QVERIFY(p.hasResidual);
    }
    // Point 105 measured 60 px too far right: computed minus measured.
    QVERIFY(PointNumbered(scene, 105).vx < -50);
    QVERIFY(PointNumbered(scene, 105).vx != final[4].vx);
    // Checked points' vectors count for the factor: the largest within a third.
    double largest = 0;
    for (const PhotoPoint& p : scene.points) largest = std::max(largest, std::hypot(p.vx, p.vrow));
    QVERIFY(scene.magnification > 0 && largest * scene.magnification <= 2 * 1987.3 / 3);
    QCOMPARE(scene.grossMagnification, 0.0);

    const QString svg = PhotoSvg(scene);
    QVERIFY(QRegularExpression(QStringLiteral("Voxelová metoda, \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"))
                .match(svg)
                .hasMatch());
    QVERIFY(svg.contains(QStringLiteral("Opravy k řádku %1 s nejlepším hodnocením").arg(scene.row)));
    QVERIFY(svg.contains(QStringLiteral("nepoužitý bod")));
    QVERIFY(!svg.contains(QStringLiteral("hrubá chyba")));
    QVERIFY(!svg.contains(QStringLiteral("hrubé chyby")));
  }

  void aGrossErrorIsLabelledWithItsSizeAndItsOwnScale() {
    ComputeFinalOrientation(PointsWithGrossError());
    const PhotoScene scene = PhotoSceneOf(app->Main().Bench().PictureValues());
    const PhotoPoint& gross = PointNumbered(scene, 105);
    const QString svg = PhotoSvg(scene);
    QVERIFY(QRegularExpression(QStringLiteral("Vyrovnání vnější orientace, \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"))
                .match(svg)
                .hasMatch());
    QVERIFY(svg.contains(QStringLiteral("Opravy vyrovnání, RMS použitých bodů ")));
    QVERIFY(svg.contains(QStringLiteral("105 (%1 pix)").arg(std::hypot(gross.vx, gross.vrow), 0, 'f', 1)));
    QVERIFY(svg.contains(QStringLiteral("hrubé chyby: ") + MagnificationText(scene.grossMagnification)));
    QVERIFY(svg.contains(MagnificationText(scene.magnification)));
    QVERIFY(svg.contains(QStringLiteral("hrubá chyba")));
  }

  // The plan of an adjustment alone: its roles, its centre with the RMS, and
  // a legend of nothing more than that.
  void thePlanShowsRolesAndListsOnlyWhatItDraws() {
    ComputeFinalOrientation(PointsWithGrossError());
    const Workbench& bench = app->Main().Bench();
    const PlanScene plan = PlanSceneOf(bench.PictureValues());
    for (const PlanPoint& p : plan.points) {
      QCOMPARE(p.role, p.number == 105 ? PointRole::GrossError : PointRole::Used);
    }
    QCOMPARE(plan.centres.size(), std::size_t{1});
    QVERIFY(plan.centres[0].final && plan.centres[0].hasRms && plan.centres[0].behind == 0);
    QVERIFY(!plan.rowsSource && plan.finalSource);
    const QString svg = PlanSvg(plan);
    QVERIFY(svg.contains(QStringLiteral("vyrovnání (V)")));
    QVERIFY(svg.contains(QStringLiteral("hrubá chyba")));
    QVERIFY(svg.contains(QStringLiteral("V: Vyrovnání vnější orientace, ")));
    QVERIFY(
        svg.contains(QStringLiteral("V (") + QString::number(plan.centres[0].rmsPx, 'f', 2) + QStringLiteral(" pix)")));
    for (const char* absent : {"přibližná orientace", "za kamerou", "nepoužitý bod", "Řádky řešení"}) {
      QVERIFY2(!svg.contains(QString::fromUtf8(absent)), absent);
    }
  }

  void thePlanMarksRowsWithPointsBehindTheirCamera() {
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
    ComputeVoxel();
    const Workbench& bench = app->Main().Bench();
    const PlanScene plan = PlanSceneOf(bench.PictureValues());
    const std::vector<RowQuality> ratings = bench.RateSolutionRows();
    int behind = 0;
    for (const PlanCentre& c : plan.centres) {
      const RowQuality& q = ratings[static_cast<std::size_t>(std::stoi(c.label) - 1)];
      QCOMPARE(c.behind, q.behind);
      QCOMPARE(c.hasRms, q.inFront > 0);
      behind += c.behind > 0 ? 1 : 0;
    }
    QVERIFY(behind > 0);  // the mirror row
    QVERIFY(plan.rowsSource && plan.rowsSource->method == OrientationMethod::Voxel && !plan.finalSource);
    const QString svg = PlanSvg(plan);
    for (const char* present : {"přibližná orientace", "body za kamerou", "za kamerou)",
                                "Řádky řešení: Voxelová metoda", "použitý bod", "nepoužitý bod"}) {
      QVERIFY2(svg.contains(QString::fromUtf8(present)), present);
    }
    for (const char* absent : {"vyrovnání (V)", "hrubá chyba"}) {
      QVERIFY2(!svg.contains(QString::fromUtf8(absent)), absent);
    }
  }

  // Under a Czech locale the window writes every number with a comma.
  void windowNumbersTakeTheLocalesSeparator() {
    QCOMPARE(PlotNumber(0.5, 6, QLatin1Char(',')), QStringLiteral("0,5"));
    QCOMPARE(PlotNumber(2000, 6, QLatin1Char(',')), QStringLiteral("2000"));
    QCOMPARE(PlotNumber(0.126, 2, QLatin1Char('.')), QStringLiteral("0.13"));
    QCOMPARE(MagnificationText(0.5, QLatin1Char(',')), QStringLiteral("1 pix ≙ 0,5 pix"));
    ComputeFinalOrientation(PointsWithGrossError());
    app->Trigger("Grafika1");
    TPlotWindow* window = app->Main().PlotWindow();
    const QLocale english;
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    const auto svgOf = [](const PlotWidget& view) {
      return SvgText([&](QPainter& painter, const QSize& size) { view.Paint(painter, size); }, view.size());
    };
    const QString photo = svgOf(window->PhotoView());
    const QString plan = svgOf(window->PlanView());
    QLocale::setDefault(english);
    const QRegularExpression point(QStringLiteral("\\d\\.\\d+ (pix|m)\\b"));
    const QRegularExpression comma(QStringLiteral("\\d,\\d+ pix\\b"));
    QVERIFY2(!point.match(photo).hasMatch(), qPrintable(point.match(photo).captured()));
    QVERIFY2(!point.match(plan).hasMatch(), qPrintable(point.match(plan).captured()));
    QVERIFY(comma.match(photo).hasMatch());
    QVERIFY(comma.match(plan).hasMatch());
    // The time as the status list writes it.
    QVERIFY(QRegularExpression(QStringLiteral("orientace, \\d{1,2}:\\d{2}:\\d{2}<")).match(photo).hasMatch());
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
    PlanScene plan = PlanSceneOf(bench.PictureValues());
    QCOMPARE(static_cast<int>(plan.centres.size()), rows);
    QCOMPARE(plan.points.size(), std::size_t{10});
    for (const PlanCentre& c : plan.centres) QVERIFY(!c.final);

    // The final orientation after it: one more centre, "V", near the true
    // camera of the examples, looking at the facade (towards +Y, where the
    // points are).
    app->Trigger("Vyrovnani1");
    app->Windows().Form12().Button2Click();
    plan = PlanSceneOf(bench.PictureValues());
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
    std::vector<std::optional<int>> resolutions{1, 2, std::nullopt};
    int asked = 0;
    window->SetResolutionChooser([&](const QSize& view) -> std::optional<int> {
      [&] { QCOMPARE(view, size); }();
      return resolutions[static_cast<std::size_t>(asked++)];
    });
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
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("viewBox=\"0 0 (\\d+) (\\d+)\"")).match(svg);
    QVERIFY(box.hasMatch());
    QCOMPARE(QSize(box.captured(1).toInt(), box.captured(2).toInt()), size);
    QVERIFY(svg.contains(QStringLiteral("1 pix ≙ ")));
    QVERIFY(!QFileInfo::exists(app->PathOf(QStringLiteral("photo.jpg"))));
    QCOMPARE(asked, 1);  // an SVG has no resolution to ask

    // Twice the resolution: the same picture, twice as many pixels each way.
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("large.png")));
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("cancelled.png")));
    window->SaveClick();
    window->SaveClick();
    QCOMPARE(asked, 3);
    const QImage large(app->PathOf(QStringLiteral("large.png")));
    QCOMPARE(large.size(), size * 2);
    // Lines twice as long and twice as thick: about four times the ink, where
    // a larger canvas of the same drawing would hold about twice.
    const auto ink = [](const QImage& image) {
      int count = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += Bluish(image.pixel(x, y)) ? 1 : 0;
      }
      return count;
    };
    const double ratio = static_cast<double>(ink(large)) / ink(png);
    QVERIFY2(ratio > 3 && ratio < 5, qPrintable(QString::number(ratio)));
    QVERIFY(!QFileInfo::exists(app->PathOf(QStringLiteral("cancelled.png"))));
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Uložen obrázek: ") + app->PathOf(QStringLiteral("large.png")));

    // The window's own question, answered as a user does: the third choice.
    window->SetResolutionChooser(nullptr);
    app->Answer(FileDialog::SavePicture, app->PathOf(QStringLiteral("asked.png")));
    QStringList offered;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->objectName() != QStringLiteral("PictureResolution")) {
        if (dialog != nullptr) dialog->reject();  // not the question asked: no hang, the checks fail
        return;
      }
      auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
      for (int i = 0; i < choice->count(); ++i) offered.push_back(choice->itemText(i));
      choice->setCurrentIndex(2);
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Uložit")) button->click();
      }
    });
    window->SaveClick();
    QCOMPARE(offered.size(), 4);
    QCOMPARE(offered[1], QStringLiteral("2× (%1 × %2 pix)").arg(size.width() * 2).arg(size.height() * 2));
    QCOMPARE(QImage(app->PathOf(QStringLiteral("asked.png"))).size(), size * 3);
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
