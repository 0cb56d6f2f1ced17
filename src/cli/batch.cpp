#include "cli/batch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "cli/cli_face.h"
#include "cli/photograph.h"
#include "data/number_stream.h"
#include "resection/resection.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

using Clock = std::chrono::steady_clock;

// The text of a failed run: its first "Chyba" message or status line, else
// the last thing it said.
std::string FailureText(const CliFace& face) {
  for (const std::vector<std::string>* texts : {&face.Messages(), &face.StatusLines()}) {
    for (const std::string& text : *texts) {
      if (text.compare(0, 5, "Chyba") == 0) return text;
    }
  }
  if (!face.Messages().empty()) return face.Messages().back();
  if (!face.StatusLines().empty()) return face.StatusLines().back();
  return "Chyba - výpočet se nezdařil";
}

// A file the line names that the Workbench would only report as "no
// points" or "no camera": said with its name. A pipe or device is left to
// the reader, as in a single run.
std::optional<std::string> FileProblem(const char* what, const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return std::string("Chyba - ") + what + " \"" + path + "\": " + std::error_code(errno, std::generic_category()).message();
  }
  if (S_ISDIR(status.st_mode)) return std::string("Chyba - ") + what + " \"" + path + "\" is a folder";
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > kMaxInputFileBytes) {
    return std::string("Chyba - ") + what + " \"" + path + "\" is too large (" + std::to_string(status.st_size) +
           " bytes, at most " + std::to_string(kMaxInputFileBytes) + ")";
  }
  return std::nullopt;
}

std::string Dump(const nlohmann::ordered_json& json) {
  // Ids and file names come from the manifest and need not be UTF-8.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// The manifest's lines waiting for a worker, and the finished lines waiting
// for their turn: a ring of `window` slots, so at most that many photographs
// are held however long the manifest is.
struct Pool {
  struct Job {
    std::size_t sequence = 0;
    ManifestLine line;
  };

  explicit Pool(std::size_t window) : results(window) {}

  std::mutex mutex;
  std::condition_variable work;      // a job came, or no more will
  std::condition_variable finished;  // a result came
  std::deque<Job> queue;
  std::vector<std::optional<PhotographLine>> results;
  bool closing = false;
};

std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { interruptRequested.store(true); }

}  // namespace

std::uint64_t BatchDefaultSeed() { return ResectionSettings{}.seed; }

PhotographLine RunManifestLine(const ManifestLine& line, const CliOptions& defaults, const std::string& folder,
                               char decimalSeparator) {
  PhotographLine result;
  nlohmann::ordered_json json;
  ManifestEntry entry;
  std::optional<std::string> problem;
  if (line.tooLong) {
    problem = "longer than " + std::to_string(kMaxManifestLineBytes) + " bytes";
  } else {
    problem = ParseManifestEntry(line.text, defaults, folder, entry);
  }
  json["id"] = problem && entry.id.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(entry.id);
  json["line"] = line.number;
  if (problem) {
    json["error"] = "Chyba - manifest, line " + std::to_string(line.number) + ": " + *problem;
    result.text = Dump(json);
    result.failed = true;
    return result;
  }
  CliOptions& options = entry.options;
  if (!options.seed) options.seed = BatchDefaultSeed();
  problem = FileProblem("camera file", options.camera);
  if (!problem) problem = FileProblem("control-point file", options.points);
  if (problem) {
    json["error"] = *problem;
    result.text = Dump(json);
    result.failed = true;
    return result;
  }
  try {
    // Status lines and --use warnings are kept by the face, not printed:
    // nothing of a photograph reaches a shared stream but its line.
    std::ostream discard(nullptr);
    CliFace face(discard, decimalSeparator);
    Workbench bench(face);
    bool computed = false;
    const RunResult run = RunPhotograph(options, face, bench, discard, computed);
    nlohmann::ordered_json document = PhotographJson(options, face, bench, computed);
    if (run != RunResult::Ok) {
      document["error"] = FailureText(face);
      result.failed = true;
    }
    // "id" and "line" go first: the document is dumped after them, not
    // copied into a new object.
    result.text = Dump(json);
    result.text.pop_back();
    const std::string rest = Dump(document);
    if (rest.size() > 2) result.text += ',';
    result.text.append(rest, 1);
    return result;
  } catch (const std::exception& error) {
    json["error"] = std::string("Chyba - ") + error.what();
    result.failed = true;
  }
  result.text = Dump(json);
  return result;
}

int RunBatch(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator,
             const BatchControl& control) {
  const Clock::time_point started = Clock::now();
  const std::string& manifest = *options.batch;
  std::ifstream file;
  std::istream* in = control.standardInput;
  std::string folder;
  if (manifest != "-") {
    std::error_code error;
    if (std::filesystem::is_directory(manifest, error)) {
      err << "stelvar-cli: Chyba - manifest \"" << manifest << "\" is a folder\n";
      return kExitUsage;
    }
    file.open(manifest, std::ios::binary);
    if (!file) {
      err << "stelvar-cli: Chyba - manifest \"" << manifest << "\" cannot be read: " << std::strerror(errno) << '\n';
      return kExitUsage;
    }
    in = &file;
    folder = std::filesystem::path(manifest).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
  }
  if (in == nullptr) {
    err << "stelvar-cli: Chyba - no standard input to read the manifest from\n";
    return kExitUsage;
  }

  // The total for the progress line: a quick count of a file's lines.
  std::optional<std::size_t> total;
  if (control.progress && manifest != "-") {
    std::ifstream counting(manifest, std::ios::binary);
    ManifestReader counter(counting);
    ManifestLine line;
    std::size_t count = 0;
    while (counter.Next(line)) ++count;
    total = count;
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = options.jobs > 0 ? options.jobs : cores;
  // Enough lines ahead to keep every worker busy while a slow photograph
  // holds up the output.
  Pool pool(std::max<std::size_t>(16, std::size_t{8} * jobs));
  const std::size_t window = pool.results.size();
  const auto interrupted = [&] { return control.interrupted != nullptr && control.interrupted->load(); };

  // Ctrl-C is the main thread's to see: its read of the manifest returns,
  // and the workers finish their photographs undisturbed.
  sigset_t block, previousMask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &previousMask);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs; ++i) {
    workers.emplace_back([&] {
      while (true) {
        Pool::Job job;
        {
          std::unique_lock lock(pool.mutex);
          pool.work.wait(lock, [&] { return pool.closing || !pool.queue.empty(); });
          if (pool.queue.empty()) return;
          job = std::move(pool.queue.front());
          pool.queue.pop_front();
        }
        PhotographLine line = RunManifestLine(job.line, options, folder, decimalSeparator);
        {
          std::lock_guard lock(pool.mutex);
          pool.results[job.sequence % window] = std::move(line);
        }
        pool.finished.notify_one();
      }
    });
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  // Only this thread moves the two counters; the slots are the pool's.
  std::size_t queued = 0;
  std::size_t written = 0;
  std::size_t failed = 0;
  Clock::time_point lastProgress = started;
  const auto showProgress = [&](bool force) {
    const Clock::time_point now = Clock::now();
    if (!control.progress || (!force && now - lastProgress < std::chrono::milliseconds(200))) return;
    lastProgress = now;
    const double seconds = std::chrono::duration<double>(now - started).count();
    const double rate = seconds > 0 ? static_cast<double>(written) / seconds : 0;
    err << "\r\033[K" << written << '/' << (total ? std::to_string(*total) : std::string("?")) << " photographs, "
        << static_cast<long long>(rate) << "/s";
    if (total && rate > 0 && *total >= written) {
      err << ", " << Duration(static_cast<double>(*total - written) / rate) << " left";
    }
    err.flush();
  };
  const auto writeReady = [&] {
    std::vector<PhotographLine> ready;
    {
      std::lock_guard lock(pool.mutex);
      while (written + ready.size() < queued) {
        std::optional<PhotographLine>& slot = pool.results[(written + ready.size()) % window];
        if (!slot) break;
        ready.push_back(std::move(*slot));
        slot.reset();
      }
    }
    for (const PhotographLine& line : ready) {
      out << line.text << '\n';
      failed += line.failed ? 1 : 0;
    }
    written += ready.size();
    if (!ready.empty()) {
      out.flush();
      showProgress(false);
    }
  };
  const auto waitForResult = [&] {
    std::unique_lock lock(pool.mutex);
    pool.finished.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return pool.results[written % window].has_value(); });
  };

  ManifestReader reader(*in);
  ManifestLine line;
  while (!interrupted() && reader.Next(line)) {
    while (queued - written >= window && !interrupted()) {
      waitForResult();
      writeReady();
    }
    if (interrupted()) break;
    {
      std::lock_guard lock(pool.mutex);
      pool.queue.push_back({queued, std::move(line)});
    }
    ++queued;
    pool.work.notify_one();
    writeReady();
  }
  const bool readFailed = reader.Failed();
  {
    // Interrupted: the photographs not yet started are abandoned. They are
    // the last ones queued, so the lines written stay a prefix.
    std::lock_guard lock(pool.mutex);
    if (interrupted()) {
      queued -= pool.queue.size();
      pool.queue.clear();
    }
    pool.closing = true;
  }
  pool.work.notify_all();
  while (written < queued) {
    waitForResult();
    writeReady();
  }
  for (std::thread& worker : workers) worker.join();

  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (control.progress) err << "\r\033[K";
  char summary[256];
  std::snprintf(summary, sizeof summary, "%zu photographs: %zu done, %zu failed, %.3f s, %.0f photographs/s",
                written, written - failed, failed, seconds, seconds > 0 ? static_cast<double>(written) / seconds : 0.0);
  err << "stelvar-cli: " << (interrupted() ? "interrupted after " : "") << summary << '\n';
  if (readFailed) {
    err << "stelvar-cli: Chyba - manifest \"" << manifest << "\" could not be read to its end (line "
        << reader.LinesRead() + 1 << ")\n";
    return kExitUsage;
  }
  return interrupted() || failed > 0 ? kExitFailed : kExitOk;
}

int RunBatchCommand(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator) {
  interruptRequested.store(false);
  // No SA_RESTART: a read of the manifest from a terminal or pipe returns at
  // once. SA_RESETHAND: a second Ctrl-C ends the program the usual way.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  // A run started with SIGINT ignored (nohup, a background job of a
  // script) keeps ignoring it, as every program should.
  sigaction(SIGINT, nullptr, &previous);
  const bool ignored = previous.sa_handler == SIG_IGN;
  if (!ignored) sigaction(SIGINT, &action, nullptr);
  BatchControl control;
  control.standardInput = &std::cin;
  control.interrupted = &interruptRequested;
  control.progress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
  const int status = RunBatch(options, out, err, decimalSeparator, control);
  if (!ignored) sigaction(SIGINT, &previous, nullptr);
  return status;
}

}  // namespace stelvar
