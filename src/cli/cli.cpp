#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "cli/batch.h"
#include "cli/calibrate_option.h"
#include "cli/json_writer.h"
#include "cli/find_targets.h"
#include "cli/map_option.h"
#include "cli/rectify_option.h"
#include "cli/photograph.h"
#include "numeric/number_text.h"
#include "core/methods.h"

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
    "\"protocol\": [lines], \"solutions\": [{\"r11\" .. \"r33\", \"X0\", \"Y0\", \"Z0\",\n"
    "\"rmsPx\", \"allInFront\"}]}, the values as strings of 21 significant digits\n"
    "with '.' (the full extended precision); solutions only after a successful\n"
    "computation. Every value held in 80 bits (rotation elements, centres [m],\n"
    "point numbers) is such a string, every other value a JSON number; angles\n"
    "are in radians, residuals and RMS in pixels (the README lists each field).\n"
    "rmsPx is the row's RMS reprojection error over all points of the\n"
    "photograph and allInFront whether they all lie in front of its camera\n"
    "(null for an empty row). A slot the method found no solution for keeps its\n"
    "place with \"empty\": true. The resection method adds \"final\": the adjusted\n"
    "orientation, its precision and every point's residuals and role. Wrong usage\n"
    "found once --json is known prints {..., \"usageError\", \"exitCode\": 2}.\n"
    "--fields LIST (with --json or --batch) writes only the parts named, of\n"
    "final (the final orientation, its precision), covariance and points (of\n"
    "final), solutions, protocol and status (status and messages).\n"
    "--batch MANIFEST runs many photographs: JSON Lines, one photograph a line,\n"
    "{\"id\": \"...\", \"camera\": \"FILE\", \"points\": \"FILE\"} with optional \"method\",\n"
    "\"use\", \"start\", \"seed\", \"frame\", \"crs\" and settings (\"threshold\": 2, ...) over the command\n"
    "line's; relative files from the manifest's folder, \"-\" reads standard input.\n"
    "It prints one JSON line per photograph in the manifest's order: \"id\", \"line\",\n"
    "the --json fields and \"error\" when it failed; a summary on standard error.\n"
    "The seed is fixed unless given, so every run gives the same lines (but for the\n"
    "final protocol's time, which SOURCE_DATE_EPOCH fixes).\n"
    "Exit status: 0 everything succeeded, 1 a command failed (its \"Chyba\" line or\n"
    "message was printed; --batch: a photograph failed or Ctrl-C stopped the run)\n"
    "or standard output could not be written, 2 wrong usage (also a setting that\n"
    "does not convert, one file named as input and output, or an unreadable\n"
    "manifest), checked before any file is read or written.";

const char kUsageFirst[] = "Usage: stelvar-cli --camera FILE --points FILE [--frame right|left] [--crs CODE]\n";
const char kUsageRest[] =
    "         [--seed S] [--export-corrected FILE] [--save-protocol FILE]\n"
    "         [--plot FILE.png|FILE.svg [--plot-view photo|plan] [--plot-size WxH]\n"
    "                [--photo PHOTO]]\n"
    "         [--method resection --photo PHOTO --find-targets FILE [--target-size PX]]\n"
    "         [--method resection --photo PHOTO (--rectify FILE --plane PLANE --pixel-size M\n"
    "                | --ortho FILE --surface DEM [--pixel-size M]) [--extent A,B,C,D]\n"
    "                [--resampling bilinear|bicubic|nearest]]\n"
    "         [--json] [--fields LIST]\n"
    "       stelvar-cli --batch MANIFEST [--jobs N] [--fields LIST] [--method M] [settings...]\n";

const char kMoreHelp[] = "Run with --help for more information.\n";

// stelvar-cli's names of the methods: the default first, then the others in
// the table's order.
std::vector<std::string> MethodNames() {
  std::vector<std::string> names{DefaultMethod().name};
  for (const MethodInfo& method : Methods()) {
    if (&method != &DefaultMethod()) names.emplace_back(method.name);
  }
  return names;
}

// The approximate methods, which --start runs first, in the table's order.
std::vector<std::string> StartNames() {
  std::vector<std::string> names;
  for (const MethodInfo& method : Methods()) {
    if (method.chooserCaption != nullptr) names.emplace_back(method.name);
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// "minimal, voxel or genetic": the approximate methods, the default first.
std::string ApproximateNamesText() {
  std::vector<std::string> names;
  for (const std::string& name : MethodNames()) {
    if (FindMethod(name)->chooserCaption != nullptr) names.push_back(name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// --method's help: each method's summary, in the order of MethodNames().
std::string MethodHelp() {
  std::string text;
  for (const std::string& name : MethodNames()) {
    const MethodInfo& method = *FindMethod(name);
    if (!text.empty()) text += "\n";
    text += name + ": " + method.summary;
    if (&method == &DefaultMethod()) text += " (default)";
  }
  return text;
}

std::string Usage();

// The usage line names the required options, as a user should type them.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override { return Usage(); }
};

// How each method setting is offered on the command line, in the order the
// help lists them. A setting of the method table that is missing here is
// still offered, with a help text made from its dialog label.
struct SettingOption {
  const char* name;
  const char* typeName;
  const char* help;
};

const SettingOption kSettingOptions[] = {
    {"tolerance", "T",
     "minimal: percent change that ends an adjustment\n"
     "(default 0.1); genetic: step length [m] that ends\n"
     "a search (default 0.0001)"},
    {"distance", "D",
     "Approximate camera-to-object distance [m], an\n"
     "integer (voxel, genetic; default 5)"},
    {"decimals", "P",
     "Voxel: decimal places P of the tolerance 1/10^P\n"
     "(default 11)"},
    {"failures", "N",
     "Genetic: failed attempts before the step is\n"
     "halved (default 15)"},
    {"threshold", "PX|auto",
     "Resection: reprojection error [pix] beyond which\n"
     "a point is a gross error, exactly; auto (the\n"
     "default): from the photograph's own noise, at\n"
     "least 3"},
    {"confidence", "C",
     "Resection: confidence of drawing one sample of\n"
     "good points only, between 0 and 1 (default 0.99)"},
};

// Every setting option of every method, each once.
std::vector<SettingOption> SettingOptions();

// The usage: the methods, their settings and --start in the lines after the
// first, filled up to 80 columns.
std::string Usage() {
  std::vector<std::string> items{"[--method " + Joined(MethodNames(), "|") + "]", "[--use N,N,N[,...]]"};
  for (const SettingOption& option : SettingOptions()) {
    items.push_back(std::string("[--") + option.name + " " + option.typeName + "]");
  }
  items.push_back("[--start " + Joined(StartNames(), "|") + "]");
  const std::string indent(9, ' ');
  std::string text = kUsageFirst;
  std::string line = indent;
  for (const std::string& item : items) {
    if (line.size() > indent.size() && line.size() + 1 + item.size() > 80) {
      text += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + item;
  }
  return text + line + "\n" + kUsageRest;
}

std::vector<SettingOption> SettingOptions() {
  std::vector<SettingOption> options(std::begin(kSettingOptions), std::end(kSettingOptions));
  for (const MethodInfo& method : Methods()) {
    for (const MethodSetting& setting : method.settings) {
      const bool known = std::any_of(options.begin(), options.end(), [&](const SettingOption& o) {
        return std::string_view(o.name) == setting.option;
      });
      if (!known) {
        options.push_back({setting.option, "V", setting.label});
      }
    }
  }
  return options;
}

const MethodSetting* SettingNamed(const MethodInfo& method, const std::string& option) {
  for (const MethodSetting& setting : method.settings) {
    if (option == setting.option) {
      return &setting;
    }
  }
  return nullptr;
}

// "--distance applies to the voxel and genetic methods only"
std::string AppliesOnlyTo(const std::string& option) {
  std::vector<std::string> names;
  for (const MethodInfo& method : Methods()) {
    if (SettingNamed(method, option) != nullptr) {
      names.emplace_back(method.name);
    }
  }
  std::string text = "--" + option + " applies to the ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += i + 1 == names.size() ? " and " : ", ";
    }
    text += names[i];
  }
  return text + (names.size() == 1 ? " method only" : " methods only");
}

// --fields: each name and the part of the document it switches on.
struct FieldName {
  const char* name;
  bool JsonFields::*part;
};
const FieldName kFieldNames[] = {
    {"final", &JsonFields::finalOrientation}, {"covariance", &JsonFields::covariance}, {"points", &JsonFields::points},
    {"solutions", &JsonFields::solutions},    {"protocol", &JsonFields::protocol},     {"status", &JsonFields::status},
    {"mapped", &JsonFields::mapped},          {"rectified", &JsonFields::rectified},
};

// The parts named, and only those; a name that is not one is wrong usage.
std::optional<std::string> ReadJsonFields(const std::vector<std::string>& names, JsonFields& fields) {
  if (names.empty()) return "--fields: name at least one part";
  JsonFields chosen;
  for (const FieldName& field : kFieldNames) chosen.*field.part = false;
  for (const std::string& name : names) {
    const auto* found = std::find_if(std::begin(kFieldNames), std::end(kFieldNames),
                                     [&](const FieldName& field) { return name == field.name; });
    if (found == std::end(kFieldNames)) {
      std::string known;
      for (const FieldName& field : kFieldNames) known += (known.empty() ? "" : ", ") + std::string(field.name);
      return "--fields: '" + name + "' is not one of " + known;
    }
    chosen.*found->part = true;
  }
  fields = chosen;
  return std::nullopt;
}

// Checks that need the whole command line; the message names the option.
std::optional<std::string> UsageProblem(const CliOptions& options) {
  const MethodInfo& method = MethodOf(options.method);
  const MethodInfo* start = options.start ? &MethodOf(*options.start) : nullptr;
  if (start != nullptr && options.method != OrientationMethod::Resection) {
    return "--start applies to the resection method only";
  }
  if (options.plot) {
    std::string ending = options.plot->size() >= 4 ? options.plot->substr(options.plot->size() - 4) : "";
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (ending != ".png" && ending != ".svg") {
      return "--plot: the picture's name must end in .png or .svg";
    }
  }
  if (std::optional<std::string> problem = CalibrationProblem(options)) return problem;
  if (std::optional<std::string> problem = MapProblem(options)) return problem;
  if (start != nullptr && start->method == OrientationMethod::Resection) {
    return "--start: the resection method starts from an approximate method (" + ApproximateNamesText() + ")";
  }
  for (const SettingOption& option : SettingOptions()) {
    if (options.settings.count(option.name) == 0 || SettingNamed(method, option.name) != nullptr ||
        (start != nullptr && SettingNamed(*start, option.name) != nullptr)) {
      continue;
    }
    for (const auto& [name, hint] : method.foreignOptionHints) {
      if (std::string_view(name) == option.name) {
        return "--" + std::string(option.name) + " does not apply to the " + method.name + " method (" + hint + ")";
      }
    }
    return AppliesOnlyTo(option.name);
  }
  long double value = 0;
  for (const auto& [name, text] : options.settings) {
    const MethodSetting* setting = SettingNamed(method, name);
    if (setting == nullptr && start != nullptr) {
      setting = SettingNamed(*start, name);
    }
    const bool automatic = setting != nullptr && setting->automatic != nullptr && text == setting->automatic;
    if (setting != nullptr && setting->kind == SettingKind::Real && !automatic && !ParseFileNumber(text, value)) {
      return "--" + name + ": '" + EscapedFileText(text, 64) + "' is not a number";
    }
  }
  // Every setting converted as its dialog box will be, defaults included,
  // so a value the computation would refuse stops the run before any file
  // is read or written.
  for (const MethodInfo* info : {&method, start}) {
    if (info == nullptr) {
      continue;
    }
    const Expected<OrientationSettings> values = SettingsOf(options, *info);
    if (!values) {
      const Failure& failure = values.failure();
      return "--" + failure.setting + ": " + SettingFailureText(*SettingNamed(*info, failure.setting), failure);
    }
  }
  if (!options.use.empty()) {
    if (method.marks == kEveryMarkedPoint) {
      if (static_cast<int>(options.use.size()) < kFewestMarkedPoints) {
        return std::string("--use: the ") + method.name + " method takes at least " +
               std::to_string(kFewestMarkedPoints) + " points";
      }
    } else if (static_cast<int>(options.use.size()) != method.marks) {
      return std::string("--use: the ") + method.name + " method takes " + std::to_string(method.marks) + " points";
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

}  // namespace

namespace {

std::string JsonDocument(const CliOptions& options, const PhotographRun& run) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject();
  WritePhotographFields(json, options, run);
  json.EndObject();
  return text;
}

// Whether two options name one file: by identity where both exist (a link,
// another spelling of the path), by the absolute normal path where neither
// does yet. Only regular files count: two outputs to one pipe or device
// (/dev/stdout, /dev/null) destroy nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists) {
    return S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  if (firstExists || secondExists) {
    return false;
  }
  // Absolute first: a relative name with no existing part stays relative.
  const auto normal = [](const std::string& name, std::filesystem::path& result) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    if (!error) result = std::filesystem::weakly_canonical(absolute, error);
    return !error;
  };
  std::filesystem::path normalA;
  std::filesystem::path normalB;
  return normal(a, normalA) && normal(b, normalB) && normalA == normalB;
}

// A command line that names one file as an input and an output (or as two
// outputs) is almost surely a slip: the run would destroy the input. The
// standard output counts as an output against the inputs where it is
// redirected to a regular file (">> points.txt" would append the protocol
// to the points); against the other outputs it does not (--save-protocol
// /dev/stdout is meant so). The standard error does not: the message that
// refused the run would land in the input all the same.
std::optional<std::string> SameFileProblem(const CliOptions& options) {
  struct Named {
    std::string name;
    std::string file;
    bool stream = false;
  };
  std::vector<Named> inputs;
  if (!options.camera.empty()) inputs.push_back({"--camera", options.camera});
  if (!options.points.empty()) inputs.push_back({"--points", options.points});
  if (options.plotPhoto) inputs.push_back({"--photo", *options.plotPhoto});
  if (options.batch) inputs.push_back({"--batch", *options.batch == "-" ? "/dev/stdin" : *options.batch});
  if (options.map) inputs.push_back({"--map", *options.map});
  if (options.surface) inputs.push_back({"--surface", *options.surface});
  if (options.overlay) inputs.push_back({"--overlay", *options.overlay});
  std::vector<Named> outputs;
  if (options.exportCorrected) outputs.push_back({"--export-corrected", *options.exportCorrected});
  if (options.saveProtocol) outputs.push_back({"--save-protocol", *options.saveProtocol});
  if (options.plot) outputs.push_back({"--plot", *options.plot});
  if (options.saveCamera) outputs.push_back({"--save-camera", *options.saveCamera});
  if (options.findTargets) outputs.push_back({"--find-targets", *options.findTargets});
  if (options.mapOut) outputs.push_back({"--map-out", *options.mapOut});
  if (options.rectify) outputs.push_back({"--rectify", *options.rectify});
  if (options.ortho) outputs.push_back({"--ortho", *options.ortho});
  outputs.push_back({"standard output", "/dev/stdout", true});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const Named& input : inputs) {
      if (SameFile(input.file, outputs[i].file)) {
        return input.name + " and " + outputs[i].name + " name the same file (" +
               (outputs[i].stream ? input.file : outputs[i].file) + "): the output would overwrite the input";
      }
    }
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i].stream || outputs[j].stream) continue;
      if (SameFile(outputs[i].file, outputs[j].file)) {
        return outputs[i].name + " and " + outputs[j].name + " name the same file (" + outputs[j].file +
               "): one would overwrite the other";
      }
    }
  }
  return std::nullopt;
}

// The keys of a run that gave nothing, each an empty list.
void BeginEmptyRun(JsonWriter& json) {
  for (const char* key : {"status", "messages", "protocol", "solutions"}) json.Key(key).BeginArray().EndArray();
}

// --json's document for wrong usage: the run's keys, empty, and the message.
std::string UsageErrorJson(const std::string& method, const std::string& message) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject().Field("method", method);
  BeginEmptyRun(json);
  json.Field("usageError", message).Field("exitCode", kExitUsage).EndObject();
  return text;
}

// --json's document when the run stopped on an exception; no method when
// nothing was to be computed.
std::string ExceptionJson(const CliOptions& options, const std::string& error) {
  std::string text;
  JsonWriter json(text, 2);
  json.BeginObject().Key("method");
  if (options.compute) {
    json.String(MethodOf(options.method).name);
  } else {
    json.Null();
  }
  BeginEmptyRun(json);
  json.Field("error", error).EndObject();
  return text;
}

}  // namespace

std::optional<std::string> PhotographOptionsProblem(const CliOptions& options) { return UsageProblem(options); }

std::optional<std::pair<int, int>> ParsePictureSize(std::string_view text) {
  // "1600x1200", with X or the multiplication sign as well.
  std::size_t split = text.find_first_of("xX");
  std::size_t skip = 1;
  if (split == std::string_view::npos) {
    split = text.find("\u00d7");
    skip = std::string_view("\u00d7").size();
  }
  if (split == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || digits[0] < '0' || digits[0] > '9' || error != std::errc() || stop != end ||
        value < kSmallestPicture || value > kLargestPicture) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<int> width = side(text.substr(0, split));
  const std::optional<int> height = side(text.substr(split + skip));
  if (!width || !height) return std::nullopt;
  return std::make_pair(*width, *height);
}

std::optional<std::uint64_t> ParseSeed(std::string_view text) {
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || stop != end) return std::nullopt;
  return seed;
}

namespace {

// What CLI11 fills while parsing: the texts of the options that are checked
// and converted afterwards, and the options whose presence counts.
struct ParsedOptions {
  std::string methodName = DefaultMethod().name;
  std::vector<SettingOption> settingOptions = SettingOptions();
  std::vector<std::string> settingTexts = std::vector<std::string>(settingOptions.size());
  std::vector<CLI::Option*> settingFlags;
  std::string startName;
  std::string seedText;
  std::string plotView;
  std::string plotSize;
  std::vector<std::string> fieldNames;
  std::string batchManifest;
  std::string jobsText;
  CLI::Option* methodOption = nullptr;
  CLI::Option* useOption = nullptr;
  CLI::Option* startOption = nullptr;
  CLI::Option* seedOption = nullptr;
  CLI::Option* plotViewOption = nullptr;
  CLI::Option* plotSizeOption = nullptr;
  CLI::Option* fieldsOption = nullptr;
  CLI::Option* batchOption = nullptr;
  CLI::Option* jobsOption = nullptr;
};

void AddInputOptions(CLI::App& app, CliOptions& options) {
  app.add_option("--camera", options.camera,
                 "Camera file: c, x0, y0, k1, k2, k3, p1, p2, one per\n"
                 "line (\"Načíst kameru\")")
      ->type_name("FILE");
  app.add_option("--points", options.points,
                 "Control-point file of one photograph: point number,\n"
                 "X, Y, Z [m], x, y [pixel] per line (\"Načíst orientaci\")")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--frame",
         [&options](const std::string& text) {
           ParseFrameName(text, options.frame.handedness);
           options.frameGiven = true;
         },
         "The points' object frame: right (default) or left, a\n"
         "left-handed grid such as S-JTSK (X south, Y west, Z up);\n"
         "computed in a right-handed frame, results in the points' frame")
      ->check(CLI::IsMember({"right", "left"}))
      ->type_name("right|left");
  app.add_option("--crs", options.crs,
                 "The points' reference system by its code (EPSG:NNNN;\n"
                 "a compound one as EPSG:NNNN+NNNN). Geographic: X, Y, Z\n"
                 "are longitude, latitude [deg] and height [m]; converted\n"
                 "to a local frame and back (PROJ)")
      ->check(CLI::Validator(
          [](const std::string& code) { return IsCrsCode(code) ? std::string() : std::string("not AUTHORITY:CODE"); },
          "", "CRS"))
      ->type_name("CODE");
}

void AddMethodOptions(CLI::App& app, CliOptions& options, ParsedOptions& parsed) {
  parsed.methodOption =
      app.add_option("--method", parsed.methodName, MethodHelp())->check(CLI::IsMember(MethodNames()))->type_name("M");
  parsed.useOption = app.add_option("--use", options.use,
                                    "Point numbers to mark (3 voxel, 4 minimal and\n"
                                    "genetic, at least 3 resection). The rows holding\n"
                                    "them are marked, so the method takes them in\n"
                                    "file order, as the dialog does. Default: the first\n"
                                    "3 (voxel) or 4 rows of the file; resection: all")
                         ->delimiter(',')
                         ->type_name("N,N,N[,...]");
  for (std::size_t i = 0; i < parsed.settingOptions.size(); ++i) {
    parsed.settingFlags.push_back(app.add_option(std::string("--") + parsed.settingOptions[i].name,
                                                 parsed.settingTexts[i], parsed.settingOptions[i].help)
                                      ->type_name(parsed.settingOptions[i].typeName));
  }
  parsed.startOption = app.add_option("--start", parsed.startName,
                                      "Resection: run this approximate method first\n"
                                      "(with its default marks and the settings given);\n"
                                      "its rows are candidates of the adjustment too")
                           ->check(CLI::IsMember(StartNames()))
                           ->type_name("M");
  parsed.seedOption = app.add_option("--seed", parsed.seedText,
                                     "Seed of the genetic method's random numbers, so\n"
                                     "a run can be repeated (default: the clock), and\n"
                                     "of the resection's samples (default: fixed)")
                          ->type_name("S");
}

void AddOutputOptions(CLI::App& app, CliOptions& options, ParsedOptions& parsed) {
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
  app.add_option("--plot", options.plot,
                 "Draw a view of the computation's result (\"Grafické\n"
                 "zobrazení\") to FILE, a PNG or an SVG by its ending;\n"
                 "needs no display. Numbers as in the protocol text")
      ->type_name("FILE");
  parsed.plotViewOption = app.add_option("--plot-view", parsed.plotView,
                                         "--plot: photo, the photograph with the residuals\n"
                                         "(default), or plan, the control points and the\n"
                                         "projection centres")
                              ->check(CLI::IsMember({"photo", "plan"}))
                              ->type_name("VIEW");
  parsed.plotSizeOption = app.add_option("--plot-size", parsed.plotSize,
                                         "--plot: the picture's width and height in pixels\n"
                                         "(default 1200x900); a larger one is the default's\n"
                                         "layout at a higher resolution")
                              ->type_name("WxH");
  app.add_option("--photo", options.plotPhoto,
                 "--plot: draw the photograph view over this photograph\n"
                 "(JPEG, PNG, TIFF or BMP), scaled to the picture;\n"
                 "--find-targets: the photograph to centre targets on")
      ->type_name("PHOTO");
  app.add_flag("--json", options.json, "Print one JSON document instead of the protocol");
  parsed.fieldsOption = app.add_option("--fields", parsed.fieldNames,
                                       "--json, --batch: write only these parts (default\n"
                                       "all): final, covariance, points, solutions,\n"
                                       "protocol, status")
                            ->delimiter(',')
                            ->type_name("LIST");
  parsed.batchOption = app.add_option("--batch", parsed.batchManifest,
                                      "Orient every photograph of a JSON Lines manifest\n"
                                      "(\"-\": standard input), one JSON line each")
                           ->type_name("MANIFEST");
  parsed.jobsOption =
      app.add_option("--jobs", parsed.jobsText, "--batch: threads (default: one per core)")->type_name("N");
  AddFindTargetsOptions(app, options);
  AddMapOptions(app, options);
  AddRectifyOptions(app, options);
}

// --batch against the single run's options, or the single run's required ones.
std::optional<std::string> BatchOrSingleProblem(const CLI::App& app, CliOptions& options, const ParsedOptions& parsed) {
  if (parsed.batchOption->count() == 0) {
    if (parsed.jobsOption->count() > 0) {
      return "--jobs applies to --batch only";
    }
    for (const char* required : {"--camera", "--points"}) {
      if (app.count(required) == 0) {
        return std::string(required) + " is required";
      }
    }
    return std::nullopt;
  }
  for (const char* single : {"--camera", "--points", "--export-corrected", "--save-protocol"}) {
    if (app.count(single) > 0) {
      return std::string(single) + " does not go with --batch: each photograph's line names its files";
    }
  }
  if (app.count("--plot") > 0) {
    return "--plot does not go with --batch: one picture file cannot hold many photographs";
  }
  options.batch = parsed.batchManifest;
  options.json = true;
  if (parsed.jobsOption->count() > 0) {
    const std::string& jobsText = parsed.jobsText;
    const char* end = jobsText.data() + jobsText.size();
    const auto [stop, error] = std::from_chars(jobsText.data(), end, options.jobs);
    if (error != std::errc() || stop != end || options.jobs < 1 || options.jobs > 1024) {
      return "--jobs: '" + jobsText + "' is not a whole number from 1 to 1024";
    }
  }
  return std::nullopt;
}

// The method, its settings and whether an orientation is asked for at all.
void TakeMethodOptions(CliOptions& options, const ParsedOptions& parsed) {
  options.method = FindMethod(parsed.methodName)->method;
  if (parsed.startOption->count() > 0) {
    options.start = FindMethod(parsed.startName)->method;
  }
  bool settingGiven = false;
  for (std::size_t i = 0; i < parsed.settingOptions.size(); ++i) {
    if (parsed.settingFlags[i]->count() > 0) {
      options.settings[parsed.settingOptions[i].name] = parsed.settingTexts[i];
      settingGiven = true;
    }
  }
  // Only the export asked for: no orientation.
  const bool computeAsked = parsed.methodOption->count() > 0 || parsed.useOption->count() > 0 || settingGiven ||
                            parsed.seedOption->count() > 0 || parsed.startOption->count() > 0;
  options.compute = computeAsked || !options.exportCorrected || options.plot.has_value();
}

// --plot-view, --plot-size and --seed, converted.
std::optional<std::string> PictureAndSeedProblem(CliOptions& options, const ParsedOptions& parsed) {
  for (CLI::Option* option : {parsed.plotViewOption, parsed.plotSizeOption}) {
    if (option->count() > 0 && !options.plot) {
      return option->get_name() + " applies to --plot only";
    }
  }
  options.plotPlan = parsed.plotView == "plan";
  const bool product = options.rectify || options.ortho;
  if (options.plotPhoto && !options.plot && !options.findTargets && !product) {
    return std::string("--photo applies to --plot, --find-targets, --rectify and --ortho only");
  }
  if (options.plotPhoto && options.plotPlan && !options.findTargets && !product) {
    return std::string("--photo does not go with --plot-view plan");
  }
  if (parsed.plotSizeOption->count() > 0) {
    const std::optional<std::pair<int, int>> size = ParsePictureSize(parsed.plotSize);
    if (!size) {
      return "--plot-size: '" + parsed.plotSize + "' is not WIDTHxHEIGHT, each a whole number of pixels from " +
             std::to_string(kSmallestPicture) + " to " + std::to_string(kLargestPicture);
    }
    options.plotWidth = size->first;
    options.plotHeight = size->second;
  }
  if (parsed.seedOption->count() > 0) {
    options.seed = ParseSeed(parsed.seedText);
    if (!options.seed) {
      return "--seed: '" + parsed.seedText + "' is not a whole number from 0 to 18446744073709551615";
    }
  }
  return std::nullopt;
}

// Every check after CLI11's, in the order a user meets them.
std::optional<std::string> ParsedProblem(const CLI::App& app, CliOptions& options, const ParsedOptions& parsed,
                                         bool jsonAsked) {
  if (parsed.fieldsOption->count() > 0) {
    if (!jsonAsked && parsed.batchOption->count() == 0) {
      return "--fields applies to --json and --batch only";
    }
    if (std::optional<std::string> problem = ReadJsonFields(parsed.fieldNames, options.fields)) {
      return problem;
    }
  }
  if (std::optional<std::string> problem = BatchOrSingleProblem(app, options, parsed)) {
    return problem;
  }
  TakeMethodOptions(options, parsed);
  if (std::optional<std::string> problem = PictureAndSeedProblem(options, parsed)) {
    return problem;
  }
  if (std::optional<std::string> problem = ReadCalibrateOption(options)) return problem;
  if (std::optional<std::string> problem = FindTargetsProblem(app, options)) return problem;
  if (std::optional<std::string> problem = RectifyProblem(app, options)) return problem;
  if (std::optional<std::string> problem = UsageProblem(options)) {
    return problem;
  }
  return SameFileProblem(options);
}

}  // namespace

std::optional<CliOptions> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                           int& exitStatus) {
  CLI::App app(kDescription, "stelvar-cli");
  app.footer(kFooter);
  auto formatter = std::make_shared<UsageFormatter>();
  formatter->column_width(27);
  app.formatter(formatter);
  app.set_version_flag("--version", std::string("stelvar-cli ") + STELVAR_VERSION,
                       "Print the program's name and version and exit");
  CliOptions options;
  ParsedOptions parsed;
  AddInputOptions(app, options);
  AddMethodOptions(app, options, parsed);
  AddOutputOptions(app, options, parsed);
  AddCalibrationOptions(app, options);

  // Known only once the command line parsed: before that (CLI11 refused
  // it) a usage error is plain text only.
  bool jsonAsked = false;
  const auto usageError = [&](const std::string& message) {
    err << "stelvar-cli: " << message << "\n\n" << Usage() << kMoreHelp;
    if (jsonAsked) {
      out << UsageErrorJson(parsed.methodName, message) << '\n';
    }
    exitStatus = kExitUsage;
    return std::nullopt;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    exitStatus = kExitOk;
    return std::nullopt;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    exitStatus = kExitOk;
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    return usageError(error.what());
  }
  jsonAsked = app.count("--json") > 0;
  if (const std::optional<std::string> problem = ParsedProblem(app, options, parsed, jsonAsked)) {
    return usageError(*problem);
  }
  return options;
}

int RunCommands(const CliOptions& options, std::ostream& out, std::ostream& err, char decimalSeparator) {
  try {
    PhotographRun run(err, decimalSeparator);
    const RunResult result = RunPhotograph(options, run, err);
    if (result == RunResult::BadSetting) {
      // The message box said which setting; nothing was computed. (The
      // command line's check converts every setting first, so this is the
      // last guard, not the usual way.)
      err << "\n" << Usage() << kMoreHelp;
      if (options.json) {
        const std::string message = run.Messages().empty() ? std::string() : run.Messages().back();
        out << UsageErrorJson(MethodOf(options.method).name, message) << '\n';
      }
      return kExitUsage;
    }
    if (options.json) {
      out << JsonDocument(options, run) << '\n';
    } else {
      for (const std::string& line : run.protocol) {
        out << line << '\n';
      }
    }
    out.flush();
    return result == RunResult::Ok ? kExitOk : kExitFailed;
  } catch (const std::exception& error) {
    err << "Chyba - " << error.what() << '\n';
    if (options.json) {
      out << ExceptionJson(options, std::string("Chyba - ") + error.what()) << '\n';
    }
    return kExitFailed;
  }
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, char decimalSeparator) {
  int exitStatus = kExitOk;
  const std::optional<CliOptions> options = ParseCommandLine(argc, argv, out, err, exitStatus);
  if (!options) {
    return exitStatus;
  }
  if (options->batch) {
    return RunBatchCommand(*options, out, err, decimalSeparator);
  }
  return RunCommands(*options, out, err, decimalSeparator);
}

}  // namespace stelvar
