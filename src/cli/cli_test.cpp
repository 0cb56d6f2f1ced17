#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::ReadBytes;
using testing::TempDir;

const char kCamera[] = "100\n0\n0\n0\n0\n0\n0\n0\n";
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
  for (const char* word : {"--camera", "--points", "--export-corrected", "--help", "Exit status", "LC_NUMERIC"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(run.err.empty());
  // One screen.
  EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 24);
}

TEST(StelvarCli, WrongUsageGivesAMessageAndTheUsage) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::vector<std::vector<std::string>> cases = {
      {},                                                      // both files missing
      {"--camera", camera},                                    // points missing
      {"--camera", camera, "--points", camera, "--bogus"},     // unknown option
      {"--camera", camera, "--points", camera, "extra"},       // stray argument
      {"--camera", camera, "--camera", camera, "--points", camera},
      {"--camera"},                                            // option without its file
  };
  for (const auto& args : cases) {
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitUsage);
    EXPECT_NE(run.err.find("stelvar-cli: "), std::string::npos);
    EXPECT_NE(run.err.find("--export-corrected"), std::string::npos);  // the usage follows
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(StelvarCli, LoadsCorrectsAndExports) {
  TempDir dir;
  const std::string camera = dir.Write("c.txt", kCamera);
  const std::string points = dir.Write("p.txt", kPoints);
  const std::string exported = dir.Path("out.txt");
  const CliRun run = RunWith({"--camera", camera, "--points", points, "--export-corrected", exported});
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(run.err,
            "Načten soubor: " + camera + "\nParametry kamery načteny\nNačten soubor: " + points +
                "\nVlícovací body načteny do programu\nOprava o distorze provedena - orientace\n"
                "Uloženy vlícovací body: " + exported + "\n");
  EXPECT_EQ(run.out,
            "Oprava vlícovacích bodů o distorzi objektivu\n********************************************\n"
            "Počet vypočtených bodů: 3\n");
  EXPECT_EQ(ReadBytes(exported).substr(0, 10), "Snimek 1\r\n");
}

TEST(StelvarCli, LoadingAloneShowsTheEmptyProtocolArea) {
  TempDir dir;
  const CliRun run = RunWith({"--camera", dir.Write("c.txt", kCamera), "--points", dir.Write("p.txt", kPoints)});
  EXPECT_EQ(run.exit, kExitOk);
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
      {"TooFewPoints", kCamera, "1 1 1 1 1 1\n", false,
       {"Chyba v minimálním počtu vlícovacích bodů - snímek 1", "Chyba - Vlícovací body nenačteny do programu"}},
      {"LetterInPoints", kCamera, "1 1 1 1 1 1\n2 x 2 2 2 2\n3 3 3 3 3 3\n", false,
       {"Chyba - Vlícovací body nenačteny do programu"}},
      {"UnwritableExport", kCamera, kPoints, true, {"Chyba - vlícovací body nebyly uloženy. "}},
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

TEST(StelvarCli, MissingFilesAreFailuresNotUsageErrors) {
  TempDir dir;
  const CliRun run = RunWith({"--camera", dir.Path("none.txt"), "--points", dir.Path("none.txt")});
  EXPECT_EQ(run.exit, kExitFailed);
  EXPECT_NE(run.err.find("Chyba - Parametry kamery nenačteny"), std::string::npos);
  EXPECT_NE(run.err.find("Chyba - Vlícovací body nenačteny do programu"), std::string::npos);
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
    const std::string command = "LC_ALL=C '" + program + "' " + args + " >'" + dir.Path("stdout") + "' 2>'" +
                                dir.Path("stderr") + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(status("--camera '" + camera + "' --points '" + points + "'"), 0);
  EXPECT_EQ(status("--camera '" + camera + "' --points '" + dir.Path("none") + "'"), 1);
  EXPECT_EQ(status("--points '" + points + "'"), 2);
  EXPECT_NE(ReadBytes(dir.Path("stderr")).find("--camera"), std::string::npos);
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

}  // namespace
}  // namespace stelvar
