// The measuring view on a 100-megapixel photograph (10 000 x 10 000, a
// textured JPEG made here first): opening it until the first fitted paint
// against QImageReader decoding the same file alone, in the same run, with
// the peak memory of the open against the decoded image's size; then the
// repaint after a wheel step and after a pan at fit, 1:1 and 16:1. Targets:
// open at most 1.3 x the decode, memory at most 1.5 x the decoded image, a
// repaint's median at most 8 ms. The figures are printed after the runs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/photo_image.h"
#include "app/photo_view.h"
#include "app/photo_window.h"

namespace {

constexpr int kSide = 10000;
const QSize kViewSize(1000, 700);

QString& PhotoFile() {
  static QString file;
  return file;
}

// Texture a JPEG cannot squeeze away: noise over gradients and edges, so
// decoding costs what a real photograph's does.
void MakePhotograph(const QString& file) {
  QImage image(kSide, kSide, QImage::Format_RGB32);
  std::mt19937 rng(100);
  for (int y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kSide; ++x) {
      const unsigned noise = rng();
      const int edge = ((x / 37) ^ (y / 53)) & 1 ? 60 : 0;
      row[x] = qRgb((x / 40 + edge + (noise & 31)) & 255, (y / 40 + edge + ((noise >> 5) & 31)) & 255,
                    ((x + y) / 80 + ((noise >> 10) & 63)) & 255);
    }
  }
  QImageWriter writer(file, "jpeg");
  writer.setQuality(90);
  if (!writer.write(image)) {
    std::fprintf(stderr, "photo_bench: cannot write %s\n", qPrintable(file));
    std::exit(1);
  }
}

// The resident set's peak since the last reset, in bytes.
long long PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kb = 0;
    if (key == "VmHWM:" && status >> kb) return kb * 1024;
  }
  return -1;
}
long long Resident() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kb = 0;
    if (key == "VmRSS:" && status >> kb) return kb * 1024;
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::map<std::string, double> figures;

void BM_DecodeOnly(benchmark::State& state) {
  QImageReader::setAllocationLimit(2048);
  for (auto _ : state) {
    QImageReader reader(PhotoFile());
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.constBits());
  }
  figures["decode_ms"] = 0;  // set from the report below
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenUntilFirstFittedPaint(benchmark::State& state) {
  QImage screen(kViewSize, QImage::Format_ARGB32_Premultiplied);
  long long worst = 0;
  for (auto _ : state) {
    ResetPeak();
    const long long before = Resident();
    {
      stelvar::TPhotoWindow window;
      window.View()->resize(kViewSize);
      const stelvar::TPhotoWindow::Opened opened = window.Open(PhotoFile());
      if (!opened.ok) state.SkipWithError(qPrintable(opened.failure));
      QPainter painter(&screen);
      window.View()->render(&painter);
      worst = std::max(worst, PeakResident() - before);
    }
  }
  figures["open_peak_bytes"] = static_cast<double>(worst);
}
BENCHMARK(BM_OpenUntilFirstFittedPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Fixture {
  std::unique_ptr<stelvar::Photo> photo;
  std::unique_ptr<stelvar::PhotoView> view;
};
Fixture& Opened() {
  static Fixture fixture = [] {
    Fixture f;
    stelvar::PhotoOpenFailure failure;
    f.photo = stelvar::Photo::Open(PhotoFile(), failure);
    f.view = std::make_unique<stelvar::PhotoView>();
    f.view->resize(kViewSize);
    f.view->SetPhoto(f.photo.get());
    return f;
  }();
  return fixture;
}

// One wheel notch in and out, or a 40-pixel pan there and back, then the
// paint: each timed alone, the median reported.
void Repaint(benchmark::State& state, double scale, bool wheel) {
  Fixture& f = Opened();
  if (!f.photo) {
    state.SkipWithError("open failed");
    return;
  }
  stelvar::PhotoView& view = *f.view;
  const QPointF centre(kViewSize.width() / 2.0, kViewSize.height() / 2.0);
  if (scale == 0) {
    view.Fit();
  } else {
    view.ZoomTo(scale, centre);
  }
  QImage screen(kViewSize, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  int step = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double sign = (step++ % 2 == 0) ? 1 : -1;
    if (wheel) {
      view.ZoomBy(sign > 0 ? stelvar::PhotoView::kWheelStep : 1 / stelvar::PhotoView::kWheelStep,
                  centre + QPointF(37, -21));
    } else {
      view.PanBy(QPointF(40 * sign, 25 * sign));
    }
    QPainter painter(&screen);
    view.render(&painter);
    painter.end();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  state.counters["median_ms"] = median;
  figures[std::string(wheel ? "wheel" : "pan") + (scale == 0   ? " at fit"
                                                  : scale == 1 ? " at 1:1"
                                                               : " at 16:1")] = median;
}

void BM_RepaintAfterWheel(benchmark::State& state) { Repaint(state, static_cast<double>(state.range(0)), true); }
void BM_RepaintAfterPan(benchmark::State& state) { Repaint(state, static_cast<double>(state.range(0)), false); }
BENCHMARK(BM_RepaintAfterWheel)
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);
BENCHMARK(BM_RepaintAfterPan)->Arg(0)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Keeps the two open figures, to print their ratio after the run.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const double ms = run.GetAdjustedRealTime();
      if (name.find("BM_DecodeOnly") == 0) decodeMs = ms;
      if (name.find("BM_OpenUntilFirstFittedPaint") == 0) openMs = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double decodeMs = 0;
  double openMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  QTemporaryDir dir;
  PhotoFile() = dir.filePath(QStringLiteral("photo100mp.jpg"));
  std::printf("photo_bench: making a %d x %d textured JPEG ...\n", kSide, kSide);
  std::fflush(stdout);
  MakePhotograph(PhotoFile());
  std::printf("photo_bench: %.1f MB\n", static_cast<double>(QFile(PhotoFile()).size()) / 1e6);

  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double decoded = static_cast<double>(kSide) * kSide * 4;
  std::printf("\nopen until the first fitted paint: %.0f ms, decode alone: %.0f ms, ratio %.2f (target <= 1.3)\n",
              reporter.openMs, reporter.decodeMs, reporter.decodeMs > 0 ? reporter.openMs / reporter.decodeMs : 0);
  std::printf("peak memory of the open: %.0f MB, decoded image %.0f MB, ratio %.2f (target <= 1.5)\n",
              figures["open_peak_bytes"] / 1e6, decoded / 1e6, figures["open_peak_bytes"] / decoded);
  for (const auto& [name, ms] : figures) {
    if (name == "open_peak_bytes" || name == "decode_ms") continue;
    std::printf("repaint after %-12s median %.2f ms (target <= 8)\n", name.c_str(), ms);
  }
  return 0;
}
