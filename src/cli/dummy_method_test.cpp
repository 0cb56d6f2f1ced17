// stelvar-cli built with a dummy fourth method in the table: its help, its
// choices and its checks of the method's settings and marks come from the
// row, with nothing written for it in the command line's own code.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/dummy_method.h"

namespace stelvar {
namespace {

struct CliRun {
  int exit = -1;
  std::string out;
  std::string err;
};

CliRun RunWith(std::vector<std::string> args) {
  args.insert(args.begin(), "stelvar-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  CliRun run;
  run.exit = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, '.');
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(DummyMethodCli, HelpAndUsageListTheRow) {
  const CliRun run = RunWith({"--help"});
  EXPECT_EQ(run.exit, kExitOk);
  for (const char* text :
       {"[--method minimal|voxel|genetic|resection|dummy]", "[--spread V]", "[--start voxel|genetic|minimal|dummy]",
        "dummy: 5 points, a dummy of the tests", "--spread V", "Rozptyl vzorků"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  // The usage still keeps to 80 columns with the longer lists.
  std::istringstream lines(run.out.substr(0, run.out.find("\n\n")));
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(DummyMethodCli, ItsSettingsAndMarksAreCheckedByTheRow) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--method", "dummy", "--use", "1,2,3,4"}, "--use: the dummy method takes 5 points"},
      {{"--method", "dummy", "--spread", "4"}, "'4' - rozptyl může být nejvýše 3"},
      {{"--method", "dummy", "--distance", "5"}, "--distance applies to the voxel and genetic methods only"},
      {{"--method", "voxel", "--spread", "2"}, "--spread applies to the dummy method only"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--camera", "camera.txt", "--points", "points.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.exit, kExitUsage) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
  }
}

}  // namespace
}  // namespace stelvar
