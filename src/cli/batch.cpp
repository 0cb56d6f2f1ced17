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
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <optional>
#include <thread>
#include <vector>

#include "cli/json_writer.h"
#include "cli/photograph.h"
#include "data/number_stream.h"
#include "numeric/thread_pool.h"
#include "resection/resection.h"

namespace stelvar {

namespace {

using Clock = std::chrono::steady_clock;

// The text of a failed run: its first "Chyba" message or status line, else
// the last thing it said.
std::string FailureText(const PhotographRun& run) {
  for (const std::vector<std::string>* texts : {&run.Messages(), &run.StatusLines()}) {
    for (const std::string& text : *texts) {
      if (text.compare(0, 5, "Chyba") == 0) return text;
    }
  }
  if (!run.Messages().empty()) return run.Messages().back();
  if (!run.StatusLines().empty()) return run.StatusLines().back();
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

// The reorder: finished lines waiting for their turn, in a ring of `size`
// slots, so at most that many photographs are held however long the
// manifest is. Line k (from 0) takes slot k % size; the reader queues line k
// only when k - written < size.
//
// A photograph takes tens of microseconds, about what waking a thread
// costs, so the threads hand work over in groups: the reader queues lines
// in runs, the writer is woken for half a window of lines in order (or
// after kWriterWait), and the reader for half a window of room.
class LineWindow {
 public:
  explicit LineWindow(std::size_t size) : slots_(size), half_(size / 2) {}

  std::size_t Half() const { return half_; }

  // The reader: how many lines may be queued, waiting while none may; 0
  // once the output failed or `stop` says so. Polled, so that Ctrl-C is
  // seen while the window is full.
  std::size_t WaitForRoom(const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    while (queued_ - written_ >= slots_.size() && !outputFailed_ && !stop()) {
      readerWaiting_ = true;
      room_.wait_for(lock, std::chrono::milliseconds(100));
      readerWaiting_ = false;
    }
    if (outputFailed_ || stop()) return 0;
    return slots_.size() - (queued_ - written_);
  }

  // The reader: the sequence number of the first of `count` new lines.
  std::size_t Queue(std::size_t count) {
    std::lock_guard lock(mutex_);
    const std::size_t first = queued_;
    queued_ += count;
    return first;
  }

  // A worker: line `sequence` is finished.
  void Finish(std::size_t sequence, PhotographLine line) {
    std::lock_guard lock(mutex_);
    slots_[sequence % slots_.size()] = std::move(line);
    AdvanceReady();
    if (writerWaiting_ && WriterShouldRun()) finished_.notify_one();
  }

  // No more lines will be queued; the last `abandoned` queued ones will
  // never finish (not started when the run was stopped).
  void Close(std::size_t abandoned) {
    {
      std::lock_guard lock(mutex_);
      queued_ -= abandoned;
      closing_ = true;
      // An abandoned photograph may have been the last the writer waited for.
      AdvanceReady();
    }
    finished_.notify_all();
  }

  struct Taken {
    bool last = false;        // every line is taken
    std::size_t written = 0;  // lines taken so far
  };
  // The writer: the lines in order that are finished, waiting up to
  // kWriterWait for half a window of them (a slow photograph does not
  // hold back the lines before it longer than that).
  Taken Take(std::vector<PhotographLine>& taken) {
    std::unique_lock lock(mutex_);
    writerWaiting_ = true;
    finished_.wait_for(lock, kWriterWait, [&] { return WriterShouldRun(); });
    writerWaiting_ = false;
    const bool last = closing_ && ready_ == queued_;
    taken.clear();
    for (std::size_t k = written_; k < ready_; ++k) {
      std::optional<PhotographLine>& slot = slots_[k % slots_.size()];
      taken.push_back(std::move(*slot));
      slot.reset();
    }
    written_ = ready_;
    if (readerWaiting_ && slots_.size() - (queued_ - written_) >= half_) room_.notify_one();
    return {last, written_};
  }

  // The writer: whether the output failed, which stops the reader.
  void Wrote(bool outputFailed) {
    std::lock_guard lock(mutex_);
    outputFailed_ = outputFailed_ || outputFailed;
    if (outputFailed) room_.notify_one();
  }

  bool OutputFailed() {
    std::lock_guard lock(mutex_);
    return outputFailed_;
  }

 private:
  // How long finished lines may wait for the writer, so that a slow
  // photograph does not hold back the lines before it.
  static constexpr auto kWriterWait = std::chrono::milliseconds(50);

  // With the lock held.
  void AdvanceReady() {
    while (ready_ < queued_ && slots_[ready_ % slots_.size()].has_value()) ++ready_;
  }
  bool WriterShouldRun() const { return ready_ - written_ >= half_ || (closing_ && ready_ == queued_); }

  std::mutex mutex_;
  std::condition_variable finished_;  // lines in order to write, or no more will come
  std::condition_variable room_;      // lines were written
  std::vector<std::optional<PhotographLine>> slots_;
  const std::size_t half_;
  std::size_t queued_ = 0;   // lines handed to the pool
  std::size_t ready_ = 0;    // every line before this one is finished
  std::size_t written_ = 0;  // lines taken by the writer, all before any not taken
  bool writerWaiting_ = false;
  bool readerWaiting_ = false;
  bool closing_ = false;  // no more lines will be queued
  bool outputFailed_ = false;
};

// The writer: the lines in order on `out`, the progress line on `err`.
class LineWriter {
 public:
  LineWriter(std::ostream& out, std::ostream& err, bool progress, Clock::time_point started,
             std::optional<std::size_t> total)
      : out_(out), err_(err), progress_(progress), started_(started), lastProgress_(started), total_(total) {}

  void Run(LineWindow& window) {
    std::vector<PhotographLine> taken;
    while (true) {
      const LineWindow::Taken batch = window.Take(taken);
      // Each line goes into the stream's own buffer and is freed at once,
      // so that what the writer holds stays small beside a worker's
      // photograph in a core's cache (a 256 KB chunk of lines gathered first
      // made every thread slower). Flushed whenever the lines came slower
      // than the writer's wait, so that a reader of the output sees them as
      // they come.
      for (PhotographLine& line : taken) {
        out_.write(line.text.data(), static_cast<std::streamsize>(line.text.size())).put('\n');
        failed_ += line.failed ? 1 : 0;
        std::string().swap(line.text);
      }
      if (taken.size() < window.Half() || batch.last) out_.flush();
      const bool outputFailed = !out_;
      ShowProgress(batch.written);
      window.Wrote(outputFailed);
      written_ = batch.written;
      if (batch.last) return;
    }
  }

  // After Run.
  std::size_t Written() const { return written_; }
  std::size_t Failed() const { return failed_; }

 private:
  void ShowProgress(std::size_t written) {
    const Clock::time_point now = Clock::now();
    if (!progress_ || now - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(written) / seconds : 0;
    err_ << "\r\033[K" << written << '/' << (total_ ? std::to_string(*total_) : std::string("?")) << " photographs, "
         << static_cast<long long>(rate) << "/s";
    if (total_ && rate > 0 && *total_ >= written) {
      err_ << ", " << Duration(static_cast<double>(*total_ - written) / rate) << " left";
    }
    err_.flush();
  }

  std::ostream& out_;
  std::ostream& err_;
  const bool progress_;
  const Clock::time_point started_;
  Clock::time_point lastProgress_;
  const std::optional<std::size_t> total_;
  std::size_t written_ = 0;
  std::size_t failed_ = 0;
};

// The manifest, opened once: standard input and a named file alike are read
// as a stream from their descriptor, a pipe or a FIFO as well as a file.
struct ManifestSource {
  int fd = -1;
  bool owned = false;                // a named file's descriptor, closed at the end
  std::string folder;                // of a named manifest, for its relative file names
  std::string named;                 // the manifest as messages name it
  std::optional<std::size_t> total;  // a regular file's lines, for the progress line
  std::unique_ptr<DescriptorInput> descriptorInput;
  std::unique_ptr<std::istream> descriptorStream;
  std::istream* in = nullptr;

  ManifestSource() = default;
  ManifestSource(const ManifestSource&) = delete;
  ManifestSource& operator=(const ManifestSource&) = delete;
  ~ManifestSource() {
    if (owned) close(fd);
  }
  int ReadError() const { return descriptorInput ? descriptorInput->Error() : 0; }
};

// Opens a named manifest's descriptor; an exit status when it cannot.
std::optional<int> OpenNamedManifest(const std::string& manifest, const std::function<bool()>& interrupted,
                                     std::ostream& err, ManifestSource& source) {
  // A FIFO waits here for its writer; Ctrl-C ends the wait.
  do {
    source.fd = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  } while (source.fd < 0 && errno == EINTR && !interrupted());
  if (source.fd < 0 && errno == EINTR) {
    err << "stelvar-cli: interrupted before the manifest " << source.named << " was opened\n";
    return kExitFailed;
  }
  if (source.fd < 0) {
    err << "stelvar-cli: Chyba - manifest " << source.named << " cannot be read: " << std::strerror(errno) << '\n';
    return kExitUsage;
  }
  source.owned = true;
  source.folder = std::filesystem::path(manifest).parent_path().string();
  if (!source.folder.empty() && source.folder.back() != '/') source.folder += '/';
  return std::nullopt;
}

// The reader's input: the manifest's stream, its folder and its total; an
// exit status (said on `err`) when it cannot be read.
std::optional<int> OpenManifest(const std::string& manifest, const BatchControl& control,
                                const std::function<bool()>& interrupted, std::ostream& err, ManifestSource& source) {
  source.named = "\"" + manifest + "\"";
  if (manifest != "-") {
    if (const std::optional<int> status = OpenNamedManifest(manifest, interrupted, err, source)) return status;
  } else if (control.standardInputDescriptor >= 0) {
    source.fd = control.standardInputDescriptor;
    source.named += " (standard input)";
  }
  source.in = control.standardInput;
  if (source.fd >= 0) {
    struct stat status {};
    if (fstat(source.fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      err << "stelvar-cli: Chyba - manifest " << source.named << " is a folder\n";
      return kExitUsage;
    }
    // Counted only where that does not consume the manifest.
    if (control.progress) source.total = CountManifestLines(source.fd);
    source.descriptorInput = std::make_unique<DescriptorInput>(source.fd, control.interrupted);
    source.descriptorStream = std::make_unique<std::istream>(source.descriptorInput.get());
    source.in = source.descriptorStream.get();
  }
  if (source.in == nullptr) {
    err << "stelvar-cli: Chyba - no standard input to read the manifest from\n";
    return kExitUsage;
  }
  return std::nullopt;
}

// What a worker needs to run one manifest line.
struct PhotographJob {
  const CliOptions& defaults;
  const std::string& folder;
  char decimalSeparator;
};

// The reader: the manifest's lines in runs, as many as there is room for,
// or fewer when the manifest has no more at hand (a pipe fed slowly), each
// run handed to the pool at once. True when it stopped before the end (the
// output failed, or Ctrl-C).
bool ReadManifest(ManifestReader& reader, std::istream& in, LineWindow& window, ThreadPool& pool,
                  const PhotographJob& job, const std::function<bool()>& interrupted) {
  std::vector<ManifestLine> run;
  std::vector<ThreadPool::Task> tasks;
  while (true) {
    const std::size_t room = window.WaitForRoom(interrupted);
    if (room == 0) return true;
    run.clear();
    bool more = true;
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
      if (tooLong || in.rdbuf()->in_avail() <= 0) break;
    }
    std::size_t sequence = window.Queue(run.size());
    for (ManifestLine& line : run) {
      tasks.push_back([&window, &job, sequence = sequence++, line = std::move(line)] {
        window.Finish(sequence, RunManifestLine(line, job.defaults, job.folder, job.decimalSeparator));
      });
    }
    pool.Submit(tasks);
    if (!more) return false;
  }
}

// What the summary line and the exit status are made of.
struct BatchSummary {
  Clock::time_point started;
  std::string named;
  std::size_t written = 0;
  std::size_t failed = 0;
  std::size_t linesRead = 0;
  int readError = 0;
  bool stopped = false;
  bool interrupted = false;
  bool outputFailed = false;
  bool readFailed = false;
};

// A thread that leaves Ctrl-C to the reading thread, which sees it in its
// read of the manifest; not started when the system refuses (`problem` says why).
std::thread StartWithoutInterrupt(std::function<void()> body, std::optional<std::string>& problem) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error& error) {
    problem = error.what();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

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
    // Status lines are kept by the run and --use warnings here, not
    // printed: nothing of a photograph reaches a shared stream but its line.
    std::ostream discard(nullptr);
    PhotographRun photograph(discard, decimalSeparator);
    std::ostringstream warnings;
    const RunResult run = RunPhotograph(options, photograph, warnings);
    result.text.reserve(8192);
    JsonWriter json(result.text);
    begin(json);
    WritePhotographFields(json, options, photograph);
    if (run != RunResult::Ok) {
      // A file that could not be read is the matter, whatever the fixed
      // messages after it; a wrong count of --use points says which number.
      const std::string& fileFailure =
          !photograph.cameraFileFailure.empty() ? photograph.cameraFileFailure : photograph.pointFileFailure;
      json.Field("error",
                 !fileFailure.empty() ? fileFailure : FailureText(photograph) + WarningsInBrackets(warnings.str()));
      result.failed = true;
    }
    json.EndObject();
    return result;
  } catch (const std::exception& error) {
    return failure(std::string("Chyba - ") + error.what());
  }
}

namespace {

// The summary line and the run's exit status.
int Conclude(const BatchSummary& run, std::ostream& err) {
  const double seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
  char summary[256];
  std::snprintf(summary, sizeof summary, "%zu photographs: %zu done, %zu failed, %.3f s, %.0f photographs/s",
                run.written, run.written - run.failed, run.failed, seconds,
                seconds > 0 ? static_cast<double>(run.written) / seconds : 0.0);
  // A Ctrl-C that came after the last photograph was queued stopped nothing:
  // every line is written and the run says so.
  err << "stelvar-cli: " << (run.stopped && run.interrupted ? "interrupted after " : "") << summary << '\n';
  // The run was stopped; the program's end says why standard output
  // failed (and stays quiet for a reader that closed its pipe).
  if (run.outputFailed) return kExitFailed;
  if (run.readFailed) {
    err << "stelvar-cli: Chyba - manifest " << run.named << " could not be read to its end (line " << run.linesRead + 1
        << (run.readError != 0 ? std::string("): ") + std::strerror(run.readError) : ")") << '\n';
    return kExitUsage;
  }
  return run.stopped || run.failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace

int RunBatch(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator,
             const BatchControl& control) {
  BatchSummary run;
  run.started = Clock::now();
  const std::function<bool()> interrupted = [&] {
    return control.interrupted != nullptr && control.interrupted->load();
  };
  ManifestSource source;
  if (const std::optional<int> status = OpenManifest(*options.batch, control, interrupted, err, source)) {
    return *status;
  }
  run.named = source.named;

  const std::size_t jobs = options.jobs > 0 ? options.jobs : ThreadPool::Cores();
  // Enough lines ahead to keep every worker busy while a slow photograph
  // holds up the output, and to hand them over in groups.
  LineWindow window(std::max<std::size_t>(64, std::size_t{32} * jobs));
  LineWriter writer(out, err, control.progress, run.started, source.total);
  std::optional<std::string> threadProblem;
  std::thread writing = StartWithoutInterrupt([&] { writer.Run(window); }, threadProblem);
  ManifestReader reader(*source.in, control.interrupted);
  {
    // Fewer workers than asked still do the work; none cannot.
    ThreadPool pool(writing.joinable() ? jobs : 0);
    if (writing.joinable() && pool.Threads() == 0) threadProblem = pool.StartFailure();
    const PhotographJob job{options, source.folder, decimalSeparator};
    run.stopped = threadProblem || ReadManifest(reader, *source.in, window, pool, job, interrupted);
    run.readError = source.ReadError();
    run.readFailed = reader.Failed() || run.readError != 0;
    // Stopped early: the photographs not yet started are abandoned. They
    // are the last ones queued, so the lines written stay a prefix.
    run.stopped = run.stopped || interrupted();
    window.Close(run.stopped ? pool.DiscardQueued() : 0);
  }
  if (writing.joinable()) writing.join();
  if (threadProblem) {
    err << "stelvar-cli: Chyba - no thread to run the photographs: " << *threadProblem << '\n';
    return kExitFailed;
  }
  if (control.progress) err << "\r\033[K";
  run.interrupted = interrupted();
  run.written = writer.Written();
  run.failed = writer.Failed();
  run.outputFailed = window.OutputFailed();
  run.linesRead = reader.LinesRead();
  return Conclude(run, err);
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
