#include "core/operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/solution.h"
#include "core/tables.h"
#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::TempDir;

Photograph ExamplePhotograph() {
  const std::string folder = STELVAR_EXAMPLES_DIR;
  Photograph photograph;
  photograph.camera = *LoadCamera(folder + "/camera.txt");
  photograph.points = *LoadControlPoints(folder + "/points.txt");
  return photograph;
}

TEST(CoreLoad, FailuresSayWhichKind) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    FailureKind kind;
    std::size_t count;
  };
  const Case cases[] = {
      {"missing", dir.Path("none.txt"), FailureKind::TooFewPoints, 0},
      {"folder", dir.Root().string(), FailureKind::FileUnreadable, 0},
      {"two points", dir.Write("two.txt", "1 1 1 1 1 1\n2 2 2 2 2 2\n"), FailureKind::TooFewPoints, 2},
      {"bad value", dir.Write("bad.txt", "1 1 1 1 1 1\n2 2 2 x 2 2\n3 3 3 3 3 3\n"), FailureKind::FileValues, 0},
  };
  for (const Case& c : cases) {
    const Expected<std::vector<ControlPoint>> points = LoadControlPoints(c.path);
    ASSERT_FALSE(points) << c.name;
    EXPECT_EQ(points.failure().kind, c.kind) << c.name;
    EXPECT_EQ(points.failure().count, c.count) << c.name;
  }
  const Expected<Camera> camera = LoadCamera(dir.Path("none.txt"));
  ASSERT_FALSE(camera);
  EXPECT_EQ(camera.failure().kind, FailureKind::FileUnreadable);
  EXPECT_EQ(camera.failure().file.kind, FileReadFailure::Kind::CannotOpen);
}

TEST(CoreTables, PointsAndSolutionsRoundTrip) {
  const Photograph photograph = ExamplePhotograph();
  std::vector<ControlPoint> points = photograph.points;
  points.push_back(ControlPoint{999, 1, 2, 3, std::nullopt});  // not measured: no row
  const std::unique_ptr<Matice> table = PointTableOf(points);
  ASSERT_EQ(table->r(), static_cast<int>(photograph.points.size()));
  const std::vector<ControlPoint> back = PointsOfTable(*table, ImageRowSpan{1, table->r()});
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].number, photograph.points[i].number);
    EXPECT_EQ(back[i].image->y, photograph.points[i].image->y);
  }

  std::array<long double, 12> row{};
  row[0] = row[4] = row[8] = 1;
  row[11] = 10;
  const std::vector<Solution> solutions{Solution::FromRow(row), Solution::FromRow({})};
  EXPECT_FALSE(solutions[0].empty);
  EXPECT_TRUE(solutions[1].empty);
  const std::vector<Solution> again = SolutionsOfTable(*SolutionsTableOf(solutions));
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[0].Row(), row);
  EXPECT_TRUE(again[1].empty);
}

// The projection, distortion included, is the inverse of the correction: a
// projected point corrects back to where the solution puts it, and on the
// example the final orientation projects every point within a pixel of its
// measurement.
TEST(CoreProjection, InvertsTheCorrectionAndMeetsTheMeasurements) {
  Photograph photograph = ExamplePhotograph();
  const Expected<ResectionResult> result = FinalOrientation(photograph, {}, ResectionSettings{}, nullptr);
  ASSERT_TRUE(result);
  const Solution solution = Solution::FromRow(result->row);
  for (const ControlPoint& point : photograph.points) {
    const std::optional<ImagePoint> projected = ProjectPoint(photograph.camera, solution, point.X, point.Y, point.Z);
    ASSERT_TRUE(projected);
    EXPECT_NEAR(static_cast<double>(projected->x), static_cast<double>(point.image->x), 1.0);
    EXPECT_NEAR(static_cast<double>(projected->y), static_cast<double>(point.image->y), 1.0);
  }
  Camera strong = photograph.camera;  // a lens whose distortion is some 300 pixels at the corners
  strong.k1 *= 50;
  strong.p1 *= 50;
  for (const ControlPoint& point : photograph.points) {
    const std::optional<ImagePoint> projected = ProjectPoint(strong, solution, point.X, point.Y, point.Z);
    ASSERT_TRUE(projected);
    const std::vector<ImagePoint> corrected = *CorrectImagePoints(strong, {*projected});
    long double x = 0;
    long double y = 0;
    ASSERT_TRUE(ProjectCorrected(solution, strong.c, strong.x0, strong.y0, point.X, point.Y, point.Z, x, y));
    EXPECT_NEAR(static_cast<double>(corrected[0].x), static_cast<double>(x), 1e-6);
    EXPECT_NEAR(static_cast<double>(corrected[0].y), static_cast<double>(y), 1e-6);
  }
  // Behind the camera, and an empty slot: no projection.
  const long double behind[3] = {2 * result->centre[0] - photograph.points[0].X,
                                 2 * result->centre[1] - photograph.points[0].Y,
                                 2 * result->centre[2] - photograph.points[0].Z};
  EXPECT_FALSE(ProjectPoint(photograph.camera, solution, behind[0], behind[1], behind[2]));
  EXPECT_FALSE(ProjectPoint(photograph.camera, Solution{}, 1, 2, 3));
}

TEST(CoreOrientation, RatesEveryRowAndRefusesWhatCannotRun) {
  const Photograph photograph = ExamplePhotograph();
  const MethodInfo& voxel = MethodOf(OrientationMethod::Voxel);
  const Expected<Approximation> rows =
      ApproximateOrientation(photograph, {}, InitialSettings(voxel), std::nullopt, '.');
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->solutions.size(), 4U);
  for (const Solution& solution : rows->solutions) {
    ASSERT_TRUE(solution.rating);
    EXPECT_EQ(solution.rating->present, !solution.empty);
    if (!solution.empty) {
      EXPECT_EQ(RateSolution(photograph, solution).rmsPx, solution.rating->rmsPx);
    }
  }

  std::vector<bool> three(photograph.points.size(), false);
  three[0] = three[1] = three[2] = true;
  const Expected<Approximation> wrong =
      ApproximateOrientation(photograph, three, MinimalSetSettings{0.1L}, std::nullopt, '.');
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.failure().kind, FailureKind::WrongCount);
  EXPECT_EQ(wrong.failure().count, 3U);
  EXPECT_EQ(wrong.failure().wanted, 4);

  Photograph unmeasured = photograph;
  unmeasured.points[4].image.reset();
  const Expected<ResectionResult> final = FinalOrientation(unmeasured, {}, ResectionSettings{}, nullptr);
  ASSERT_FALSE(final);
  EXPECT_EQ(final.failure().kind, FailureKind::NotMeasured);
  EXPECT_EQ(final.failure().number, unmeasured.points[4].number);
  // No protocol passes for one that could not be written whole.
  EXPECT_THROW(ResectionProtocol(ResectionResult{}, '.'), std::runtime_error);
}

// Every four of the example's ten points is the fewest the camera constant
// and the orientation need (one degree of freedom): each of the 210 computes,
// near the camera file's c, and says that a gross error may remain.
TEST(CoreOrientation, CalibratesOnEveryFewestSetOfTheExample) {
  const Photograph photograph = ExamplePhotograph();
  ResectionSettings settings;
  settings.calibrate = InteriorBit(kInteriorC);
  const std::size_t n = photograph.points.size();
  ASSERT_EQ(n, 10U);
  int computed = 0;
  for (unsigned marks = 0; marks < (1U << n); ++marks) {
    if (__builtin_popcount(marks) != 4) continue;
    std::vector<bool> use(n);
    for (std::size_t k = 0; k < n; ++k) use[k] = (marks >> k) & 1U;
    const Expected<ResectionResult> r = FinalOrientation(photograph, use, settings, nullptr);
    ASSERT_TRUE(r) << marks << ": " << r.failure().detail;
    EXPECT_EQ(r->degreesOfFreedom, 1) << marks;
    EXPECT_TRUE(r->grossErrorMayRemain) << marks;
    EXPECT_NEAR(r->interior.value[kInteriorC], 4102.6, 0.05 * 4102.6) << marks;
    ++computed;
  }
  EXPECT_EQ(computed, 210);
}

TEST(CoreSettings, OneCheckForEveryFace) {
  const MethodInfo& final = MethodOf(OrientationMethod::Resection);
  const MethodInfo& genetic = MethodOf(OrientationMethod::Genetic);
  struct Case {
    const MethodInfo* method;
    std::vector<std::optional<std::string>> given;
    std::optional<FailureKind> failure;
    const char* text;
  };
  const Case cases[] = {
      {&final, {"2", "0.95"}, std::nullopt, ""},
      {&final,
       {"-1"},
       FailureKind::SettingOutOfRange,
       "'-1' - hranice hrubé chyby musí být kladná a menší než 1000000 pix"},
      {&final, {std::nullopt, "1"}, FailureKind::SettingOutOfRange, "'1' - spolehlivost musí ležet mezi 0 a 1"},
      {&final, {"abc"}, FailureKind::SettingNotANumber, "'abc' není platné číslo"},
      {&genetic,
       {"2000000"},
       FailureKind::SettingOutOfRange,
       "'2000000' - počet špatných pokusů může být nejvýše 1000000"},
      {&genetic, {std::nullopt, "2.5"}, FailureKind::SettingNotANumber, "'2.5' není platné celé číslo"},
  };
  for (const Case& c : cases) {
    const Expected<OrientationSettings> values = MethodSettings(*c.method, c.given);
    ASSERT_EQ(values.ok(), !c.failure) << c.text;
    if (!c.failure) continue;
    EXPECT_EQ(values.failure().kind, *c.failure);
    for (const MethodSetting& setting : c.method->settings) {
      if (values.failure().setting == setting.option) {
        EXPECT_EQ(SettingFailureText(setting, values.failure()), c.text);
      }
    }
  }
  EXPECT_EQ(InitialSettingValues(genetic), (std::vector<long double>{15, 5, 0.0001L}));
}

// The threshold: "auto" (the initial text) takes it from the photograph,
// at least the default; a number is the threshold exactly, by every face's
// text; nothing else that is not a number is taken for "auto".
TEST(CoreSettings, TheThresholdIsAutoOrANumber) {
  const MethodInfo& final = MethodOf(OrientationMethod::Resection);
  EXPECT_STREQ(final.settings.at(0).initial, "auto");
  struct Case {
    std::optional<std::string> text;
    bool ok, automatic;
    double thresholdPx;
  };
  const Case cases[] = {
      {std::nullopt, true, true, 3.0}, {"auto", true, true, 3.0},    {"3", true, false, 3.0}, {"2.5", true, false, 2.5},
      {"Auto", false, false, 0.0},     {" auto", false, false, 0.0}, {"", false, false, 0.0}, {"0", false, false, 0.0},
  };
  for (const Case& c : cases) {
    const Expected<OrientationSettings> values = MethodSettings(final, {c.text});
    ASSERT_EQ(values.ok(), c.ok) << c.text.value_or("(none)");
    if (!c.ok) continue;
    const auto& settings = std::get<ResectionSettings>(*values);
    EXPECT_EQ(settings.thresholdAuto, c.automatic) << c.text.value_or("(none)");
    EXPECT_EQ(settings.thresholdPx, c.thresholdPx) << c.text.value_or("(none)");
  }
}

// The structs' defaults are what the dialogs start with, and a list that no
// reading of the boxes makes stops before a method runs.
TEST(CoreSettings, TypedStructsOfTheValueLists) {
  EXPECT_EQ(std::get<VoxelSettings>(InitialSettings(MethodOf(OrientationMethod::Voxel))), VoxelSettings{});
  EXPECT_EQ(std::get<GeneticSettings>(InitialSettings(MethodOf(OrientationMethod::Genetic))), GeneticSettings{});
  EXPECT_EQ(std::get<MinimalSetSettings>(InitialSettings(MethodOf(OrientationMethod::MinimalSet))),
            MinimalSetSettings{});
  const auto final = std::get<ResectionSettings>(InitialSettings(MethodOf(OrientationMethod::Resection)));
  EXPECT_EQ(final.thresholdPx, ResectionSettings{}.thresholdPx);
  EXPECT_EQ(final.thresholdAuto, ResectionSettings{}.thresholdAuto);
  EXPECT_EQ(final.confidence, ResectionSettings{}.confidence);
  // Each alternative names its method.
  for (const MethodInfo& method : Methods()) EXPECT_EQ(&MethodOf(InitialSettings(method)), &method);

  const Expected<OrientationSettings> most = MethodSettings(MethodOf(OrientationMethod::Genetic), {"1000000"});
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(std::get<GeneticSettings>(*most).failures, GeneticSettings::kMostFailures);

  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  const std::vector<std::vector<long double>> refusedGenetic = {{15, 5},           {1000001, 5, 0.1L}, {15, 5.5L, 0.1L},
                                                                {15, 1e10L, 0.1L}, {15, 5, inf},       {15, 5, nan}};
  for (const std::vector<long double>& values : refusedGenetic) {
    EXPECT_THROW(GeneticSettingsOf(values), std::invalid_argument) << values.size() << " " << values[1];
  }
  EXPECT_THROW(MinimalSetSettingsOf({-inf}), std::invalid_argument);
  EXPECT_THROW(VoxelSettingsOf({5}), std::invalid_argument);

  VoxelSettings fine;
  fine.decimals = 100000;  // beyond extended precision: the tolerance at its limit, not zero
  EXPECT_GT(fine.Tolerance(), 0.0L);
  EXPECT_EQ(fine.Tolerance(), (VoxelSettings{5, 4931}).Tolerance());
}

}  // namespace
}  // namespace stelvar

namespace stelvar {
namespace {

// The example's points with X and Y exchanged: a left-handed grid of the
// same scene, as S-JTSK writes it (X south, Y west, Z up).
Photograph Exchanged(Photograph photograph) {
  for (ControlPoint& point : photograph.points) std::swap(point.X, point.Y);
  return photograph;
}

struct FrameCase {
  const char* name;
  OrientationMethod method;
};
const FrameCase kFrameMethods[] = {{"minimal", OrientationMethod::MinimalSet},
                                   {"voxel", OrientationMethod::Voxel},
                                   {"genetic", OrientationMethod::Genetic},
                                   {"resection", OrientationMethod::Resection}};

// Every row a method gives, in the user's frame.
std::vector<std::array<long double, 12>> RowsOf(const Photograph& photograph, OrientationMethod method) {
  const OrientationSettings settings = InitialSettings(MethodOf(method));
  std::vector<std::array<long double, 12>> rows;
  if (method == OrientationMethod::Resection) {
    const Expected<ResectionResult> result =
        FinalOrientation(photograph, {}, std::get<ResectionSettings>(settings), nullptr);
    if (!result) return rows;
    EXPECT_EQ(result->usedCount, static_cast<int>(photograph.points.size()));
    rows.push_back(result->row);
    return rows;
  }
  const Expected<Approximation> outcome = ApproximateOrientation(photograph, {}, settings, 1, '.');
  if (!outcome) return rows;
  for (const Solution& solution : outcome->solutions) rows.push_back(solution.Row());
  return rows;
}

TEST(CoreFrame, ALeftHandedGridGivesTheRightHandedResultInItsOwnAxes) {
  const Photograph right = ExamplePhotograph();
  Photograph left = Exchanged(right);
  left.frame.handedness = Handedness::Left;
  for (const FrameCase& c : kFrameMethods) {
    const auto expected = RowsOf(right, c.method);
    const auto got = RowsOf(left, c.method);
    ASSERT_FALSE(expected.empty()) << c.name;
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The same computation on the same numbers: the user's row is the
      // right-handed one with X and Y exchanged, to the last bit.
      EXPECT_EQ(got[i], RowBetweenFrames(left.frame, expected[i])) << c.name << " row " << i;
      // Shown, the rotation is the right-handed one and the centre the user's.
      const auto stated = StatedRow(left.frame, got[i]);
      for (std::size_t j = 0; j < 9; ++j) EXPECT_EQ(stated[j], expected[i][j]) << c.name;
      EXPECT_EQ(stated[9], expected[i][10]) << c.name;
      EXPECT_EQ(stated[10], expected[i][9]) << c.name;
    }
  }
}

TEST(CoreFrame, AMirroredFrameIsRefusedWithTheFrameItFits) {
  const Photograph right = ExamplePhotograph();
  Photograph undeclaredLeft = Exchanged(right);  // a left-handed grid taken for right-handed
  Photograph wronglyLeft = right;                // a right-handed frame declared left-handed
  wronglyLeft.frame.handedness = Handedness::Left;
  for (const FrameCase& c : kFrameMethods) {
    const OrientationSettings settings = InitialSettings(MethodOf(c.method));
    for (const auto& [photograph, fits] : {std::pair{&undeclaredLeft, "left"}, std::pair{&wronglyLeft, "right"}}) {
      std::optional<Failure> failure;
      if (c.method == OrientationMethod::Resection) {
        auto result = FinalOrientation(*photograph, {}, std::get<ResectionSettings>(settings), nullptr);
        if (!result) failure = result.failure();
      } else {
        auto outcome = ApproximateOrientation(*photograph, {}, settings, 1, '.');
        if (!outcome) failure = outcome.failure();
      }
      ASSERT_TRUE(failure) << c.name << " " << fits;
      EXPECT_EQ(failure->kind, FailureKind::MirroredFrame) << c.name;
      EXPECT_EQ(failure->text, fits) << c.name;
    }
  }
}

TEST(CoreFrame, DegreesTakenForMetresAreNamedAsSuch) {
  // The example placed near Prague in degrees, heights in metres: 1e-5
  // degree is about a metre.
  Photograph degrees = ExamplePhotograph();
  for (ControlPoint& point : degrees.points) {
    const ControlPoint facade = point;  // X along the wall, Y up, Z out of it
    point.X = 14.42L + (facade.X - 100) * 1.4e-5L;
    point.Y = 50.08L + (facade.Z - 20) * 0.9e-5L;
    point.Z = 200 + facade.Y;
  }
  for (const FrameCase& c : kFrameMethods) {
    const OrientationSettings settings = InitialSettings(MethodOf(c.method));
    std::optional<Failure> failure;
    if (c.method == OrientationMethod::Resection) {
      auto result = FinalOrientation(degrees, {}, std::get<ResectionSettings>(settings), nullptr);
      if (!result) failure = result.failure();
    } else {
      auto outcome = ApproximateOrientation(degrees, {}, settings, 1, '.');
      if (!outcome) failure = outcome.failure();
    }
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->kind, FailureKind::GeographicCoordinates) << c.name;
  }
}

}  // namespace
}  // namespace stelvar
