// The pictures of "Grafické zobrazení" at the size of a point table's limit:
// 65 535 points with residuals, drawn into a window-sized image as the window
// opens them (fitted) and redraws them while zoomed and panned. Target: under
// 200 ms a picture.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>

#include "app/plot_draw.h"
#include "app/plot_scene.h"

namespace {

constexpr int kPoints = 65535;
const QSize kWindow(900, 620);

stelvar::PhotoScene BigPhoto() {
  std::mt19937_64 rng(65535);
  std::uniform_real_distribution<double> x(0, 6000), row(0, 4000), v(-1.5, 1.5);
  stelvar::PhotoScene scene;
  scene.frameWidth = 6000;
  scene.frameHeight = 4000;
  for (int i = 0; i < kPoints; ++i) {
    stelvar::PhotoPoint p;
    p.number = i + 1;
    p.x = x(rng);
    p.row = row(rng);
    p.role = i % 50 == 0 ? stelvar::PointRole::GrossError : stelvar::PointRole::Used;
    p.hasResidual = true;
    p.vx = v(rng);
    p.vrow = v(rng);
    scene.points.push_back(p);
  }
  scene.magnification = stelvar::ResidualMagnification(
      scene.points, [](stelvar::PointRole role) { return role == stelvar::PointRole::Used; }, 250, 1300);
  scene.grossMagnification = stelvar::ResidualMagnification(
      scene.points, [](stelvar::PointRole role) { return role == stelvar::PointRole::GrossError; }, 0, 800);
  return scene;
}

stelvar::PlanScene BigPlan() {
  std::mt19937_64 rng(4096);
  std::uniform_real_distribution<double> X(0, 200), Y(100, 150);
  stelvar::PlanScene scene;
  for (int i = 0; i < kPoints; ++i) {
    scene.points.push_back({static_cast<long double>(i + 1), X(rng), Y(rng),
                            i % 50 == 0 ? stelvar::PointRole::GrossError : stelvar::PointRole::Used});
  }
  for (int i = 0; i < 5; ++i) {
    stelvar::PlanCentre centre{std::to_string(i + 1), 100.0 + i, 20.0, 0.0, 1.0, i == 4};
    centre.behind = i == 1 ? 10 : 0;
    centre.hasRms = true;
    centre.rmsPx = 0.5 + i;
    scene.centres.push_back(centre);
  }
  return scene;
}

void BM_PhotoOpen(benchmark::State& state) {
  const stelvar::PhotoScene scene = BigPhoto();
  QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const stelvar::PlotView view = stelvar::FitPhoto(scene, kWindow);
    QPainter painter(&image);
    stelvar::DrawPhoto(painter, scene, view, kWindow);
  }
}
BENCHMARK(BM_PhotoOpen)->Unit(benchmark::kMillisecond);

// Zoomed four times about the middle and panned: most points fall outside.
void BM_PhotoZoomedRedraw(benchmark::State& state) {
  const stelvar::PhotoScene scene = BigPhoto();
  QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
  stelvar::PlotView view = stelvar::FitPhoto(scene, kWindow);
  view.ZoomAt(QPointF(450, 310), 4);
  for (auto _ : state) {
    view.Pan(QPointF(1, 0));
    QPainter painter(&image);
    stelvar::DrawPhoto(painter, scene, view, kWindow);
  }
}
BENCHMARK(BM_PhotoZoomedRedraw)->Unit(benchmark::kMillisecond);

// Zoomed in far enough that a few hundred points show, labels and arrows with them.
void BM_PhotoCloseUp(benchmark::State& state) {
  const stelvar::PhotoScene scene = BigPhoto();
  QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
  stelvar::PlotView view = stelvar::FitPhoto(scene, kWindow);
  view.ZoomAt(QPointF(450, 310), 20);
  for (auto _ : state) {
    QPainter painter(&image);
    stelvar::DrawPhoto(painter, scene, view, kWindow);
  }
}
BENCHMARK(BM_PhotoCloseUp)->Unit(benchmark::kMillisecond);

void BM_PlanOpen(benchmark::State& state) {
  const stelvar::PlanScene scene = BigPlan();
  QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const stelvar::PlotView view = stelvar::FitPlan(scene, kWindow);
    QPainter painter(&image);
    stelvar::DrawPlan(painter, scene, view, kWindow);
  }
}
BENCHMARK(BM_PlanOpen)->Unit(benchmark::kMillisecond);

}  // namespace

// Text needs a Gui application; the offscreen platform needs no display.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
