// --fields: the parts of the --json document and of a --batch line.

#include <cstdlib>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/batch.h"
#include "cli/cli.h"
#include "cli/manifest.h"

namespace stelvar {
namespace {

// The final protocol names its computation time, and a test here compares
// two runs: every run of this program computes at one fixed time.
const bool kFixedComputationTime = [] { return ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0; }();

const std::string kExamples = STELVAR_EXAMPLES_DIR;

struct CliRun {
  int exit = -1;
  std::string out;
  std::string err;
};

CliRun RunArgs(std::vector<std::string> args) {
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

CliRun Resection(const std::vector<std::string>& more) {
  std::vector<std::string> args{
      "--camera", kExamples + "/camera.txt", "--points", kExamples + "/points.txt", "--method", "resection", "--json"};
  args.insert(args.end(), more.begin(), more.end());
  return RunArgs(args);
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(JsonFields, OnlyThePartsNamedAreWritten) {
  const struct {
    const char* fields;
    std::vector<std::string> keys;
    std::vector<std::string> finalHas;  // keys "final" must hold
    std::vector<std::string> finalLacks;
  } cases[] = {
      {"final", {"method", "final"}, {"X0", "omega", "sigma0Px", "stdDev"}, {"points", "covariance"}},
      {"points", {"method", "final"}, {"points"}, {"X0", "rotation", "sigma0Px", "covariance"}},
      {"covariance,points", {"method", "final"}, {"covariance", "points"}, {"X0", "sigma0Px"}},
      {"final,points", {"method", "final"}, {"X0", "points"}, {"covariance"}},
      {"status,solutions", {"method", "status", "messages", "solutions"}, {}, {}},
      {"protocol,status,protocol", {"method", "status", "messages", "protocol"}, {}, {}},
  };
  for (const auto& c : cases) {
    const CliRun run = Resection({"--fields", c.fields});
    ASSERT_EQ(run.exit, kExitOk) << c.fields << run.err;
    const auto doc = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(Keys(doc), c.keys) << c.fields;
    for (const std::string& key : c.finalHas) EXPECT_TRUE(doc["final"].contains(key)) << c.fields << " " << key;
    for (const std::string& key : c.finalLacks) EXPECT_FALSE(doc["final"].contains(key)) << c.fields << " " << key;
  }
  // Every part named is the default document, byte for byte.
  const CliRun all = Resection({"--fields", "status,protocol,solutions,final,covariance,points"});
  const CliRun plain = Resection({});
  EXPECT_EQ(all.out, plain.out);
  EXPECT_EQ(Keys(nlohmann::ordered_json::parse(plain.out)),
            (std::vector<std::string>{"method", "status", "messages", "protocol", "solutions", "final"}));
}

// Checked with the rest of the command line: wrong usage, before any file
// (or the manifest) is read.
TEST(JsonFields, AWrongChoiceIsWrongUsage) {
  const std::string camera = kExamples + "/camera.txt";
  const std::string points = kExamples + "/points.txt";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--camera", camera, "--points", points, "--json", "--fields", "final,residuals"},
       "--fields: 'residuals' is not one of final, covariance, points, solutions, protocol, status"},
      {{"--camera", camera, "--points", points, "--json", "--fields", ""}, "--fields"},
      {{"--camera", camera, "--points", points, "--fields", "final"}, "--fields applies to --json and --batch only"},
      {{"--batch", "/nonexistent/manifest.jsonl", "--fields", "bogus"}, "--fields: 'bogus' is not one of"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunArgs(c.args);
    EXPECT_EQ(run.exit, kExitUsage) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Načten soubor"), std::string::npos) << c.says;  // no file read
    EXPECT_EQ(run.err.find("manifest"), std::string::npos) << c.says;       // nor the manifest
  }
}

// A batch line carries what the command line chose; the lean line of the
// example's ten points is a fraction of the whole.
TEST(JsonFields, ALeanBatchLineOfTenPointsStaysAboutOneKilobyte) {
  ManifestLine line;
  line.number = 1;
  line.text = R"({"id": "house", "camera": "camera.txt", "points": "points.txt"})";
  CliOptions defaults;
  defaults.method = OrientationMethod::Resection;
  const PhotographLine whole = RunManifestLine(line, defaults, kExamples + "/", '.');
  ASSERT_FALSE(whole.failed) << whole.text;

  defaults.fields = JsonFields{};
  defaults.fields.status = defaults.fields.protocol = defaults.fields.solutions = false;
  defaults.fields.covariance = defaults.fields.points = false;
  const PhotographLine lean = RunManifestLine(line, defaults, kExamples + "/", '.');
  ASSERT_FALSE(lean.failed) << lean.text;
  EXPECT_LT(lean.text.size(), 1100u) << lean.text;
  const auto doc = nlohmann::ordered_json::parse(lean.text);
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"id", "line", "method", "final"}));
  EXPECT_EQ(doc["final"]["pointsUsed"], 10);
  // The same orientation as the whole line's.
  const auto full = nlohmann::ordered_json::parse(whole.text);
  for (const char* key : {"X0", "Y0", "Z0", "rotation", "sigma0Px", "stdDev"}) {
    EXPECT_EQ(doc["final"][key], full["final"][key]) << key;
  }
  EXPECT_GT(whole.text.size(), 4 * lean.text.size());
}

}  // namespace
}  // namespace stelvar
