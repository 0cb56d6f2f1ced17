#pragma once
// stelvar-cli: the main window's commands from a terminal, over the same
// Workbench. Kept out of main() so tests can run it in-process.

#include <optional>
#include <ostream>
#include <string>

namespace stelvar {

// What the command line asks for. Options that pick and tune an orientation
// method belong here too once they exist.
struct CliOptions {
  std::string camera;
  std::string points;
  std::optional<std::string> exportCorrected;
};

// Exit status of stelvar-cli.
constexpr int kExitOk = 0;      // everything asked for succeeded
constexpr int kExitFailed = 1;  // a command failed; its "Chyba" line was printed
constexpr int kExitUsage = 2;   // wrong usage; a message and the usage were printed

// Parses the command line and runs the commands. Status lines and messages go
// to `err`, the protocol area's text to `out`. `decimalSeparator` is the
// locale's, used wherever the window would show or read a number.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, char decimalSeparator);

}  // namespace stelvar
