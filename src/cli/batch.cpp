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
// are held however long the manifest is. Line k (from 0) takes slot
// k % window; the reader queues line k only when k - written < window.
struct Pool {
  struct Job {
    std::size_t sequence = 0;
    ManifestLine line;
  };

  explicit Pool(std::size_t window) : results(window) {}

  std::mutex mutex;
  std::condition_variable work;      // a job came, or no more will
  std::condition_variable finished;  // the next line to write came, or no more will
  std::condition_variable room;      // lines were written
  std::deque<Job> queue;
  std::vector<std::optional<PhotographLine>> results;
  std::size_t queued = 0;   // lines handed to the workers
  std::size_t written = 0;  // lines written, all before any not written
  bool closing = false;     // no more lines will be queued
  bool outputFailed = false;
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

  const auto worker = [&] {
    std::unique_lock lock(pool.mutex);
    while (true) {
      pool.work.wait(lock, [&] { return pool.closing || !pool.queue.empty(); });
      if (pool.queue.empty()) return;
      Pool::Job job = std::move(pool.queue.front());
      pool.queue.pop_front();
      lock.unlock();
      PhotographLine line = RunManifestLine(job.line, options, folder, decimalSeparator);
      lock.lock();
      pool.results[job.sequence % window] = std::move(line);
      // The writer waits for the next line in order only.
      if (job.sequence == pool.written) pool.finished.notify_one();
    }
  };

  // The writer: each line as soon as all before it are written, while the
  // reader may be waiting for the next manifest line.
  std::size_t failed = 0;
  Clock::time_point lastProgress = started;
  const auto showProgress = [&](std::size_t written) {
    const Clock::time_point now = Clock::now();
    if (!control.progress || now - lastProgress < std::chrono::milliseconds(200)) return;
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
  const auto writer = [&] {
    std::vector<PhotographLine> ready;
    std::unique_lock lock(pool.mutex);
    while (true) {
      pool.finished.wait(lock, [&] {
        return pool.results[pool.written % window].has_value() || (pool.closing && pool.written == pool.queued);
      });
      if (!pool.results[pool.written % window]) return;  // everything written
      ready.clear();
      while (pool.written + ready.size() < pool.queued) {
        std::optional<PhotographLine>& slot = pool.results[(pool.written + ready.size()) % window];
        if (!slot) break;
        ready.push_back(std::move(*slot));
        slot.reset();
      }
      const std::size_t written = pool.written + ready.size();
      lock.unlock();
      for (const PhotographLine& line : ready) {
        out << line.text << '\n';
        failed += line.failed ? 1 : 0;
      }
      out.flush();
      showProgress(written);
      const bool outputFailed = !out;
      lock.lock();
      pool.written = written;
      pool.outputFailed = pool.outputFailed || outputFailed;
      pool.room.notify_one();
    }
  };

  // Ctrl-C is the reading thread's to see: its read of the manifest
  // returns, and the other threads finish their work undisturbed.
  sigset_t block, previousMask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &previousMask);
  std::vector<std::thread> threads;
  std::optional<std::string> threadProblem;
  try {
    threads.emplace_back(writer);
    for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker);
  } catch (const std::system_error& error) {
    // Fewer workers than asked still do the work; none cannot.
    if (threads.size() < 2) threadProblem = error.what();
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  ManifestReader reader(*in);
  ManifestLine line;
  bool stopped = threadProblem.has_value();
  while (!stopped && !interrupted() && reader.Next(line)) {
    std::unique_lock lock(pool.mutex);
    // Polled, so that Ctrl-C is seen while the window is full.
    while (pool.queued - pool.written >= window && !pool.outputFailed && !interrupted()) {
      pool.room.wait_for(lock, std::chrono::milliseconds(100));
    }
    stopped = pool.outputFailed || interrupted();
    if (stopped) break;
    pool.queue.push_back({pool.queued, std::move(line)});
    ++pool.queued;
    lock.unlock();
    pool.work.notify_one();
  }
  const bool readFailed = reader.Failed();
  {
    // Stopped early: the photographs not yet started are abandoned. They
    // are the last ones queued, so the lines written stay a prefix.
    std::lock_guard lock(pool.mutex);
    stopped = stopped || interrupted();
    if (stopped) {
      pool.queued -= pool.queue.size();
      pool.queue.clear();
    }
    pool.closing = true;
  }
  pool.work.notify_all();
  pool.finished.notify_all();
  for (std::thread& thread : threads) thread.join();
  if (threadProblem) {
    err << "stelvar-cli: Chyba - no thread to run the photographs: " << *threadProblem << '\n';
    return kExitFailed;
  }

  const std::size_t written = pool.written;
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (control.progress) err << "\r\033[K";
  char summary[256];
  std::snprintf(summary, sizeof summary, "%zu photographs: %zu done, %zu failed, %.3f s, %.0f photographs/s",
                written, written - failed, failed, seconds, seconds > 0 ? static_cast<double>(written) / seconds : 0.0);
  err << "stelvar-cli: " << (interrupted() ? "interrupted after " : "") << summary << '\n';
  // The run was stopped; the program's end says why standard output
  // failed (and stays quiet for a reader that closed its pipe).
  if (pool.outputFailed) return kExitFailed;
  if (readFailed) {
    err << "stelvar-cli: Chyba - manifest \"" << manifest << "\" could not be read to its end (line "
        << reader.LinesRead() + 1 << ")\n";
    return kExitUsage;
  }
  return stopped || failed > 0 ? kExitFailed : kExitOk;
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
