#include "cli/batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/manifest.h"
#include "data/test_files.h"

namespace stelvar {
namespace {

// The final protocols name their computation time, and these tests compare
// runs with each other: every run of this program computes at one fixed time.
const bool kFixedComputationTime = [] { return ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0; }();

using testing::TempDir;

const std::string kExamples = STELVAR_EXAMPLES_DIR;

// `make check-thread` sets STELVAR_THREAD_STRESS: the threaded tests then run
// with more threads and more rounds, so that a race has more chances to show.
bool Stress() {
  const char* value = std::getenv("STELVAR_THREAD_STRESS");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

std::vector<ManifestLine> ReadAll(const std::string& bytes) {
  std::istringstream in(bytes);
  ManifestReader reader(in);
  std::vector<ManifestLine> lines;
  for (ManifestLine line; reader.Next(line);) lines.push_back(line);
  return lines;
}

TEST(Manifest, ReaderSkipsBlankLinesAndCountsEveryLine) {
  const std::vector<ManifestLine> lines = ReadAll("\xEF\xBB\xBF{\"a\":1}\r\n\n   \r\n\t{\"b\":2} \n{\"c\":3}");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(lines[0].text, "{\"a\":1}");
  EXPECT_EQ(lines[1].number, 4u);
  EXPECT_EQ(lines[1].text, "{\"b\":2}");
  EXPECT_EQ(lines[2].number, 5u);  // no line end after the last
  EXPECT_EQ(lines[2].text, "{\"c\":3}");
  EXPECT_TRUE(ReadAll("").empty());
  EXPECT_TRUE(ReadAll("\n\n").empty());
}

TEST(Manifest, ReaderKeepsNoOverlongLine) {
  const std::vector<ManifestLine> lines =
      ReadAll("{}\n" + std::string(kMaxManifestLineBytes + 10, 'x') + "\n{\"after\":1}\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].tooLong);
  EXPECT_TRUE(lines[1].text.empty());
  EXPECT_EQ(lines[2].number, 3u);
  EXPECT_FALSE(lines[2].tooLong);
}

CliOptions Defaults(OrientationMethod method = OrientationMethod::Resection) {
  CliOptions defaults;
  defaults.method = method;
  return defaults;
}

TEST(Manifest, AnEntryOverridesTheDefaults) {
  ManifestEntry entry;
  CliOptions defaults = Defaults();
  defaults.settings["threshold"] = "2";
  defaults.settings["confidence"] = "0.9";
  // A relative file from the manifest's folder, an absolute one as it is;
  // numbers in their shortest exact text.
  ASSERT_EQ(ParseManifestEntry(R"({"id":"a","camera":"c.txt","points":"/p/q.txt","threshold":2.5,"seed":7,)"
                               R"("use":[101,"102",103]})",
                               defaults, "/m/", entry),
            std::nullopt);
  EXPECT_EQ(entry.id, "a");
  EXPECT_EQ(entry.options.camera, "/m/c.txt");
  EXPECT_EQ(entry.options.points, "/p/q.txt");
  EXPECT_EQ(entry.options.settings.at("threshold"), "2.5");
  EXPECT_EQ(entry.options.settings.at("confidence"), "0.9");
  // The threshold from the photograph, as --threshold auto.
  ManifestEntry automatic;
  ASSERT_EQ(ParseManifestEntry(R"({"id":"b","camera":"c.txt","points":"p.txt","threshold":"auto"})", defaults, "/m/",
                               automatic),
            std::nullopt);
  EXPECT_EQ(automatic.options.settings.at("threshold"), "auto");
  EXPECT_EQ(entry.options.seed, 7u);
  EXPECT_EQ(entry.options.use, (std::vector<std::string>{"101", "102", "103"}));
  EXPECT_TRUE(entry.options.json);

  // Another method: the defaults it does not take fall away.
  ASSERT_EQ(ParseManifestEntry(R"({"id":5,"camera":"c","points":"p","method":"voxel","distance":"7","use":"1,2,3"})",
                               defaults, "", entry),
            std::nullopt);
  EXPECT_EQ(entry.id, "5");
  EXPECT_EQ(entry.options.method, OrientationMethod::Voxel);
  EXPECT_EQ(entry.options.camera, "c");
  EXPECT_EQ(entry.options.settings, (std::map<std::string, std::string>{{"distance", "7"}}));
  EXPECT_EQ(entry.options.use.size(), 3u);

  ASSERT_EQ(
      ParseManifestEntry(R"({"id":"s","camera":"c","points":"p","start":"genetic","distance":9})", defaults, "", entry),
      std::nullopt);
  EXPECT_EQ(entry.options.start, OrientationMethod::Genetic);

  // The interior unknowns as a list or as a text.
  for (const char* line : {R"({"id":"k","camera":"c","points":"p","method":"resection","calibrate":["c","y0"]})",
                           R"({"id":"k","camera":"c","points":"p","method":"resection","calibrate":"c, y0"})"}) {
    ASSERT_EQ(ParseManifestEntry(line, defaults, "", entry), std::nullopt) << line;
    EXPECT_EQ(entry.options.calibrate, InteriorBit(kInteriorC) | InteriorBit(kInteriorY0)) << line;
  }
  // The command line's interior unknowns are a default of the final
  // orientation's lines only; a line's own "calibrate" stays its own.
  CliOptions calibrating = defaults;
  calibrating.calibrateText = "c";
  calibrating.calibrate = InteriorBit(kInteriorC);
  for (const char* method : {"voxel", "genetic", "minimal"}) {
    const std::string line = std::string(R"({"id":"v","camera":"c","points":"p","method":")") + method + R"("})";
    ASSERT_EQ(ParseManifestEntry(line, calibrating, "", entry), std::nullopt) << method;
    EXPECT_EQ(entry.options.calibrate, 0u) << method;
    EXPECT_TRUE(entry.options.calibrateText.empty()) << method;
  }
  ASSERT_EQ(ParseManifestEntry(R"({"id":"r","camera":"c","points":"p"})", calibrating, "", entry), std::nullopt);
  EXPECT_EQ(entry.options.calibrate, InteriorBit(kInteriorC));
  ASSERT_TRUE(ParseManifestEntry(R"({"id":"v","camera":"c","points":"p","method":"voxel","calibrate":"c"})",
                                 calibrating, "", entry)
                  .has_value());
}

TEST(Manifest, AFaultyEntrySaysWhatIsWrong) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {R"({"id":"a","camera":"c","points":"p")", "not JSON (byte 36)"},
      {"{\"id\":\"\xC3\x28\",\"camera\":\"c\",\"points\":\"p\"}", "not JSON"},  // not UTF-8
      {R"(["a","c","p"])", "not a JSON object"},
      {R"({"id":"a","camera":"c","points":"p","threshold":1e400})", "not JSON (a number out of range)"},
      {R"({"camera":"c","points":"p"})", "no \"id\""},
      {R"({"id":[1],"camera":"c","points":"p"})", "\"id\" is not a string"},
      {R"({"id":"a","points":"p"})", "no \"camera\""},
      {R"({"id":"a","camera":"c","points":""})", "\"points\" is not a file name"},
      {R"({"id":"a","camera":"c","points":"p","method":"lsq"})", "\"method\": not one of"},
      {R"({"id":"a","camera":"c","points":"p","start":"resection"})", "\"start\": not one of"},
      {R"({"id":"a","camera":"c","points":"p","treshold":2})", "unknown key \"treshold\""},
      {R"({"id":"a","camera":"c","points":"p","frame":"mirror"})", "\"frame\": not \"right\" or \"left\""},
      {R"({"id":"a","camera":"c","points":"p","crs":"+init=x"})", "\"crs\": not a code"},
      {R"({"id":"a","camera":"c","points":"p","seed":-1})", "\"seed\": not a whole number"},
      {R"({"id":"a","camera":"c","points":"p","seed":"0x10"})", "\"seed\": not a whole number"},
      {R"({"id":"a","camera":"c","points":"p","threshold":"abc"})", "'abc' is not a number"},
      {R"({"id":"a","camera":"c","points":"p","threshold":"Auto"})", "'Auto' is not a number"},
      {R"({"id":"a","camera":"c","points":"p","a\u0000\u001b[2J":2})", "unknown key \"a\\x00\\x1B[2J\""},
      {R"({"id":"a","camera":"c","points":"p","threshold":"1\u0000"})", "'1\\x00' is not a number"},
      {R"({"id":"a","camera":"c","points":"p","threshold":true})", "\"threshold\": not a number"},
      {R"({"id":"a","camera":"c","points":"p","distance":5})", "--distance"},
      {R"({"id":"a","camera":"c","points":"p","use":[1,2]})", "at least 3 points"},
      {R"({"id":"a","camera":"c","points":"p","use":[1,2,2]})", "listed twice"},
      {R"({"id":"a","camera":"c","points":"p","use":{}})", "\"use\": not a list"},
      {R"({"id":"a","camera":"c","points":"p","method":"voxel","use":[1,2,3,4]})", "takes 3 points"},
      {R"({"id":"a","camera":"c","points":"p","method":"resection","calibrate":"c,f"})", "\"calibrate\": not a list"},
      {R"({"id":"a","camera":"c","points":"p","method":"resection","calibrate":[1]})", "\"calibrate\": not a list"},
      {R"({"id":"a","camera":"c","points":"p","method":"voxel","calibrate":"c"})",
       "--calibrate applies to the resection method"},
  };
  for (const auto& c : cases) {
    ManifestEntry entry;
    const std::optional<std::string> problem = ParseManifestEntry(c.line, Defaults(), "", entry);
    ASSERT_TRUE(problem.has_value()) << c.line;
    EXPECT_NE(problem->find(c.says), std::string::npos) << c.line << " -> " << *problem;
  }
}

struct BatchRun {
  int exit = -1;
  std::string out;
  std::string err;
};

BatchRun Batch(const std::string& manifest, unsigned jobs, CliOptions options = Defaults(),
               const std::string& input = "", const std::atomic<bool>* interrupted = nullptr) {
  options.batch = manifest;
  options.jobs = jobs;
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  BatchControl control;
  control.standardInput = &in;
  control.interrupted = interrupted;
  BatchRun run;
  run.exit = RunBatch(options, out, err, '.', control);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::vector<nlohmann::ordered_json> Lines(const std::string& out) {
  std::vector<nlohmann::ordered_json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
  return lines;
}

// The examples under several methods, repeated so that many lines are in
// flight at once, with a broken line and a missing file among them.
std::string MixedManifest(int rounds) {
  std::string manifest;
  for (int i = 0; i < rounds; ++i) {
    const std::string n = std::to_string(i);
    manifest += R"({"id":"res)" + n +
                R"(","camera":"camera.txt","points":"points.txt"})"
                "\n";
    if (i % 4 == 0) {  // the slow one, now and then
      manifest += R"({"id":"gen)" + n +
                  R"(","camera":"camera.txt","points":"points.txt","method":"genetic"})"
                  "\n";
    }
    if (i % 4 == 1) {
      manifest += R"({"id":"vox)" + n +
                  R"(","camera":"camera.txt","points":"points.txt","method":"voxel","distance":5})"
                  "\n";
    }
    manifest += R"({"id":"min)" + n +
                R"(","camera":"camera.txt","points":"points.txt","method":"minimal","use":"101,102,103,105"})"
                "\n";
    manifest += R"({"id":"sta)" + n +
                R"(","camera":"camera.txt","points":"points.txt","start":"minimal","threshold":2})"
                "\n";
  }
  return manifest;
}

TEST(Batch, LinesAreTheSameForEveryNumberOfThreads) {
  TempDir dir;
  dir.Write("camera.txt", testing::ReadBytes(kExamples + "/camera.txt"));
  dir.Write("points.txt", testing::ReadBytes(kExamples + "/points.txt"));
  const std::string head = MixedManifest(4);
  const std::string tail = MixedManifest(12);
  const auto count = [](const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  const std::size_t broken = count(head);  // index of the broken line, the missing file's next
  const std::size_t total = broken + 2 + count(tail);
  const std::string manifest = dir.Write("m.jsonl", head + "{\"id\":\"broken\",\n" +
                                                        R"({"id":"gone","camera":"camera.txt","points":"none.txt"})"
                                                        "\n" +
                                                        tail);
  const BatchRun one = Batch(manifest, 1);
  EXPECT_EQ(one.exit, kExitFailed);
  // More threads than lines, too, in the stress mode.
  for (const unsigned jobs : Stress() ? std::vector<unsigned>{2, 4, 7, 100} : std::vector<unsigned>{4}) {
    const BatchRun many = Batch(manifest, jobs);
    EXPECT_EQ(one.out, many.out) << jobs << " threads";
    EXPECT_EQ(many.exit, kExitFailed) << jobs << " threads";
  }
  const std::string summary = std::to_string(total) + " photographs: " + std::to_string(total - 2) + " done, 2 failed";
  EXPECT_NE(one.err.find(summary), std::string::npos) << one.err;

  const std::vector<nlohmann::ordered_json> lines = Lines(one.out);
  ASSERT_EQ(lines.size(), total);
  EXPECT_EQ(lines[0].begin().key(), "id");
  EXPECT_EQ(lines[broken]["id"], nullptr);
  EXPECT_EQ(lines[broken]["line"], broken + 1);
  EXPECT_EQ(lines[broken]["error"], "Chyba - manifest, line " + std::to_string(broken + 1) + ": not JSON (byte 16)");
  EXPECT_EQ(lines[broken + 1]["id"], "gone");
  EXPECT_EQ(lines[broken + 1]["error"],
            "Chyba - soubor nelze otevřít: " + dir.Path("none.txt") + " (No such file or directory)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == broken || i == broken + 1) continue;
    EXPECT_EQ(lines[i]["line"], i + 1);
    EXPECT_FALSE(lines[i].contains("error")) << lines[i].dump();
    if (lines[i]["method"] == "resection") {
      EXPECT_TRUE(lines[i].contains("final")) << lines[i]["id"];
    } else {
      EXPECT_FALSE(lines[i]["solutions"].empty()) << lines[i]["id"];
    }
  }

  // Without the two bad lines every photograph succeeds.
  const std::string good = dir.Write("good.jsonl", MixedManifest(2));
  EXPECT_EQ(Batch(good, 2).exit, kExitOk);
}

// A wrong --use of one line says which number, where a single run would
// have said it on standard error.
TEST(Batch, AWrongUseNamesTheNumberInItsLine) {
  const std::string manifest = "{\"id\":\"x\",\"camera\":\"" + kExamples + "/camera.txt\",\"points\":\"" + kExamples +
                               "/points.txt\",\"method\":\"minimal\",\"use\":\"101,102,103,999\"}\n";
  const BatchRun batch = Batch("-", 1, Defaults(), manifest);
  EXPECT_EQ(batch.exit, kExitFailed);
  const std::vector<nlohmann::ordered_json> lines = Lines(batch.out);
  ASSERT_EQ(lines.size(), 1u);
  const std::string error = lines[0]["error"];
  EXPECT_EQ(error.rfind("Chyba", 0), 0u) << error;
  EXPECT_NE(error.find("(--use: point 999 is not in the control-point file)"), std::string::npos) << error;
}

// A batch line holds the single run's --json document, field for field.
TEST(Batch, ALineIsTheSingleRunsDocumentWithItsId) {
  const std::string manifest = "{\"id\":\"house\",\"camera\":\"" + kExamples + "/camera.txt\",\"points\":\"" +
                               kExamples + "/points.txt\",\"method\":\"genetic\",\"seed\":3}\n";
  const BatchRun batch = Batch("-", 0, Defaults(), manifest);
  ASSERT_EQ(batch.exit, kExitOk) << batch.err;

  const char* const argv[] = {"stelvar-cli", "--camera", nullptr,  "--points", nullptr,
                              "--method",    "genetic",  "--seed", "3",        "--json"};
  const std::string camera = kExamples + "/camera.txt";
  const std::string points = kExamples + "/points.txt";
  std::vector<const char*> args(std::begin(argv), std::end(argv));
  args[2] = camera.c_str();
  args[4] = points.c_str();
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunCli(static_cast<int>(args.size()), args.data(), out, err, '.'), kExitOk);

  nlohmann::ordered_json expected = nlohmann::ordered_json::parse(out.str());
  nlohmann::ordered_json line = nlohmann::ordered_json::parse(batch.out);
  EXPECT_EQ(line["id"], "house");
  EXPECT_EQ(line["line"], 1);
  line.erase("id");
  line.erase("line");
  EXPECT_EQ(line, expected);
}

TEST(Batch, AManifestThatCannotBeReadIsAUsageError) {
  TempDir dir;
  EXPECT_EQ(Batch(dir.Path("none.jsonl"), 1).exit, kExitUsage);
  EXPECT_EQ(Batch(dir.Path(""), 1).exit, kExitUsage);  // a folder
  const BatchRun empty = Batch("-", 1, Defaults(), "\n");
  EXPECT_EQ(empty.exit, kExitOk);
  EXPECT_TRUE(empty.out.empty());
}

// The progress line's total must not cost the lines: a pipe or FIFO is read
// once, and only a regular file is counted.
TEST(Batch, AManifestFromAPipeIsReadOnceWithProgress) {
  const std::string line =
      "{\"id\":\"p\",\"camera\":\"" + kExamples + "/camera.txt\",\"points\":\"" + kExamples + "/points.txt\"}\n";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(ends[1]);
  CliOptions options = Defaults();
  options.batch = "/dev/fd/" + std::to_string(ends[0]);
  options.jobs = 1;
  std::ostringstream out;
  std::ostringstream err;
  BatchControl control;
  control.progress = true;
  EXPECT_EQ(RunBatch(options, out, err, '.', control), kExitOk) << err.str();
  close(ends[0]);
  EXPECT_EQ(Lines(out.str()).size(), 1u);
  EXPECT_NE(err.str().find("1 photographs: 1 done"), std::string::npos) << err.str();

  // A regular file is counted without being consumed.
  TempDir dir;
  const std::string manifest = dir.Write("m.jsonl", line + "\n  \n" + line);
  options.batch = manifest;
  std::ostringstream twice;
  EXPECT_EQ(RunBatch(options, twice, err, '.', control), kExitOk);
  EXPECT_EQ(Lines(twice.str()).size(), 2u);
  const int fd = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(CountManifestLines(fd), 2u);
  close(fd);
}

TEST(Batch, AnInterruptedRunTakesNoNewPhotograph) {
  std::string manifest;
  for (int i = 0; i < 50; ++i) {
    manifest += "{\"id\":\"" + std::to_string(i) + "\",\"camera\":\"" + kExamples + "/camera.txt\",\"points\":\"" +
                kExamples + "/points.txt\"}\n";
  }
  const std::atomic<bool> interrupted{true};
  const BatchRun run = Batch("-", 2, Defaults(), manifest, &interrupted);
  EXPECT_EQ(run.exit, kExitFailed);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("interrupted"), std::string::npos);
}

// Output that sets `interrupted` once `after` lines have reached it: the
// stop then comes from the writer's thread while the reader and the workers
// are busy, at a known point of the run.
class InterruptingOutput : public std::streambuf {
 public:
  InterruptingOutput(std::atomic<bool>& interrupted, std::size_t after) : interrupted_(interrupted), after_(after) {}
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) Put(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
    return n;
  }

 private:
  void Put(char c) {
    text.push_back(c);
    if (c == '\n' && ++lines_ == after_) interrupted_.store(true);
  }
  std::atomic<bool>& interrupted_;
  std::size_t after_;
  std::size_t lines_ = 0;
};

// Ctrl-C in the middle of a run with several threads: what was written is
// the uninterrupted run's first lines, whole, and the summary counts them.
TEST(Batch, AnInterruptInTheMiddleLeavesTheFullRunsFirstLines) {
  TempDir dir;
  dir.Write("camera.txt", testing::ReadBytes(kExamples + "/camera.txt"));
  dir.Write("points.txt", testing::ReadBytes(kExamples + "/points.txt"));
  std::string lines;
  // Long enough that the reader, up to two windows of lines (256 at 8
  // threads) ahead of the writer, is still reading when the stop comes.
  const std::size_t total = 1000;
  for (std::size_t i = 0; i < total; ++i) {
    lines += "{\"id\":\"" + std::to_string(i) +
             R"(","camera":"camera.txt","points":"points.txt"})"
             "\n";
  }
  const std::string manifest = dir.Write("m.jsonl", lines);
  const BatchRun full = Batch(manifest, 1);
  ASSERT_EQ(full.exit, kExitOk) << full.err;

  const int rounds = Stress() ? 12 : 2;
  for (int round = 0; round < rounds; ++round) {
    const unsigned jobs = 2 + static_cast<unsigned>(round % 4) * 2;  // 2, 4, 6, 8
    const std::size_t after = 1 + static_cast<std::size_t>(round) * 5;
    std::atomic<bool> interrupted{false};
    InterruptingOutput buffer(interrupted, after);
    std::ostream out(&buffer);
    std::ostringstream err;
    std::istringstream in;
    CliOptions options = Defaults();
    options.batch = manifest;
    options.jobs = jobs;
    BatchControl control;
    control.standardInput = &in;
    control.interrupted = &interrupted;
    const int exit = RunBatch(options, out, err, '.', control);
    SCOPED_TRACE(std::to_string(jobs) + " threads, stopped after line " + std::to_string(after));

    EXPECT_EQ(exit, kExitFailed);
    const std::size_t written = static_cast<std::size_t>(std::count(buffer.text.begin(), buffer.text.end(), '\n'));
    EXPECT_GE(written, after);
    EXPECT_LT(written, total);
    EXPECT_EQ(buffer.text, full.out.substr(0, buffer.text.size()));
    EXPECT_TRUE(buffer.text.empty() || buffer.text.back() == '\n');
    EXPECT_NE(err.str().find("interrupted after " + std::to_string(written) +
                             " photographs: " + std::to_string(written) + " done, 0 failed"),
              std::string::npos)
        << err.str();
  }
}

}  // namespace
}  // namespace stelvar
