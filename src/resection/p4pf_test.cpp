#include "resection/p4pf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "resection/faults.h"
#include "resection/focal_scenes.h"

namespace stelvar::resection {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;
using testing::FocalScene;
using testing::FocalView;

struct Four {
  std::array<Vector2d, 4> image;
  std::array<Vector3d, 4> object;
};

Four FirstFour(const FocalScene& s) {
  Four f;
  for (int i = 0; i < 4; ++i) {
    f.image[i] = s.offset[i];
    f.object[i] = s.object[i];
  }
  return f;
}

// Every solution a caller may use: finite, c > 0, a rotation, all four in
// front, and the reported error the one it has.
void ExpectSound(const P4PfResult& r, const Four& f) {
  ASSERT_EQ(r.status == P4PfStatus::Solved, r.count > 0);
  ASSERT_LE(r.count, kMaxP4PfSolutions);
  for (int s = 0; s < r.count; ++s) {
    const PoseWithFocal& p = r.solutions[s];
    ASSERT_TRUE(p.pose.R.allFinite() && p.pose.O.allFinite() && std::isfinite(p.c) && std::isfinite(p.rmsError));
    EXPECT_GT(p.c, 0.0);
    EXPECT_LT((p.pose.R.transpose() * p.pose.R - Eigen::Matrix3d::Identity()).norm(), 1e-9);
    EXPECT_GT(p.pose.R.determinant(), 0.0);
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      Vector2d m;
      ASSERT_TRUE(Project(p.pose, p.c, f.object[i], m));
      sum += (m - f.image[i]).squaredNorm();
    }
    EXPECT_NEAR(std::sqrt(sum / 4), p.rmsError, 1e-6 * (1 + p.rmsError));
    if (s > 0) {
      EXPECT_GE(p.rmsError, r.solutions[s - 1].rmsError);
    }
  }
}

// Relative error of c and of the centre (against the distance) of the
// solution nearest the truth; 1 when there is none.
struct Nearest {
  double c = 1, centre = 1, rotation = 1;
};

Nearest NearestToTruth(const P4PfResult& r, const FocalScene& s) {
  Nearest best;
  for (int k = 0; k < r.count; ++k) {
    const PoseWithFocal& p = r.solutions[k];
    const double dc = std::fabs(p.c - s.c) / s.c;
    if (dc < best.c) {
      best.c = dc;
      best.centre = (p.pose.O - s.O).norm() / s.distance;
      best.rotation = (p.pose.R - s.R).norm();
    }
  }
  return best;
}

struct Geometry {
  const char* name;
  FocalView view;
  double relief;  // [m]; 0 puts the points on a plane
  // With 0.5 px of noise, bounds of the median and of the 90th percentile
  // of c's relative error at c = 500 px (wide angle, most noise against
  // the frame); longer lenses do better. A plane facade seen nearly square
  // on is close to the plane parallel to the image, where c is undetermined:
  // for more than a tenth of its noisy quadruples no camera fits at all
  // (the two conditions on c from the homography cross at no positive c),
  // so only its median is bounded (an error of 1 stands for none).
  double median, percentile90;
};

constexpr Geometry kGeometries[] = {
    {"facade with reliefs", FocalView::Facade, 3.0, 0.08, 0.3},
    {"oblique view of terrain", FocalView::Oblique, 5.0, 0.03, 0.15},
    {"plane facade", FocalView::Facade, 0.0, 0.25, 1.01},
    {"oblique view of flat ground", FocalView::Oblique, 0.0, 0.03, 0.2},
};
constexpr double kCameraConstants[] = {500, 1500, 5000};

TEST(P4Pf, ExactPointsGiveTheTruePoseAndCameraConstant) {
  std::mt19937_64 rng(21);
  for (const Geometry& g : kGeometries) {
    for (double c : kCameraConstants) {
      SCOPED_TRACE(::testing::Message() << g.name << ", c = " << c);
      int found = 0;
      const int trials = 100;
      for (int t = 0; t < trials; ++t) {
        const FocalScene s = testing::MakeFocalScene(g.view, c, 4, 0.0, g.relief, rng);
        const Four f = FirstFour(s);
        const P4PfResult r = SolveP4Pf(f.image, f.object);
        ExpectSound(r, f);
        const Nearest n = NearestToTruth(r, s);
        if (n.c < 1e-7 && n.centre < 1e-7 && n.rotation < 1e-7) ++found;
      }
      EXPECT_GE(found, trials - 1);
    }
  }
}

// Exact points: a solution fits all four exactly and is the truth to 1e-8,
// both as the closed form gives it and polished; no other fits them.
TEST(P4Pf, ExactPointsHaveTheExactSolutionPolishedOrNot) {
  std::mt19937_64 rng(26);
  P4PfSettings rough;
  rough.polish = false;
  for (const Geometry& g : kGeometries) {
    for (double c : kCameraConstants) {
      SCOPED_TRACE(::testing::Message() << g.name << ", c = " << c);
      int exact = 0;
      const int trials = 50;
      for (int t = 0; t < trials; ++t) {
        const FocalScene s = testing::MakeFocalScene(g.view, c, 4, 0.0, g.relief, rng);
        const Four f = FirstFour(s);
        for (const P4PfSettings& settings : {P4PfSettings{}, rough}) {
          const P4PfResult r = SolveP4Pf(f.image, f.object, settings);
          ExpectSound(r, f);
          bool fitting = false;
          for (int k = 0; k < r.count; ++k) {
            const PoseWithFocal& p = r.solutions[k];
            if (!(p.rmsError < 1e-6)) continue;
            fitting = true;
            EXPECT_LT(std::fabs(p.c - s.c) / s.c, 1e-8) << t;
            EXPECT_LT((p.pose.O - s.O).norm() / s.distance, 1e-8) << t;
            EXPECT_LT((p.pose.R - s.R).norm(), 1e-8) << t;
          }
          if (fitting) ++exact;
        }
      }
      EXPECT_GE(exact, 2 * trials - 2);
    }
  }
}

// The search scores the rough roots and polishes the winner: polished, a
// rough root fits no worse, and the best one is nearly always the best
// polished solution (the two rankings differ where two roots fit alike).
// A camera the points cannot fix (a plane parallel to the image) or
// unusable input is refused, the solution kept.
TEST(P4Pf, PolishingTheBestRoughRootGivesTheBestSolution) {
  std::mt19937_64 rng(27);
  P4PfSettings rough;
  rough.polish = false;
  int compared = 0, same = 0;
  for (int t = 0; t < 60; ++t) {
    const FocalScene s =
        testing::MakeFocalScene(t % 2 ? FocalView::Oblique : FocalView::Facade, 1500, 4, 0.5, 4.0, rng);
    const Four f = FirstFour(s);
    const P4PfResult polished = SolveP4Pf(f.image, f.object);
    const P4PfResult r = SolveP4Pf(f.image, f.object, rough);
    if (r.count == 0 || polished.count == 0) continue;
    PoseWithFocal p = r.solutions[0];
    ASSERT_TRUE(PolishP4Pf(f.image, f.object, p)) << t;
    EXPECT_LE(p.rmsError, r.solutions[0].rmsError * (1 + 1e-6)) << t;
    const PoseWithFocal& q = polished.solutions[0];
    if (std::fabs(p.c - q.c) < 1e-6 * q.c && (q.pose.O - p.pose.O).norm() < 1e-6 * s.distance &&
        (q.pose.R - p.pose.R).norm() < 1e-6) {
      ++same;
    }
    ++compared;
  }
  EXPECT_GT(compared, 50);
  EXPECT_GE(same, compared - compared / 10);

  const FocalScene s = testing::MakeFocalScene(FocalView::StraightDown, 2000, 4, 0.0, 0.0, rng);
  Four flat;
  for (int i = 0; i < 4; ++i) {
    flat.object[i] = s.object[i];
    const Vector3d u = s.object[i] - s.O;  // straight down, no tilt
    flat.image[i] = Vector2d(-s.c * u.x() / u.z(), -s.c * u.y() / u.z());
  }
  PoseWithFocal guess;
  guess.pose.R = Eigen::Matrix3d::Identity();
  guess.pose.O = s.O;
  guess.c = s.c;
  EXPECT_FALSE(PolishP4Pf(flat.image, flat.object, guess));
  EXPECT_EQ(guess.c, s.c);
  Four bad = flat;
  bad.image[1].x() = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(PolishP4Pf(bad.image, bad.object, guess));
  guess.c = -1;
  EXPECT_FALSE(PolishP4Pf(FirstFour(s).image, FirstFour(s).object, guess));
}

// With noise four points fix c only roughly (the minimal problem amplifies
// the noise); what the sampling needs is a start in the adjustment's reach.
TEST(P4Pf, NoisyPointsGiveAStartNearTheTruth) {
  std::mt19937_64 rng(22);
  for (const Geometry& g : kGeometries) {
    for (double c : kCameraConstants) {
      SCOPED_TRACE(::testing::Message() << g.name << ", c = " << c);
      std::vector<double> errors;
      const int trials = 100;
      for (int t = 0; t < trials; ++t) {
        const FocalScene s = testing::MakeFocalScene(g.view, c, 4, 0.5, g.relief, rng);
        const Four f = FirstFour(s);
        const P4PfResult r = SolveP4Pf(f.image, f.object);
        ExpectSound(r, f);
        errors.push_back(NearestToTruth(r, s).c);
      }
      std::sort(errors.begin(), errors.end());
      EXPECT_LT(errors[trials / 2], g.median);
      EXPECT_LT(errors[trials * 9 / 10], g.percentile90);
    }
  }
}

// Flat ground seen straight down: c and the height trade off exactly, so no
// pair of them is a solution.
TEST(P4Pf, PlaneParallelToTheImageGivesNoSolution) {
  std::mt19937_64 rng(23);
  for (int t = 0; t < 20; ++t) {
    const FocalScene s = testing::MakeFocalScene(FocalView::StraightDown, 2000, 4, 0.0, 0.0, rng);
    // Straight down exactly: the camera looks along -Z with no tilt.
    FocalScene flat = s;
    flat.R = Eigen::Matrix3d::Identity();
    Four f;
    for (int i = 0; i < 4; ++i) {
      f.object[i] = s.object[i];
      const Vector3d u = flat.R.transpose() * (s.object[i] - s.O);
      f.image[i] = Vector2d(-s.c * u.x() / u.z(), -s.c * u.y() / u.z());
    }
    const P4PfResult r = SolveP4Pf(f.image, f.object);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.status, P4PfStatus::NoSolution);
  }
}

TEST(P4Pf, RefusesInputThatFixesNothing) {
  std::mt19937_64 rng(24);
  const FocalScene s = testing::MakeFocalScene(FocalView::Facade, 3000, 4, 0.0, 3.0, rng);
  const Four good = FirstFour(s);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Four four;
    P4PfSettings settings;
    P4PfStatus expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change, P4PfStatus expected, P4PfSettings settings = {}) {
    Case c{name, good, settings, expected};
    change(c.four);
    cases.push_back(c);
  };
  add(
      "object on one line",
      [](Four& f) {
        for (int i = 1; i < 4; ++i) f.object[i] = f.object[0] + i * Vector3d(1, 2, 3);
      },
      P4PfStatus::Degenerate);
  add(
      "object points coincide", [](Four& f) { f.object.fill(f.object[0]); }, P4PfStatus::Degenerate);
  add(
      "image points on one line",
      [](Four& f) {
        for (int i = 0; i < 4; ++i) f.image[i] = Vector2d(100.0 * i, -50.0 * i + 7);
      },
      P4PfStatus::Degenerate);
  add(
      "image points at the principal point", [](Four& f) { f.image.fill(Vector2d::Zero()); }, P4PfStatus::Degenerate);
  add(
      "NaN image coordinate", [&](Four& f) { f.image[2].y() = nan; }, P4PfStatus::InvalidInput);
  add(
      "infinite object coordinate", [&](Four& f) { f.object[1].z() = -inf; }, P4PfStatus::InvalidInput);
  add(
      "coordinate beyond 1e15", [](Four& f) { f.object[3].x() = 2e15; }, P4PfStatus::InvalidInput);
  add(
      "range upside down", [](Four&) {}, P4PfStatus::InvalidInput, P4PfSettings{5000, 1000});
  add(
      "NaN range", [&](Four&) {}, P4PfStatus::InvalidInput, P4PfSettings{nan, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool polish : {true, false}) {
      P4PfSettings settings = c.settings;
      settings.polish = polish;
      const P4PfResult r = SolveP4Pf(c.four.image, c.four.object, settings);
      EXPECT_EQ(r.status, c.expected) << polish;
      EXPECT_EQ(r.count, 0) << polish;
    }
  }
}

// Whatever four finite points: solutions a caller can use, or a refusal, and
// no floating-point fault for the robust search to trip over.
TEST(P4Pf, AnyFiniteInputGivesSoundSolutionsOrARefusal) {
  std::mt19937_64 rng(25);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 7);
  const double magnitudes[] = {1e-300, 1e-6, 1.0, 1e3, 1e6, 1e12, 1e15, 0.0};
  int solved = 0;
  for (int t = 0; t < 3000; ++t) {
    Four f;
    const double objectSize = magnitudes[pick(rng)], imageSize = magnitudes[pick(rng)];
    for (int i = 0; i < 4; ++i) {
      f.object[i] = Vector3d(unit(rng), unit(rng), unit(rng)) * objectSize;
      f.image[i] = Vector2d(unit(rng), unit(rng)) * imageSize;
      if (t % 5 == 0 && i > 0) f.object[i] = f.object[i - 1];  // repeated points
      if (t % 7 == 0) f.image[i].y() = 0;                      // image on a line
    }
    P4PfSettings rough;
    rough.polish = false;
    for (const P4PfSettings& settings : {P4PfSettings{}, rough}) {
      ClearFaults();
      const P4PfResult r = SolveP4Pf(f.image, f.object, settings);
      EXPECT_FALSE(FaultRaised()) << "trial " << t;
      ClearFaults();
      if (objectSize > 0 && imageSize > 0 && objectSize < 1e200 && imageSize < 1e200) ExpectSound(r, f);
      if (r.count > 0 && settings.polish) ++solved;
    }
  }
  EXPECT_GT(solved, 100);  // the random cases are not all refused
}

}  // namespace
}  // namespace stelvar::resection
