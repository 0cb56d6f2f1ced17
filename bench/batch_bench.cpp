// stelvar-cli --batch: 10 000 photographs of 10 points with 20 % gross
// errors, the resection method, as photographs per second with 1 and with 2
// threads (target: 2 threads at least 1.8 times 1). Beside it, the
// computation itself on the same photographs with their files already read
// (the final orientation with its protocol, as a single run
// computes it): what the batch adds to that (reading the files, the JSON
// line, the ordering and the threads) is printed as a share of the 1-thread
// time (target: at most 20 %). The resection alone, on points in memory, is
// shown too. Every photograph has its own camera file and point file in a
// temporary folder, as a survey's would.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/json_writer.h"
#include "cli/photograph.h"
#include "numeric/number_text.h"
#include "core/methods.h"
#include "core/operations.h"
#include "resection/resection.h"
#include "resection/synthetic_scenes.h"

namespace {

using stelvar::testing::SyntheticScene;

constexpr int kPhotographs = 10000;
// Each benchmark is one pass over the photographs, repeated, the passes of
// all benchmarks shuffled together, and the figures below take each one's
// fastest pass: this machine's speed drifts from minute to minute (other
// machines' work on the same host), and the fastest pass is the one least
// disturbed. Google Benchmark's own table shows the median beside it.
constexpr int kRepetitions = 5;

struct Survey {
  std::filesystem::path folder;
  std::string manifest;
  std::vector<SyntheticScene> scenes;

  Survey() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvar-batch-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::mt19937_64 rng(20261216);
    const stelvar::testing::View views[3] = {stelvar::testing::View::Facade, stelvar::testing::View::Oblique,
                                             stelvar::testing::View::Nadir};
    std::ofstream lines(folder / "survey.jsonl");
    for (int i = 0; i < kPhotographs; ++i) {
      stelvar::testing::SceneOptions options;
      options.view = views[i % 3];
      options.points = 10;
      options.grossShare = 0.2;
      scenes.push_back(stelvar::testing::MakeScene(options, rng));
      const SyntheticScene& s = scenes.back();
      const std::string name = std::to_string(i);
      char text[256];
      // The camera without distortion, so the files hold the scene's points.
      std::ofstream camera(folder / (name + ".cam"));
      std::snprintf(text, sizeof text, "%.12Lg\n%.12Lg\n%.12Lg\n0\n0\n0\n0\n0\n", s.c, s.x0, s.y0);
      camera << text;
      std::ofstream points(folder / (name + ".txt"));
      for (const stelvar::ResectionPoint& p : s.points) {
        // The file's y is measured downwards; the scene's is reversed.
        std::snprintf(text, sizeof text, "%.0Lf %.4Lf %.4Lf %.4Lf %.3Lf %.3Lf\n", p.number, p.X, p.Y, p.Z, p.x, -p.y);
        points << text;
      }
      lines << "{\"id\":\"" << name << "\",\"camera\":\"" << name << ".cam\",\"points\":\"" << name << ".txt\"}\n";
    }
    manifest = (folder / "survey.jsonl").string();
  }
  ~Survey() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Survey& TheSurvey() {
  static Survey survey;
  return survey;
}

// Standard output as a pipe to a reader would take it: bytes counted and
// dropped, so a growing string's copies are not timed.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t bytes = 0;

 protected:
  int overflow(int ch) override {
    ++bytes;
    return ch == traits_type::eof() ? 0 : ch;
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    bytes += static_cast<std::size_t>(count);
    return count;
  }
};

void BM_BatchResection(benchmark::State& state) {
  Survey& survey = TheSurvey();
  stelvar::CliOptions options;
  options.method = stelvar::OrientationMethod::Resection;
  options.batch = survey.manifest;
  options.jobs = static_cast<unsigned>(state.range(0));
  int status = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    std::ostringstream err;
    status = stelvar::RunBatch(options, out, err, '.', stelvar::BatchControl{});
    benchmark::DoNotOptimize(buffer.bytes);
  }
  state.counters["failed"] = status;  // 0: every photograph oriented
  state.SetItemsProcessed(state.iterations() * kPhotographs);
}
// Process CPU time beside the wall time: on a machine others share, the CPU
// time per photograph still shows what the batch costs.
BENCHMARK(BM_BatchResection)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The computation as a photograph's run does it, with its files already
// read: the final orientation over the corrected points and its protocol.
// What a batch line costs beyond this is reading the files, writing the JSON
// and keeping the order.
struct LoadedPhotograph {
  std::ostream discard{nullptr};
  stelvar::PhotographRun run{discard, '.'};
};

struct LoadedSurvey {
  std::vector<std::unique_ptr<LoadedPhotograph>> photographs;
};

bool Load(const Survey& survey, int i, LoadedPhotograph& photograph) {
  const std::string name = (survey.folder / std::to_string(i)).string();
  stelvar::CliOptions options;
  options.camera = name + ".cam";
  options.points = name + ".txt";
  options.compute = false;
  return stelvar::RunPhotograph(options, photograph.run, photograph.discard) == stelvar::RunResult::Ok;
}

// Every point marked, the settings' initial values, the batch's seed.
std::optional<stelvar::ResectionResult> Compute(const stelvar::Photograph& photograph) {
  stelvar::ResectionSettings settings;
  settings.seed = stelvar::BatchDefaultSeed();
  stelvar::Expected<stelvar::ResectionResult> result = stelvar::FinalOrientation(photograph, {}, settings, nullptr);
  if (!result) return std::nullopt;
  benchmark::DoNotOptimize(stelvar::ResectionProtocol(*result, '.'));
  return std::move(*result);
}

LoadedSurvey& TheLoadedSurvey() {
  static LoadedSurvey loaded = [] {
    const Survey& survey = TheSurvey();
    LoadedSurvey result;
    for (int i = 0; i < kPhotographs; ++i) {
      auto photograph = std::make_unique<LoadedPhotograph>();
      if (!Load(survey, i, *photograph)) std::abort();
      // Computed once here, so that the JSON lines hold a whole result
      // whichever benchmarks are run.
      photograph->run.finalOrientation = Compute(*photograph->run.photograph);
      if (!photograph->run.finalOrientation) std::abort();
      photograph->run.computed = true;
      result.photographs.push_back(std::move(photograph));
    }
    return result;
  }();
  return loaded;
}

void BM_PhotographComputation(benchmark::State& state) {
  LoadedSurvey& loaded = TheLoadedSurvey();
  int failed = 0;
  for (auto _ : state) {
    for (const auto& photograph : loaded.photographs) failed += Compute(*photograph->run.photograph) ? 0 : 1;
  }
  state.counters["failed"] = failed;
  state.SetItemsProcessed(state.iterations() * kPhotographs);
}
BENCHMARK(BM_PhotographComputation)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Two parts of what the batch adds, each on its own: reading a
// photograph's two files into a new run, and writing the JSON line of
// a computed one.
void BM_ReadFiles(benchmark::State& state) {
  const Survey& survey = TheSurvey();
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPhotographs; ++i) {
      LoadedPhotograph photograph;
      failed += Load(survey, i, photograph) ? 0 : 1;
    }
  }
  state.counters["failed"] = failed;
  state.SetItemsProcessed(state.iterations() * kPhotographs);
}
BENCHMARK(BM_ReadFiles)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_JsonLines(benchmark::State& state) {
  LoadedSurvey& loaded = TheLoadedSurvey();
  stelvar::CliOptions options;
  options.method = stelvar::OrientationMethod::Resection;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& photograph : loaded.photographs) {
      std::string line;
      stelvar::JsonWriter json(line);
      json.BeginObject();
      stelvar::WritePhotographFields(json, options, photograph->run);
      json.EndObject();
      bytes += line.size();
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations() * kPhotographs);
  state.SetItemsProcessed(state.iterations() * kPhotographs);
}
BENCHMARK(BM_JsonLines)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The JSON writer alone, on a document shaped like a resection line of 20
// points (numbers at full precision, status texts), so that a change of the
// writer shows here before it shows in the batch.
void BM_JsonWriterDocument(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> residual(0, 0.4);
  std::vector<double> numbers(160);
  for (double& value : numbers) value = residual(rng) * (rng() % 2 == 0 ? 1 : 12345.678);
  const std::vector<std::string> status = {"Načten soubor: /data/survey/photo-0001.cam", "Parametry kamery načteny",
                                           "Načten soubor: /data/survey/photo-0001.txt",
                                           "Vlícovací body načteny do programu", "Oprava o distorze provedena"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string line;
    stelvar::JsonWriter json(line);
    json.BeginObject().Field("id", "photo-0001").Field("line", 1).Field("method", "resection");
    json.Field("status", status);
    json.Key("points").BeginArray();
    for (std::size_t k = 0; k < numbers.size(); k += 8) {
      json.BeginObject().Field("number", 100 + static_cast<int>(k / 8)).Field("role", "used");
      json.Field("vx", numbers[k]).Field("vy", numbers[k + 1]).Field("w", numbers[k + 2]);
      json.Field("redundancy", numbers[k + 3]).Field("minimalErrorPx", numbers[k + 4]);
      json.Field("centreShiftM", numbers[k + 5]).Field("x", numbers[k + 6]).Field("y", numbers[k + 7]);
      json.EndObject();
    }
    json.EndArray().EndObject();
    bytes += line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}
BENCHMARK(BM_JsonWriterDocument)->Repetitions(kRepetitions)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The resection alone: the same photographs, already in memory.
void BM_ResectionOnly(benchmark::State& state) {
  const Survey& survey = TheSurvey();
  const stelvar::ResectionSettings settings;
  int failed = 0;
  for (auto _ : state) {
    for (const SyntheticScene& s : survey.scenes) {
      const stelvar::ResectionResult r = stelvar::ComputeResection(s.points, s.c, s.x0, s.y0, settings);
      failed += r.ok ? 0 : 1;
      benchmark::DoNotOptimize(r.row);
    }
  }
  state.counters["failed"] = failed;
  state.SetItemsProcessed(state.iterations() * kPhotographs);
}
BENCHMARK(BM_ResectionOnly)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's photographs per second (wall clock) and CPU
// seconds per photograph of its fastest pass, for the figures at the end.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    double rate = 0;
    double cpuPerPhotograph = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && run.real_accumulated_time > 0) {
        const double photographs = static_cast<double>(run.iterations) * kPhotographs;
        passes_[run.run_name.function_name + "/" + run.run_name.args].push_back(
            {photographs / run.real_accumulated_time, run.cpu_accumulated_time / photographs});
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // "BM_BatchResection/jobs:1", "BM_ResectionOnly/".
  Figure Fastest(const std::string& name) const {
    const auto found = passes_.find(name);
    if (found == passes_.end() || found->second.empty()) return {};
    return *std::max_element(found->second.begin(), found->second.end(),
                             [](const Figure& a, const Figure& b) { return a.rate < b.rate; });
  }

 private:
  std::map<std::string, std::vector<Figure>> passes_;
};

}  // namespace

int main(int argc, char** argv) {
  // The passes of every benchmark shuffled together, unless told otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const FigureReporter::Figure one = reporter.Fastest("BM_BatchResection/jobs:1");
  const FigureReporter::Figure two = reporter.Fastest("BM_BatchResection/jobs:2");
  const FigureReporter::Figure compute = reporter.Fastest("BM_PhotographComputation/");
  const FigureReporter::Figure resection = reporter.Fastest("BM_ResectionOnly/");
  const FigureReporter::Figure files = reporter.Fastest("BM_ReadFiles/");
  const FigureReporter::Figure lines = reporter.Fastest("BM_JsonLines/");
  if (one.rate > 0 && two.rate > 0 && compute.rate > 0 && resection.rate > 0) {
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf(
        "\nbatch, resection, %d photographs of 10 points, 20 %% gross errors (%u cores, load %.1f), "
        "the fastest of %d passes each:\n",
        kPhotographs, std::thread::hardware_concurrency(), load[0], kRepetitions);
    std::printf("  1 thread:  %7.0f photographs/s, %6.1f us CPU each\n", one.rate, one.cpuPerPhotograph * 1e6);
    std::printf("  2 threads: %7.0f photographs/s, %6.1f us CPU each; scaling %.2fx (target >= 1.8x)\n", two.rate,
                two.cpuPerPhotograph * 1e6, two.rate / one.rate);
    std::printf(
        "  the computation (resection, protocol) on files already read: %7.0f photographs/s, %6.1f us CPU each\n",
        compute.rate, compute.cpuPerPhotograph * 1e6);
    std::printf("  the resection alone, points in memory: %7.0f photographs/s, %6.1f us CPU each\n", resection.rate,
                resection.cpuPerPhotograph * 1e6);
    std::printf(
        "  the batch's share (files, JSON, order) beyond the computation at 1 thread: %.0f %% of the CPU time, %.0f %% "
        "of the "
        "wall time (target <= 20 %%)\n",
        100.0 * (1.0 - compute.cpuPerPhotograph / one.cpuPerPhotograph), 100.0 * (1.0 - one.rate / compute.rate));
    if (files.rate > 0 && lines.rate > 0) {
      // Each part runs over all 10 000 photographs in its own loop, with
      // caches colder than inside the batch, so the two can add up to more
      // than the share above.
      std::printf(
          "    measured apart: a new run reading the two files %.1f us, the JSON line %.1f us CPU per "
          "photograph\n",
          files.cpuPerPhotograph * 1e6, lines.cpuPerPhotograph * 1e6);
    }
  }
  benchmark::Shutdown();
  return 0;
}
