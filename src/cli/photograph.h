#pragma once
// One photograph as stelvar-cli runs it: the commands on a Workbench and the
// --json document's object. The single run and --batch both call these, so
// a batch line carries exactly the fields a single run prints.

#include <optional>
#include <ostream>
#include <string>

#include "cli/cli.h"
#include "cli/cli_face.h"
#include "cli/json_writer.h"
#include "workbench/workbench.h"

namespace stelvar {

enum class RunResult { Ok, Failed, BadSetting };

// What is wrong with `options` as one photograph's run (a setting its method
// does not take, a number that is not one, a wrong count of --use points);
// nothing when they can run.
std::optional<std::string> PhotographOptionsProblem(const CliOptions& options);

// Runs the commands of `options` in the window's order on `bench`, whose face
// is `face`; the first failure ends the run. `computed` says whether the
// orientation was computed. Warnings about --use points go to `err`.
RunResult RunPhotograph(const CliOptions& options, CliFace& face, Workbench& bench, std::ostream& err,
                        bool& computed);

// The fields of a run's --json document, into the object `json` has open:
// method, status, messages, protocol, solutions and, for the final
// orientation, "final".
void WritePhotographFields(JsonWriter& json, const CliOptions& options, const CliFace& face, const Workbench& bench,
                           bool computed);

}  // namespace stelvar
