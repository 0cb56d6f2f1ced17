// Loading, correcting and exporting the largest control-point file a table
// can hold (65535 points); the whole sequence should stay well under a second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/control_points.h"
#include "data/distortion.h"
#include "matrix/matice.h"
#include "workbench/face.h"
#include "workbench/workbench.h"

namespace {

using stelvar::Matice;

constexpr std::size_t kPoints = 65535;

// A temporary folder holding the camera and point files, made once and removed
// when the benchmark program ends.
class BenchFiles {
 public:
  BenchFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvar-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    folder_ = pattern;
    std::ofstream camera(Camera(), std::ios::binary);
    camera << "6154.2\r\n3011.6\r\n1987.3\r\n3.1E-10\r\n-1.8E-17\r\n0\r\n4E-8\r\n-2.5E-8\r\n";
    std::ofstream points(Points(), std::ios::binary);
    char line[160];
    for (std::size_t i = 1; i <= kPoints; ++i) {
      // Spread over a 6000 x 4000 image and a 25 x 16 m facade.
      const double u = static_cast<double>(i % 251) / 251.0;
      const double v = static_cast<double>(i % 173) / 173.0;
      std::snprintf(line, sizeof line, "%zu %.3f %.3f %.3f %.2f %.2f\r\n", i, 1000 + 25 * u, 1250 + 0.5 * v,
                    240 + 16 * v, 6000 * u, 4000 * v);
      points << line;
    }
  }
  ~BenchFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Camera() const { return (folder_ / "camera.txt").string(); }
  std::string Points() const { return (folder_ / "points.txt").string(); }
  std::string Export() const { return (folder_ / "corrected.txt").string(); }

 private:
  std::filesystem::path folder_;
};

const BenchFiles& Files() {
  static const BenchFiles files;
  return files;
}

struct Tables {
  std::unique_ptr<Matice> points;
  std::unique_ptr<Matice> counts;
  std::unique_ptr<Matice> ranges;
};

Tables Load() {
  Tables t;
  if (stelvar::LoadControlPointFiles({Files().Points()}, t.points, t.counts, t.ranges) !=
      stelvar::ControlPointLoad::Loaded) {
    std::fprintf(stderr, "the benchmark file did not load\n");
    std::exit(1);
  }
  return t;
}

void BM_LoadControlPointFile65535(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    Tables t = Load();
    benchmark::DoNotOptimize(t.points->GetPrvek(kPoints, 6));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_LoadControlPointFile65535)->Unit(benchmark::kMillisecond);

void BM_CorrectDistortion65535(benchmark::State& state) {
  const Tables t = Load();
  for (auto _ : state) {
    std::unique_ptr<Matice> corrected;
    stelvar::CorrectDistortion(t.points.get(), corrected, 3011.6L, 1987.3L, 3.1E-10L, -1.8E-17L, 0, 4E-8L, -2.5E-8L);
    benchmark::DoNotOptimize(corrected->GetPrvek(kPoints, 6));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_CorrectDistortion65535)->Unit(benchmark::kMillisecond);

void BM_ExportCorrected65535(benchmark::State& state) {
  const Tables t = Load();
  std::unique_ptr<Matice> corrected;
  stelvar::CorrectDistortion(t.points.get(), corrected, 3011.6L, 1987.3L, 3.1E-10L, -1.8E-17L, 0, 4E-8L, -2.5E-8L);
  for (auto _ : state) {
    corrected->VypisDoSouboruPocet(false, Files().Export(), *t.ranges);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_ExportCorrected65535)->Unit(benchmark::kMillisecond);

// The three window commands one after the other, as a user runs them.
class QuietFace : public stelvar::WorkbenchFace {
 public:
  void WriteStatus(const std::string&) override {}
  void AppendProtocolLine(const std::string& text) override { protocol_.push_back(text); }
  void ClearProtocol() override { protocol_.clear(); }
  std::vector<std::string> ProtocolLines() const override { return protocol_; }
  void ShowMessage(const std::string&) override {}
  std::optional<std::string> ChooseOpenFile(stelvar::FileDialog which) override {
    return which == stelvar::FileDialog::OpenDialog1 ? Files().Camera() : Files().Points();
  }
  std::optional<std::string> ChooseSaveFile(stelvar::FileDialog) override { return Files().Export(); }
  char DecimalSeparator() const override { return '.'; }

 private:
  std::vector<std::string> protocol_;
};

void BM_WorkbenchLoadCorrectExport65535(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    QuietFace face;
    stelvar::Workbench bench(face);
    const bool ok =
        bench.LoadCamera() && bench.LoadControlPoints() && bench.CorrectDistortionCommand() && bench.ExportCorrected();
    if (!ok) {
      state.SkipWithError("a command failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WorkbenchLoadCorrectExport65535)->Unit(benchmark::kMillisecond);

}  // namespace
