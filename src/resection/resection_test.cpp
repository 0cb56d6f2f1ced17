#include "resection/resection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <random>

#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

using testing::MakeScene;
using testing::SceneOptions;
using testing::SyntheticScene;
using testing::View;

SyntheticScene Scene(View view, int points, double gross, double noise, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  SceneOptions options;
  options.view = view;
  options.points = points;
  options.grossShare = gross;
  options.noisePx = noise;
  return MakeScene(options, rng);
}

ResectionResult Solve(const SyntheticScene& s, const ResectionSettings& settings = {}, const Matice* start = nullptr) {
  return ComputeResection(s.points, s.c, s.x0, s.y0, settings, start);
}

double CentreError(const ResectionResult& r, const SyntheticScene& s) {
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  return (centre - s.O).norm();
}

std::unique_ptr<Matice> RowsOf(const std::vector<std::array<long double, 12>>& rows) {
  auto m = NewMatrix(rows.size(), 12);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int j = 0; j < 12; ++j) m->SetPrvek(static_cast<int>(i) + 1, j + 1, rows[i][j]);
  }
  return m;
}

std::array<long double, 12> TrueRow(const SyntheticScene& s) {
  std::array<long double, 12> row{};
  for (int j = 0; j < 9; ++j) row[j] = s.R(j / 3, j % 3);
  for (int k = 0; k < 3; ++k) row[9 + k] = s.O(k);
  return row;
}

TEST(Resection, ExactDataOfEveryViewGivesTheTruePose) {
  for (View view : {View::Facade, View::Oblique, View::Nadir}) {
    const SyntheticScene s = Scene(view, 8, 0.0, 0.0, 11);
    const ResectionResult r = Solve(s);
    ASSERT_TRUE(r.ok) << r.failureText;
    EXPECT_LT(CentreError(r, s), 1e-7 * s.distance);
    EXPECT_LT((r.rotation - s.R).norm(), 1e-9);
    EXPECT_LT(r.sigma0Px, 1e-6);
    EXPECT_EQ(r.usedCount, 8);
    EXPECT_EQ(r.degreesOfFreedom, 10);
    // The row and the angles tell the same rotation.
    for (int j = 0; j < 9; ++j) EXPECT_EQ(r.row[j], r.rotation(j / 3, j % 3));
    EXPECT_NEAR(std::sin(r.phi), r.rotation(0, 2), 1e-12);
    EXPECT_NEAR(-std::cos(r.phi) * std::sin(r.kappa), r.rotation(0, 1), 1e-12);
  }
}

TEST(Resection, GrossErrorsAreSetAsideAndTheRestAdjusted) {
  const SyntheticScene s = Scene(View::Oblique, 20, 0.4, 0.5, 5);
  const ResectionResult r = Solve(s);
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_LT(CentreError(r, s), 0.01 * s.distance);
  ASSERT_EQ(r.points.size(), s.points.size());
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    EXPECT_EQ(r.points[k].role == PointRole::GrossError, s.gross[k]) << k;
    EXPECT_EQ(r.points[k].number, s.points[k].number);
    EXPECT_TRUE(r.points[k].hasResidual);
  }
  EXPECT_EQ(r.grossCount, 8);
  EXPECT_EQ(r.usedCount, 12);
  EXPECT_EQ(r.degreesOfFreedom, 18);
  EXPECT_GT(r.sigma0Px, 0.2);
  EXPECT_LT(r.sigma0Px, 1.0);
}

TEST(Resection, DataSnoopingFindsAnErrorBelowTheThreshold) {
  SyntheticScene s = Scene(View::Facade, 20, 0.0, 0.3, 17);
  s.points[7].x += 2.4;  // 8 sigma, but inside the 3 px threshold
  const ResectionResult r = Solve(s);
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_EQ(r.points[7].role, PointRole::GrossError);
  EXPECT_EQ(r.grossByTest, 1);
  EXPECT_EQ(r.grossCount, 1);
  // Every used point now passes the test.
  for (const PointResidual& p : r.points) {
    if (p.role == PointRole::Used) {
      EXPECT_LE(p.standardised, r.criticalStandardised);
    }
  }
}

TEST(Resection, SameInputAndSeedGiveTheSameBits) {
  const SyntheticScene s = Scene(View::Nadir, 20, 0.4, 0.5, 23);
  const ResectionResult a = Solve(s);
  const ResectionResult b = Solve(s);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(std::memcmp(a.row.data(), b.row.data(), sizeof(long double) * 10), 0);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.sigma0Px, b.sigma0Px);
}

TEST(Resection, NationalGridCoordinatesGiveTheSameOrientationAsLocalOnes) {
  const long double shift[3] = {-1050000.0L, -740000.0L, 250.0L};
  for (View view : {View::Facade, View::Oblique, View::Nadir}) {
    const SyntheticScene local = Scene(view, 20, 0.2, 0.5, 31);
    SyntheticScene grid = local;
    for (ResectionPoint& p : grid.points) {
      p.X += shift[0];
      p.Y += shift[1];
      p.Z += shift[2];
    }
    const ResectionResult a = Solve(local);
    const ResectionResult b = Solve(grid);
    ASSERT_TRUE(a.ok && b.ok);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(std::fabs(static_cast<double>((b.centre[k] - shift[k]) - a.centre[k])), 1e-7 * local.distance);
    }
    EXPECT_LT((a.rotation - b.rotation).norm(), 1e-7);
    EXPECT_NEAR(a.sigma0Px, b.sigma0Px, 1e-6);
    for (std::size_t k = 0; k < a.points.size(); ++k) EXPECT_EQ(a.points[k].role, b.points[k].role);
  }
}

// A good photograph spoiled by each case must fail with the case's reason.
struct SpoiltCase {
  const char* name;
  void (*spoil)(SyntheticScene&, ResectionSettings&);
  ResectionFailure failure;
};

void ExpectFailures(std::initializer_list<SpoiltCase> cases) {
  const SyntheticScene good = Scene(View::Facade, 6, 0.0, 0.5, 41);
  for (const SpoiltCase& c : cases) {
    SyntheticScene s = good;
    ResectionSettings settings;
    c.spoil(s, settings);
    const ResectionResult r = Solve(s, settings);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.failure, c.failure) << c.name;
    EXPECT_EQ(r.failureText, ResectionFailureText(c.failure)) << c.name;
    EXPECT_EQ(r.failureText.rfind("Chyba", 0), 0u) << c.name;
  }
}

TEST(Resection, BadValuesFailWithTheirReason) {
  ExpectFailures({
      {"threshold zero", [](SyntheticScene&, ResectionSettings& t) { t.thresholdPx = 0; },
       ResectionFailure::BadSettings},
      {"threshold NaN", [](SyntheticScene&, ResectionSettings& t) { t.thresholdPx = std::nan(""); },
       ResectionFailure::BadSettings},
      {"confidence one", [](SyntheticScene&, ResectionSettings& t) { t.confidence = 1.0; },
       ResectionFailure::BadSettings},
      {"confidence zero", [](SyntheticScene&, ResectionSettings& t) { t.confidence = 0.0; },
       ResectionFailure::BadSettings},
      {"camera constant zero", [](SyntheticScene& s, ResectionSettings&) { s.c = 0; }, ResectionFailure::BadCamera},
      {"principal point infinite",
       [](SyntheticScene& s, ResectionSettings&) { s.x0 = std::numeric_limits<long double>::infinity(); },
       ResectionFailure::BadPrincipalPoint},
      {"principal point absurd", [](SyntheticScene& s, ResectionSettings&) { s.x0 = 2e9L; },
       ResectionFailure::BadPrincipalPoint},
      {"coordinate NaN", [](SyntheticScene& s, ResectionSettings&) { s.points[2].Y = std::nanl(""); },
       ResectionFailure::NonFiniteValue},
      {"object coordinate absurd", [](SyntheticScene& s, ResectionSettings&) { s.points[3].Z = -1e30L; },
       ResectionFailure::NonFiniteValue},
      // What a distortion coefficient of 1e30 makes of a measured point.
      {"image coordinate absurd", [](SyntheticScene& s, ResectionSettings&) { s.points[0].x = 1e39L; },
       ResectionFailure::BadImageCoordinates},
      {"threshold beyond any photograph", [](SyntheticScene&, ResectionSettings& t) { t.thresholdPx = 1e300; },
       ResectionFailure::BadSettings},
  });
}

TEST(Resection, BadGeometryFailsWithItsReason) {
  ExpectFailures({
      {"seven collinear points far from the origin, coordinates in millimetres",
       [](SyntheticScene& s, ResectionSettings&) {
         s.points.resize(7);
         for (std::size_t k = 0; k < s.points.size(); ++k) {
           s.points[k].X = std::round((-742311.337L + 10.7123457L * k) * 1000) / 1000;
           s.points[k].Y = std::round((-1043224.912L + 4.3210987L * k) * 1000) / 1000;
           s.points[k].Z = std::round((312.4L + 0.9876543L * k) * 1000) / 1000;
         }
       },
       ResectionFailure::DegenerateGeometry},
      {"two points used",
       [](SyntheticScene& s, ResectionSettings&) {
         for (std::size_t k = 2; k < s.points.size(); ++k) s.points[k].use = false;
       },
       ResectionFailure::TooFewPoints},
      {"collinear points",
       [](SyntheticScene& s, ResectionSettings&) {
         for (std::size_t k = 0; k < s.points.size(); ++k) {
           s.points[k].X = 2.0L * k;
           s.points[k].Y = 0;
           s.points[k].Z = 1.0L * k;
         }
       },
       ResectionFailure::DegenerateGeometry},
      {"coincident points",
       [](SyntheticScene& s, ResectionSettings&) {
         for (ResectionPoint& p : s.points) p.X = 3, p.Y = 4, p.Z = 5;
       },
       ResectionFailure::DegenerateGeometry},
      {"every ray the same, no pose at all",
       [](SyntheticScene& s, ResectionSettings&) {
         for (ResectionPoint& p : s.points) p.x = 100, p.y = -200;
       },
       ResectionFailure::BehindCamera},
      {"image points scattered at random",
       [](SyntheticScene& s, ResectionSettings&) {
         std::mt19937_64 rng(5);
         for (ResectionPoint& p : s.points) {
           p.x = static_cast<long double>(rng() % 6000);
           p.y = -static_cast<long double>(rng() % 4000);
         }
       },
       ResectionFailure::TooFewInliers},
  });
}

TEST(Resection, ThreePointsGiveRankedSolutionsWithoutPrecision) {
  const SyntheticScene s = Scene(View::Oblique, 8, 0.0, 0.3, 43);
  SyntheticScene three = s;
  for (std::size_t k = 3; k < three.points.size(); ++k) three.points[k].use = false;
  const ResectionResult r = Solve(three);
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_FALSE(r.hasPrecision);
  EXPECT_EQ(r.usedCount, 3);
  EXPECT_EQ(r.notUsedCount, 5);
  ASSERT_GE(r.solutions.size(), 1u);
  ASSERT_LE(r.solutions.size(), 4u);
  // The points not used pick the true solution out.
  EXPECT_LT(CentreError(r, s), 0.01 * s.distance);
  EXPECT_EQ(r.solutions.front().row, r.row);
  for (std::size_t k = 1; k < r.solutions.size(); ++k) {
    EXPECT_LE(r.solutions[k - 1].behind, r.solutions[k].behind);
  }
  EXPECT_EQ(r.points[0].role, PointRole::Used);
  EXPECT_EQ(r.points[5].role, PointRole::NotUsed);
  EXPECT_NEAR(r.points[0].vx, 0.0, 1e-6);
}

TEST(Resection, StartRowsAreCandidates) {
  const SyntheticScene s = Scene(View::Facade, 12, 0.4, 0.5, 47);
  // Samples capped at one: the start row must carry the search.
  ResectionSettings settings;
  settings.maxSamples = 1;
  std::array<long double, 12> garbage{};
  garbage.fill(0.5L);
  const auto rows = RowsOf({std::array<long double, 12>{}, garbage, TrueRow(s)});
  const ResectionResult r = Solve(s, settings, rows.get());
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_LT(CentreError(r, s), 0.01 * s.distance);
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    EXPECT_EQ(r.points[k].role == PointRole::GrossError, s.gross[k]) << k;
  }
}

TEST(Resection, PointsFromTheCorrectedTableOfImageOne) {
  auto table = NewMatrix(4, 6);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 6; ++j) table->SetPrvek(i, j, 10 * i + j);
  }
  auto ranges = NewMatrix(1, 2);
  ranges->SetPrvek(1, 1, 2);
  ranges->SetPrvek(1, 2, 3);
  const auto all = PointsFromCorrectedTable(*table);
  ASSERT_EQ(all.size(), 4u);
  const auto image = PointsFromCorrectedTable(*table, ranges.get());
  ASSERT_EQ(image.size(), 2u);
  EXPECT_EQ(image[0].number, 21);
  EXPECT_EQ(image[1].X, 32);
  EXPECT_EQ(image[1].y, 36);
  EXPECT_TRUE(image[1].use);
}

}  // namespace
}  // namespace stelvar
