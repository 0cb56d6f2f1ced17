#include "cli/cli.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plot_data.h"
#include "app/plot_entry.h"
#include "cli/private_library.h"
#include "core/operations.h"
#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::ReadBytes;
using testing::TempDir;

const char kCamera[] = "100\n0\n0\n0\n0\n0\n0\n0\n";
const char kExampleCameraFile[] = STELVAR_EXAMPLES_DIR "/camera.txt";
const char kExamplePointsFile[] = STELVAR_EXAMPLES_DIR "/points.txt";
const char kPoints[] =
    "1 100.5 200.25 30 1500.5 1000.25\n"
    "2 101 201 31 1600 1100\n"
    "3 102 202 32 1700 1200\n";

struct CliRun {
  int exit = -1;
  std::string out;
  std::string err;
};

CliRun RunWith(std::vector<std::string> args, char separator = '.') {
  args.insert(args.begin(), "stelvar-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  CliRun run;
  run.exit = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, separator);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(StelvarCli, HelpExplainsEveryOption) {
  const CliRun run = RunWith({"--help"});
  EXPECT_EQ(run.exit, kExitOk);
  for (const char* word : {"--camera",     "--points",        "--export-corrected",
                           "--method",     "--use",           "--tolerance",
                           "--distance",   "--decimals",      "--failures",
                           "--seed",       "--save-protocol", "--plot",
                           "--plot-view",  "--plot-size",     "--json",
                           "--help",       "file order",      "21 significant digits",
                           "Exit status",  "LC_NUMERIC",      "--batch",
                           "--jobs",       "JSON Lines",      "--calibrate",
                           "--save-camera"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(run.err.empty());
}

TEST(StelvarCli, WrongUsageGivesAMessageAndTheUsage) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::vector<std::vector<std::string>> cases = {
      {},                                                   // both files missing
      {"--camera", camera},                                 // points missing
      {"--camera", camera, "--points", camera, "--bogus"},  // unknown option
      {"--camera", camera, "--points", camera, "extra"},    // stray argument
      {"--camera", camera, "--camera", camera, "--points", camera},
      {"--camera"},  // option without its file
      {"--camera", camera, "--points", camera, "--method", "lsq"},
      {"--camera", camera, "--points", camera, "--use", "1,2,3"},  // minimal takes 4
      {"--camera", camera, "--points", camera, "--method", "voxel", "--use", "1,2,3,4"},
      {"--camera", camera, "--points", camera, "--use", "1,2,x,4"},
      {"--camera", camera, "--points", camera, "--use", "1,2,2,4"},
      {"--camera", camera, "--points", camera, "--tolerance", "0,1"},  // numbers use '.'
      {"--camera", camera, "--points", camera, "--method", "voxel", "--tolerance", "0.1"},
      {"--camera", camera, "--points", camera, "--decimals", "5"},  // voxel only
      {"--camera", camera, "--points", camera, "--method", "voxel", "--failures", "5"},
      {"--camera", camera, "--points", camera, "--distance", "5"},  // not the minimal set
      {"--camera", camera, "--points", camera, "--seed", "-1"},
      {"--camera", camera, "--points", camera, "--seed", "0x10"},
      {"--camera", camera, "--points", camera, "--start", "voxel"},  // resection only
      {"--camera", camera, "--points", camera, "--method", "resection", "--start", "resection"},
      {"--camera", camera, "--points", camera, "--method", "resection", "--use", "1,2"},
      {"--camera", camera, "--points", camera, "--threshold", "2"},  // not the minimal set
      {"--camera", camera, "--points", camera, "--method", "resection", "--confidence", "x"},
      {"--camera", camera, "--points", camera, "--plot-view", "plan"},  // no --plot
      {"--camera", camera, "--points", camera, "--plot-size", "800x600"},
      {"--camera", camera, "--points", camera, "--plot", "p.png", "--plot-view", "side"},
      {"--camera", camera, "--points", camera, "--plot", "p.png", "--plot-size", "800"},
      {"--camera", camera, "--points", camera, "--plot", "p.png", "--plot-size", "15x900"},
      {"--batch", camera, "--plot", dir.Path("all.svg")},            // one picture for many photographs
      {"--camera", camera, "--points", camera, "--calibrate", "c"},  // resection only
      {"--camera", camera, "--points", camera, "--method", "resection", "--calibrate", "c,k3"},
      {"--camera", camera, "--points", camera, "--frame", "mirror"},
      {"--camera", camera, "--points", camera, "--crs", "+proj=utm +zone=33"},  // codes only reach PROJ
      {"--camera", camera, "--points", camera, "--crs", "EPSG:"},
      {"--camera", camera, "--points", camera, "--crs", "EPSG:5514+"},
  };
  for (const auto& args : cases) {
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitUsage);
    EXPECT_NE(run.err.find("stelvar-cli: "), std::string::npos);
    EXPECT_NE(run.err.find("--export-corrected"), std::string::npos);  // the usage follows
    EXPECT_TRUE(run.out.empty());
  }
}

// --rectify and --ortho: every refusal of the command line names its cause.
TEST(StelvarCli, RectifyAndOrthoUsage) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::vector<std::string> run = {"--camera", camera,      "--points", camera,
                                        "--method", "resection", "--photo",  camera};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {with({"--rectify", "o.tif", "--pixel-size", "0.01"}), "--rectify needs --plane"},
      {with({"--rectify", "o.tif", "--plane", "z=1"}), "--rectify needs --pixel-size"},
      {with({"--rectify", "o.tif", "--plane", "tilted", "--pixel-size", "0.01"}), "--plane: 'tilted'"},
      {with({"--rectify", "o.bmp", "--plane", "z=1", "--pixel-size", "0.01"}), "must end in .tif"},
      {with({"--rectify", "o.tif", "--plane", "z=1", "--pixel-size", "0"}), "--pixel-size: a size"},
      {with({"--rectify", "o.tif", "--plane", "z=1", "--pixel-size", "0.01", "--extent", "1,2,0,3"}),
       "--extent 1,2,0,3: four numbers"},
      {with({"--rectify", "o.tif", "--plane", "z=1", "--pixel-size", "0.01", "--extent", "1,2,3"}), "--extent"},
      {with({"--rectify", "o.tif", "--plane", "z=1", "--pixel-size", "0.01", "--resampling", "cubic"}),
       "--resampling cubic"},
      {with({"--ortho", "o.tif"}), "--ortho needs --surface"},
      {with({"--ortho", "o.tif", "--surface", camera, "--plane", "z=1"}), "--plane applies to --rectify"},
      {with({"--ortho", "o.tif", "--rectify", "p.tif", "--surface", camera}), "one product a run"},
      {with({"--rectify", "o.tif", "--plane", "z=1", "--pixel-size", "0.01", "--ortho-sigma", "s.tif"}),
       "--ortho-sigma applies to --ortho only"},
      {with({"--ortho", "o.tif", "--surface", camera, "--surface-sigma", "0.1"}),
       "--surface-sigma applies to --map and --ortho-sigma only"},
      {with({"--ortho", "o.tif", "--surface", camera, "--ortho-sigma", "s.tif", "--image-sigma", "x"}),
       "--image-sigma: 'x'"},
      {{"--camera", camera, "--points", camera, "--pixel-size", "0.01"}, "--pixel-size applies to --rectify"},
      {{"--camera", camera, "--points", camera, "--ortho", "o.tif", "--surface", camera}, "need --photo"},
      {{"--camera", camera, "--points", camera, "--photo", camera, "--ortho", "o.tif", "--surface", camera},
       "need --method resection"},
  };
  for (const auto& [args, message] : cases) {
    const CliRun result = RunWith(args);
    EXPECT_EQ(result.exit, kExitUsage) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
}

TEST(StelvarCli, LoadsCorrectsAndExports) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::string points = dir.Write("p.txt", kPoints);
  const std::string exported = dir.Path("out.txt");
  const CliRun run = RunWith({"--camera", camera, "--points", points, "--export-corrected", exported});
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(run.err, "Načten soubor: " + camera + "\nParametry kamery načteny\nNačten soubor: " + points +
                         "\nVlícovací body načteny do programu\nOprava o distorze provedena - orientace\n"
                         "Uloženy vlícovací body: " +
                         exported + "\n");
  EXPECT_EQ(run.out,
            "Oprava vlícovacích bodů o distorzi objektivu\n********************************************\n"
            "Počet vypočtených bodů: 3\n");
  EXPECT_EQ(ReadBytes(exported).substr(0, 10), "Snimek 1\r\n");
}

TEST(StelvarCli, LoadingAloneComputesTheMinimalSetWithTheFirstFourRows) {
  TempDir dir;
  // Three points: the dialog's four default marks cannot be met.
  const CliRun run = RunWith({"--camera", dir.Write("c.txt", kCamera), "--points", dir.Write("p.txt", kPoints)});
  EXPECT_EQ(run.exit, kExitFailed);
  EXPECT_NE(run.err.find("Vlícovací body načteny do programu\nChyba - špatný počet vlícovacích bodů\n"),
            std::string::npos);
  EXPECT_EQ(run.out, "\n");
}

struct FailureCase {
  const char* name;
  std::string camera;
  std::string points;
  bool exportToMissingFolder;
  std::vector<std::string> expectedInErr;
};

TEST(StelvarCli, FailedCommandsExitWithOneAndWriteNothing) {
  const FailureCase cases[] = {
      {"BadCamera", "50,5\n", kPoints, false, {"Chyba - Parametry kamery nenačteny"}},
      {"TooFewPoints",
       kCamera,
       "1 1 1 1 1 1\n",
       false,
       {"Chyba v minimálním počtu vlícovacích bodů - snímek 1", "Chyba - Vlícovací body nenačteny do programu"}},
      {"LetterInPoints",
       kCamera,
       "1 1 1 1 1 1\n2 x 2 2 2 2\n3 3 3 3 3 3\n",
       false,
       {"Chyba - Vlícovací body nenačteny do programu"}},
      {"UnwritableExport", kCamera, kPoints, true, {"Chyba - vlícovací body nebyly uloženy. "}},
      // The export writes point numbers whole: 101.5 would come out as 102.
      {"FractionalPointNumber",
       kCamera,
       "1 1 1 1 1 1\n101.5 2 2 2 2 2\n3 3 3 3 3 3\n",
       false,
       {", řádek 2: číslo bodu \"101.5\" není celé číslo od -9223372036854775807 do 9223372036854775807\n",
        "Chyba - Vlícovací body nenačteny do programu"}},
  };
  for (const FailureCase& tc : cases) {
    TempDir dir;
    const std::string exported = tc.exportToMissingFolder ? dir.Path("missing/out.txt") : dir.Path("out.txt");
    const CliRun run = RunWith({"--camera", dir.Write("c.txt", tc.camera), "--points", dir.Write("p.txt", tc.points),
                                "--export-corrected", exported});
    EXPECT_EQ(run.exit, kExitFailed) << tc.name;
    for (const std::string& text : tc.expectedInErr) {
      EXPECT_NE(run.err.find(text), std::string::npos) << tc.name << ": " << text;
    }
    EXPECT_EQ(run.err.find("Uloženy vlícovací body"), std::string::npos) << tc.name;
    EXPECT_FALSE(std::filesystem::exists(exported)) << tc.name;
  }
}

// A file that could not be read says so, with its name and the reason, on a
// line of its own before the command's fixed lines, and is never said to be
// loaded. A failed camera does not keep the points from loading.
TEST(StelvarCli, AFileThatCannotBeReadSaysWhy) {
  TempDir dir;
  const std::string missing = dir.Path("none.txt");
  const std::string folder = dir.Root().string();
  const std::string big = dir.Write("big.txt", "");
  std::filesystem::resize_file(big, std::uintmax_t{70} << 20);
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::string points = dir.Write("p.txt", kPoints);
  const std::string cameraFailed = "Chyba - Parametry kamery nenačteny\n";
  const std::string pointsFailed = "Chyba - Vlícovací body nenačteny do programu\n";
  const std::string tooFew = "Chyba v minimálním počtu vlícovacích bodů - snímek 1\n";
  const std::string tooLarge = " (73400320 bajtů, nejvýše 67108864)\n";
  struct Case {
    std::string camera;
    std::string points;
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {missing, missing,
       "Chyba - soubor nelze otevřít: " + missing + " (No such file or directory)\n" + cameraFailed +
           "Chyba - soubor nelze otevřít: " + missing + " (No such file or directory)\n" + tooFew + pointsFailed},
      {folder, folder,
       "Chyba - soubor nelze přečíst: " + folder + " (Is a directory)\n" + cameraFailed +
           "Chyba - soubor nelze přečíst: " + folder + " (Is a directory)\n" + pointsFailed},
      {big, big,
       "Chyba - soubor je příliš velký: " + big + tooLarge + cameraFailed + "Chyba - soubor je příliš velký: " + big +
           tooLarge + pointsFailed},
      // An endless device is read only as far as each file can be long.
      {"/dev/zero", "/dev/zero",
       "Chyba - soubor je příliš velký: /dev/zero (více než 65536 bajtů)\n" + cameraFailed +
           "Chyba - soubor je příliš velký: /dev/zero (více než 16777216 bajtů)\n" + pointsFailed},
      {missing, points,
       "Chyba - soubor nelze otevřít: " + missing + " (No such file or directory)\n" + cameraFailed +
           "Načten soubor: " + points + "\nVlícovací body načteny do programu\n"},
      {camera, missing,
       "Načten soubor: " + camera + "\nParametry kamery načteny\nChyba - soubor nelze otevřít: " + missing +
           " (No such file or directory)\n" + tooFew + pointsFailed},
  };
  for (const Case& c : cases) {
    const CliRun run = RunWith({"--camera", c.camera, "--points", c.points});
    EXPECT_EQ(run.exit, kExitFailed) << c.camera;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(StelvarCli, TheExamplesLoadAndExport) {
  TempDir dir;
  const std::string exported = dir.Path("corrected.txt");
  const CliRun run = RunWith({"--camera", STELVAR_EXAMPLES_DIR "/camera.txt", "--points",
                              STELVAR_EXAMPLES_DIR "/points.txt", "--export-corrected", exported});
  EXPECT_EQ(run.exit, kExitOk) << run.err;
  EXPECT_EQ(ReadBytes(exported).substr(0, 10), "Snimek 1\r\n");
}

// The installed program itself: main's exit status and the locale handling.
TEST(StelvarCli, TheProgramReportsThroughItsExitStatus) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::string points = dir.Write("p.txt", kPoints);
  const std::string program = STELVAR_CLI_PATH;
  const auto status = [&](const std::string& args) {
    const std::string command =
        "LC_ALL=C '" + program + "' " + args + " >'" + dir.Path("stdout") + "' 2>'" + dir.Path("stderr") + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(
      status("--camera '" + camera + "' --points '" + points + "' --export-corrected '" + dir.Path("e.txt") + "'"), 0);
  EXPECT_EQ(status("--camera '" + camera + "' --points '" + points + "'"), 1);  // three points, four wanted
  EXPECT_EQ(status("--camera '" + camera + "' --points '" + dir.Path("none") + "'"), 1);
  EXPECT_EQ(status("--points '" + points + "'"), 2);
  EXPECT_NE(ReadBytes(dir.Path("stderr")).find("--camera"), std::string::npos);
}

// The environment's locale as the program reads it: the protocol's decimal
// separator and the language of a system error text, for LANG alone, LC_ALL
// over it, categories of their own, LANGUAGE, and a category that names no
// locale (which leaves every category at "C").
TEST(StelvarCli, TheEnvironmentsLocaleDecidesSeparatorAndSystemTexts) {
  if (locale_t czech = newlocale(LC_ALL_MASK, "cs_CZ.UTF-8", static_cast<locale_t>(nullptr))) {
    freelocale(czech);
  } else {
    GTEST_SKIP() << "the locale cs_CZ.UTF-8 is not installed";
  }
  struct Case {
    const char* environment;
    bool comma;
    bool czech;
  };
  const Case cases[] = {
      {"LANG=cs_CZ.UTF-8", true, true},
      {"LANG=C.UTF-8", false, false},
      {"", false, false},
      {"LANG=cs_CZ.UTF-8 LC_ALL=C.UTF-8", false, false},
      {"LANG=C.UTF-8 LC_ALL=cs_CZ.UTF-8", true, true},
      {"LANG=C.UTF-8 LC_MESSAGES=cs_CZ.UTF-8", false, true},
      {"LANG=cs_CZ.UTF-8 LC_NUMERIC=C", false, true},
      {"LANG=cs_CZ.UTF-8 LC_TIME=xx_YY", false, false},
      {"LANG=cs_CZ.UTF-8 LANGUAGE=en", true, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto run = [&](const std::string& points) {
      const std::string command = "env -i " + std::string(c.environment) + " '" + STELVAR_CLI_PATH + "' --camera '" +
                                  kExampleCameraFile + "' --points '" + points + "' >'" + dir.Path("stdout") + "' 2>'" +
                                  dir.Path("stderr") + "'";
      return std::system(command.c_str());
    };
    run(kExamplePointsFile);
    const std::string protocol = ReadBytes(dir.Path("stdout"));
    ASSERT_NE(protocol.find("Rotační matice"), std::string::npos) << c.environment;
    EXPECT_EQ(protocol.find(',') != std::string::npos, c.comma) << c.environment;
    run(dir.Path("none.txt"));
    const std::string failure = ReadBytes(dir.Path("stderr"));
    EXPECT_NE(failure.find(c.czech ? "(Adresář nebo soubor neexistuje)" : "(No such file or directory)"),
              std::string::npos)
        << c.environment << ": " << failure;
  }
}

// A pipe can be read only once; its points must reach the table, not just the count.
TEST(StelvarCli, PointsFromAPipe) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::string points = dir.Write("p.txt", kPoints);
  const std::string exported = dir.Path("out.txt");
  const std::string command = "bash -c \"'" + std::string(STELVAR_CLI_PATH) + "' --camera '" + camera +
                              "' --points <(cat '" + points + "') --export-corrected '" + exported +
                              "'\" >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_NE(ReadBytes(exported).find("            2       101.00000"), std::string::npos);
}

// ---- orientation ----------------------------------------------------------

const std::string kExampleCamera = STELVAR_EXAMPLES_DIR "/camera.txt";
const std::string kExamplePoints = STELVAR_EXAMPLES_DIR "/points.txt";

CliRun RunExamples(std::vector<std::string> more, char separator = '.') {
  std::vector<std::string> args{"--camera", kExampleCamera, "--points", kExamplePoints};
  args.insert(args.end(), more.begin(), more.end());
  return RunWith(args, separator);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const char kSuccessTail[] = "Oprava o distorze provedena\nPřibližná orientace - výpočet proveden\n";

TEST(StelvarCliOrientation, EachMethodPrintsItsProtocol) {
  struct Case {
    std::vector<std::string> args;
    const char* title;
    std::size_t lines;  // the area's empty first line, then the protocol
  };
  const Case cases[] = {
      {{}, "Výpočet přibližné orientace MNČ - program Stelvar", 1 + 16},
      {{"--method", "minimal", "--tolerance", "0.001"}, "Výpočet přibližné orientace MNČ - program Stelvar", 1 + 16},
      {{"--method", "voxel"}, "Výpočet přibližné orientace voxelovou metodou - program Stelvar", 1 + 23},
      {{"--method", "genetic", "--seed", "3"},
       "Výpočet přibližné orientace genetickým algoritmem - program Stelvar",
       1 + 19},
  };
  for (const Case& tc : cases) {
    const CliRun run = RunExamples(tc.args);
    EXPECT_EQ(run.exit, kExitOk) << tc.title << run.err;
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), tc.lines) << tc.title;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], tc.title);
    const std::string tail = kSuccessTail;
    ASSERT_GE(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << tc.title;
  }
}

// Every combination of what can be asked for on the example files succeeds,
// and --json always gives a document with the method that ran (null when
// only the export was asked for).
TEST(StelvarCliOrientation, EveryCombinationOfOptionsSucceeds) {
  const std::vector<std::vector<std::string>> methods = {{},
                                                         {"--method", "minimal"},
                                                         {"--method", "voxel"},
                                                         {"--method", "genetic", "--seed", "3"},
                                                         {"--method", "resection", "--start", "voxel"}};
  for (std::size_t m = 0; m < methods.size(); ++m) {
    for (const bool exportAsked : {false, true}) {
      for (const bool save : {false, true}) {
        for (const bool json : {false, true}) {
          TempDir dir;
          std::vector<std::string> args = methods[m];
          if (exportAsked) args.insert(args.end(), {"--export-corrected", dir.Path("corrected.txt")});
          if (save) args.insert(args.end(), {"--save-protocol", dir.Path("protocol.txt")});
          if (json) args.push_back("--json");
          std::string label;
          for (const std::string& arg : args) label += arg.rfind(dir.Path(""), 0) == 0 ? " FILE" : " " + arg;
          const CliRun run = RunExamples(args);
          EXPECT_EQ(run.exit, kExitOk) << label << "\n" << run.err;
          EXPECT_EQ(run.err.find("Chyba"), std::string::npos) << label;
          EXPECT_EQ(std::filesystem::exists(dir.Path("corrected.txt")), exportAsked) << label;
          EXPECT_EQ(std::filesystem::exists(dir.Path("protocol.txt")), save) << label;
          if (!json) continue;
          const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
          ASSERT_FALSE(document.is_discarded()) << label;
          const bool computes = m > 0 || !exportAsked;
          if (computes) {
            const char* names[] = {"minimal", "minimal", "voxel", "genetic", "resection"};
            EXPECT_EQ(document["method"], names[m]) << label;
            // Every row is rated over all points; the final orientation adds its own block.
            EXPECT_TRUE(document["solutions"][0].contains("allInFront")) << label;
            EXPECT_EQ(document.contains("final"), m == 4) << label;
            EXPECT_FALSE(document["solutions"].empty()) << label;
          } else {
            EXPECT_TRUE(document["method"].is_null()) << label;
            EXPECT_TRUE(document["solutions"].empty()) << label;
          }
        }
      }
    }
  }
}

TEST(StelvarCliOrientation, TheLocaleSeparatorComputesTheSameBits) {
  // The '.' tolerance reaches the dialog box as "0,001", the camera fields
  // hold comma texts, and the result is the same number for number.
  const CliRun dot = RunExamples({"--tolerance", "0.001"}, '.');
  const CliRun comma = RunExamples({"--tolerance", "0.001"}, ',');
  ASSERT_EQ(comma.exit, kExitOk) << comma.err;
  std::string converted = comma.out;
  std::replace(converted.begin(), converted.end(), ',', '.');
  EXPECT_NE(comma.out, dot.out);
  EXPECT_EQ(converted, dot.out);
}

TEST(StelvarCliOrientation, UseMarksTheListedRowsInFileOrder) {
  const CliRun listed = RunExamples({"--method", "voxel", "--use", "105,102,103"});
  const CliRun sorted = RunExamples({"--method", "voxel", "--use", "102,103,105"});
  EXPECT_EQ(listed.exit, kExitOk) << listed.err;
  EXPECT_EQ(listed.out, sorted.out);
  const CliRun defaults = RunExamples({"--method", "voxel"});
  const CliRun first = RunExamples({"--method", "voxel", "--use", "101,102,103"});
  EXPECT_EQ(defaults.out, first.out);
  EXPECT_NE(defaults.out, listed.out);

  // A number the file does not hold leaves a mark short: the dialog's message.
  const CliRun missing = RunExamples({"--use", "101,102,103,999"});
  EXPECT_EQ(missing.exit, kExitFailed);
  EXPECT_NE(missing.err.find("999 is not in the control-point file"), std::string::npos);
  EXPECT_NE(missing.err.find("Chyba - špatný počet vlícovacích bodů"), std::string::npos);
  EXPECT_EQ(missing.out, "\n");
}

TEST(StelvarCliOrientation, SeedRepeatsTheGeneticRun) {
  const CliRun a = RunExamples({"--method", "genetic", "--seed", "12345"});
  const CliRun b = RunExamples({"--method", "genetic", "--seed", "12345"});
  EXPECT_EQ(a.exit, kExitOk);
  EXPECT_EQ(a.out, b.out);
}

TEST(StelvarCliOrientation, FailuresExitWithOne) {
  TempDir dir;
  // Points 1, 2, 3 on one line: the voxel method cannot work.
  const std::string collinear = dir.Write("p.txt",
                                          "1 0 10 0 1000 900\n2 5 10 0 2000 1000\n3 10 10 0 3000 1100\n"
                                          "4 3 12 4 1500 2000\n");
  const std::string protocol = dir.Path("protocol.txt");
  const CliRun method =
      RunWith({"--camera", kExampleCamera, "--points", collinear, "--method", "voxel", "--save-protocol", protocol});
  EXPECT_EQ(method.exit, kExitFailed);
  EXPECT_NE(method.err.find("Chyba - Přibližná orientace - výpočet nelze provést\n"), std::string::npos);
  EXPECT_EQ(method.out, "\n");
  EXPECT_FALSE(std::filesystem::exists(protocol));  // nothing saved after a failure

  // A correction that overflows on the first row leaves no point to compute with.
  const CliRun camera =
      RunWith({"--camera", dir.Write("c.txt", "100\n0\n0\n0\n0\n0\n0\n1E4930\n"), "--points", kExamplePoints});
  EXPECT_EQ(camera.exit, kExitFailed);

  // A setting that is not a number is wrong usage: the message, the usage.
  const CliRun setting = RunExamples({"--method", "voxel", "--decimals", ""});
  EXPECT_EQ(setting.exit, kExitUsage);
  EXPECT_NE(setting.err.find("'' není platné celé číslo\n"), std::string::npos);
  EXPECT_NE(setting.err.find("Usage: stelvar-cli"), std::string::npos);
  EXPECT_TRUE(setting.out.empty());
}

TEST(StelvarCliOrientation, SaveProtocolWritesWhatUlozProtokolWrites) {
  TempDir dir;
  const std::string file = dir.Path("protokol.txt");
  const CliRun run = RunExamples({"--save-protocol", file});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  const std::string bytes = ReadBytes(file);
  // CP1250, CR LF, the area's first empty line included.
  EXPECT_EQ(bytes.substr(0, 56),
            "\r\n \r\nV\xfdpo\xe8"
            "et p\xf8ibli\x9en\xe9 orientace MN\xc8 - program Stelvar\r\n");
  std::string expected;
  for (const std::string& line : SplitLines(run.out)) expected += line + "\r\n";
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(expected.begin(), expected.end(), '\n'));
  EXPECT_EQ(bytes.substr(bytes.size() - 40), expected.substr(expected.size() - 40));  // the centre line
  EXPECT_NE(run.err.find("Uložen protokol: " + file + "\n"), std::string::npos);
}

// --plot from a terminal without any display: the program itself, with no
// platform named in its environment.
TEST(StelvarCliOrientation, PlotWritesThePhotographWithoutADisplay) {
  TempDir dir;
  const auto run = [&](const std::string& args) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(STELVAR_CLI_PATH) + "' --camera '" + kExampleCamera + "' --points '" +
                                kExamplePoints + "' " + args + " >'" + dir.Path("stdout") + "' 2>'" +
                                dir.Path("stderr") + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  ASSERT_EQ(run("--method resection --plot '" + dir.Path("photo.png") + "'"), kExitOk) << ReadBytes(dir.Path("stderr"));
  EXPECT_EQ(ReadBytes(dir.Path("photo.png")).substr(0, 4), "\x89PNG");
  EXPECT_NE(ReadBytes(dir.Path("stderr")).find("Uložen obrázek: " + dir.Path("photo.png")), std::string::npos);
  ASSERT_EQ(run("--plot '" + dir.Path("photo.SVG") + "'"), kExitOk) << ReadBytes(dir.Path("stderr"));
  const std::string svg = ReadBytes(dir.Path("photo.SVG"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 1200 900\""), std::string::npos);

  // A folder that does not exist: a failure with its line, nothing else changed.
  EXPECT_EQ(run("--plot '" + dir.Path("none/photo.png") + "'"), kExitFailed);
  EXPECT_NE(ReadBytes(dir.Path("stderr")).find("Chyba - obrázek nelze zapsat"), std::string::npos);
  // Wrong usage draws nothing.
  EXPECT_EQ(run("--method voxel --use 101,101,102 --plot '" + dir.Path("none.png") + "'"), kExitUsage);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("none.png")));
  EXPECT_EQ(run("--plot '" + dir.Path("photo.gif") + "'"), kExitUsage);

  // In one process, as a batch draws: every run gets its picture.
  for (const char* name : {"a.svg", "b.png", "c.svg"}) {
    const CliRun inProcess = RunExamples({"--plot", dir.Path(name)});
    EXPECT_EQ(inProcess.exit, kExitOk) << inProcess.err;
    EXPECT_GT(std::filesystem::file_size(dir.Path(name)), 1000u) << name;
  }
  EXPECT_NE(ReadBytes(dir.Path("stderr")).find("--plot: the picture's name must end in .png or .svg"),
            std::string::npos);
}

// The pictures' library takes its values as a versioned struct: values of
// another version are refused with the message a stale library gives, and
// nothing is written.
TEST(StelvarCli, ThePicturesLibraryRefusesValuesOfAnotherVersion) {
  std::string error;
  void* library = OpenPrivateLibrary(kPictureLibraryFile, error);
  if (library == nullptr) GTEST_SKIP() << "built without the pictures: " << error;
  const auto entry = reinterpret_cast<StelvarWritePicture>(dlsym(library, kPictureEntryName));
  ASSERT_NE(entry, nullptr);
  const Expected<Camera> camera = LoadCamera(kExampleCameraFile);
  const Expected<std::vector<ControlPoint>> points = LoadControlPoints(kExamplePointsFile);
  ASSERT_TRUE(camera && points);
  const PictureValues values(
      PictureSourceOf(Photograph{*camera, *points}, OrientationMethod::Voxel, std::nullopt, {}, nullptr, std::nullopt));
  StelvarPictureValues other = values.Values();
  other.version = kPictureValuesVersion + 1;
  TempDir dir;
  const std::string file = dir.Path("plan.svg");
  int size[2] = {0, 0};
  std::string message;
  EXPECT_EQ(entry(kPictureInterface, &other, file.c_str(), 1, 400, 300, '.', nullptr, &size, &message), 0);
  EXPECT_EQ(message, "Chyba - knihovna obrázků je z jiného sestavení než stelvar-cli");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(entry(kPictureInterface, &values.Values(), file.c_str(), 1, 400, 300, '.', nullptr, &size, &message), 1)
      << message;
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

TEST(StelvarCli, AReferenceSystemIsResolvedBeforeAnythingIsComputed) {
  TempDir dir;
  const std::string wgs84 = STELVAR_EXAMPLES_DIR "/points-wgs84.txt";
  const std::string sjtsk = STELVAR_EXAMPLES_DIR "/points-sjtsk.txt";
  const std::string protocol = dir.Path("protocol.txt");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--points", wgs84, "--crs", "EPSG:99999"}, "Chyba - souřadnicový systém EPSG:99999 nelze použít: PROJ"},
      {{"--points", sjtsk, "--crs", "EPSG:5513", "--frame", "right"},
       "Chyba - soustava pravotočivá odporuje souřadnicovému systému EPSG:5513 (levotočivý)"},
      {{"--points", sjtsk, "--crs", "EPSG:4326"}, "zeměpisná délka nebo šířka bodu mimo rozsah"},
      {{"--points", wgs84}, "Chyba - souřadnice vlícovacích bodů vypadají jako zeměpisná délka a šířka"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args{"--camera", kExampleCameraFile, "--method", "resection", "--save-protocol", protocol};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitFailed) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(protocol)) << c.says;
  }
  // Declared, the same photograph in three systems: the one centre.
  const CliRun grid = RunWith({"--camera", kExampleCameraFile, "--points", sjtsk, "--crs", "EPSG:5513", "--method",
                               "resection", "--json", "--fields", "final"});
  ASSERT_EQ(grid.exit, kExitOk) << grid.err;
  EXPECT_NE(grid.out.find("\"X0\": \"1043207.2101"), std::string::npos) << grid.out;
  EXPECT_NE(grid.out.find("\"handedness\": \"left\""), std::string::npos);
  const CliRun geographic = RunWith({"--camera", kExampleCameraFile, "--points", wgs84, "--crs", "EPSG:4326",
                                     "--method", "resection", "--json", "--fields", "final"});
  ASSERT_EQ(geographic.exit, kExitOk) << geographic.err;
  EXPECT_NE(geographic.out.find("\"crs\": \"EPSG:4326\""), std::string::npos);
  EXPECT_NE(geographic.out.find("\"X0\": \"14.42006288"), std::string::npos) << geographic.out;
  EXPECT_NE(geographic.out.find("\"pointsUsed\": 10"), std::string::npos);
  // The export passes the object coordinates through as the file gave them,
  // not in the computation's local frame.
  const std::string declared = dir.Path("declared.txt");
  const std::string plain = dir.Path("plain.txt");
  ASSERT_EQ(
      RunWith({"--camera", kExampleCameraFile, "--points", wgs84, "--crs", "EPSG:4326", "--export-corrected", declared})
          .exit,
      kExitOk);
  ASSERT_EQ(RunWith({"--camera", kExampleCameraFile, "--points", wgs84, "--export-corrected", plain}).exit, kExitOk);
  EXPECT_EQ(ReadBytes(declared), ReadBytes(plain));
}

TEST(StelvarCli, PictureSizeIsWidthByHeightInBounds) {
  const std::vector<std::pair<std::string, std::optional<std::pair<int, int>>>> cases = {
      {"1600x1200", std::make_pair(1600, 1200)},
      {"640X480", std::make_pair(640, 480)},
      {"16\u00d710000", std::make_pair(16, 10000)},
      {"15x900", std::nullopt},
      {"800x10001", std::nullopt},
      {"800", std::nullopt},
      {"800x", std::nullopt},
      {"x600", std::nullopt},
      {"+800x600", std::nullopt},
      {"800x600x2", std::nullopt},
      {"800.5x600", std::nullopt},
      {"99999999999x600", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParsePictureSize(text), expected) << text;
  }
}

// The plan, at the size asked, with the protocol text's decimal separator.

// The number a picture's text writes just before `end` (digits and
// separators), for checking which decimal separator it took.
std::string NumberBefore(const std::string& text, std::size_t end) {
  std::size_t begin = end;
  while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) != 0 || text[begin - 1] == ',' ||
                       text[begin - 1] == '.')) {
    --begin;
  }
  return text.substr(begin, end - begin);
}

TEST(StelvarCliOrientation, PlotDrawsTheViewAndSizeAsked) {
  TempDir dir;
  const std::string png = dir.Path("plan.png");
  const CliRun run = RunExamples({"--method", "voxel", "--plot", png, "--plot-view", "plan", "--plot-size", "640x480"});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  const std::string bytes = ReadBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  // The PNG header's width and height, big-endian.
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  EXPECT_EQ(word(16), 640u);
  EXPECT_EQ(word(20), 480u);

  const std::string svgFile = dir.Path("plan.svg");
  ASSERT_EQ(RunExamples({"--method", "voxel", "--plot", svgFile, "--plot-view", "plan"}, ',').exit, kExitOk);
  const std::string plan = ReadBytes(svgFile);
  for (const char* text : {"Půdorys", "za kamerou", "Řádky řešení: Voxelová metoda, 20", "viewBox=\"0 0 1200 900\""}) {
    EXPECT_NE(plan.find(text), std::string::npos) << text;
  }
  // After an approximate method the photograph shows residuals against the
  // best row, its numbers with the comma asked for.
  ASSERT_EQ(RunExamples({"--method", "voxel", "--plot", svgFile}, ',').exit, kExitOk);
  const std::string photo = ReadBytes(svgFile);
  EXPECT_NE(photo.find("Opravy k řádku"), std::string::npos);
  const std::string rms = "RMS bodů před kamerou ";
  const std::size_t rmsAt = photo.find(rms);
  ASSERT_NE(rmsAt, std::string::npos);
  EXPECT_NE(NumberBefore(photo, photo.find(" pix", rmsAt)).find(','), std::string::npos) << photo.substr(rmsAt, 60);
  for (std::size_t at = photo.find(" pix"); at != std::string::npos; at = photo.find(" pix", at + 1)) {
    EXPECT_EQ(NumberBefore(photo, at).find('.'), std::string::npos) << NumberBefore(photo, at);
  }
}

TEST(StelvarCliOrientation, JsonHoldsStatusAndFullPrecisionSolutions) {
  const CliRun run = RunExamples({"--method", "genetic", "--seed", "9", "--json"});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(run.out);
  EXPECT_EQ(doc["method"], "genetic");
  ASSERT_TRUE(doc["status"].is_array());
  EXPECT_EQ(doc["status"].back(), "Přibližná orientace - výpočet proveden");
  EXPECT_TRUE(doc["messages"].empty());
  EXPECT_EQ(doc["protocol"][2], "Výpočet přibližné orientace genetickým algoritmem - program Stelvar");
  ASSERT_EQ(doc["solutions"].size(), 2u);
  const std::vector<std::string> keys{"r11", "r12", "r13", "r21", "r22", "r23", "r31", "r32", "r33", "X0", "Y0", "Z0"};
  std::vector<std::string> seen;
  for (const auto& [key, value] : doc["solutions"][0].items()) {
    if (key == "rmsPx" || key == "allInFront") continue;  // the row's rating, after its values
    seen.push_back(key);
    ASSERT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(seen, keys);
  // The genetic run finds the true orientation: every point in front, sub-pixel fit.
  EXPECT_TRUE(doc["solutions"][0]["allInFront"].get<bool>());
  EXPECT_LT(doc["solutions"][0]["rmsPx"].get<double>(), 2.0);
  // The same values as the protocol, at full precision.
  const std::string x0 = doc["solutions"][0]["X0"];
  EXPECT_EQ(x0.substr(0, 5), "108.5");
  EXPECT_GE(x0.size(), 22u);  // 21 significant digits and the point
  const long double value = std::strtold(x0.c_str(), nullptr);
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "+%.6Lf", value);
  const std::vector<std::string> protocol = doc["protocol"];
  EXPECT_EQ(protocol[protocol.size() - 3].substr(0, std::string(rounded).size()), rounded);

  // After a failure: the status lines and no solutions.
  const CliRun failed = RunExamples({"--use", "101,102,103,999", "--json"});
  EXPECT_EQ(failed.exit, kExitFailed);
  const nlohmann::json failedDoc = nlohmann::json::parse(failed.out);
  EXPECT_TRUE(failedDoc["solutions"].empty());
  EXPECT_EQ(failedDoc["messages"], nlohmann::json::array({"Chyba - špatný počet vlícovacích bodů"}));
}

// The example house measured to about 2 px: by default the threshold
// follows that noise and keeps every point; `--threshold 3` is 3 px
// exactly, as it always was, and cuts good points.
TEST(StelvarCliOrientation, TheThresholdIsAutomaticUnlessGiven) {
  TempDir dir;
  const std::string points = dir.Write("noisy.txt", testing::kNoisyHousePoints);
  const auto json = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"--camera", kExampleCamera, "--points", points, "--method", "resection", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitOk) << run.err;
    return nlohmann::json::parse(run.out);
  };
  const auto lineOf = [](const nlohmann::json& doc) {
    for (const std::string line : doc["protocol"]) {
      if (line.rfind("Hranice hrubé chyby [pix]: ", 0) == 0) return line;
    }
    return std::string();
  };
  for (const std::vector<std::string>& automatic :
       {std::vector<std::string>{}, std::vector<std::string>{"--threshold", "auto"}}) {
    const nlohmann::json doc = json(automatic);
    EXPECT_TRUE(doc["final"]["thresholdAuto"].get<bool>());
    const double used = doc["final"]["thresholdPx"];
    EXPECT_GT(used, 5.0);
    EXPECT_EQ(doc["final"]["pointsUsed"], 10);
    char expected[96];
    std::snprintf(expected, sizeof expected, "Hranice hrubé chyby [pix]: +%.3f (určena automaticky ze snímku)", used);
    EXPECT_EQ(lineOf(doc), expected);
  }
  const nlohmann::json fixed = json({"--threshold", "3"});
  EXPECT_FALSE(fixed["final"]["thresholdAuto"].get<bool>());
  EXPECT_EQ(fixed["final"]["thresholdPx"], 3.0);
  EXPECT_LT(fixed["final"]["pointsUsed"].get<int>(), 10);
  EXPECT_EQ(lineOf(fixed), "Hranice hrubé chyby [pix]: +3.000");

  for (const char* wrong : {"Auto", "automatic", ""}) {
    const CliRun run =
        RunWith({"--camera", kExampleCamera, "--points", points, "--method", "resection", "--threshold", wrong});
    EXPECT_EQ(run.exit, kExitUsage) << wrong;
    EXPECT_NE(run.err.find(std::string("--threshold: '") + wrong + "'"), std::string::npos) << run.err;
  }
}

// Wrong usage found after --json is known prints the usage document too;
// nothing is read or written before it.
TEST(StelvarCliWrites, UsageErrorsUnderJsonAreADocument) {
  TempDir dir;
  // Copies: a check that failed must not destroy the examples.
  const std::string camera = dir.Write("camera.txt", ReadBytes(kExampleCamera));
  const std::string points = dir.Write("points.txt", ReadBytes(kExamplePoints));
  const std::string exported = dir.Path("exp.txt");
  struct Case {
    std::vector<std::string> args;
    const char* inMessage;
  };
  const Case cases[] = {
      {{"--export-corrected", exported, "--method", "voxel", "--decimals", "x"},
       "--decimals: 'x' není platné celé číslo"},
      {{"--export-corrected", exported, "--method", "resection", "--threshold", "-1"}, "--threshold: '-1'"},
      {{"--export-corrected", exported, "--method", "resection", "--start", "voxel", "--distance", "0.5"},
       "--distance: '0.5'"},
      {{"--save-protocol", points}, "--points and --save-protocol name the same file"},
      {{"--export-corrected", exported, "--plot", exported + ".png", "--save-protocol", exported},
       "--export-corrected and --save-protocol name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--camera", camera, "--points", points};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitUsage) << c.inMessage;
    EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Načten soubor"), std::string::npos) << c.inMessage;  // nothing was read
    EXPECT_FALSE(std::filesystem::exists(exported)) << c.inMessage;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_NE(doc["usageError"].get<std::string>().find(c.inMessage), std::string::npos) << run.out;
    EXPECT_EQ(doc["exitCode"], kExitUsage);
    EXPECT_TRUE(doc["solutions"].empty());
    // The layout, byte for byte: scripts may read it as text.
    EXPECT_EQ(run.out, "{\n  \"method\": \"" + doc["method"].get<std::string>() +
                           "\",\n  \"status\": [],\n  \"messages\": [],\n  \"protocol\": [],\n"
                           "  \"solutions\": [],\n  \"usageError\": " +
                           doc["usageError"].dump() + ",\n  \"exitCode\": " + std::to_string(kExitUsage) + "\n}\n");
  }
  // CLI11's own refusals come before --json is known: plain text only.
  const CliRun unknown = RunExamples({"--json", "--bogus"});
  EXPECT_EQ(unknown.exit, kExitUsage);
  EXPECT_TRUE(unknown.out.empty());
  // Without --json: the message and the usage, nothing on standard output.
  const CliRun plain = RunWith({"--camera", camera, "--points", points, "--save-protocol", points});
  EXPECT_EQ(plain.exit, kExitUsage);
  EXPECT_TRUE(plain.out.empty());
  EXPECT_EQ(ReadBytes(points), ReadBytes(kExamplePoints));
}

// Every output against every input and every other output: one file named
// twice is wrong usage, found before anything is read or written. The
// files end in .png so that --plot may name each of them.
TEST(StelvarCliWrites, NoOutputOverwritesAnInputOrAnotherOutput) {
  TempDir dir;
  const std::map<std::string, std::string> inputs = {
      {"--camera", dir.Write("camera.png", ReadBytes(kExampleCameraFile))},
      {"--points", dir.Write("points.png", ReadBytes(kExamplePointsFile))},
      {"--photo", dir.Write("photo.png", "not decoded before the check")},
  };
  const char* outputs[] = {"--export-corrected", "--save-protocol", "--plot", "--save-camera", "--find-targets"};
  std::vector<std::string> others(std::begin(outputs), std::end(outputs));
  for (const auto& [input, file] : inputs) others.push_back(input);
  for (const char* output : outputs) {
    for (const std::string& other : others) {
      if (other == output) continue;
      std::map<std::string, std::string> files = inputs;
      files["--plot"] = dir.Path("picture.png");
      const std::string same = inputs.count(other) > 0 ? inputs.at(other) : dir.Path("same.png");
      files[output] = same;
      files[other] = same;
      std::vector<std::string> args{"--method", "resection", "--calibrate", "c"};
      for (const auto& [option, file] : files) {
        args.push_back(option);
        args.push_back(file);
      }
      const CliRun run = RunWith(args);
      const std::string pair = std::string(output) + " " + other;
      EXPECT_EQ(run.exit, kExitUsage) << pair << "\n" << run.err;
      EXPECT_NE(run.err.find("name the same file"), std::string::npos) << pair << "\n" << run.err;
      EXPECT_EQ(run.err.find("Načten soubor"), std::string::npos) << pair;
      EXPECT_EQ(ReadBytes(inputs.at("--camera")), ReadBytes(kExampleCameraFile)) << pair;
      EXPECT_EQ(ReadBytes(inputs.at("--points")), ReadBytes(kExamplePointsFile)) << pair;
      EXPECT_EQ(ReadBytes(inputs.at("--photo")), "not decoded before the check") << pair;
      EXPECT_FALSE(std::filesystem::exists(dir.Path("same.png"))) << pair;
      EXPECT_FALSE(std::filesystem::exists(dir.Path("picture.png"))) << pair;
      std::filesystem::remove(dir.Path("same.png"));  // one fault, one failure
      std::filesystem::remove(dir.Path("picture.png"));
    }
  }
}

// A camera that cannot be saved says the file and why, and the run fails.
TEST(StelvarCliWrites, ACameraSaveThatFailsSaysWhy) {
  TempDir dir;
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {dir.Path("missing/k.txt"), "No such file or directory"},
      {dir.Path("."), "je to složka"},
      {"/dev/full", "No space left on device"},
      {"", "neplatný název"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunWith({"--camera", kExampleCameraFile, "--points", kExamplePointsFile, "--method", "resection",
                                "--calibrate", "c", "--save-camera", c.file, "--json"});
    EXPECT_EQ(run.exit, kExitFailed) << c.file;
    const std::string line = "Chyba - parametry kamery nebyly uloženy. Soubor \"" + c.file + "\" nelze uložit";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Uložen soubor"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Špatně zadané"), std::string::npos) << run.err;
    const nlohmann::json status = nlohmann::json::parse(run.out)["status"];
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [&](const nlohmann::json& s) {
      return s.get<std::string>().rfind(line, 0) == 0;
    })) << run.out;
  }
}

TEST(StelvarCliWrites, EmptyVoxelSlotsAreMarkedInTheirPlaces) {
  const CliRun run = RunExamples({"--method", "voxel", "--json"});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc["solutions"].size(), 4u);  // the fixed four slots, in order
  int empty = 0;
  for (const auto& row : doc["solutions"]) {
    if (row.contains("empty")) {
      ++empty;
      EXPECT_TRUE(row["empty"].get<bool>());
      EXPECT_EQ(row["X0"], "0");
      EXPECT_TRUE(row["rmsPx"].is_null());
      EXPECT_TRUE(row["allInFront"].is_null());
    } else {
      EXPECT_NE(row["Z0"], "0");
    }
  }
  // The example gives a mirror pair and two empty slots.
  EXPECT_EQ(empty, 2);
  EXPECT_FALSE(doc["solutions"][0].contains("empty"));
}

TEST(StelvarCliWrites, PointFileProblemsSayWhatIsWrong) {
  TempDir dir;
  // A number the file holds twice: the rows are both marked, and the
  // warning names it.
  const std::string points = ReadBytes(kExamplePoints);
  const std::string twice = dir.Write("twice.txt", points + points.substr(0, points.find('\n') + 1));
  const CliRun duplicate = RunWith({"--camera", kExampleCamera, "--points", twice, "--use", "101,102,103,104"});
  EXPECT_EQ(duplicate.exit, kExitFailed);
  EXPECT_NE(duplicate.err.find("stelvar-cli: --use: point 101 occurs 2 times in the control-point file\n"),
            std::string::npos)
      << duplicate.err;
  EXPECT_NE(duplicate.err.find("Chyba - špatný počet vlícovacích bodů"), std::string::npos);
}

// A camera of OpenCV's file: named in the protocol and the JSON, written on
// into another program's format; Stelvar's own distortion is not written
// where no model holds it, and a bad file names its field.
TEST(StelvarCli, CamerasOfOtherPrograms) {
  const std::string fixtures = STELVAR_CAMERA_FIXTURES;
  const std::string camera = fixtures + "/drone.yml";
  const std::string points = fixtures + "/drone-points.txt";
  TempDir dir;
  const CliRun protocol = RunWith({"--camera", camera, "--points", points, "--method", "resection"});
  ASSERT_EQ(protocol.exit, kExitOk) << protocol.err;
  EXPECT_EQ(protocol.out.find("\nModel kamery: OpenCV pinhole\n"), 0U) << protocol.out.substr(0, 200);
  // The final orientation's header gives the model's own values, not its pinhole's eight.
  EXPECT_NE(protocol.out.find("\nKamera: soubor " + camera +
                              "\n  model OpenCV pinhole: fx = 3686.5 fy = 3650 cx = "
                              "2741.3 cy = 1816.9 k1 = -0.268 "),
            std::string::npos)
      << protocol.out.substr(0, 600);

  const std::string colmap = dir.Path("cameras.txt");
  const CliRun saved = RunWith({"--camera", camera, "--points", points, "--export-corrected", dir.Path("corrected.txt"),
                                "--save-camera", colmap});
  ASSERT_EQ(saved.exit, kExitOk) << saved.err;
  EXPECT_NE(saved.err.find("Uložen soubor: " + colmap), std::string::npos);
  const CliRun json = RunWith({"--camera", colmap, "--points", points, "--method", "resection", "--json"});
  ASSERT_EQ(json.exit, kExitOk) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["camera"]["model"], "COLMAP FULL_OPENCV");
  EXPECT_EQ(document["camera"]["parameters"]["fx"], 3686.5);
  EXPECT_EQ(document["camera"]["width"], 5472);
  EXPECT_LT(document["final"]["sigma0Px"].get<double>(), 0.05);
  // A manifest's camera is read the same way: COLMAP's file by its id.
  const std::string manifest =
      dir.Write("survey.jsonl", "{\"id\": \"drone\", \"camera\": \"" + colmap + "#1\", \"points\": \"" + points +
                                    "\", \"method\": \"resection\"}\n");
  const CliRun batch = RunWith({"--batch", manifest});
  ASSERT_EQ(batch.exit, kExitOk) << batch.err;
  EXPECT_EQ(nlohmann::json::parse(batch.out)["camera"]["model"], "COLMAP FULL_OPENCV");
  // Stelvar's own camera writes no camera block: its documents stay as they were.
  EXPECT_FALSE(nlohmann::json::parse(RunExamples({"--json"}).out).contains("camera"));

  const CliRun refused = RunExamples({"--save-camera", dir.Path("own.yml")});
  EXPECT_EQ(refused.exit, kExitFailed);
  EXPECT_NE(refused.err.find("Chyba - parametry kamery nebyly uloženy. distorzi modelu programu"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("own.yml")));

  const std::string bad = dir.Write("bad.yml",
                                    "%YAML:1.0\n---\ncamera_matrix: !!opencv-matrix\n   rows: 2\n"
                                    "   cols: 3\n   dt: d\n   data: [ 1., 0., 1., 0., 1., 1. ]\n");
  const CliRun unread = RunWith({"--camera", bad, "--points", points});
  EXPECT_EQ(unread.exit, kExitFailed);
  EXPECT_NE(unread.err.find("Chyba - soubor kamery " + bad +
                            ", pole camera_matrix: má tvar 2 × 3, má být 3 × 3\n"
                            "Chyba - Parametry kamery nenačteny"),
            std::string::npos)
      << unread.err;
}

// Self-calibration of an OpenCV camera known roughly (f 7 % off, the
// principal point 10 px off, k1, k2 roughly, p1, p2 not): the model's own unknowns by their names, the true
// lens and centre back from the points OpenCV projected, and the estimated
// camera written in OpenCV's file orients the points without calibrating.
// An unknown the model has not is refused in its names.
TEST(StelvarCli, SelfCalibratesACameraOfAnotherProgram) {
  const std::string fixtures = STELVAR_CAMERA_FIXTURES;
  const std::string points = fixtures + "/phone-points.txt";
  TempDir dir;
  const std::string rough = dir.Write("rough.yml",
                                      "%YAML:1.0\n---\nimage_width: 4032\nimage_height: 3024\n"
                                      "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n"
                                      "   data: [ 2850., 0., 2030., 0., 2850., 1500., 0., 0., 1. ]\n"
                                      "distortion_coefficients: !!opencv-matrix\n   rows: 5\n   cols: 1\n"
                                      "   dt: d\n   data: [ 0.1, -0.3, 0., 0., 0.261 ]\n");
  const std::string estimated = dir.Path("estimated.yml");
  const CliRun run = RunWith({"--camera", rough, "--points", points, "--method", "resection", "--calibrate",
                              "f,cx,cy,k1,k2,p1,p2", "--save-camera", estimated, "--json"});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  const nlohmann::json& camera = document["final"]["camera"];
  EXPECT_EQ(camera["estimated"], nlohmann::json::parse(R"(["f", "cx", "cy", "k1", "k2", "p1", "p2"])"));
  EXPECT_FALSE(camera.contains("c"));
  // The phone of the fixtures, in OpenCV's units (cx from the first pixel's centre).
  const std::pair<const char*, double> truth[] = {{"f", 3050},    {"cx", 2019.4}, {"cy", 1508.2},  {"k1", 0.118},
                                                  {"k2", -0.342}, {"k3", 0.261},  {"p1", 0.00124}, {"p2", -0.00087}};
  for (const auto& [name, value] : truth) {
    EXPECT_NEAR(camera[name].get<double>(), value, 1e-7 * std::max(1.0, std::fabs(value))) << name;
  }
  std::ifstream centreFile(fixtures + "/phone-centre.txt");
  double X = 0, Y = 0, Z = 0;
  ASSERT_TRUE(centreFile >> X >> Y >> Z);
  const nlohmann::json& final = document["final"];
  const double missed =
      std::hypot(std::stod(final["X0"].get<std::string>()) - X, std::stod(final["Y0"].get<std::string>()) - Y,
                 std::stod(final["Z0"].get<std::string>()) - Z);
  EXPECT_LT(missed, 1e-5 * 20);  // the points lie some 20 m off
  const CliRun again = RunWith({"--camera", estimated, "--points", points, "--method", "resection", "--json"});
  ASSERT_EQ(again.exit, kExitOk) << again.err;
  const nlohmann::json reread = nlohmann::json::parse(again.out);
  EXPECT_EQ(reread["camera"]["model"], "OpenCV pinhole");
  EXPECT_NEAR(reread["camera"]["parameters"]["fx"].get<double>(), 3050, 1e-5);
  EXPECT_LT(reread["final"]["sigma0Px"].get<double>(), 1e-4);

  const std::string pinhole = dir.Write("cameras.txt", "1 PINHOLE 4032 3024 2850 2850 2030 1500\n");
  const CliRun refused =
      RunWith({"--camera", pinhole, "--points", points, "--method", "resection", "--calibrate", "f,k1"});
  EXPECT_EQ(refused.exit, kExitFailed);
  EXPECT_NE(refused.err.find("Chyba - kamera modelu COLMAP PINHOLE nemá prvky vnitřní orientace k1 (lze určit f, "
                             "cx, cy)"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace stelvar
