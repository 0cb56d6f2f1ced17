#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli_face.h"
#include "numeric/number_text.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

const char kDescription[] =
    "Stelvar: exterior orientation of one photograph.\n"
    "Runs what a user does in the window: load the camera file, load the\n"
    "control-point file, export the corrected points if asked, then compute the\n"
    "approximate orientation with one method (unless only the export is asked).\n";

const char kFooter[] =
    "Numbers on the command line and in files use '.' as the decimal mark.\n"
    "Status lines (the window's texts, oldest first) and message boxes go to\n"
    "standard error; the protocol area goes to standard output, with the decimal\n"
    "separator of LC_NUMERIC (LC_ALL=C gives '.').\n"
    "--json prints instead: {\"method\", \"status\": [lines], \"messages\": [texts],\n"
    "\"protocol\": [lines], \"solutions\": [{\"r11\" .. \"r33\", \"X0\", \"Y0\", \"Z0\"}]}, the\n"
    "values as strings of 21 significant digits with '.' (the full extended\n"
    "precision); solutions only after a successful computation.\n"
    "Exit status: 0 everything succeeded, 1 a command failed (its \"Chyba\" line or\n"
    "message was printed), 2 wrong usage (also a setting that is not a number).";

const char kUsage[] =
    "Usage: stelvar-cli --camera FILE --points FILE [--method minimal|voxel|genetic]\n"
    "         [--use N,N,N[,N]] [--tolerance T] [--distance D] [--decimals P]\n"
    "         [--failures N] [--seed S] [--export-corrected FILE]\n"
    "         [--save-protocol FILE] [--json]\n";

const char kMoreHelp[] = "Run with --help for more information.\n";

// The usage line names the required options, as a user should type them.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override { return kUsage; }
};

const char* MethodName(OrientationMethod method) {
  switch (method) {
    case OrientationMethod::Voxel:
      return "voxel";
    case OrientationMethod::Genetic:
      return "genetic";
    case OrientationMethod::MinimalSet:
      break;
  }
  return "minimal";
}

int RequiredPoints(OrientationMethod method) { return method == OrientationMethod::Voxel ? 3 : 4; }

// A '.' number of the command line in the form the dialog's box holds.
std::string WindowForm(std::string text, char separator) {
  for (char& ch : text) {
    if (ch == '.') {
      ch = separator;
    }
  }
  return text;
}

// Checks that need the whole command line; the message names the option.
std::optional<std::string> UsageProblem(const CliOptions& options) {
  const OrientationMethod method = options.method;
  const bool voxel = method == OrientationMethod::Voxel;
  const bool genetic = method == OrientationMethod::Genetic;
  if (options.tolerance && voxel) {
    return "--tolerance does not apply to the voxel method (its tolerance is 1/10^P, see --decimals)";
  }
  if (options.distance && !voxel && !genetic) {
    return "--distance applies to the voxel and genetic methods only";
  }
  if (options.decimals && !voxel) {
    return "--decimals applies to the voxel method only";
  }
  if (options.failures && !genetic) {
    return "--failures applies to the genetic method only";
  }
  long double value = 0;
  if (options.tolerance && !ParseFileNumber(*options.tolerance, value)) {
    return "--tolerance: '" + *options.tolerance + "' is not a number";
  }
  if (!options.use.empty()) {
    if (static_cast<int>(options.use.size()) != RequiredPoints(method)) {
      return std::string("--use: the ") + MethodName(method) + " method takes " +
             std::to_string(RequiredPoints(method)) + " points";
    }
    std::set<long double> seen;
    for (const std::string& text : options.use) {
      if (!ParseFileNumber(text, value)) {
        return "--use: '" + text + "' is not a point number";
      }
      if (!seen.insert(value).second) {
        return "--use: point " + text + " is listed twice";
      }
    }
  }
  return std::nullopt;
}

// The dialog as "Dále" fills it and the user leaves it: the grid's point
// numbers of image 1, the marks (the listed points, or the first k rows) and
// the combo box texts.
ComputeRequest BuildRequest(const CliOptions& options, Workbench& bench, char separator, std::ostream& err) {
  ComputeRequest request;
  request.method = options.method;
  const int k = RequiredPoints(options.method);

  std::vector<long double> listed;
  for (const std::string& text : options.use) {
    long double value = 0;
    ParseFileNumber(text, value);
    listed.push_back(value);
  }
  std::vector<bool> found(listed.size(), false);

  const Matice& table = *bench.ControlPointTable();
  const auto first = static_cast<std::int64_t>(bench.ImageRowRanges()->GetPrvek(1, 1));
  const auto count = static_cast<std::int64_t>(bench.ImagePointCounts()->GetPrvek(1, 1));
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::int64_t row = first + i - 1;
    if (row < 1 || row > table.r()) {
      break;
    }
    const long double number = table.GetPrvek(static_cast<std::int32_t>(row), 1);
    request.pointNumberTexts.push_back(FormatGeneral(number, separator));
    bool mark = i <= k;
    if (!listed.empty()) {
      mark = false;
      for (std::size_t j = 0; j < listed.size(); ++j) {
        if (listed[j] == number) {
          mark = true;
          found[j] = true;
        }
      }
    }
    request.marked.push_back(mark);
  }
  for (std::size_t j = 0; j < listed.size(); ++j) {
    if (!found[j]) {
      err << "stelvar-cli: --use: point " << options.use[j] << " is not in the control-point file\n";
    }
  }

  switch (options.method) {
    case OrientationMethod::Voxel:
      request.comboTexts = {options.distance.value_or("5"), options.decimals.value_or("11")};
      break;
    case OrientationMethod::Genetic:
      request.comboTexts = {options.failures.value_or("15"), options.distance.value_or("5"),
                            WindowForm(options.tolerance.value_or("0.0001"), separator)};
      break;
    case OrientationMethod::MinimalSet:
      request.comboTexts = {WindowForm(options.tolerance.value_or("0.1"), separator)};
      break;
  }
  return request;
}

enum class RunResult { kOk, kFailed, kBadSetting };

// Runs the commands in the window's order. A command the window would not
// offer (its menu item disabled by a failed load) is not run either; the
// first failure ends the run.
RunResult RunCommands(const CliOptions& options, CliFace& face, Workbench& bench, std::ostream& err,
                      bool& computed) {
  face.SetFile(FileDialog::OpenDialog1, options.camera);
  face.SetFile(FileDialog::OpenDialog3, options.points);
  bool ok = bench.LoadCamera();
  ok = bench.LoadControlPoints() && ok;
  if (!ok) {
    return RunResult::kFailed;
  }
  if (options.exportCorrected) {
    if (!bench.Menu().opravadistorze1 || !bench.CorrectDistortionCommand()) {
      return RunResult::kFailed;
    }
    face.SetFile(FileDialog::SaveDialog2, *options.exportCorrected);
    if (!bench.Menu().opravadistorze2 || !bench.ExportCorrected()) {
      return RunResult::kFailed;
    }
  }
  if (options.compute) {
    if (!bench.Menu().vnjorientace1) {
      return RunResult::kFailed;
    }
    if (options.seed) {
      bench.SetRandomSeed(*options.seed);
    }
    const ComputeOutcome outcome = bench.ComputeOrientation(BuildRequest(options, bench, face.DecimalSeparator(), err));
    if (outcome == ComputeOutcome::ConversionError) {
      return RunResult::kBadSetting;
    }
    if (outcome != ComputeOutcome::Success) {
      return RunResult::kFailed;
    }
    computed = true;
  }
  if (options.saveProtocol) {
    // "Ulož protokol": the protocol area as it stands, through the save dialog.
    face.SetFile(FileDialog::SaveDialog2, *options.saveProtocol);
    if (!bench.SaveProtocol()) {
      return RunResult::kFailed;
    }
  }
  return RunResult::kOk;
}

// 21 significant digits carry the 64-bit mantissa exactly.
std::string FullPrecision(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

std::string JsonDocument(const CliOptions& options, const CliFace& face, const Workbench& bench, bool computed) {
  static const char* const kColumns[12] = {"r11", "r12", "r13", "r21", "r22", "r23",
                                           "r31", "r32", "r33", "X0",  "Y0",  "Z0"};
  nlohmann::ordered_json document;
  document["method"] = options.compute ? MethodName(options.method) : nullptr;
  document["status"] = face.StatusLines();
  document["messages"] = face.Messages();
  document["protocol"] = face.ProtocolLines();
  nlohmann::ordered_json solutions = nlohmann::ordered_json::array();
  const Matice* rows = bench.OrientationSolutions();
  if (computed && rows != nullptr && rows->s() >= 12) {
    for (std::int32_t i = 1; i <= rows->r(); ++i) {
      nlohmann::ordered_json solution;
      for (std::int32_t j = 1; j <= 12; ++j) {
        solution[kColumns[j - 1]] = FullPrecision(rows->GetPrvek(i, j));
      }
      solutions.push_back(solution);
    }
  }
  document["solutions"] = solutions;
  // File names come from the command line and need not be UTF-8.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
  std::string methodName = "minimal";
  CLI::Option* methodOption = app.add_option("--method", methodName,
                                             "minimal: least squares, 4 points, 1 solution (default)\n"
                                             "voxel: 3 points, 4 solutions\n"
                                             "genetic: 4 points, 2 solutions")
                                  ->check(CLI::IsMember({"minimal", "voxel", "genetic"}))
                                  ->type_name("M");
  CLI::Option* useOption = app.add_option("--use", options.use,
                                          "Point numbers to mark (3 voxel, 4 others). The\n"
                                          "rows holding them are marked, so the method takes\n"
                                          "them in file order, as the dialog does. Default:\n"
                                          "the first 3 (voxel) or 4 rows of the file")
                               ->delimiter(',')
                               ->type_name("N,N,N[,N]");
  CLI::Option* toleranceOption =
      app.add_option("--tolerance", options.tolerance,
                     "minimal: percent change that ends an adjustment\n"
                     "(default 0.1); genetic: step length [m] that ends\n"
                     "a search (default 0.0001)")
          ->type_name("T");
  CLI::Option* distanceOption = app.add_option("--distance", options.distance,
                                               "Approximate camera-to-object distance [m], an\n"
                                               "integer (voxel, genetic; default 5)")
                                    ->type_name("D");
  CLI::Option* decimalsOption = app.add_option("--decimals", options.decimals,
                                               "Voxel: decimal places P of the tolerance 1/10^P\n"
                                               "(default 11)")
                                    ->type_name("P");
  CLI::Option* failuresOption = app.add_option("--failures", options.failures,
                                               "Genetic: failed attempts before the step is\n"
                                               "halved (default 15)")
                                    ->type_name("N");
  std::string seedText;
  CLI::Option* seedOption = app.add_option("--seed", seedText,
                                           "Seed of the genetic method's random numbers, so\n"
                                           "a run can be repeated (default: the clock)")
                                ->type_name("S");
  app.add_option("--export-corrected", options.exportCorrected,
                 "Correct the image coordinates for lens distortion\n"
                 "and write the corrected points to FILE (\"Oprava\n"
                 "distorze\" of Výpočty, then of Výsledky)")
      ->type_name("FILE");
  app.add_option("--save-protocol", options.saveProtocol,
                 "Write the protocol area to FILE as \"Ulož protokol\"\n"
                 "does (CP1250, CR LF), after the other commands\n"
                 "succeeded")
      ->type_name("FILE");
  app.add_flag("--json", options.json, "Print one JSON document instead of the protocol");

  const auto usageError = [&](const std::string& message) {
    err << "stelvar-cli: " << message << "\n\n" << kUsage << kMoreHelp;
    return kExitUsage;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return usageError(error.what());
  }
  options.method = methodName == "voxel"     ? OrientationMethod::Voxel
                   : methodName == "genetic" ? OrientationMethod::Genetic
                                             : OrientationMethod::MinimalSet;
  // Only the export asked for: no orientation.
  const bool computeAsked = methodOption->count() > 0 || useOption->count() > 0 || toleranceOption->count() > 0 ||
                            distanceOption->count() > 0 || decimalsOption->count() > 0 ||
                            failuresOption->count() > 0 || seedOption->count() > 0;
  options.compute = computeAsked || !options.exportCorrected;
  if (seedOption->count() > 0) {
    // Decimal digits only: a sign or a hexadecimal prefix would quietly name another seed.
    std::uint64_t seed = 0;
    const char* end = seedText.data() + seedText.size();
    const auto [stop, error] = std::from_chars(seedText.data(), end, seed);
    if (seedText.empty() || seedText[0] < '0' || seedText[0] > '9' || error != std::errc() || stop != end) {
      return usageError("--seed: '" + seedText + "' is not a whole number from 0 to 18446744073709551615");
    }
    options.seed = seed;
  }
  if (const std::optional<std::string> problem = UsageProblem(options)) {
    return usageError(*problem);
  }

  try {
    CliFace face(err, decimalSeparator);
    Workbench bench(face);
    bool computed = false;
    const RunResult result = RunCommands(options, face, bench, err, computed);
    if (result == RunResult::kBadSetting) {
      // The message box said which setting; nothing was computed.
      err << "\n" << kUsage << kMoreHelp;
      return kExitUsage;
    }
    if (options.json) {
      out << JsonDocument(options, face, bench, computed) << '\n';
    } else {
      for (const std::string& line : face.ProtocolLines()) {
        out << line << '\n';
      }
    }
    out.flush();
    return result == RunResult::kOk ? kExitOk : kExitFailed;
  } catch (const std::exception& error) {
    err << "Chyba - " << error.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace stelvar
