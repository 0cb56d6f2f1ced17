#pragma once
// stelvar-cli --batch: many photographs in one process, on every core. Each
// photograph is a run of its own (cli/photograph.h); the lines come out in the
// manifest's order whatever the number of threads. Four parts: the reader
// (the manifest read once, in runs), the shared thread pool (one photograph
// a task), the reorder (a ring of finished lines waiting for their turn) and
// the writer (the lines in order, the progress line).

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include "cli/cli.h"
#include "cli/manifest.h"

namespace stelvar {

// The seed a photograph gets when neither its line nor the command line
// gives one: the final orientation's own fixed seed, so a resection line
// equals the single run, and the genetic method repeats too (it would take
// the clock otherwise).
std::uint64_t BatchDefaultSeed();

// One output line (no line end) of one manifest line: {"id", "line", the
// --json document's fields, "error" when it failed}. The whole of a worker's
// job; it reads the photograph's files and writes nothing.
struct PhotographLine {
  std::string text;
  bool failed = false;
};
PhotographLine RunManifestLine(const ManifestLine& line, const CliOptions& defaults, const std::string& folder,
                               char decimalSeparator);

struct BatchControl {
  // The manifest "-": read from the descriptor when there is one (as the
  // program does, so a folder is told from an empty input), else from the stream.
  int standardInputDescriptor = -1;
  std::istream* standardInput = nullptr;
  const std::atomic<bool>* interrupted = nullptr;  // set: take no new photograph
  bool progress = false;                           // a progress line on `err`
};

// Runs every photograph of options.batch with options.jobs threads (0: one
// per core), `options` giving the defaults. Lines go to `out`, the summary
// (and a progress line) to `err`. Exit status: kExitUsage when the manifest
// cannot be read, kExitFailed when a photograph failed, the run was
// interrupted or `out` failed (said by the caller, which knows the stream:
// stelvar-cli's main), else kExitOk.
int RunBatch(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator,
             const BatchControl& control);

// RunBatch as the program runs it: the manifest "-" from descriptor 0, Ctrl-C
// ends the run gracefully (a second one ends the program), progress when
// `err` is standard error on a terminal.
int RunBatchCommand(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator);

}  // namespace stelvar
