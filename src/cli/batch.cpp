#include "cli/batch.h"

#include <fcntl.h>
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
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <optional>
#include <thread>
#include <vector>

#include "cli/cli_face.h"
#include "cli/json_writer.h"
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

// "stelvar-cli: a\nstelvar-cli: b\n" -> " (a; b)"; nothing for no warnings.
std::string WarningsInBrackets(const std::string& text) {
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.compare(0, 13, "stelvar-cli: ") == 0) line.erase(0, 13);
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return joined.empty() ? std::string() : " (" + joined + ")";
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
//
// A photograph takes tens of microseconds, about what waking a thread
// costs, so the threads hand work over in groups: the reader queues lines
// in runs, the writer is woken for half a window of lines in order (or
// after kWriterWait), and the reader for half a window of room.
struct Pool {
  struct Job {
    std::size_t sequence = 0;
    ManifestLine line;
  };

  explicit Pool(std::size_t window) : results(window) {}

  std::mutex mutex;
  std::condition_variable work;      // a job came, or no more will
  std::condition_variable finished;  // lines in order to write, or no more will come
  std::condition_variable room;      // lines were written
  std::deque<Job> queue;
  std::vector<std::optional<PhotographLine>> results;
  std::size_t queued = 0;   // lines handed to the workers
  std::size_t ready = 0;    // every line before this one is finished
  std::size_t written = 0;  // lines taken by the writer, all before any not taken
  std::size_t idleWorkers = 0;
  bool writerWaiting = false;
  bool readerWaiting = false;
  bool closing = false;     // no more lines will be queued
  bool outputFailed = false;
};

// How long finished lines may wait for the writer, so that a slow
// photograph does not hold back the lines before it.
constexpr auto kWriterWait = std::chrono::milliseconds(50);

std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { interruptRequested.store(true); }

}  // namespace

std::uint64_t BatchDefaultSeed() { return ResectionSettings{}.seed; }

PhotographLine RunManifestLine(const ManifestLine& line, const CliOptions& defaults, const std::string& folder,
                               char decimalSeparator) {
  PhotographLine result;
  ManifestEntry entry;
  std::optional<std::string> problem;
  if (line.tooLong) {
    problem = "longer than " + std::to_string(kMaxManifestLineBytes) + " bytes";
  } else {
    problem = ParseManifestEntry(line.text, defaults, folder, entry);
  }
  // "id" and "line" first, then the photograph's fields, "error" last.
  // Ids and file names come from the manifest and need not be UTF-8: the
  // writer replaces what is not.
  const auto begin = [&](JsonWriter& json) {
    json.BeginObject();
    json.Key("id");
    if (problem && entry.id.empty()) {
      json.Null();
    } else {
      json.String(entry.id);
    }
    json.Field("line", line.number);
  };
  const auto failure = [&](const std::string& error) {
    result.text.clear();
    JsonWriter json(result.text);
    begin(json);
    json.Field("error", error);
    json.EndObject();
    result.failed = true;
    return result;
  };
  if (problem) return failure("Chyba - manifest, line " + std::to_string(line.number) + ": " + *problem);
  CliOptions& options = entry.options;
  if (!options.seed) options.seed = BatchDefaultSeed();
  try {
    // Status lines are kept by the face and --use warnings here, not
    // printed: nothing of a photograph reaches a shared stream but its line.
    std::ostream discard(nullptr);
    CliFace face(discard, decimalSeparator);
    Workbench bench(face);
    bool computed = false;
    std::ostringstream warnings;
    const RunResult run = RunPhotograph(options, face, bench, warnings, computed);
    result.text.reserve(8192);
    JsonWriter json(result.text);
    begin(json);
    WritePhotographFields(json, options, face, bench, computed);
    if (run != RunResult::Ok) {
      // A file that could not be read is the matter, whatever the fixed
      // messages after it; a wrong count of --use points says which number.
      const std::string& fileFailure =
          !bench.CameraFileFailure().empty() ? bench.CameraFileFailure() : bench.PointFileFailure();
      json.Field("error", !fileFailure.empty() ? fileFailure : FailureText(face) + WarningsInBrackets(warnings.str()));
      result.failed = true;
    }
    json.EndObject();
    return result;
  } catch (const std::exception& error) {
    return failure(std::string("Chyba - ") + error.what());
  }
}

int RunBatch(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator,
             const BatchControl& control) {
  const Clock::time_point started = Clock::now();
  const std::string& manifest = *options.batch;
  const auto interrupted = [&] { return control.interrupted != nullptr && control.interrupted->load(); };
  // The manifest is read once, as a stream, from its descriptor: standard
  // input and a named file alike, a pipe or a FIFO as well as a file.
  int fd = -1;
  std::string folder;
  std::string named = "\"" + manifest + "\"";
  if (manifest != "-") {
    // A FIFO waits here for its writer; Ctrl-C ends the wait.
    do {
      fd = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interrupted());
    if (fd < 0 && errno == EINTR) {
      err << "stelvar-cli: interrupted before the manifest " << named << " was opened\n";
      return kExitFailed;
    }
    if (fd < 0) {
      err << "stelvar-cli: Chyba - manifest " << named << " cannot be read: " << std::strerror(errno) << '\n';
      return kExitUsage;
    }
    folder = std::filesystem::path(manifest).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
  } else if (control.standardInputDescriptor >= 0) {
    fd = control.standardInputDescriptor;
    named += " (standard input)";
  }
  const std::unique_ptr<const int, void (*)(const int*)> closer(
      manifest != "-" ? &fd : nullptr, [](const int* d) { close(*d); });
  std::unique_ptr<DescriptorInput> descriptorInput;
  std::unique_ptr<std::istream> descriptorStream;
  std::istream* in = control.standardInput;
  // The total for the progress line, where it can be counted without
  // consuming the manifest: a regular file's lines.
  std::optional<std::size_t> total;
  if (fd >= 0) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      err << "stelvar-cli: Chyba - manifest " << named << " is a folder\n";
      return kExitUsage;
    }
    if (control.progress) total = CountManifestLines(fd);
    descriptorInput = std::make_unique<DescriptorInput>(fd, control.interrupted);
    descriptorStream = std::make_unique<std::istream>(descriptorInput.get());
    in = descriptorStream.get();
  }
  if (in == nullptr) {
    err << "stelvar-cli: Chyba - no standard input to read the manifest from\n";
    return kExitUsage;
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = options.jobs > 0 ? options.jobs : cores;
  // Enough lines ahead to keep every worker busy while a slow photograph
  // holds up the output, and to hand them over in groups.
  Pool pool(std::max<std::size_t>(64, std::size_t{32} * jobs));
  const std::size_t window = pool.results.size();
  const std::size_t half = window / 2;
  // Called with the lock held.
  const auto writerShouldRun = [&] { return pool.ready - pool.written >= half || (pool.closing && pool.ready == pool.queued); };

  const auto worker = [&] {
    std::unique_lock lock(pool.mutex);
    while (true) {
      ++pool.idleWorkers;
      pool.work.wait(lock, [&] { return pool.closing || !pool.queue.empty(); });
      --pool.idleWorkers;
      if (pool.queue.empty()) return;
      Pool::Job job = std::move(pool.queue.front());
      pool.queue.pop_front();
      lock.unlock();
      PhotographLine line = RunManifestLine(job.line, options, folder, decimalSeparator);
      lock.lock();
      pool.results[job.sequence % window] = std::move(line);
      while (pool.ready < pool.queued && pool.results[pool.ready % window].has_value()) ++pool.ready;
      if (pool.writerWaiting && writerShouldRun()) pool.finished.notify_one();
    }
  };

  // The writer: the lines in order; a line waits at most kWriterWait once
  // all before it are finished.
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
    std::vector<PhotographLine> taken;
    std::unique_lock lock(pool.mutex);
    while (true) {
      pool.writerWaiting = true;
      pool.finished.wait_for(lock, kWriterWait, writerShouldRun);
      pool.writerWaiting = false;
      const bool last = pool.closing && pool.ready == pool.queued;
      taken.clear();
      for (std::size_t k = pool.written; k < pool.ready; ++k) {
        std::optional<PhotographLine>& slot = pool.results[k % window];
        taken.push_back(std::move(*slot));
        slot.reset();
      }
      const std::size_t written = pool.ready;
      pool.written = written;
      if (pool.readerWaiting && window - (pool.queued - written) >= half) pool.room.notify_one();
      lock.unlock();
      // Each line goes into the stream's own buffer and is freed at once,
      // so that what the writer holds stays small beside a worker's
      // photograph in a core's cache (a 256 KB chunk of lines gathered first
      // made every thread slower). Flushed whenever the lines came slower
      // than the writer's wait, so that a reader of the output sees them as
      // they come.
      for (PhotographLine& line : taken) {
        out.write(line.text.data(), static_cast<std::streamsize>(line.text.size())).put('\n');
        failed += line.failed ? 1 : 0;
        std::string().swap(line.text);
      }
      if (taken.size() < half || last) out.flush();
      const bool outputFailed = !out;
      showProgress(written);
      lock.lock();
      pool.outputFailed = pool.outputFailed || outputFailed;
      if (outputFailed) pool.room.notify_one();
      if (last) return;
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

  // The reader queues the lines in runs: as many as there is room for, or
  // fewer when the manifest has no more at hand (a pipe fed slowly).
  ManifestReader reader(*in, control.interrupted);
  std::vector<ManifestLine> run;
  bool stopped = threadProblem.has_value();
  bool more = true;
  while (!stopped && more) {
    std::size_t room = 0;
    {
      std::unique_lock lock(pool.mutex);
      // Polled, so that Ctrl-C is seen while the window is full.
      while (pool.queued - pool.written >= window && !pool.outputFailed && !interrupted()) {
        pool.readerWaiting = true;
        pool.room.wait_for(lock, std::chrono::milliseconds(100));
        pool.readerWaiting = false;
      }
      stopped = pool.outputFailed || interrupted();
      room = window - (pool.queued - pool.written);
    }
    if (stopped) break;
    run.clear();
    while (run.size() < room && !interrupted()) {
      ManifestLine line;
      if (!reader.Next(line)) {
        more = false;
        break;
      }
      const bool tooLong = line.tooLong;
      run.push_back(std::move(line));
      // An overlong line's error goes out now: the rest of it, which the
      // next read skips, may never end.
      if (tooLong || in->rdbuf()->in_avail() <= 0) break;
    }
    if (run.empty()) continue;
    std::lock_guard lock(pool.mutex);
    for (ManifestLine& line : run) {
      pool.queue.push_back({pool.queued, std::move(line)});
      ++pool.queued;
    }
    if (pool.idleWorkers > 1 && run.size() > 1) {
      pool.work.notify_all();
    } else if (pool.idleWorkers > 0) {
      pool.work.notify_one();
    }
  }
  const int readError = descriptorInput ? descriptorInput->Error() : 0;
  const bool readFailed = reader.Failed() || readError != 0;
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
    // A photograph abandoned above may have been the last the writer waited for.
    while (pool.ready < pool.queued && pool.results[pool.ready % window].has_value()) ++pool.ready;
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
  // A Ctrl-C that came after the last photograph was queued stopped nothing:
  // every line is written and the run says so.
  err << "stelvar-cli: " << (stopped && interrupted() ? "interrupted after " : "") << summary << '\n';
  // The run was stopped; the program's end says why standard output
  // failed (and stays quiet for a reader that closed its pipe).
  if (pool.outputFailed) return kExitFailed;
  if (readFailed) {
    err << "stelvar-cli: Chyba - manifest " << named << " could not be read to its end (line "
        << reader.LinesRead() + 1 << (readError != 0 ? std::string("): ") + std::strerror(readError) : ")") << '\n';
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
  control.standardInputDescriptor = STDIN_FILENO;
  control.interrupted = &interruptRequested;
  control.progress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
  const int status = RunBatch(options, out, err, decimalSeparator, control);
  if (!ignored) sigaction(SIGINT, &previous, nullptr);
  return status;
}

}  // namespace stelvar
