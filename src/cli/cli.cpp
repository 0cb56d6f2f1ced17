#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <memory>

#include "cli/cli_face.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

const char kDescription[] =
    "Stelvar: exterior orientation of one photograph.\n"
    "Runs what a user does in the window: load the camera file, load the\n"
    "control-point file, then carry out what the options ask for.\n";

const char kFooter[] =
    "Files use '.' as the decimal mark. Status lines (the window's texts, oldest\n"
    "first) go to standard error; the protocol area goes to standard output, with\n"
    "the decimal separator of LC_NUMERIC (LC_ALL=C gives '.').\n"
    "Exit status: 0 everything succeeded, 1 a command failed (its \"Chyba\" line\n"
    "was printed), 2 wrong usage.";

const char kUsage[] =
    "Usage: stelvar-cli --camera FILE --points FILE [--export-corrected FILE]\n";

// The usage line names the required options, as a user should type them.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override { return kUsage; }
};

// Runs the commands in the window's order. A command the window would not
// offer (its menu item disabled by a failed load) is not run either.
bool RunCommands(const CliOptions& options, CliFace& face, Workbench& bench) {
  face.SetFile(FileDialog::OpenDialog1, options.camera);
  face.SetFile(FileDialog::OpenDialog3, options.points);
  bool ok = bench.LoadCamera();
  ok = bench.LoadControlPoints() && ok;
  if (!ok) {
    return false;
  }
  if (options.exportCorrected) {
    if (!bench.Menu().opravadistorze1 || !bench.CorrectDistortionCommand()) {
      return false;
    }
    face.SetFile(FileDialog::SaveDialog2, *options.exportCorrected);
    if (!bench.Menu().opravadistorze2 || !bench.ExportCorrected()) {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, char decimalSeparator) {
  CLI::App app(kDescription, "stelvar-cli");
  app.footer(kFooter);
  auto formatter = std::make_shared<UsageFormatter>();
  formatter->column_width(27);
  app.formatter(formatter);
  CliOptions options;
  app.add_option("--camera", options.camera,
                 "Camera file: c, x0, y0, k1, k2, k3, p1, p2, one per\n"
                 "line (\"Načíst kameru\")")
      ->required()
      ->type_name("FILE");
  app.add_option("--points", options.points,
                 "Control-point file of one photograph: point number,\n"
                 "X, Y, Z [m], x, y [pixel] per line (\"Načíst orientaci\")")
      ->required()
      ->type_name("FILE");
  app.add_option("--export-corrected", options.exportCorrected,
                 "Correct the image coordinates for lens distortion\n"
                 "and write the corrected points to FILE (\"Oprava\n"
                 "distorze\" of Výpočty, then of Výsledky)")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    err << "stelvar-cli: " << error.what() << "\n\n" << app.help();
    return kExitUsage;
  }

  try {
    CliFace face(err, decimalSeparator);
    Workbench bench(face);
    const bool ok = RunCommands(options, face, bench);
    for (const std::string& line : face.ProtocolLines()) {
      out << line << '\n';
    }
    out.flush();
    return ok ? kExitOk : kExitFailed;
  } catch (const std::exception& error) {
    err << "Chyba - " << error.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace stelvar
