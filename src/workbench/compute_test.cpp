#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>
#include <fstream>
#include <functional>
#include <limits>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/test_files.h"
#include "workbench/recording_face.h"
#include "core/operations.h"
#include "core/tables.h"
#include "crs/proj_service.h"
#include "workbench/workbench.h"

namespace stelvar {
namespace {

using testing::ReadBytes;
using testing::RecordingFace;
using testing::TempDir;

using Lines = std::vector<std::string>;

// STELVAR_EXAMPLES_DIR has to be defined by the build as a string literal, because it is joined to
// the file name by literal concatenation.
const char kExampleCamera[] = STELVAR_EXAMPLES_DIR "/camera.txt";
const char kExamplePoints[] = STELVAR_EXAMPLES_DIR "/points.txt";

// The program's constant of this text sits in an unnamed namespace of compute.cpp and cannot be
// reached from here, so a change of wording has to be made in both places.
const char kCannotCompute[] = "Chyba - Přibližná orientace - výpočet nelze provést";
// Compared as a whole list, so an additional line or a swapped order fails as well as a wrong
// text.
const Lines kSuccessLines{"Oprava o distorze provedena", "Přibližná orientace - výpočet proveden"};

// The dialogs' initial settings, in the comma locale of the recording face.
std::vector<std::string> DefaultCombos(OrientationMethod method) {
  // The texts stay in the order of the method table, since the settings are read from the request
  // by index. A changed initial value in that table also changes what the tests below compute
  // with.
  std::vector<std::string> texts;
  for (const MethodSetting& setting : MethodOf(method).settings) texts.emplace_back(setting.initial);
  return texts;
}

// The test framework builds a new fixture for each test, so bench, face and temporary directory
// never carry anything from one test to the next.
class ComputeTest : public ::testing::Test {
 protected:
  // The ASSERTs leave this helper but not the calling test. After a failed load the test runs on,
  // and its later failures are consequences of the first one reported.
  void LoadExamples() {
    // The file names are queued before the loads, which get them from the face as if the user had
    // picked them in the dialogs.
    face.Answer(FileDialog::OpenDialog1, kExampleCamera);
    face.Answer(FileDialog::OpenDialog3, kExamplePoints);
    ASSERT_TRUE(bench.LoadCamera());
    ASSERT_TRUE(bench.LoadControlPoints());
    // Drops what the loads reported, so that a comparison with the whole status list sees the
    // computation's lines alone.
    face.status.clear();
  }
  // The result of the load is deliberately not asserted: one test passes a file with a single
  // point and relies on the load being refused.
  void LoadPoints(const std::string& bytes) {
    face.Answer(FileDialog::OpenDialog3, dir.Write("points.txt", bytes));
    bench.LoadControlPoints();
  }

  // The dialog as "Dále" fills it, with the given rows (1-based) marked.
  ComputeRequest Request(OrientationMethod method, std::initializer_list<int> markedRows,
                         std::vector<std::string> combos = {}) {
    // An empty `combos` means the initial settings, so a request without any texts cannot be built
    // here; a test that needs one overwrites comboTexts afterwards.
    ComputeRequest request{method, {}, combos.empty() ? DefaultCombos(method) : combos};
    // Needs a loaded point table, as the pointer is dereferenced without a test. Build the request
    // before anything that discards the table.
    const Matice& table = *bench.ControlPointTable();
    // Rows count from 1 and `marked` from 0: with rows {2, 4, 5} the entries 1, 3 and 4 become
    // true. The order inside the list has no effect, and a row beyond the table is silently left
    // out.
    for (int row = 1; row <= table.r(); ++row) {
      bool marked = false;
      for (int m : markedRows) marked = marked || m == row;
      request.marked.push_back(marked);
    }
    return request;
  }

  // Call it after a computation has been tried, since that is what creates the slot table when
  // there is none. An unused slot reads as 0.
  std::vector<long double> Slots() const {
    std::vector<long double> slots;
    for (int i = 1; i <= 4; ++i) slots.push_back(bench.ChosenPointNumbers()->GetPrvek(i, 1));
    return slots;
  }

  TempDir dir;
  // The comma is the decimal separator the settings are read with: "0,1" converts and "0.0001" is
  // an error.
  RecordingFace face{','};
  // Works on `face` by reference, so `face` has to stay declared before it: members are built in
  // this order and destroyed in the reverse one.
  Workbench bench{face};
};

// One method with typed settings, the number of solution rows it must leave, and the title
// expected as the third protocol line.
struct MethodCase {
  const char* name;
  OrientationMethod method;
  std::vector<std::string> combos;
  int solutionRows;
  const char* title;
};

TEST_F(ComputeTest, EachMethodComputesTheExamplesAndReportsInOrder) {
  const MethodCase cases[] = {
      {"minimal", OrientationMethod::MinimalSet, {"0,1"}, 1, "Výpočet přibližné orientace MNČ - program Stelvar"},
      {"voxel",
       OrientationMethod::Voxel,
       {"5", "11"},
       4,
       "Výpočet přibližné orientace voxelovou metodou - program Stelvar"},
      {"genetic",
       OrientationMethod::Genetic,
       {"15", "5", "0,0001"},
       2,
       "Výpočet přibližné orientace genetickým algoritmem - program Stelvar"},
  };
  LoadExamples();
  bench.SetRandomSeed(11);
  for (const MethodCase& tc : cases) {
    face.status.clear();
    face.protocol = {""};
    const int k = tc.method == OrientationMethod::Voxel ? 3 : 4;
    const ComputeOutcome outcome = bench.ComputeOrientation(Request(tc.method, {1, 2, 3, 4}, tc.combos));
    if (k == 3) {
      // Four marks in the voxel dialog are one too many.
      EXPECT_EQ(outcome, ComputeOutcome::WrongCount) << tc.name;
      face.messages.clear();
      EXPECT_EQ(bench.ComputeOrientation(Request(tc.method, {1, 2, 3}, tc.combos)), ComputeOutcome::Success);
    } else {
      EXPECT_EQ(outcome, ComputeOutcome::Success) << tc.name;
    }
    EXPECT_EQ(face.status, kSuccessLines) << tc.name;
    EXPECT_TRUE(face.messages.empty()) << tc.name;
    ASSERT_NE(bench.OrientationSolutions(), nullptr);
    EXPECT_EQ(bench.OrientationSolutions()->r(), tc.solutionRows) << tc.name;
    ASSERT_GE(face.protocol.size(), 3u);
    EXPECT_EQ(face.protocol[1], " ") << tc.name;
    EXPECT_EQ(face.protocol[2], tc.title) << tc.name;
    // Centres are written with the face's separator; voxel and genetic
    // protocols close with a separator line.
    const bool closed = tc.method != OrientationMethod::MinimalSet;
    EXPECT_EQ(face.protocol.back() == " ", closed) << tc.name;
    EXPECT_NE(face.protocol[face.protocol.size() - (closed ? 2 : 1)].find(','), std::string::npos) << tc.name;
  }
  // The genetic method (seeded), with the dialog's settings, finds the true
  // centre of the example photograph, in front of the wall.
  EXPECT_NEAR(static_cast<double>(bench.OrientationSolutions()->GetPrvek(1, 10)), 108.50, 0.05);
  EXPECT_NEAR(static_cast<double>(bench.OrientationSolutions()->GetPrvek(1, 11)), 51.60, 0.05);
  EXPECT_NEAR(static_cast<double>(bench.OrientationSolutions()->GetPrvek(1, 12)), 27.21, 0.05);
}

TEST_F(ComputeTest, WrongCountKeepsTheSlotsAndComputesNothing) {
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::Success);
  const Lines protocol = face.protocol;
  const Matice* solutions = bench.OrientationSolutions();
  face.status.clear();

  // Five marks: the first four (top-down) are stored, then refused.
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Genetic, {2, 4, 6, 8, 9})), ComputeOutcome::WrongCount);
  EXPECT_EQ(face.messages, (Lines{"Chyba - špatný počet vlícovacích bodů"}));
  EXPECT_TRUE(face.status.empty());
  EXPECT_EQ(face.protocol, protocol);
  EXPECT_EQ(bench.OrientationSolutions(), solutions);
  EXPECT_EQ(Slots(), (std::vector<long double>{102, 104, 106, 108}));

  // Too few: the list positions not reached are zero. The settings are not
  // even read, so a bad one does not turn this into a conversion error.
  face.messages.clear();
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {7, 3}, {"abc"})),
            ComputeOutcome::WrongCount);
  EXPECT_EQ(face.messages, (Lines{"Chyba - špatný počet vlícovacích bodů"}));
  EXPECT_EQ(Slots(), (std::vector<long double>{103, 107, 0, 0}));
}

TEST_F(ComputeTest, VoxelClearsTheFourthSlot) {
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::Success);
  EXPECT_EQ(Slots(), (std::vector<long double>{101, 102, 103, 104}));
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {2, 3, 5})), ComputeOutcome::Success);
  EXPECT_EQ(Slots(), (std::vector<long double>{102, 103, 105, 0}));
  // Also when the count is wrong.
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::Success);
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {6, 7})), ComputeOutcome::WrongCount);
  EXPECT_EQ(Slots(), (std::vector<long double>{106, 107, 0, 0}));
}

// A method that fails, or a correction that stops on an arithmetic fault,
// leaves the results of the last computation that succeeded: the pictures
// show them under that computation's name, and the final orientation starts
// from them.
TEST_F(ComputeTest, AFailedComputationKeepsThePreviousResults) {
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Genetic, {1, 2, 3, 4})), ComputeOutcome::Success);
  const auto rows = [this] { return SolutionsOfTable(*bench.OrientationSolutions()); };
  const std::vector<Solution> before = rows();
  ASSERT_EQ(before.size(), 2U);

  face.status.clear();
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {1, 2, 3}, {"2147483647", "-5"})),
            ComputeOutcome::MethodFailed);
  EXPECT_EQ(face.status, (Lines{kCannotCompute}));
  ASSERT_EQ(rows().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(rows()[i].Row(), before[i].Row());
  EXPECT_EQ(bench.SolutionsComputation()->method, OrientationMethod::Genetic);

  // k1 so large that the correction overflows: nothing is computed on the
  // rows it could not correct, and nothing is left to export.
  face.status.clear();
  bench.SetCameraField(4, "1e4930");
  for (const OrientationMethod method : {OrientationMethod::MinimalSet, OrientationMethod::Resection}) {
    face.status.clear();
    EXPECT_EQ(bench.ComputeOrientation(Request(method, {1, 2, 3, 4})), ComputeOutcome::MethodFailed);
    EXPECT_EQ(face.status,
              (Lines{"Chyba - Oprava o distorze nelze provést - orientace", MethodOf(method).failedStatus}));
    EXPECT_EQ(bench.CorrectedPointTable(), nullptr);
  }
  EXPECT_EQ(rows().size(), before.size());
  EXPECT_FALSE(bench.FinalOrientation().has_value());
  face.status.clear();
  EXPECT_FALSE(bench.ExportCorrected());
  EXPECT_EQ(face.status, (Lines{"Chyba - oprava distorze nebyla provedena"}));
}

TEST_F(ComputeTest, BadCameraFieldWritesOneLineAndComputesNothing) {
  LoadExamples();
  bench.SetCameraField(5, "abc");  // k2
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::BadCamera);
  EXPECT_EQ(face.status, (Lines{"Chyba - Špatné hodnoty parametrů kamery"}));
  EXPECT_EQ(face.protocol, (Lines{""}));
  EXPECT_EQ(bench.OrientationSolutions(), nullptr);
  EXPECT_EQ(bench.CorrectedPointTable(), nullptr);
  EXPECT_TRUE(face.messages.empty());
}

// The settings and the camera are in order; it is the geometry of the marked points that makes the
// method give up.
TEST_F(ComputeTest, MethodFailureWritesTheFailureLineAndNoProtocol) {
  face.Answer(FileDialog::OpenDialog1, kExampleCamera);
  ASSERT_TRUE(bench.LoadCamera());
  // Points 1, 2 and 3 on one line in object space.
  LoadPoints(
      "1 0 10 0 1000 900\n"
      "2 5 10 0 2000 1000\n"
      "3 10 10 0 3000 1100\n"
      "4 3 12 4 1500 2000\n");
  face.status.clear();
  // The marked points lie at (0, 10, 0), (5, 10, 0) and (10, 10, 0), and three points on a line do
  // not determine an orientation. The fourth point lies off the line but is not marked.
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {1, 2, 3})), ComputeOutcome::MethodFailed);
  EXPECT_EQ(face.status, (Lines{kCannotCompute}));
  // The single empty line is the protocol's starting state, so nothing was appended.
  EXPECT_EQ(face.protocol, (Lines{""}));
  EXPECT_TRUE(face.messages.empty());
}

// Settings of which one does not pass, and the message box text that has to quote it exactly as
// typed.
struct ConversionCase {
  const char* name;
  OrientationMethod method;
  std::vector<std::string> combos;
  const char* message;
};

TEST_F(ComputeTest, ConversionErrorShowsTheTextAndChangesNothingAfterTheSlots) {
  const ConversionCase cases[] = {
      {"VoxelEmptyDecimals", OrientationMethod::Voxel, {"5", ""}, "'' není platné celé číslo"},
      {"VoxelTypedDistance", OrientationMethod::Voxel, {"abc", "11"}, "'abc' není platné celé číslo"},
      {"VoxelDecimalComma", OrientationMethod::Voxel, {"5,0", "11"}, "'5,0' není platné celé číslo"},
      {"VoxelSpace", OrientationMethod::Voxel, {" 5", "11"}, "' 5' není platné celé číslo"},
      {"VoxelBeyondInt", OrientationMethod::Voxel, {"5", "2147483648"}, "'2147483648' není platné celé číslo"},
      {"GeneticDotInCommaLocale", OrientationMethod::Genetic, {"15", "5", "0.0001"}, "'0.0001' není platné číslo"},
      {"GeneticFailuresExponent", OrientationMethod::Genetic, {"1e3", "5", "0,0001"}, "'1e3' není platné celé číslo"},
      {"GeneticTooManyFailures",
       OrientationMethod::Genetic,
       {"1000001", "5", "0,0001"},
       "'1000001' - počet špatných pokusů může být nejvýše 1000000"},
      {"MinimalTyped", OrientationMethod::MinimalSet, {"0,1x"}, "'0,1x' není platné číslo"},
      {"MinimalMissingBox", OrientationMethod::MinimalSet, {}, "'' není platné číslo"},
  };
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::Success);
  const Lines protocol = face.protocol;
  const Matice* solutions = bench.OrientationSolutions();
  const Matice* corrected = bench.CorrectedPointTable();
  for (const ConversionCase& tc : cases) {
    face.status.clear();
    face.messages.clear();
    ComputeRequest request = Request(tc.method, {5, 6, 7, 8});
    if (tc.method == OrientationMethod::Voxel) request.marked[7] = false;
    request.comboTexts = tc.combos;
    EXPECT_EQ(bench.ComputeOrientation(request), ComputeOutcome::ConversionError) << tc.name;
    EXPECT_EQ(face.messages, (Lines{tc.message})) << tc.name;
    EXPECT_TRUE(face.status.empty()) << tc.name;
    EXPECT_EQ(face.protocol, protocol) << tc.name;
    EXPECT_EQ(bench.OrientationSolutions(), solutions) << tc.name;
    EXPECT_EQ(bench.CorrectedPointTable(), corrected) << tc.name;
    // The slots were written before the settings were read.
    EXPECT_EQ(Slots()[0], 105) << tc.name;
  }
}

TEST_F(ComputeTest, PointNumbersBeyondTheGridsDigitsAreMarkedExactly) {
  // The grid shows 15 significant digits; the marks select the rows
  // themselves, so numbers that differ only further on stay apart.
  face.Answer(FileDialog::OpenDialog1, kExampleCamera);
  ASSERT_TRUE(bench.LoadCamera());
  // The example points renumbered 1234567890123456701, ...702, ... (19
  // digits, within the point numbers' ±(2^63 - 1)).
  std::ifstream examples(kExamplePoints);
  std::string bytes;
  std::string number;
  std::string rest;
  for (int i = 1; examples >> number && std::getline(examples, rest); ++i) {
    bytes += "12345678901234567" + std::string(i < 10 ? "0" : "") + std::to_string(i) + rest + "\n";
  }
  LoadPoints(bytes);
  face.status.clear();
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 5})), ComputeOutcome::Success);
  EXPECT_EQ(face.status, kSuccessLines);
  EXPECT_EQ(Slots(), (std::vector<long double>{1234567890123456701.0L, 1234567890123456702.0L, 1234567890123456703.0L,
                                               1234567890123456705.0L}));
}

TEST_F(ComputeTest, IntegerSettingsTakeASignAndExtremeValuesEnd) {
  // Extreme decimal places and distances must end, as a success or as the
  // method's failure, never as a fault of the program.
  const std::vector<std::vector<std::string>> voxelSettings = {
      {"+35", "11"}, {"-35", "-0"}, {"0", "11"}, {"35", "99999"}, {"35", "-99999"}, {"2147483647", "-2147483648"}};
  LoadExamples();
  for (const auto& combos : voxelSettings) {
    face.status.clear();
    const ComputeOutcome outcome = bench.ComputeOrientation(Request(OrientationMethod::Voxel, {1, 2, 3}, combos));
    EXPECT_TRUE(outcome == ComputeOutcome::Success || outcome == ComputeOutcome::MethodFailed)
        << combos[0] << " " << combos[1];
    EXPECT_TRUE(face.messages.empty());
  }
  bench.SetRandomSeed(5);
  for (const auto& combos : std::vector<std::vector<std::string>>{
           {"-5", "0", "0,0001"}, {"15", "-30", "0"}, {"15", "2147483647", "0,0001"}}) {
    const ComputeOutcome outcome = bench.ComputeOrientation(Request(OrientationMethod::Genetic, {1, 2, 3, 4}, combos));
    EXPECT_TRUE(outcome == ComputeOutcome::Success || outcome == ComputeOutcome::MethodFailed) << combos[1];
    EXPECT_TRUE(face.messages.empty());
  }
}

TEST_F(ComputeTest, RefusedWhenAFailedLoadDiscardedThePointTables) {
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::MinimalSet, {1, 2, 3, 4})), ComputeOutcome::Success);
  const ComputeRequest request = Request(OrientationMethod::MinimalSet, {1, 2, 3, 4});
  LoadPoints("1 1 1 1 1 1\n");  // too few points: the tables are discarded
  face.status.clear();
  face.messages.clear();
  const Lines protocol = face.protocol;
  const Matice* solutions = bench.OrientationSolutions();
  EXPECT_EQ(bench.ComputeOrientation(request), ComputeOutcome::MethodFailed);
  EXPECT_EQ(face.status, (Lines{"Chyba - nejsou načteny vlícovací body"}));
  EXPECT_TRUE(face.messages.empty());
  EXPECT_EQ(face.protocol, protocol);
  EXPECT_EQ(bench.OrientationSolutions(), solutions);
}

// Repeating a seeded run must give the same protocol text, which makes a genetic result
// reproducible.
TEST_F(ComputeTest, TheSameSeedRepeatsTheGeneticRun) {
  LoadExamples();
  const ComputeRequest request = Request(OrientationMethod::Genetic, {1, 2, 3, 4});
  bench.SetRandomSeed(42);
  ASSERT_EQ(bench.ComputeOrientation(request), ComputeOutcome::Success);
  // The protocol keeps growing over both runs, so the last six lines are compared and not the
  // whole list.
  const Lines first(face.protocol.end() - 6, face.protocol.end());
  // The first run moved the generator on; without seeding again the second would start from
  // another state.
  bench.SetRandomSeed(42);
  ASSERT_EQ(bench.ComputeOrientation(request), ComputeOutcome::Success);
  EXPECT_EQ(Lines(face.protocol.end() - 6, face.protocol.end()), first);
}

// ---- the final orientation --------------------------------------------------

const char kResectionFailed[] = "Chyba - Vyrovnání vnější orientace - výpočet nelze provést";
// The line about the correction is the same as for the approximate methods; the second line names
// the adjustment instead.
const Lines kResectionDone{"Oprava o distorze provedena", "Vyrovnání vnější orientace - výpočet proveden"};

// The final orientation has a result of its own next to the solution table, so the approximate
// rows must still be there afterwards.
TEST_F(ComputeTest, FinalOrientationOfTheExamplesKeepsTheApproximateRows) {
  LoadExamples();
  // Three marks are enough to produce the voxel rows, which the final orientation then has at hand
  // as candidates.
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {1, 2, 3})), ComputeOutcome::Success);
  const Matice* approximate = bench.OrientationSolutions();
  face.status.clear();
  face.protocol = {""};
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);
  EXPECT_EQ(face.status, kResectionDone);
  EXPECT_EQ(bench.OrientationSolutions(), approximate);  // the candidates stay for the next run
  ASSERT_TRUE(bench.FinalOrientation().has_value());
  const ResectionResult& result = *bench.FinalOrientation();
  // All ten example points are marked and none may be set aside as a gross error.
  EXPECT_EQ(result.usedCount, 10);
  EXPECT_TRUE(result.hasPrecision);
  // The camera of the example photograph stood at (108.50, 51.60, 27.21).
  EXPECT_NEAR(static_cast<double>(result.centre[0]), 108.50, 0.05);
  EXPECT_NEAR(static_cast<double>(result.centre[1]), 51.60, 0.05);
  EXPECT_NEAR(static_cast<double>(result.centre[2]), 27.21, 0.05);
  ASSERT_GE(face.protocol.size(), 3u);
  EXPECT_NE(face.protocol[2].find("- program Stelvar"), std::string::npos);
  // Rated over all points, the voxel rows show which are mirror images.
  const std::vector<RowQuality> ratings = bench.RateSolutionRows();
  // One rating per solution row, in the order of the table, so the two can be read side by side.
  ASSERT_EQ(ratings.size(), static_cast<std::size_t>(approximate->r()));
  EXPECT_TRUE(ratings[0].present);
}

// With interior unknowns: the camera constant of a wrong camera field
// estimated, taken into the fields on request (the others as typed), and
// too few points for all of them said with the count.
TEST_F(ComputeTest, FinalOrientationEstimatesTheCameraConstant) {
  LoadExamples();
  bench.SetCameraField(1, "3000");
  const CameraFieldTexts typed = bench.CameraFields();
  EXPECT_FALSE(bench.TakeEstimatedCamera());  // nothing estimated yet
  bench.SetCalibration(InteriorBit(kInteriorC));
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);
  EXPECT_EQ(face.status, kResectionDone);
  EXPECT_EQ(bench.CameraFields(), typed);  // the fields change only when asked
  ASSERT_TRUE(bench.TakeEstimatedCamera());
  EXPECT_NEAR(std::stod(bench.CameraFields()[0]), 4102.6, 4.0);
  // Rounded to a hundredth of a pixel, as the field shows it.
  const std::string c = bench.CameraFields()[0];
  EXPECT_LE(c.size() - std::min(c.size(), c.find(',') + 1), 2u) << c;
  for (std::size_t i = 1; i < typed.size(); ++i) EXPECT_EQ(bench.CameraFields()[i], typed[i]);

  bench.SetCalibration(kEstimableInterior);
  face.status.clear();
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6})),
            ComputeOutcome::MethodFailed);
  EXPECT_EQ(face.status, (Lines{"Chyba - k určení 13 neznámých (c, x0, y0, k1, k2, p1, p2 a vnější orientace) jsou "
                                "potřeba alespoň 7 použitých bodů",
                                kResectionFailed}));
}

// The final orientation's protocol names what it was computed from under
// its heading: when, the camera file and values (changed in the fields or
// not), the points' file (measured since or not) and the photograph.
TEST_F(ComputeTest, FinalProtocolNamesItsInputs) {
  LoadExamples();
  const auto header = [this] {
    face.protocol = {""};
    EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
              ComputeOutcome::Success);
    const auto title = std::find(face.protocol.begin(), face.protocol.end(),
                                 std::string("Vyrovnání vnější orientace - program Stelvar"));
    EXPECT_NE(title, face.protocol.end());
    return title == face.protocol.end() ? Lines{} : Lines(title + 3, std::min(title + 9, face.protocol.end()));
  };
  Lines lines = header();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("Datum a čas výpočtu: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Kamera: soubor " + FullFileName(kExampleCamera));
  EXPECT_EQ(lines[2], "  c = 4102,6 x0 = 3011,6 y0 = 1987,3 k1 = 2,4E-10 k2 = -1,5E-17 k3 = 0 p1 = 4E-8 p2 = -2,5E-8");
  EXPECT_EQ(lines[3], "Vlícovací body: soubor " + FullFileName(kExamplePoints));
  EXPECT_EQ(lines[4], "Snímek: nezadán");
  EXPECT_EQ(lines[5], " ");

  bench.SetCameraField(1, "4102,7");
  ASSERT_TRUE(bench.SetImagePoint(101, 4815, 289));
  bench.SetPhotographFile("/photos/house.jpg");
  lines = header();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Kamera: soubor " + FullFileName(kExampleCamera) + " (hodnoty změněny v polích)");
  EXPECT_EQ(lines[2].rfind("  c = 4102,7 x0", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "Vlícovací body: soubor " + FullFileName(kExamplePoints) + " (měření změněno na snímku)");
  EXPECT_EQ(lines[4], "Snímek: /photos/house.jpg");
}

// A field model's camera estimated with the orientation: its estimates are
// in the protocol, and the eight fields are not offered them.
TEST_F(ComputeTest, AFieldModelsEstimatesAreNotTakenIntoTheEightFields) {
  LoadExamples();
  const CameraFieldTexts eight = bench.CameraFields();
  const std::string file = dir.Write("cameras.txt", "1 SIMPLE_RADIAL 6000 4000 4000 3011.6 1987.3 0\n");
  face.Answer(FileDialog::OpenDialog1, file);
  ASSERT_TRUE(bench.LoadCamera());
  bench.SetCalibration(InteriorBit(kInteriorC));
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);
  ASSERT_TRUE(bench.FinalOrientation());
  ASSERT_NE(bench.FinalOrientation()->interior.estimated, 0);
  EXPECT_FALSE(bench.EstimatedCameraFields());
  EXPECT_FALSE(bench.TakeEstimatedCamera());
  EXPECT_EQ(bench.CameraFields(), eight);
  EXPECT_TRUE(IsFieldCamera(bench.Camera()));
  EXPECT_EQ(bench.Camera().lens.values[0], 4000.0L);
}

// A field model's camera computes with its own fields as they are edited,
// and the protocol's header names the model with its values; a field that
// is not right computes nothing and says which it is.
TEST_F(ComputeTest, AFieldModelsCameraComputesWithItsOwnFields) {
  LoadExamples();
  const std::string file = dir.Write("cameras.txt", "1 SIMPLE_RADIAL 6000 4000 4102.6 3011.6 1987.3 0\n");
  face.Answer(FileDialog::OpenDialog1, file);
  ASSERT_TRUE(bench.LoadCamera());
  const auto header = [this] {
    face.protocol = {""};
    EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
              ComputeOutcome::Success);
    const auto title = std::find(face.protocol.begin(), face.protocol.end(),
                                 std::string("Vyrovnání vnější orientace - program Stelvar"));
    EXPECT_NE(title, face.protocol.end());
    return title == face.protocol.end() ? Lines{} : Lines(title + 3, std::min(title + 6, face.protocol.end()));
  };
  Lines lines = header();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Kamera: soubor " + FullFileName(file));
  EXPECT_EQ(lines[2],
            "  model COLMAP SIMPLE_RADIAL: f = 4102,6 cx = 3011,6 cy = 1987,3 k = 0 šířka = 6000 výška = 4000");
  ASSERT_TRUE(bench.FinalOrientation());
  const auto pinholeCentre = bench.FinalOrientation()->centre;

  bench.SetModelField(3, "-0,02");
  lines = header();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Kamera: soubor " + FullFileName(file) + " (hodnoty změněny v polích)");
  EXPECT_EQ(lines[2],
            "  model COLMAP SIMPLE_RADIAL: f = 4102,6 cx = 3011,6 cy = 1987,3 k = -0,02 šířka = 6000 výška = 4000");
  EXPECT_TRUE(IsFieldCamera(bench.Camera()));
  EXPECT_EQ(bench.Camera().lens.values[3], -0.02L);
  // The distortion moved the centre: the edit was computed with.
  EXPECT_GT(std::fabs(bench.FinalOrientation()->centre[0] - pinholeCentre[0]) +
                std::fabs(bench.FinalOrientation()->centre[1] - pinholeCentre[1]) +
                std::fabs(bench.FinalOrientation()->centre[2] - pinholeCentre[2]),
            1e-4);

  for (const auto& [index, text, field] :
       {std::tuple{std::size_t{3}, "x", "k"}, std::tuple{std::size_t{1}, "7000", "cx"},
        std::tuple{std::size_t{5}, "0", "výška"}}) {
    bench.SetModelField(3, "-0,02");
    bench.SetModelField(1, "3011,6");
    bench.SetModelField(5, "4000");
    bench.SetModelField(index, text);
    face.status.clear();
    EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
              ComputeOutcome::BadCamera);
    EXPECT_EQ(face.status, (Lines{std::string("Chyba - kamera modelu COLMAP SIMPLE_RADIAL, pole ") + field +
                                      ": hodnota není přípustná",
                                  "Chyba - Špatné hodnoty parametrů kamery"}));
  }
}

TEST_F(ComputeTest, FinalOrientationRefusesWhatItCannotUse) {
  struct Case {
    const char* name;
    std::initializer_list<int> marked;
    std::vector<std::string> combos;
    ComputeOutcome outcome;
    const char* message;  // "" when none
  };
  const Case cases[] = {
      {"TwoMarks", {1, 2}, {"3", "0,99"}, ComputeOutcome::WrongCount, "Chyba - špatný počet vlícovacích bodů"},
      {"ZeroThreshold",
       {1, 2, 3, 4},
       {"0", "0,99"},
       ComputeOutcome::ConversionError,
       "'0' - hranice hrubé chyby musí být kladná a menší než 1000000 pix"},
      {"ConfidenceOne",
       {1, 2, 3, 4},
       {"3", "1"},
       ComputeOutcome::ConversionError,
       "'1' - spolehlivost musí ležet mezi 0 a 1"},
      {"ThresholdText", {1, 2, 3, 4}, {"abc", "0,99"}, ComputeOutcome::ConversionError, "'abc' není platné číslo"},
  };
  LoadExamples();
  for (const Case& tc : cases) {
    face.status.clear();
    face.messages.clear();
    const Lines protocol = face.protocol;
    EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, tc.marked, tc.combos)), tc.outcome)
        << tc.name;
    EXPECT_EQ(face.messages, (Lines{tc.message})) << tc.name;
    EXPECT_TRUE(face.status.empty()) << tc.name;
    EXPECT_EQ(face.protocol, protocol) << tc.name;
    EXPECT_FALSE(bench.FinalOrientation().has_value()) << tc.name;
  }
}

// Marking every point does not help when all of them lie on one line, here the diagonal from (0,
// 0, 0) to (3, 3, 3).
TEST_F(ComputeTest, FinalOrientationOnCollinearPointsSaysWhyAndAppendsNothing) {
  LoadPoints("1 0 0 0 100 100\n2 1 1 1 200 200\n3 2 2 2 300 300\n4 3 3 3 400 400\n");
  face.Answer(FileDialog::OpenDialog1, kExampleCamera);
  ASSERT_TRUE(bench.LoadCamera());
  face.status.clear();
  const Lines protocol = face.protocol;
  EXPECT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4})),
            ComputeOutcome::MethodFailed);
  ASSERT_EQ(face.status.size(), 2u);
  // A search from position 0 that returns 0 means the text starts with this prefix. The rest of
  // the reason is left open, so its wording can change without breaking the test.
  EXPECT_EQ(face.status[0].rfind("Chyba - ", 0), 0u);
  EXPECT_EQ(face.status[1], kResectionFailed);
  EXPECT_EQ(face.protocol, protocol);
  EXPECT_FALSE(bench.FinalOrientation().has_value());
}

// Storno pressed while a method runs: the face sets the token, the method's
// loops end it, and the Workbench reports the stop in place of the method's
// own failure, with the protocol and every earlier result as they were.
class StoppingFace : public RecordingFace {
 public:
  using RecordingFace::RecordingFace;
  // While false, the face runs the work unhindered, so the same bench can first gather results and
  // then be stopped.
  bool stop = false;
  // Sets the token before the work starts, not during it. The stop therefore needs no second
  // thread and does not depend on timing.
  void RunComputation(const std::function<void()>& work, CancelToken& cancel) override {
    if (stop) cancel.Cancel();
    work();
  }
};

TEST(ComputeCancel, AStoppedMethodKeepsThePreviousResults) {
  for (const OrientationMethod method : {OrientationMethod::Voxel, OrientationMethod::Genetic,
                                         OrientationMethod::MinimalSet, OrientationMethod::Resection}) {
    SCOPED_TRACE(MethodOf(method).name);
    StoppingFace face{','};
    Workbench bench{face};
    bench.SetRandomSeed(7);
    face.Answer(FileDialog::OpenDialog1, kExampleCamera);
    face.Answer(FileDialog::OpenDialog3, kExamplePoints);
    ASSERT_TRUE(bench.LoadCamera());
    ASSERT_TRUE(bench.LoadControlPoints());
    const auto request = [&](OrientationMethod m) {
      const MethodInfo& info = MethodOf(m);
      ComputeRequest r{m, {}, DefaultCombos(m)};
      const Matice& table = *bench.ControlPointTable();
      for (int row = 1; row <= table.r(); ++row) {
        r.marked.push_back(info.marks == kEveryMarkedPoint || row <= info.marks);
      }
      return r;
    };
    ASSERT_EQ(bench.ComputeOrientation(request(OrientationMethod::Voxel)), ComputeOutcome::Success);
    ASSERT_EQ(bench.ComputeOrientation(request(OrientationMethod::Resection)), ComputeOutcome::Success);
    const Lines protocol = face.protocol;
    const Matice& before = *bench.OrientationSolutions();
    std::vector<long double> rows;
    for (int i = 1; i <= before.r(); ++i)
      for (int j = 1; j <= before.s(); ++j) rows.push_back(before.GetPrvek(i, j));
    const std::array<long double, 12> finalRow = bench.FinalOrientation()->row;

    face.stop = true;
    face.status.clear();
    EXPECT_EQ(bench.ComputeOrientation(request(method)), ComputeOutcome::MethodFailed);
    EXPECT_EQ(face.status, Lines{"Chyba - výpočet přerušen"});
    EXPECT_EQ(face.protocol, protocol);
    std::vector<long double> after;
    for (int i = 1; i <= bench.OrientationSolutions()->r(); ++i)
      for (int j = 1; j <= bench.OrientationSolutions()->s(); ++j)
        after.push_back(bench.OrientationSolutions()->GetPrvek(i, j));
    EXPECT_EQ(after, rows);
    EXPECT_EQ(bench.FinalOrientation()->row, finalRow);

    // Not stopped, the same method runs as ever.
    face.stop = false;
    EXPECT_EQ(bench.ComputeOrientation(request(method)), ComputeOutcome::Success);
  }
}

// The loops themselves answer the token: a search started with it set ends
// at once as a failure.
TEST(ComputeCancel, TheResectionAnswersTheToken) {
  RecordingFace face{','};
  Workbench bench{face};
  face.Answer(FileDialog::OpenDialog1, kExampleCamera);
  face.Answer(FileDialog::OpenDialog3, kExamplePoints);
  ASSERT_TRUE(bench.LoadCamera());
  ASSERT_TRUE(bench.LoadControlPoints());
  // The points for the direct call are read from the corrected table, so the correction has to run
  // first.
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  const std::vector<ResectionPoint> points = PointsFromCorrectedTable(*bench.CorrectedPointTable());
  const CameraParameters& camera = bench.Camera();
  // The same call without a token in force has to succeed; otherwise the failure below would say
  // nothing about cancelling.
  const ResectionResult free = ComputeResection(points, camera.c, camera.x0, camera.y0, ResectionSettings{});
  EXPECT_TRUE(free.ok);
  CancelToken token;
  token.Cancel();
  // ComputeResection has no token parameter; the token reaches it through this scope, which must
  // be a named object so that it lasts beyond the call.
  CancelScope scope(token);
  const ResectionResult stopped = ComputeResection(points, camera.c, camera.x0, camera.y0, ResectionSettings{});
  EXPECT_FALSE(stopped.ok);
}

}  // namespace
}  // namespace stelvar

namespace stelvar {
namespace {

// The measuring view's edits: an object point added without image
// coordinates takes part once measured, a moved measurement is what the next
// computation sees, a removed one leaves its object point behind.
TEST_F(ComputeTest, PointsAreMeasuredMovedAndRemovedOneAtATime) {
  LoadExamples();
  const int loaded = bench.ControlPointTable()->r();
  const std::vector<ControlPoint> before = bench.Points();
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);
  const Solution final = Solution::FromRow(bench.FinalOrientation()->row);

  // Refused, changing nothing.
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  EXPECT_FALSE(bench.AddObjectPoint(before[0].number, 1, 2, 3));  // a number already there
  EXPECT_FALSE(bench.AddObjectPoint(201, nan, 2, 3));
  // Saved whole, 201.5 would come back as 202.
  EXPECT_FALSE(bench.AddObjectPoint(201.5L, 1, 2, 3));
  EXPECT_FALSE(bench.AddObjectPoint(1e19L, 1, 2, 3));
  EXPECT_FALSE(bench.SetImagePoint(999, 10, 10));  // no such point
  EXPECT_FALSE(bench.SetImagePoint(before[0].number, nan, 10));
  EXPECT_FALSE(bench.RemoveImagePoint(999));
  EXPECT_EQ(bench.ControlPointTable()->r(), loaded);
  ASSERT_NE(bench.CorrectedPointTable(), nullptr);

  // A new object point, first unmeasured: in the points, not in the table.
  const ControlPoint& first = before[0];
  ASSERT_TRUE(bench.AddObjectPoint(201, first.X + 1, first.Y + 0.5L, first.Z));
  EXPECT_EQ(bench.ControlPointTable()->r(), loaded);
  ASSERT_EQ(bench.Points().size(), before.size() + 1);
  EXPECT_FALSE(bench.Points().back().image.has_value());
  EXPECT_FALSE(bench.RemoveImagePoint(201));  // nothing measured to remove

  // Measured where the final orientation sees it: an eleventh row, used.
  const std::optional<ImagePoint> seen = ProjectPoint(bench.Camera(), final, first.X + 1, first.Y + 0.5L, first.Z);
  ASSERT_TRUE(seen);
  ASSERT_TRUE(bench.SetImagePoint(201, seen->x, seen->y));
  EXPECT_EQ(bench.ControlPointTable()->r(), loaded + 1);
  EXPECT_EQ(bench.ControlPointTable()->GetPrvek(loaded + 1, 1), 201);
  EXPECT_EQ(bench.CorrectedPointTable(), nullptr);  // corrected from other points

  // Point 105 moved by 25 pixels: set aside as a gross error.
  const long double moved = before[4].number;
  ASSERT_TRUE(bench.SetImagePoint(moved, before[4].image->x + 25, before[4].image->y));
  EXPECT_EQ(bench.ControlPointTable()->GetPrvek(5, 5), before[4].image->x + 25);  // in its row
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})),
            ComputeOutcome::Success);
  const ResectionResult& result = *bench.FinalOrientation();
  EXPECT_EQ(result.usedCount, 10);
  EXPECT_EQ(result.points[4].role, PointRole::GrossError);
  EXPECT_EQ(result.points[10].role, PointRole::Used);
  EXPECT_LT(std::fabs(result.points[10].vx), 1.0);

  // Its measurement removed: out of the table, its object point kept last.
  ASSERT_TRUE(bench.RemoveImagePoint(moved));
  EXPECT_EQ(bench.ControlPointTable()->r(), loaded);
  for (int row = 1; row <= loaded; ++row) EXPECT_NE(bench.ControlPointTable()->GetPrvek(row, 1), moved);
  EXPECT_EQ(bench.Points().back().number, moved);
  EXPECT_FALSE(bench.Points().back().image.has_value());
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);
  EXPECT_EQ(bench.FinalOrientation()->grossCount, 0);

  // A control-point file loaded next replaces every point, the unmeasured too.
  face.Answer(FileDialog::OpenDialog3, kExamplePoints);
  ASSERT_TRUE(bench.LoadControlPoints());
  EXPECT_EQ(bench.Points().size(), before.size());
  for (const ControlPoint& p : bench.Points()) EXPECT_TRUE(p.image.has_value());
}

// stelvar-cli computes with the typed operations and draws its pictures
// from their values: those must be what the window draws from after
// "Výpočet" of the same points.
TEST_F(ComputeTest, APicturesValuesAreTheWindowsAfterTheSameComputation) {
  LoadExamples();
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Voxel, {2, 4, 5})), ComputeOutcome::Success);
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            ComputeOutcome::Success);

  const Expected<Camera> camera = LoadCamera(kExampleCamera);
  const Expected<std::vector<ControlPoint>> points = LoadControlPoints(kExamplePoints);
  ASSERT_TRUE(camera && points);
  const Photograph photograph{*CameraAsShown(*camera), *points};
  const MethodInfo& voxel = MethodOf(OrientationMethod::Voxel);
  std::vector<bool> marks(points->size(), false);
  marks[1] = marks[3] = marks[4] = true;
  const Expected<Approximation> rows =
      ApproximateOrientation(photograph, marks, InitialSettings(voxel), std::nullopt, ',');
  const Expected<ResectionResult> final = FinalOrientation(photograph, {}, ResectionSettings{}, &rows->solutions);
  ASSERT_TRUE(rows && final);

  const std::vector<long double> chosen{(*points)[1].number, (*points)[3].number, (*points)[4].number};
  const PictureSource cli = PictureSourceOf(photograph, OrientationMethod::Resection, OrientationMethod::Voxel, chosen,
                                            &rows->solutions, *final);
  const PictureSource window = bench.PictureValues();

  const auto same = [](const std::vector<ControlPoint>& a, const std::vector<ControlPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].number != b[i].number || a[i].X != b[i].X || a[i].Y != b[i].Y || a[i].Z != b[i].Z ||
          a[i].image.has_value() != b[i].image.has_value() ||
          (a[i].image && (a[i].image->x != b[i].image->x || a[i].image->y != b[i].image->y))) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(same(cli.photograph.points, window.photograph.points));
  ASSERT_TRUE(cli.corrected && window.corrected);
  EXPECT_TRUE(same(*cli.corrected, *window.corrected));
  EXPECT_EQ(cli.chosen, window.chosen);
  ASSERT_TRUE(cli.solutions && window.solutions);
  ASSERT_EQ(cli.solutions->size(), window.solutions->size());
  for (std::size_t i = 0; i < cli.solutions->size(); ++i) {
    EXPECT_EQ((*cli.solutions)[i].Row(), (*window.solutions)[i].Row());
  }
  ASSERT_TRUE(cli.finalOrientation && window.finalOrientation);
  EXPECT_EQ(cli.finalOrientation->row, window.finalOrientation->row);
  EXPECT_EQ(cli.solutionsComputation->method, OrientationMethod::Voxel);
  EXPECT_EQ(cli.finalComputation->method, OrientationMethod::Resection);
  EXPECT_EQ(cli.latestComputation->method, window.latestComputation->method);
}

}  // namespace
}  // namespace stelvar

namespace stelvar {
namespace {

// "Souřadnicový systém" of the window: a refused code changes nothing, a
// projected left-handed one sets the frame, a geographic one is computed in
// its local frame and its centre given back, while the grids and the export
// keep the points as the file gave them.
TEST_F(ComputeTest, AReferenceSystemIsTheComputationsFrameAndNotTheTables) {
  ProjService proj;
  bench.SetCrsService(&proj);
  EXPECT_FALSE(bench.SetCrs("EPSG:99999"));
  EXPECT_EQ(face.status.back(),
            "Chyba - souřadnicový systém EPSG:99999 nelze použít: PROJ takový souřadnicový systém "
            "nezná");
  EXPECT_FALSE(bench.SetCrs("+proj=utm"));
  EXPECT_FALSE(bench.GetObjectFrame().crs);
  ASSERT_TRUE(bench.SetCrs("EPSG:5513"));
  EXPECT_TRUE(IsLeftHanded(bench.GetObjectFrame()));
  EXPECT_EQ(face.status.back(), "Souřadnicový systém: EPSG:5513 (S-JTSK / Krovak)");
  ASSERT_TRUE(bench.SetCrs("EPSG:4326"));

  face.Answer(FileDialog::OpenDialog1, kExampleCamera);
  face.Answer(FileDialog::OpenDialog3, STELVAR_EXAMPLES_DIR "/points-wgs84.txt");
  ASSERT_TRUE(bench.LoadCamera());
  ASSERT_TRUE(bench.LoadControlPoints());
  const std::vector<std::string> combos = DefaultCombos(OrientationMethod::Resection);
  ASSERT_EQ(bench.ComputeOrientation(Request(OrientationMethod::Resection, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, combos)),
            ComputeOutcome::Success);
  EXPECT_EQ(bench.FinalOrientation()->usedCount, 10);
  EXPECT_EQ(face.status.back().rfind("Střed v systému EPSG:4326: +14,420062882 +50,079935181 +251,601", 0), 0u)
      << face.status.back();
  bool named = false;
  for (const std::string& line : face.protocol) named = named || line.rfind("Souřadnicový systém: EPSG:4326", 0) == 0;
  EXPECT_TRUE(named);
  // The table holds the degrees as given; the export writes them.
  EXPECT_NEAR(static_cast<double>(bench.ControlPointTable()->GetPrvek(1, 2)), 14.42005378629, 1e-12);
  face.Answer(FileDialog::SaveDialog2, dir.Path("declared.txt"));
  ASSERT_TRUE(bench.ExportCorrected());
  ASSERT_TRUE(bench.SetCrs(""));
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  face.Answer(FileDialog::SaveDialog2, dir.Path("plain.txt"));
  ASSERT_TRUE(bench.ExportCorrected());
  EXPECT_EQ(ReadBytes(dir.Path("declared.txt")), ReadBytes(dir.Path("plain.txt")));

  // A latitude beyond the pole loads nothing in a geographic system.
  ASSERT_TRUE(bench.SetCrs("EPSG:4326"));
  LoadPoints("1 14.4 50.1 200 10 10\n2 14.4 95 200 20 20\n3 14.5 50.1 200 30 30\n");
  EXPECT_FALSE(bench.PointsLoaded());
}

}  // namespace
}  // namespace stelvar
