#include "resection/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/brown_shift.h"
#include "resection/calibration_adjustment.h"
#include "resection/focal_scenes.h"
#include "resection/resection_protocol.h"

namespace stelvar {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;
using testing::FocalScene;
using testing::FocalView;

constexpr InteriorMask kC = InteriorBit(kInteriorC);
constexpr InteriorMask kCx0y0 = kC | InteriorBit(kInteriorX0) | InteriorBit(kInteriorY0);

InteriorValues Camera(double c, double x0, double y0) {
  InteriorValues v{};
  v[kInteriorC] = c;
  v[kInteriorX0] = x0;
  v[kInteriorY0] = y0;
  return v;
}

// The analytic derivatives agree with central differences for every
// parameter, distortion included: a wrong sign or term shows here first.
TEST(Calibration, DerivativesAgreeWithDifferences) {
  resection::CalibrationObservations obs;
  obs.object = {Vector3d(1.0, 2.0, 0.5), Vector3d(-3.0, 1.0, -0.2)};
  obs.measured = {Vector2d(1850.0, 310.0), Vector2d(240.0, 1290.0)};
  resection::CameraState state;
  state.pose.R = Eigen::AngleAxisd(0.3, Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  state.pose.O = state.pose.R * Vector3d(0.4, -0.2, 30.0);
  state.interior = {2100.0, 1010.0, 760.0, 3e-8, -2e-14, 1e-21, 4e-7, -3e-7};
  const InteriorMask all = kEstimableInterior | InteriorBit(kInteriorK3);
  for (int k = 0; k < 2; ++k) {
    Vector2d v;
    resection::DynamicRows a;
    ASSERT_TRUE(resection::LineariseCalibrated(obs, k, state, all, v, a));
    ASSERT_EQ(a.cols(), 6 + kInteriorCount);
    for (int i = 0; i < kInteriorCount; ++i) {
      const double h = 1e-6 * std::max(1e-12, std::fabs(state.interior[i]));
      resection::CameraState up = state, down = state;
      up.interior[i] += h;
      down.interior[i] -= h;
      Vector2d vu, vd;
      resection::DynamicRows unused;
      ASSERT_TRUE(resection::LineariseCalibrated(obs, k, up, all, vu, unused));
      ASSERT_TRUE(resection::LineariseCalibrated(obs, k, down, all, vd, unused));
      const Vector2d numeric = (vu - vd) / (2 * h);
      EXPECT_NEAR(a(0, 6 + i), numeric.x(), 1e-5 * (1 + numeric.norm())) << kInteriorNames[i];
      EXPECT_NEAR(a(1, 6 + i), numeric.y(), 1e-5 * (1 + numeric.norm())) << kInteriorNames[i];
    }
  }
}

// The corrected offset is the ordinary distortion correction's point, and
// undoing it returns the measured point.
TEST(Calibration, CorrectionMatchesTheCorrectionOfTheTables) {
  const InteriorValues in{2100.0, 1010.0, 760.0, 3e-8, -2e-14, 1e-21, 4e-7, -3e-7};
  const Vector2d measured(1850.0, 310.0);
  const geometry::BrownCoefficients<long double> k{in[1], in[2], in[3], in[4], in[5], in[6], in[7]};
  const auto shift =
      geometry::ShiftAt<geometry::RadialPowers::kFromRadius, false, long double>(measured.x(), measured.y(), k);
  const Vector2d corrected(measured.x() + static_cast<double>(shift.deltaX),
                           -(measured.y() + static_cast<double>(shift.deltaY)));
  const Vector2d offset = resection::CorrectedOffset(measured, in);
  EXPECT_NEAR(offset.x(), corrected.x() - in[kInteriorX0], 1e-9);
  EXPECT_NEAR(offset.y(), corrected.y() + in[kInteriorY0], 1e-9);
  Vector2d back;
  ASSERT_TRUE(resection::UndoCorrection(corrected, in, back));
  EXPECT_NEAR((back - measured).norm(), 0.0, 1e-6);
}

// Without interior unknowns the result is the fixed camera's, bit for bit.
TEST(Calibration, NoInteriorUnknownsIsTheFixedCamera) {
  std::mt19937_64 rng(7);
  const FocalScene s = testing::MakeFocalScene(FocalView::Facade, 1500, 12, 0.5, 3.0, rng);
  const std::vector<ResectionPoint> points = testing::ResectionPointsOf(s);
  ResectionSettings settings;
  const ResectionResult fixed = ComputeResection(points, s.c, s.x0, s.y0, settings);
  const ResectionResult same = ComputeCalibratedResection(points, Camera(s.c, s.x0, s.y0), settings);
  ASSERT_TRUE(fixed.ok && same.ok);
  EXPECT_EQ(fixed.row, same.row);
  EXPECT_TRUE(fixed.covariance == same.covariance);
  EXPECT_FALSE(same.interior.asked);
}

struct SceneCase {
  const char* name;
  FocalView view;
  int points;
  InteriorMask unknowns;
  double grossShare;
};

// A success as the targets count it: c within 1 % and the centre within 1 %
// of the distance.
bool Succeeded(double c, const Vector3d& centre, const FocalScene& s) {
  return std::fabs(c - s.c) <= 0.01 * s.c && (centre - s.O).norm() <= 0.01 * s.distance;
}

// The best any start can do: the adjustment from the true camera on the true inliers.
bool ReferenceSucceeds(const FocalScene& s, const std::vector<bool>& gross, InteriorMask unknowns,
                       const InteriorValues& given) {
  resection::CalibrationObservations obs;
  std::vector<int> use;
  for (std::size_t k = 0; k < s.object.size(); ++k) {
    obs.object.push_back(s.object[k]);
    obs.measured.push_back(Vector2d(s.table[k].x(), -s.table[k].y()));
    if (!gross[k]) use.push_back(static_cast<int>(k));
  }
  resection::CameraState truth;
  truth.pose.R = s.R;
  truth.pose.O = s.O;
  truth.interior = given;
  truth.interior[kInteriorC] = s.c;
  truth.interior[kInteriorX0] = s.x0;
  truth.interior[kInteriorY0] = s.y0;
  const resection::CalibrationOutcome out = resection::AdjustCalibrated(obs, use, truth, unknowns, 50);
  return out.converged && Succeeded(out.state.interior[kInteriorC], out.state.pose.O, s);
}

// Facades with depth and oblique views, 8 to 20 points, 0.5 px of noise, the
// given c off by up to 30 % (and the given principal point the frame's
// middle where it is estimated): at least as many successes as the reference
// less one, and the true c, x0, y0 inside the reported 99.7 % intervals in
// at least 97 % of the estimates.
TEST(Calibration, UnknownCameraScenesMeetTheTargets) {
  const SceneCase cases[] = {
      {"facade 8, c", FocalView::Facade, 8, kC, 0},
      {"facade 12, c", FocalView::Facade, 12, kC, 0},
      {"facade 20, c", FocalView::Facade, 20, kC, 0},
      {"oblique 12, c", FocalView::Oblique, 12, kC, 0},
      {"oblique 20, c", FocalView::Oblique, 20, kC, 0},
      {"facade 12, c x0 y0", FocalView::Facade, 12, kCx0y0, 0},
      {"facade 20, c x0 y0", FocalView::Facade, 20, kCx0y0, 0},
      {"oblique 20, c x0 y0", FocalView::Oblique, 20, kCx0y0, 0},
      {"facade 20, c, 20 % gross", FocalView::Facade, 20, kC, 0.2},
      {"oblique 20, c, 20 % gross", FocalView::Oblique, 20, kC, 0.2},
  };
  constexpr int kScenes = 25;
  int inside = 0, intervals = 0;
  for (const SceneCase& sc : cases) {
    std::mt19937_64 rng(2100 + sc.points * 7 + sc.unknowns);
    int successes = 0, reference = 0;
    for (int i = 0; i < kScenes; ++i) {
      const double c = std::exp(testing::detail::Uniform(rng, std::log(500.0), std::log(5000.0)));
      FocalScene s = testing::MakeFocalScene(sc.view, c, sc.points, 0.5, sc.view == FocalView::Facade ? 3.0 : 5.0, rng);
      std::vector<bool> gross(s.object.size(), false);
      const int wrong = static_cast<int>(std::lround(sc.grossShare * sc.points));
      for (int k = 0; k < wrong; ++k) {
        gross[k] = true;
        const double angle = testing::detail::Uniform(rng, 0, 6.283), size = testing::detail::Uniform(rng, 10, 100);
        s.table[k] += size * Vector2d(std::cos(angle), std::sin(angle));
      }
      InteriorValues given = Camera(c * (1 + testing::detail::Uniform(rng, -0.3, 0.3)), s.x0, s.y0);
      if (sc.unknowns & InteriorBit(kInteriorX0)) {
        given[kInteriorX0] = 0.75 * c;
        given[kInteriorY0] = 0.5 * c;
      }
      if (ReferenceSucceeds(s, gross, sc.unknowns, given)) ++reference;
      ResectionSettings settings;
      settings.calibrate = sc.unknowns;
      const ResectionResult r = ComputeCalibratedResection(testing::ResectionPointsOf(s), given, settings);
      if (!r.ok) continue;
      const Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                            static_cast<double>(r.centre[2]));
      if (Succeeded(r.interior.value[kInteriorC], centre, s)) ++successes;
      const double truth[3] = {s.c, s.x0, s.y0};
      for (int p = 0; p < 3; ++p) {
        if (!(r.interior.estimated & InteriorBit(p))) continue;
        ++intervals;
        if (std::fabs(r.interior.value[p] - truth[p]) <= r.intervalFactor997 * r.interior.stdDev[p]) ++inside;
      }
    }
    EXPECT_GE(successes, reference - 1) << sc.name;
    std::printf("%-28s successes %2d of %d, reference %2d\n", sc.name, successes, kScenes, reference);
  }
  ASSERT_GT(intervals, 0);
  EXPECT_GE(inside, 0.97 * intervals) << inside << " of " << intervals;
  std::printf("true values inside the 99.7 %% intervals: %d of %d\n", inside, intervals);
}

// With 1.5 px of noise on tens of points the threshold from the photograph
// keeps the good points; a fixed 3 px cuts a good share of them.
TEST(Calibration, TheAutomaticThresholdFollowsTheNoise) {
  std::mt19937_64 rng(4711);
  int kept = 0, keptAtThree = 0, points = 0;
  for (int i = 0; i < 20; ++i) {
    const double c = 1000 + 150 * i;
    const FocalScene s =
        testing::MakeFocalScene(i % 2 ? FocalView::Oblique : FocalView::Facade, c, 40, 1.5, i % 2 ? 5.0 : 3.0, rng);
    const InteriorValues given = Camera(c * 1.2, s.x0, s.y0);
    ResectionSettings settings;
    settings.calibrate = kC;
    const ResectionResult r = ComputeCalibratedResection(testing::ResectionPointsOf(s), given, settings);
    ASSERT_TRUE(r.ok) << i << " " << r.failureText;
    EXPECT_TRUE(r.thresholdAuto);
    EXPECT_GT(r.thresholdPx, 3.0) << i;
    settings.thresholdAuto = false;
    const ResectionResult atThree = ComputeCalibratedResection(testing::ResectionPointsOf(s), given, settings);
    ASSERT_TRUE(atThree.ok) << i << " " << atThree.failureText;
    EXPECT_FALSE(atThree.thresholdAuto);
    EXPECT_EQ(atThree.thresholdPx, 3.0);
    kept += r.usedCount;
    keptAtThree += atThree.usedCount;
    points += 40;
  }
  std::printf("1.5 px of noise, c estimated: %d of %d points kept (a fixed 3 px: %d)\n", kept, points, keptAtThree);
  EXPECT_GE(kept, 0.99 * points);
  EXPECT_LT(keptAtThree, 0.95 * points);
}

// Flat ground seen straight down cannot tell c from the height: every such
// scene keeps the given c and says so.
TEST(Calibration, NadirFlatGroundKeepsTheGivenConstant) {
  std::mt19937_64 rng(31);
  for (int i = 0; i < 10; ++i) {
    const double c = 1000 + 300 * i;
    const FocalScene s = testing::MakeFocalScene(FocalView::StraightDown, c, 8 + i, 0.5, 0.0, rng);
    const InteriorValues given = Camera(c * (i % 2 == 0 ? 1.2 : 0.8), s.x0, s.y0);
    ResectionSettings settings;
    settings.calibrate = kC;
    const ResectionResult r = ComputeCalibratedResection(testing::ResectionPointsOf(s), given, settings);
    ASSERT_TRUE(r.ok) << i << " " << r.failureText;
    EXPECT_EQ(r.interior.notDeterminable, kC) << i;
    EXPECT_EQ(r.interior.estimated, 0u) << i;
    EXPECT_EQ(r.interior.value[kInteriorC], given[kInteriorC]) << i;
    EXPECT_NE(r.interior.warning.find("c"), std::string::npos) << i;
  }
}

std::string Protocol(const ResectionResult& r) {
  std::string text;
  EXPECT_TRUE(WriteResectionProtocol(r, ',', [&](const std::string& line) { text += line + "\n"; }));
  return text;
}

// The protocol's section: the estimate with its precision, the given values
// as given, and the warning of a parameter that could not be determined.
TEST(Calibration, ProtocolNamesWhatWasEstimatedAndWhatNot) {
  std::mt19937_64 rng(17);
  const FocalScene facade = testing::MakeFocalScene(FocalView::Facade, 2000, 12, 0.5, 3.0, rng);
  ResectionSettings settings;
  settings.calibrate = kC;
  const ResectionResult r =
      ComputeCalibratedResection(testing::ResectionPointsOf(facade), Camera(2400, facade.x0, facade.y0), settings);
  ASSERT_TRUE(r.ok);
  const std::string text = Protocol(r);
  EXPECT_NE(text.find("Prvky vnitřní orientace"), std::string::npos);
  EXPECT_NE(text.find("Určit: c (c, x0, y0 v pix)"), std::string::npos);
  EXPECT_NE(text.find("  určen\n"), std::string::npos);
  EXPECT_NE(text.find("  zadán\n"), std::string::npos);
  EXPECT_EQ(text.find("Upozornění - rozmístění"), std::string::npos);
  EXPECT_EQ(Protocol(ComputeResection(testing::ResectionPointsOf(facade), 2000, facade.x0, facade.y0, {}))
                .find("Prvky vnitřní orientace"),
            std::string::npos);

  const FocalScene nadir = testing::MakeFocalScene(FocalView::StraightDown, 2000, 12, 0.5, 0.0, rng);
  const std::string kept = Protocol(
      ComputeCalibratedResection(testing::ResectionPointsOf(nadir), Camera(2400, nadir.x0, nadir.y0), settings));
  EXPECT_NE(kept.find("+2400,000               -                 -  zadán - nelze určit"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Upozornění - rozmístění bodů neurčuje prvky vnitřní orientace: c; ponechány zadané hodnoty"),
            std::string::npos);
}

// Bad input: a clear failure, with the count of points the unknowns need.
TEST(Calibration, BadInputFailsClearly) {
  ResectionSettings settings;
  std::mt19937_64 rng(5);
  const FocalScene s = testing::MakeFocalScene(FocalView::Facade, 1500, 12, 0.5, 3.0, rng);
  struct Case {
    const char* name;
    int points;
    InteriorMask unknowns;
    void (*spoil)(std::vector<ResectionPoint>&, InteriorValues&, ResectionSettings&);
    ResectionFailure failure;
  };
  const Case cases[] = {
      {"4 points for c, x0, y0", 4, kCx0y0, [](auto&, auto&, auto&) {}, ResectionFailure::TooFewPointsForUnknowns},
      {"collinear", 12, kC,
       [](std::vector<ResectionPoint>& p, InteriorValues&, ResectionSettings&) {
         for (std::size_t k = 0; k < p.size(); ++k) p[k].X = p[k].Y = p[k].Z = static_cast<long double>(k);
       },
       ResectionFailure::DegenerateGeometry},
      {"not finite", 12, kC, [](auto& p, auto&, auto&) { p[3].Z = NAN; }, ResectionFailure::NonFiniteValue},
      {"k3 asked", 12, InteriorBit(kInteriorK3), [](auto&, auto&, auto&) {}, ResectionFailure::BadSettings},
      {"c not positive", 12, kC, [](auto&, InteriorValues& in, auto&) { in[kInteriorC] = -1; },
       ResectionFailure::BadCamera},
      {"one linearisation", 5, kC, [](auto&, auto&, ResectionSettings& st) { st.maxIterations = 1; },
       ResectionFailure::NoConvergence},
  };
  for (const Case& cs : cases) {
    std::vector<ResectionPoint> points = testing::ResectionPointsOf(s);
    points.resize(cs.points);
    InteriorValues given = Camera(1.2 * s.c, s.x0, s.y0);
    ResectionSettings settings;
    settings.calibrate = cs.unknowns;
    cs.spoil(points, given, settings);
    const ResectionResult r = ComputeCalibratedResection(points, given, settings);
    EXPECT_FALSE(r.ok) << cs.name;
    EXPECT_EQ(r.failure, cs.failure) << cs.name << ": " << r.failureText;
    EXPECT_EQ(r.failureText.rfind("Chyba", 0), 0u) << cs.name;
  }
  // Without c among the unknowns the given c stays, however wrong.
  settings.calibrate = InteriorBit(kInteriorX0);
  const ResectionResult principal =
      ComputeCalibratedResection(testing::ResectionPointsOf(s), Camera(1.2 * s.c, s.x0, s.y0), settings);
  ASSERT_TRUE(principal.ok) << principal.failureText;
  EXPECT_EQ(principal.interior.value[kInteriorC], 1.2 * s.c);
  std::vector<ResectionPoint> four = testing::ResectionPointsOf(s);
  four.resize(4);
  settings.calibrate = kCx0y0;
  EXPECT_EQ(ComputeCalibratedResection(four, Camera(s.c, s.x0, s.y0), settings).failureText,
            "Chyba - k určení 9 neznámých (c, x0, y0 a vnější orientace) jsou potřeba alespoň 5 použitých bodů");
}

// At the fewest points its unknowns need (one degree of freedom) the
// calibrated resection computes, and says that the test cannot find a gross
// error there; also when the inliers fall to that count. Without noise it
// ends on the true camera, at the fewest points and at many.
TEST(Calibration, ComputesAtTheFewestPointsAndSaysWhatCannotBeChecked) {
  struct Case {
    const char* name;
    int points;
    InteriorMask unknowns;
    int gross;  // points made gross errors, the first ones
    int dof;
  };
  const Case cases[] = {
      {"c on 4", 4, kC, 0, 1},
      {"x0 on 4", 4, InteriorBit(kInteriorX0), 0, 1},
      {"c, x0, y0 on 5", 5, kCx0y0, 0, 1},
      {"c on 5, one gross", 5, kC, 1, 1},
      {"c on 12", 12, kC, 0, 17},
      {"c, x0, y0 on 12", 12, kCx0y0, 0, 15},
  };
  for (const Case& cs : cases) {
    std::mt19937_64 rng(41);
    for (int i = 0; i < 10; ++i) {
      FocalScene s = testing::MakeFocalScene(FocalView::Facade, 1500 + 200 * i, cs.points, 0.0, 3.0, rng);
      for (int k = 0; k < cs.gross; ++k) s.table[k] += Vector2d(60.0, -45.0);
      ResectionSettings settings;
      settings.calibrate = cs.unknowns;
      const ResectionResult r =
          ComputeCalibratedResection(testing::ResectionPointsOf(s), Camera(s.c, s.x0, s.y0), settings);
      EXPECT_TRUE(r.ok) << cs.name << " " << i << ": " << r.failureText;
      if (!r.ok) continue;
      EXPECT_EQ(r.usedCount, cs.points - cs.gross) << cs.name << " " << i;
      EXPECT_EQ(r.degreesOfFreedom, cs.dof) << cs.name << " " << i;
      EXPECT_EQ(r.testCannotFire, cs.dof == 1) << cs.name << " " << i;
      EXPECT_TRUE(r.grossErrorMayRemain || cs.dof > 1) << cs.name << " " << i;
      EXPECT_FALSE(r.testCannotSetAside) << cs.name << " " << i;  // no point was found to set aside
      EXPECT_NEAR(r.interior.value[kInteriorC], s.c, 1e-6 * s.c) << cs.name << " " << i;
      EXPECT_TRUE(std::isfinite(r.criticalStandardised) && std::isfinite(r.intervalFactor997)) << cs.name;
      EXPECT_NE(Protocol(r).find("Počet stupňů volnosti: " + std::to_string(cs.dof)), std::string::npos) << cs.name;
    }
  }
}

TEST(Calibration, ListsOfParametersParse) {
  InteriorMask mask = 0;
  std::string error;
  EXPECT_TRUE(ParseInteriorList(" c, x0 ,y0,k1", mask, error));
  EXPECT_EQ(mask, kCx0y0 | InteriorBit(kInteriorK1));
  EXPECT_TRUE(ParseInteriorList("", mask, error) && mask == 0);
  for (const char* bad : {"c,c", "k3", "f", "c,"}) EXPECT_FALSE(ParseInteriorList(bad, mask, error)) << bad;
}

}  // namespace
}  // namespace stelvar
