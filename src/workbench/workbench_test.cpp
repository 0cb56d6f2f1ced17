#include "workbench/workbench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/camera_formats.h"
#include "data/distortion.h"
#include "data/test_files.h"
#include "workbench/recording_face.h"

namespace stelvar {
namespace {

using testing::ReadBytes;
using testing::RecordingFace;
using testing::TempDir;

using Lines = std::vector<std::string>;

const char kCamera[] = "50.5\n-2.4\n1.75\n-2.1E-8\n0\n0\n1e-7\n0\n";
const char kThreePoints[] =
    "1 100.5 200.25 30 1500.5 1000.25\n"
    "2 101 201 31 1600 1100\n"
    "3 102 202 32 1700 1200\n";
const char kTwoPoints[] = "1 1 1 1 1 1\n2 2 2 2 2 2\n";

class WorkbenchTest : public ::testing::Test {
 protected:
  bool LoadCamera(const std::string& bytes) {
    face.Answer(FileDialog::OpenDialog1, dir.Write("camera.txt", bytes));
    return bench.LoadCamera();
  }
  bool LoadPoints(const std::string& bytes, const std::string& name = "points.txt") {
    face.Answer(FileDialog::OpenDialog3, dir.Write(name, bytes));
    return bench.LoadControlPoints();
  }
  bool Export(const std::string& file) {
    face.Answer(FileDialog::SaveDialog2, file);
    return bench.ExportCorrected();
  }

  TempDir dir;
  RecordingFace face{','};
  Workbench bench{face};
};

// ---- start-up and the enabling rules -------------------------------------

TEST_F(WorkbenchTest, StartsWithOneLineAndOnlyTheAlwaysAvailableCommands) {
  bench.Start();
  EXPECT_EQ(face.status, (Lines{"Program Stelvar 1.0 spuštěn."}));
  EXPECT_EQ(bench.Menu(), MenuState{});
  EXPECT_FALSE(bench.CameraLoaded());
  EXPECT_FALSE(bench.PointsLoaded());
  EXPECT_EQ(bench.ControlPointTable(), nullptr);
  EXPECT_EQ(bench.CorrectedPointTable(), nullptr);
  EXPECT_EQ(bench.OrientationSolutions(), nullptr);
  EXPECT_EQ(face.protocol, (Lines{""}));
}

enum class Step { CameraOk, CameraBad, CameraCancel, PointsOk, PointsTooFew, PointsCancel, Correct, CorrectBad };

struct EnablingCase {
  const char* name;
  std::vector<Step> steps;
  MenuState menu;  // z1, opravadistorze1, vnjorientace1, opravadistorze2
  bool cameraLoaded;
  bool pointsLoaded;
};

class EnablingRulesTest : public WorkbenchTest, public ::testing::WithParamInterface<EnablingCase> {
 protected:
  void Run(Step step) {
    switch (step) {
      case Step::CameraOk:
        LoadCamera(kCamera);
        break;
      case Step::CameraBad:
        LoadCamera("50,5\n");
        break;
      case Step::CameraCancel:
        face.Answer(FileDialog::OpenDialog1, std::nullopt);
        bench.LoadCamera();
        break;
      case Step::PointsOk:
        LoadPoints(kThreePoints);
        break;
      case Step::PointsTooFew:
        LoadPoints(kTwoPoints);
        break;
      case Step::PointsCancel:
        face.Answer(FileDialog::OpenDialog3, std::nullopt);
        bench.LoadControlPoints();
        break;
      case Step::Correct:
        bench.CorrectDistortionCommand();
        break;
      case Step::CorrectBad: {
        // An overflowing coefficient makes the correction itself fail.
        const CameraFieldTexts saved = bench.CameraFields();
        bench.SetCameraField(6, "1E4920");
        bench.CorrectDistortionCommand();
        bench.SetCameraFields(saved);
        break;
      }
    }
  }
};

TEST_P(EnablingRulesTest, FlagsAndMenuFollowTheEvents) {
  const EnablingCase& tc = GetParam();
  for (Step step : tc.steps) {
    Run(step);
  }
  EXPECT_EQ(bench.Menu().z1, tc.menu.z1);
  EXPECT_EQ(bench.Menu().opravadistorze1, tc.menu.opravadistorze1);
  EXPECT_EQ(bench.Menu().vnjorientace1, tc.menu.vnjorientace1);
  EXPECT_EQ(bench.Menu().opravadistorze2, tc.menu.opravadistorze2);
  EXPECT_EQ(face.shownMenu, bench.Menu());  // the face heard of every change
  EXPECT_EQ(bench.CameraLoaded(), tc.cameraLoaded);
  EXPECT_EQ(bench.PointsLoaded(), tc.pointsLoaded);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Events, EnablingRulesTest,
    ::testing::Values(
        EnablingCase{"CameraOnly", {S::CameraOk}, {false, false, false, false}, true, false},
        EnablingCase{"PointsOnly", {S::PointsOk}, {true, false, false, false}, false, true},
        EnablingCase{"CameraThenPoints", {S::CameraOk, S::PointsOk}, {true, true, true, false}, true, true},
        EnablingCase{"PointsThenCamera", {S::PointsOk, S::CameraOk}, {true, true, true, false}, true, true},
        EnablingCase{"FailedCameraThenPoints", {S::CameraBad, S::PointsOk}, {true, false, false, false}, false, true},
        EnablingCase{
            "CancelledCameraThenPoints", {S::CameraCancel, S::PointsOk}, {true, false, false, false}, false, true},
        EnablingCase{"FailedCameraAfterBothDisablesNothing",
                     {S::CameraOk, S::PointsOk, S::CameraBad},
                     {true, true, true, false},
                     false,
                     true},
        EnablingCase{"CancelledPointsDisablesOnlyOrientation",
                     {S::CameraOk, S::PointsOk, S::PointsCancel},
                     {true, true, false, false},
                     true,
                     true},
        EnablingCase{"FailedPointsDisablesOnlyOrientation",
                     {S::CameraOk, S::PointsOk, S::PointsTooFew},
                     {true, true, false, false},
                     true,
                     false},
        // A camera loaded after a failed point load must not offer the
        // orientation of points that are no longer there.
        EnablingCase{"CameraAfterFailedPointsKeepsOrientationOff",
                     {S::CameraOk, S::PointsOk, S::PointsTooFew, S::CameraOk},
                     {true, true, false, false},
                     true,
                     false},
        EnablingCase{"CameraAfterCancelledPointsOffersOrientationAgain",
                     {S::CameraOk, S::PointsOk, S::PointsCancel, S::CameraOk},
                     {true, true, true, false},
                     true,
                     true},
        EnablingCase{"FirstPointsFailKeepsEverythingOff",
                     {S::CameraOk, S::PointsTooFew},
                     {false, false, false, false},
                     true,
                     false},
        EnablingCase{
            "CorrectionEnablesExport", {S::CameraOk, S::PointsOk, S::Correct}, {true, true, true, true}, true, true},
        EnablingCase{"FailedCorrectionDisablesExport",
                     {S::CameraOk, S::PointsOk, S::Correct, S::CorrectBad},
                     {true, true, true, false},
                     true,
                     true},
        EnablingCase{"CorrectionAfterFailedLoadDisablesExport",
                     {S::CameraOk, S::PointsOk, S::Correct, S::PointsTooFew, S::Correct},
                     {true, true, false, false},
                     true,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- "Načíst kameru" and "Uložit kameru" ---------------------------------

TEST_F(WorkbenchTest, LoadCameraFillsFieldsInTheLocaleFormat) {
  ASSERT_TRUE(LoadCamera(kCamera));
  EXPECT_EQ(face.status, (Lines{"Načten soubor: " + dir.Path("camera.txt"), "Parametry kamery načteny"}));
  const CameraFieldTexts expected{"50,5", "-2,4", "1,75", "-2,1E-8", "0", "0", "1E-7", "0"};
  EXPECT_EQ(bench.CameraFields(), expected);
  EXPECT_EQ(face.shownFields, expected);
  EXPECT_EQ(bench.Camera().c, 50.5L);
  EXPECT_EQ(bench.Camera().k1, -2.1E-8L);
}

TEST_F(WorkbenchTest, FailedOrCancelledCameraLoadKeepsTheFields) {
  ASSERT_TRUE(LoadCamera(kCamera));
  const CameraFieldTexts before = bench.CameraFields();
  const std::string cases[] = {"50,5\n", "abc\n", "\x01\x02\xff"};
  for (const std::string& bytes : cases) {
    face.status.clear();
    EXPECT_FALSE(LoadCamera(bytes));
    EXPECT_EQ(face.status, (Lines{"Chyba - Parametry kamery nenačteny"}));
    EXPECT_EQ(bench.CameraFields(), before);
    EXPECT_FALSE(bench.CameraLoaded());
  }
  face.status.clear();
  face.Answer(FileDialog::OpenDialog1, dir.Path("missing.txt"));
  EXPECT_FALSE(bench.LoadCamera());
  face.Answer(FileDialog::OpenDialog1, std::nullopt);
  EXPECT_FALSE(bench.LoadCamera());
  // A file that cannot be read says why on a line of its own; a cancel does not.
  const std::string missing =
      "Chyba - soubor nelze otevřít: " + dir.Path("missing.txt") + " (No such file or directory)";
  EXPECT_EQ(face.status, (Lines{missing, "Chyba - Parametry kamery nenačteny", "Chyba - Parametry kamery nenačteny"}));
  EXPECT_EQ(bench.CameraFields(), before);
  EXPECT_EQ(bench.CameraFileFailure(), "");  // the last load was a cancel
  face.Answer(FileDialog::OpenDialog1, dir.Path("missing.txt"));
  EXPECT_FALSE(bench.LoadCamera());
  EXPECT_EQ(bench.CameraFileFailure(), missing);
}

// Another program's camera fills the model's own fields (the comma of the
// locale, every digit the file has) and leaves the eight as they were; a
// Stelvar file after it brings the eight back. A bad one is refused by its
// field and changes nothing.
TEST_F(WorkbenchTest, ACameraOfAnotherProgramFillsItsModelsFields) {
  ASSERT_TRUE(LoadCamera(kCamera));
  const CameraFieldTexts before = bench.CameraFields();
  face.status.clear();
  ASSERT_TRUE(LoadCamera("1 SIMPLE_RADIAL 4000 3000 3100.123456789 2000 1500 -0.010000000000000002\n"));
  EXPECT_EQ(face.status, (Lines{"Načten soubor: " + dir.Path("camera.txt"), "Parametry kamery načteny"}));
  ASSERT_TRUE(bench.ModelFields());
  EXPECT_EQ(*bench.ModelFields(), (ModelFieldTexts{CameraModel::ColmapSimpleRadial,
                                                   {"3100,123456789", "2000", "1500", "-0,010000000000000002"},
                                                   true,
                                                   "4000",
                                                   "3000"}));
  EXPECT_EQ(bench.CameraFields(), before);
  EXPECT_TRUE(bench.CameraLoaded());
  // Unedited, the camera is the file's to the last bit: the texts have every
  // digit a double needs (k here needs 17).
  CameraParameters file;
  ASSERT_TRUE(ReadAnyCameraFile(dir.Path("camera.txt"), file, nullptr, nullptr));
  ASSERT_TRUE(bench.CameraOfFields());
  EXPECT_EQ(bench.CameraOfFields()->lens, file.lens);

  face.status.clear();
  EXPECT_FALSE(LoadCamera("1 SIMPLE_RADIAL 4000 3000 -3100 2000 1500 -0.01\n"));
  EXPECT_EQ(face.status,
            (Lines{"Chyba - soubor kamery " + dir.Path("camera.txt") + ", pole f: ohnisková vzdálenost musí být kladná",
                   "Chyba - Parametry kamery nenačteny"}));
  ASSERT_TRUE(bench.ModelFields());
  EXPECT_EQ(bench.ModelFields()->values[0], "3100,123456789");

  ASSERT_TRUE(LoadCamera(kCamera));
  EXPECT_FALSE(bench.ModelFields());
  EXPECT_EQ(bench.CameraFields(), before);
}

// "Uložit kameru" of a field model: its own program's file by default, the
// format the name asks for otherwise, the values as edited; a format that
// cannot hold the camera, or a field that is not right, writes nothing.
TEST_F(WorkbenchTest, SaveCameraWritesAFieldModelInItsFormat) {
  ASSERT_TRUE(LoadCamera("1 OPENCV 4000 3000 3100 3110 2000 1500 -0.1 0.02 1e-4 -2e-4\n"));
  bench.SetModelField(0, "3200,5");
  const std::string colmap = dir.Path("saved.txt");
  face.Answer(FileDialog::SaveDialog1, colmap);
  ASSERT_TRUE(bench.SaveCamera());
  EXPECT_NE(ReadBytes(colmap).find("1 OPENCV 4000 3000 3200.5 3110.0 2000.0 1500.0 -0.1 0.02 1e-04 -2e-04"),
            std::string::npos)
      << ReadBytes(colmap);
  const std::string yaml = dir.Path("saved.yml");
  face.Answer(FileDialog::SaveDialog1, yaml);
  ASSERT_TRUE(bench.SaveCamera());
  // Read back, the camera is the edited one (OpenCV counts from the first
  // pixel's centre: its cx is half a pixel less).
  face.Answer(FileDialog::OpenDialog1, yaml);
  ASSERT_TRUE(bench.LoadCamera());
  ASSERT_TRUE(bench.ModelFields());
  EXPECT_EQ(bench.ModelFields()->model, CameraModel::OpenCV);
  EXPECT_EQ(bench.ModelFields()->values[0], "3200,5");
  EXPECT_EQ(bench.ModelFields()->values[2], "1999,5");

  bench.SetModelField(0, "-1");
  face.status.clear();
  face.dialogsShown.clear();
  EXPECT_FALSE(bench.SaveCamera());
  EXPECT_EQ(face.status, (Lines{"Chyba - kamera modelu OpenCV pinhole, pole fx: hodnota není přípustná",
                                "Chyba - Špatně zadané hodnoty parametrů kamery"}));
  EXPECT_TRUE(face.dialogsShown.empty());

  // Stelvar's model asked for another program's format: refused while its
  // distortion cannot be written there.
  ASSERT_TRUE(LoadCamera(kCamera));
  face.status.clear();
  face.Answer(FileDialog::SaveDialog1, dir.Path("stelvar.yml"));
  EXPECT_FALSE(bench.SaveCamera());
  ASSERT_EQ(face.status.size(), 1u);
  EXPECT_EQ(face.status[0].rfind("Chyba - parametry kamery nebyly uloženy. distorzi modelu programu", 0), 0u)
      << face.status[0];
}

TEST_F(WorkbenchTest, SaveCameraWritesFieldsWithDotsAndCrLf) {
  ASSERT_TRUE(LoadCamera(kCamera));
  face.status.clear();
  const std::string file = dir.Path("saved.txt");
  face.Answer(FileDialog::SaveDialog1, file);
  ASSERT_TRUE(bench.SaveCamera());
  EXPECT_EQ(ReadBytes(file), "50.5\r\n-2.4\r\n1.75\r\n-2.1E-8\r\n0\r\n0\r\n1E-7\r\n0\r\n");
  EXPECT_EQ(face.status, (Lines{"Uložen soubor: " + file}));

  // Saved under a comma locale, it loads under a dot locale to the same values.
  RecordingFace dotFace('.');
  Workbench dotBench(dotFace);
  dotFace.Answer(FileDialog::OpenDialog1, file);
  ASSERT_TRUE(dotBench.LoadCamera());
  EXPECT_EQ(dotBench.CameraFields(), (CameraFieldTexts{"50.5", "-2.4", "1.75", "-2.1E-8", "0", "0", "1E-7", "0"}));
}

TEST_F(WorkbenchTest, SaveCameraRefusesFieldsThatAreNotNumbersWithoutADialog) {
  const CameraFieldTexts cases[] = {
      {"50.5", "-2,4", "1,75", "0", "0", "0", "0", "0"},  // a dot under a comma locale
      {"50,5", "", "", "", "", "", "", ""},               // only the camera constant typed
      {"50,5", "-2,4", "1,75", "0", "0", "0", "0", "x"},
  };
  for (const CameraFieldTexts& fields : cases) {
    bench.SetCameraFields(fields);
    face.status.clear();
    face.dialogsShown.clear();
    EXPECT_FALSE(bench.SaveCamera());
    EXPECT_EQ(face.status, (Lines{"Chyba - Špatně zadané hodnoty parametrů kamery"}));
    EXPECT_TRUE(face.dialogsShown.empty());
  }
}

TEST_F(WorkbenchTest, SaveCameraCancelAndUnwritableFile) {
  bench.SetCameraFields({"1", "2", "3", "4", "5", "6", "7", "8"});
  face.Answer(FileDialog::SaveDialog1, std::nullopt);
  EXPECT_FALSE(bench.SaveCamera());
  EXPECT_TRUE(face.status.empty());
  // A write that fails says the file and the write's reason, not that the
  // values are wrong.
  const struct {
    std::string file;
    const char* reason;
  } unwritable[] = {
      {dir.Path("no-such-folder/camera.txt"), "No such file or directory"},
      {dir.Path(""), "neplatný název"},  // the folder itself, named with its slash
      {dir.Path("."), "je to složka"},
      {"/dev/full", "No space left on device"},
      {"", "neplatný název"},
  };
  for (const auto& c : unwritable) {
    face.status.clear();
    face.Answer(FileDialog::SaveDialog1, c.file);
    EXPECT_FALSE(bench.SaveCamera()) << c.file;
    ASSERT_EQ(face.status.size(), 1u) << c.file;
    EXPECT_EQ(
        face.status[0].rfind("Chyba - parametry kamery nebyly uloženy. Soubor \"" + c.file + "\" nelze uložit", 0), 0u)
        << face.status[0];
    EXPECT_NE(face.status[0].find(c.reason), std::string::npos) << face.status[0];
  }
}

// ---- "Načíst orientaci" ---------------------------------------------------

TEST_F(WorkbenchTest, LoadPointsBuildsTheFourTables) {
  ASSERT_TRUE(LoadPoints(kThreePoints));
  EXPECT_EQ(face.status, (Lines{"Načten soubor: " + dir.Path("points.txt"), "Vlícovací body načteny do programu"}));
  ASSERT_NE(bench.ControlPointTable(), nullptr);
  EXPECT_EQ(bench.ControlPointTable()->r(), 3);
  EXPECT_EQ(bench.ControlPointTable()->GetPrvek(1, 2), 100.5L);
  EXPECT_EQ(bench.ImagePointCounts()->GetPrvek(1, 1), 3);
  EXPECT_EQ(bench.ImageRowRanges()->GetPrvek(1, 2), 3);
  ASSERT_NE(bench.ChosenPointNumbers(), nullptr);
  EXPECT_EQ(bench.ChosenPointNumbers()->r(), 4);
  EXPECT_EQ(bench.ChosenPointNumbers()->s(), 1);
  EXPECT_TRUE(face.messages.empty());
}

struct FailedLoadCase {
  const char* name;
  std::string bytes;
  std::string message;  // "" when no message box is expected
};

class FailedPointLoadTest : public WorkbenchTest, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedPointLoadTest, ReportsAndLeavesNoTables) {
  const FailedLoadCase& tc = GetParam();
  ASSERT_TRUE(LoadPoints(kThreePoints, "good.txt"));
  const Matice* chosenBefore = bench.ChosenPointNumbers();
  face.status.clear();
  EXPECT_FALSE(LoadPoints(tc.bytes));
  EXPECT_EQ(face.status,
            (Lines{"Načten soubor: " + dir.Path("points.txt"), "Chyba - Vlícovací body nenačteny do programu"}));
  if (tc.message.empty()) {
    EXPECT_TRUE(face.messages.empty());
  } else {
    EXPECT_EQ(face.messages, (Lines{tc.message}));
  }
  EXPECT_EQ(bench.ControlPointTable(), nullptr);
  EXPECT_EQ(bench.ImagePointCounts(), nullptr);
  EXPECT_EQ(bench.ImageRowRanges(), nullptr);
  EXPECT_EQ(bench.ChosenPointNumbers(), chosenBefore);  // kept as it was
  EXPECT_FALSE(bench.PointsLoaded());                   // the tables it stood for are gone
}

std::string Lines0(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    text += std::to_string(i) + " 1 2 3 4 5\n";
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPointLoadTest,
    ::testing::Values(FailedLoadCase{"TwoPoints", kTwoPoints, "Chyba v minimálním počtu vlícovacích bodů - snímek 1"},
                      FailedLoadCase{"EmptyFile", "", "Chyba v minimálním počtu vlícovacích bodů - snímek 1"},
                      FailedLoadCase{"LetterInAValue", "1 1 1 1 1 1\n2 2 x 2 2 2\n3 3 3 3 3 3\n", ""},
                      FailedLoadCase{"BinaryNoise", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17), ""},
                      FailedLoadCase{
                          "TooManyPoints", Lines0(65536),
                          "Chyba - soubor vlícovacích bodů má 65536 řádků; program jich načte nejvýše 65535."}),
    [](const auto& info) { return std::string(info.param.name); });

// Not said to be loaded: the reason first, then the fixed messages. One
// that opened but could not be read is no matter of a minimum count.
TEST_F(WorkbenchTest, APointFileThatCannotBeReadSaysWhy) {
  face.Answer(FileDialog::OpenDialog3, dir.Path("missing.txt"));
  EXPECT_FALSE(bench.LoadControlPoints());
  const std::string missing =
      "Chyba - soubor nelze otevřít: " + dir.Path("missing.txt") + " (No such file or directory)";
  EXPECT_EQ(face.messages, (Lines{"Chyba v minimálním počtu vlícovacích bodů - snímek 1"}));
  EXPECT_EQ(face.status, (Lines{missing, "Chyba - Vlícovací body nenačteny do programu"}));
  EXPECT_EQ(bench.PointFileFailure(), missing);

  face.status.clear();
  face.messages.clear();
  face.Answer(FileDialog::OpenDialog3, dir.Root().string());
  EXPECT_FALSE(bench.LoadControlPoints());
  EXPECT_TRUE(face.messages.empty());
  EXPECT_EQ(face.status, (Lines{"Chyba - soubor nelze přečíst: " + dir.Root().string() + " (Is a directory)",
                                "Chyba - Vlícovací body nenačteny do programu"}));

  ASSERT_TRUE(LoadPoints(kThreePoints));
  EXPECT_EQ(bench.PointFileFailure(), "");
}

TEST_F(WorkbenchTest, CancelledPointLoadChangesNothingElse) {
  ASSERT_TRUE(LoadPoints(kThreePoints));
  const Matice* table = bench.ControlPointTable();
  face.status.clear();
  face.Answer(FileDialog::OpenDialog3, std::nullopt);
  EXPECT_FALSE(bench.LoadControlPoints());
  EXPECT_EQ(face.status, (Lines{"Chyba - Vlícovací body nenačteny do programu"}));
  EXPECT_EQ(bench.ControlPointTable(), table);
}

TEST_F(WorkbenchTest, The65535PointFileLoads) {
  ASSERT_TRUE(LoadPoints(Lines0(65535)));
  EXPECT_EQ(bench.ControlPointTable()->r(), 65535);
}

TEST_F(WorkbenchTest, ReloadReplacesTablesButKeepsTheLastCorrection) {
  ASSERT_TRUE(LoadCamera(kCamera));
  ASSERT_TRUE(LoadPoints(kThreePoints));
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  const Matice* corrected = bench.CorrectedPointTable();
  ASSERT_TRUE(LoadPoints(Lines0(4), "other.txt"));
  EXPECT_EQ(bench.ControlPointTable()->r(), 4);
  EXPECT_EQ(bench.CorrectedPointTable(), corrected);
  EXPECT_EQ(bench.CorrectedPointTable()->r(), 3);
}

TEST_F(WorkbenchTest, PointDisplayShowsImageOneInTheLocaleFormat) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) {
    twelve += std::to_string(i) + " 50.5 2 3 1500.25 -7\n";
  }
  ASSERT_TRUE(LoadPoints(twelve));
  const auto grid = bench.PointDisplayGrid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->size(), 13U);
  EXPECT_EQ((*grid)[0], (std::array<std::string, 6>{"Č.b", "X [m]", "Y [m]", "Z [m]", "x [pixel]", "y [pixel]"}));
  EXPECT_EQ((*grid)[12], (std::array<std::string, 6>{"12", "50,5", "2", "3", "1500,25", "-7"}));
}

// ---- "Oprava distorze" (Výpočty) -------------------------------------------

TEST_F(WorkbenchTest, CorrectionReadsTheFieldsNotTheFile) {
  ASSERT_TRUE(LoadCamera(kCamera));
  ASSERT_TRUE(LoadPoints(kThreePoints));
  bench.SetCameraField(2, "10");    // x0 typed over the loaded -2.4
  bench.SetCameraField(4, "1E-7");  // k1
  face.status.clear();
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  EXPECT_EQ(face.status, (Lines{"Oprava o distorze provedena - orientace"}));
  EXPECT_EQ(bench.Camera().x0, 10);
  std::unique_ptr<Matice> expected;
  ASSERT_TRUE(CorrectDistortion(bench.ControlPointTable(), expected, 10, 1.75L, 1e-7L, 0, 0, 1e-7L, 0));
  for (std::int32_t i = 1; i <= 3; ++i) {
    for (std::int32_t j = 1; j <= 6; ++j) {
      EXPECT_EQ(bench.CorrectedPointTable()->GetPrvek(i, j), expected->GetPrvek(i, j));
    }
  }
}

TEST_F(WorkbenchTest, CorrectionWithABadFieldComputesNothing) {
  ASSERT_TRUE(LoadCamera(kCamera));
  ASSERT_TRUE(LoadPoints(kThreePoints));
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  const Matice* corrected = bench.CorrectedPointTable();
  const MenuState menu = bench.Menu();
  bench.SetCameraField(1, "50.5");  // a dot under a comma locale
  face.status.clear();
  EXPECT_FALSE(bench.CorrectDistortionCommand());
  EXPECT_EQ(face.status, (Lines{"Chyba - Špatné hodnoty parametrů kamery"}));
  EXPECT_EQ(bench.CorrectedPointTable(), corrected);
  EXPECT_EQ(bench.Menu(), menu);
}

TEST_F(WorkbenchTest, CorrectionFailureDiscardsTheTable) {
  ASSERT_TRUE(LoadCamera(kCamera));
  ASSERT_TRUE(LoadPoints(kThreePoints));
  ASSERT_TRUE(bench.CorrectDistortionCommand());
  bench.SetCameraField(6, "1E4920");  // k3 that overflows
  face.status.clear();
  EXPECT_FALSE(bench.CorrectDistortionCommand());
  EXPECT_EQ(face.status, (Lines{"Chyba - Oprava o distorze nelze provést - orientace"}));
  EXPECT_EQ(bench.CorrectedPointTable(), nullptr);
}

// ---- "Oprava distorze" (Výsledky) ------------------------------------------

class ExportTest : public WorkbenchTest {
 protected:
  void SetUp() override {
    bench.SetCameraFields({"100", "0", "0", "0", "0", "0", "0", "0"});
    ASSERT_TRUE(LoadPoints(kThreePoints));
    ASSERT_TRUE(bench.CorrectDistortionCommand());
    face.protocol = {"", "older protocol text"};
    face.status.clear();
  }
};

TEST_F(ExportTest, WritesTheDumpAndReplacesTheProtocol) {
  const std::string file = dir.Path("corrected.txt");
  ASSERT_TRUE(Export(file));
  EXPECT_EQ(ReadBytes(file),
            "Snimek 1\r\n"
            "              1       100.50000       200.25000        30.00000      1500.50000     -1000.25000 \r\n"
            "              2       101.00000       201.00000        31.00000      1600.00000     -1100.00000 \r\n"
            "              3       102.00000       202.00000        32.00000      1700.00000     -1200.00000 \r\n");
  EXPECT_EQ(face.status, (Lines{"Uloženy vlícovací body: " + file}));
  EXPECT_EQ(face.protocol, (Lines{"Oprava vlícovacích bodů o distorzi objektivu",
                                  "********************************************", "Počet vypočtených bodů: 3"}));
}

TEST_F(ExportTest, CancelChangesNothing) {
  face.Answer(FileDialog::SaveDialog2, std::nullopt);
  EXPECT_FALSE(bench.ExportCorrected());
  EXPECT_TRUE(face.status.empty());
  EXPECT_EQ(face.protocol, (Lines{"", "older protocol text"}));
}

TEST_F(ExportTest, UnwritableFileShowsAMessageOnly) {
  const std::string existing = dir.Write("kept.txt", "old contents");
  // A folder in place of the file cannot be replaced.
  EXPECT_FALSE(Export(dir.Root().string()));
  EXPECT_FALSE(Export(dir.Path("no-such-folder/out.txt")));
  ASSERT_EQ(face.messages.size(), 2U);
  EXPECT_EQ(face.messages[0].rfind("Chyba - vlícovací body nebyly uloženy. ", 0), 0U);
  EXPECT_TRUE(face.status.empty());
  EXPECT_EQ(face.protocol, (Lines{"", "older protocol text"}));
  EXPECT_EQ(ReadBytes(existing), "old contents");
}

TEST_F(ExportTest, RefusedAfterAFailedLoadDiscardedTheTables) {
  EXPECT_FALSE(LoadPoints(kTwoPoints));
  face.status.clear();
  face.dialogsShown.clear();
  EXPECT_TRUE(bench.Menu().opravadistorze2);  // still enabled, as the rules say
  EXPECT_FALSE(bench.ExportCorrected());
  EXPECT_EQ(face.status, (Lines{"Chyba - nejsou načteny vlícovací body"}));
  EXPECT_TRUE(face.dialogsShown.empty());
  EXPECT_FALSE(bench.PointDisplayGrid());
  EXPECT_EQ(face.status.back(), "Chyba - nejsou načteny vlícovací body");
}

// ---- "Ulož protokol", "Vymaž protokol" --------------------------------------

TEST_F(ExportTest, SaveProtocolWritesCp1250WithCrLfAndReplacesTheFile) {
  ASSERT_TRUE(Export(dir.Path("corrected.txt")));
  const std::string file = dir.Write("protocol.txt", "an older, longer protocol file\r\n\r\n\r\n");
  face.status.clear();
  face.Answer(FileDialog::SaveDialog2, file);
  ASSERT_TRUE(bench.SaveProtocol());
  EXPECT_EQ(ReadBytes(file),
            "Oprava vl\xED"
            "covac\xED"
            "ch bod\xF9 o distorzi objektivu\r\n"
            "********************************************\r\n"
            "Po\xE8"
            "et vypo\xE8"
            "ten\xFD"
            "ch bod\xF9: 3\r\n");
  EXPECT_EQ(face.status, (Lines{"Uložen protokol: " + file}));
}

TEST_F(WorkbenchTest, ProtocolStartsWithAnEmptyLineUntilCleared) {
  const std::string file = dir.Path("protocol.txt");
  face.Answer(FileDialog::SaveDialog2, file);
  ASSERT_TRUE(bench.SaveProtocol());
  EXPECT_EQ(ReadBytes(file), "\r\n");
  bench.ClearProtocolCommand();
  EXPECT_TRUE(face.protocol.empty());
  face.Answer(FileDialog::SaveDialog2, file);
  ASSERT_TRUE(bench.SaveProtocol());
  EXPECT_EQ(ReadBytes(file), "");
}

TEST_F(WorkbenchTest, SaveProtocolFailureShowsAMessageAndNoStatus) {
  face.Answer(FileDialog::SaveDialog2, std::nullopt);
  EXPECT_FALSE(bench.SaveProtocol());
  face.Answer(FileDialog::SaveDialog2, dir.Path("no-such-folder/p.txt"));
  EXPECT_FALSE(bench.SaveProtocol());
  ASSERT_EQ(face.messages.size(), 1U);
  EXPECT_EQ(face.messages[0].rfind("Chyba - protokol nebyl uložen. ", 0), 0U);
  EXPECT_TRUE(face.status.empty());
  EXPECT_EQ(face.protocol, (Lines{""}));
}

}  // namespace
}  // namespace stelvar
