// The final orientation over many synthetic photographs: how often it finds
// the camera, the gross errors and an honest precision. Fixed seeds, so the
// figures are the same on every run; they are printed for the record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "geometry/rotation_angles.h"
#include "resection/quality.h"
#include "resection/resection.h"
#include "resection/resection_adjustment.h"
#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

using testing::MakeScene;
using testing::SceneOptions;
using testing::SyntheticScene;
using testing::View;

constexpr int kScenes = 600;  // per share of gross errors
constexpr View kViews[3] = {View::Facade, View::Oblique, View::Nadir};
constexpr int kSizes[3] = {6, 10, 20};

// The view changes with each scene and the size with every third, so nine scenes run through all
// combinations: i = 7 gives Oblique with 20 points. The generator is shared by the caller's whole
// loop, so a scene also depends on those drawn before it.
SyntheticScene SceneNumber(int i, double grossShare, std::mt19937_64& rng) {
  SceneOptions options;
  options.view = kViews[i % 3];
  options.points = kSizes[(i / 3) % 3];
  options.grossShare = grossShare;
  options.noisePx = 0.5;
  return MakeScene(options, rng);
}

bool Success(const Eigen::Vector3d& centre, const SyntheticScene& s) {
  return (centre - s.O).norm() < 0.01 * s.distance;
}

Eigen::Vector3d CentreOf(const ResectionResult& r) {
  return Eigen::Vector3d(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                         static_cast<double>(r.centre[2]));
}

// Brings the scene into the form the adjustment works on: image coordinates relative to the
// principal point and a unit ray per point. The three vectors must stay parallel, because a point
// is addressed by the same index in each.
resection::Observations ObservationsOf(const SyntheticScene& s) {
  resection::Observations obs;
  obs.c = static_cast<double>(s.c);
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    const ResectionPoint& p = s.points[k];
    obs.object.emplace_back(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z));
    // The principal point is subtracted in x but added in y, so y0 carries the opposite sign to
    // the image y.
    obs.image.emplace_back(static_cast<double>(p.x - s.x0), static_cast<double>(p.y + s.y0));
    // The ray has -c as its third component: the camera looks along its negative z axis.
    obs.ray.push_back(Eigen::Vector3d(obs.image.back().x(), obs.image.back().y(), -obs.c).normalized());
  }
  return obs;
}

// The best any method can do: the adjustment on exactly the true inliers,
// started at the truth.
bool OracleSuccess(const SyntheticScene& s) {
  const resection::Observations obs = ObservationsOf(s);
  std::vector<int> use;
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    // Indices refer to the full observations, so the gross errors stay in `obs` and are merely
    // left out of the adjustment.
    if (!s.gross[k]) use.push_back(static_cast<int>(k));
  }
  resection::Pose truth;
  truth.R = s.R;
  truth.O = s.O;
  const auto adjusted = resection::AdjustPose(obs, use, truth, 50);
  // An adjustment that does not converge counts as a miss, even if its last centre happens to be
  // close.
  return adjusted.converged && Success(adjusted.pose.O, s);
}

// Brings a difference of angles into the range from -pi to pi. Two angles on either side of the
// jump, differing by 6.28, are then seen as about 0.003 apart.
double Wrapped(double a) { return std::remainder(a, 2.0 * 3.14159265358979323846); }

TEST(ResectionScenes, FindsCameraAndGrossErrorsAsOftenAsTheTrueInliersAllow) {
  const double shares[3] = {0.0, 0.2, 0.4};
  // Of 600 scenes these ask for at least 591, 582 and 552 successes. The demand falls as gross
  // errors leave fewer good points.
  const double required[3] = {0.985, 0.97, 0.92};
  for (int g = 0; g < 3; ++g) {
    // Each share has its own generator, so a change in one share leaves the scenes of the others
    // as they were.
    std::mt19937_64 rng(1000 + g);
    int success = 0, oracle = 0, large = 0, exactSet = 0;
    for (int i = 0; i < kScenes; ++i) {
      const SyntheticScene s = SceneNumber(i, shares[g], rng);
      const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
      if (r.ok && Success(CentreOf(r), s)) ++success;
      if (OracleSuccess(s)) ++oracle;
      // Scenes of six points are left out of this count. That leaves 399 of the 600, of which 0.99
      // allows at most three misses.
      if (s.points.size() >= 10) {
        ++large;
        // A failed result counts as a miss, and its points are then not read at all.
        bool same = r.ok;
        for (std::size_t k = 0; same && k < s.points.size(); ++k) {
          // Compares in both directions: a gross error that was kept and a good point that was set
          // aside both spoil the match.
          same = (r.points[k].role == PointRole::GrossError) == s.gross[k];
        }
        if (same) ++exactSet;
      }
    }
    std::printf("gross errors %2.0f %%: success %.1f %% (true inliers %.1f %%), exact set of gross errors %.1f %%\n",
                100 * shares[g], 100.0 * success / kScenes, 100.0 * oracle / kScenes, 100.0 * exactSet / large);
    EXPECT_GE(success, required[g] * kScenes) << "share " << shares[g];
    EXPECT_GE(exactSet, 0.99 * large) << "share " << shares[g];
  }
}

TEST(ResectionScenes, TrueErrorsLieInsideTheReported997PercentIntervals) {
  std::mt19937_64 rng(77);
  int counted = 0;
  int inside[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < kScenes; ++i) {
    const SyntheticScene s = SceneNumber(i, 0.0, rng);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    if (!r.ok || !r.hasPrecision) continue;
    ++counted;
    const geometry::Angles<double> truth = geometry::AnglesFromRotation(s.R);
    const double error[6] = {Wrapped(r.omega - truth.omega),
                             Wrapped(r.phi - truth.phi),
                             Wrapped(r.kappa - truth.kappa),
                             static_cast<double>(r.centre[0]) - s.O.x(),
                             static_cast<double>(r.centre[1]) - s.O.y(),
                             static_cast<double>(r.centre[2]) - s.O.z()};
    for (int k = 0; k < 6; ++k) {
      if (std::fabs(error[k]) <= r.intervalFactor997 * r.stdDev[k]) ++inside[k];
    }
  }
  ASSERT_GE(counted, 0.98 * kScenes);
  const char* names[6] = {"omega", "phi", "kappa", "X0", "Y0", "Z0"};
  for (int k = 0; k < 6; ++k) {
    std::printf("%-5s inside its 99.7 %% interval in %.1f %% of %d scenes\n", names[k], 100.0 * inside[k] / counted,
                counted);
    EXPECT_GE(inside[k], 0.97 * counted) << names[k];
  }
}

// Photographs as phones take them: several tens of points measured to 1 or
// 2 px, no gross errors. The threshold from the photograph keeps them all
// (a fixed 3 px cut good points, and sigma0 and the intervals shrank).
// The pose is compared with the adjustment on every point, as an
// independent adjustment of the same measurements would give it, and with
// the truth, by the reported covariance.
TEST(ResectionScenes, NoisyPhotographsKeepTheirPointsAndAnHonestPrecision) {
  std::mt19937_64 rng(4242);
  constexpr int kPhotographs = 300;
  long measured = 0, setAside = 0;
  double varianceRatio = 0, truthD2 = 0;
  double largestToAll = 0;
  int beyondThree = 0, automatic = 0, found = 0;
  for (int i = 0; i < kPhotographs; ++i) {
    SceneOptions options;
    options.view = kViews[i % 3];
    options.points = 20 + static_cast<int>(rng() % 41);
    options.noisePx = 1.0 + (rng() % 1001) / 1000.0;
    const SyntheticScene s = MakeScene(options, rng);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    ASSERT_TRUE(r.ok && r.hasPrecision) << i << ": " << r.failureText;
    EXPECT_TRUE(r.thresholdAuto);
    EXPECT_GE(r.thresholdPx, 3.0);
    if (r.thresholdPx > 3.0) ++automatic;
    varianceRatio += r.sigma0Px * r.sigma0Px / (options.noisePx * options.noisePx);

    const UnknownMatrix information = r.covariance.inverse();
    const auto distance2 = [&](const geometry::Angles<double>& a, const Eigen::Vector3d& o) {
      UnknownVector e;
      e << Wrapped(r.omega - a.omega), Wrapped(r.phi - a.phi), Wrapped(r.kappa - a.kappa),
          static_cast<double>(r.centre[0]) - o.x(), static_cast<double>(r.centre[1]) - o.y(),
          static_cast<double>(r.centre[2]) - o.z();
      return e.dot(information * e);
    };
    // A gross error of ten times the noise on one point is still found.
    SyntheticScene spoilt = s;
    spoilt.points[0].x += 10.0 * options.noisePx;
    const ResectionResult withError = ComputeResection(spoilt.points, s.c, s.x0, s.y0, ResectionSettings{});
    ASSERT_TRUE(withError.ok) << i;
    if (withError.points[0].role == PointRole::GrossError) ++found;

    const double toTruth = distance2(geometry::AnglesFromRotation(s.R), s.O);
    truthD2 += toTruth;
    if (toTruth > 9.0) ++beyondThree;

    // The adjustment on every point, from the truth (or where that does not
    // converge, from the result), in coordinates reduced to the points'
    // centroid as the resection reduces them.
    resection::Observations obs = ObservationsOf(s);
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : obs.object) centroid += p;
    centroid /= static_cast<double>(obs.object.size());
    for (Eigen::Vector3d& p : obs.object) p -= centroid;
    resection::Pose truth;
    truth.R = s.R;
    truth.O = s.O - centroid;
    // A ray through a corner of an oblique view may meet the ground behind
    // the camera: such a point is no measurement, and no adjustment uses it.
    std::vector<int> every;
    for (std::size_t k = 0; k < s.points.size(); ++k) {
      Eigen::Vector2d m;
      if (!resection::Project(truth, obs.c, obs.object[k], m)) continue;
      every.push_back(static_cast<int>(k));
      ++measured;
      if (r.points[k].role != PointRole::Used) ++setAside;
    }
    resection::AdjustmentOutcome all = resection::AdjustPose(obs, every, truth, 50);
    if (!all.converged) {
      truth.R = r.rotation;
      truth.O = CentreOf(r) - centroid;
      all = resection::AdjustPose(obs, every, truth, 50);
    }
    ASSERT_TRUE(all.converged) << i;
    largestToAll =
        std::max(largestToAll, std::sqrt(distance2(geometry::AnglesFromRotation(all.pose.R), all.pose.O + centroid)));
  }
  const double share = static_cast<double>(setAside) / measured;
  std::printf(
      "noisy photographs: %.2f %% of %ld points set aside, sigma0^2 / sigma^2 %.3f on average, threshold above "
      "3 px on %d of %d\n",
      100 * share, measured, varianceRatio / kPhotographs, automatic, kPhotographs);
  std::printf(
      "pose: Mahalanobis distance to the adjustment on every point at most %.2f; to the truth, mean square "
      "%.2f (6 expected), beyond 3 on %.1f %% (17.4 %% expected)\n",
      largestToAll, truthD2 / kPhotographs, 100.0 * beyondThree / kPhotographs);
  std::printf("a gross error of 10 sigma found on %d of %d\n", found, kPhotographs);
  EXPECT_LE(share, 0.01);
  EXPECT_EQ(found, kPhotographs);
  EXPECT_NEAR(varianceRatio / kPhotographs, 1.0, 0.03);
  EXPECT_LT(largestToAll, 3.0);
  EXPECT_NEAR(truthD2 / kPhotographs, 6.0, 0.6);
}

SyntheticScene OneScene(View view, int points, double noisePx, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  SceneOptions options;
  options.view = view;
  options.points = points;
  options.noisePx = noisePx;
  return MakeScene(options, rng);
}

TEST(ResectionReliability, AnErrorOfTheMinimalSizeShowsByItsRedundancyAndMovesTheCentreAsStated) {
  // Baarda's classic figure: significance 0.001, power 0.80.
  EXPECT_NEAR(resection::NonCentrality(0.001, 0.80), 4.13, 0.005);

  // Without noise the true pose is the exact solution, so whatever moves later is due to the error
  // put in.
  const SyntheticScene s = OneScene(View::Oblique, 8, 0.0, 31);
  const resection::Observations obs = ObservationsOf(s);
  const std::vector<int> use = {0, 1, 2, 3, 4, 5, 6, 7};
  resection::Pose truth;
  truth.R = s.R;
  truth.O = s.O;
  // With sigma 1 and delta0 1 the minimal error is 1 / sqrt(r).
  std::vector<resection::Reliability> reliability;
  ASSERT_TRUE(resection::PointReliability(obs, use, truth, 1.0, 1.0, 1e-6, reliability));
  resection::AdjustmentStatistics stats;
  ASSERT_TRUE(resection::ComputeStatistics(obs, use, truth, stats));
  double sum = 0;
  for (std::size_t i = 0; i < use.size(); ++i) {
    for (int j = 0; j < 2; ++j) {
      // The redundancy number of a coordinate is the diagonal element of the residuals' cofactor
      // matrix; here two separate routines must agree on it.
      EXPECT_NEAR(reliability[i].redundancy(j), stats.qvv[i](j), 1e-9);
      sum += reliability[i].redundancy(j);
    }
  }
  // The redundancy numbers add up to the degrees of freedom: 16 coordinates less 6 unknowns is 10.
  EXPECT_NEAR(sum, 2 * 8 - 6, 1e-9);

  // An error of that size on one coordinate: the adjustment leaves r of it
  // in that residual and moves the centre by the stated shift.
  for (int i : {0, 3, 6}) {
    for (int j = 0; j < 2; ++j) {
      const double error = reliability[i].minimalErrorPx(j);
      EXPECT_NEAR(error, 1.0 / std::sqrt(reliability[i].redundancy(j)), 1e-12);
      // Works on a copy, so that one coordinate at a time is wrong and the errors do not add up.
      resection::Observations spoilt = obs;
      spoilt.image[i](j) += error;
      const resection::AdjustmentOutcome adjusted = resection::AdjustPose(spoilt, use, truth, 50);
      ASSERT_TRUE(adjusted.converged);
      // The stated shift comes from the linearised model while the adjustment is repeated to
      // convergence, hence the tolerance of 2 %.
      EXPECT_NEAR((adjusted.pose.O - s.O).norm(), reliability[i].centreShiftM(j), 0.02 * reliability[i].centreShiftM(j))
          << i << " " << j;
      resection::AdjustmentStatistics after;
      ASSERT_TRUE(resection::ComputeStatistics(spoilt, use, adjusted.pose, after));
      // The residual is computed minus measured, so a positive error in the measurement shows with
      // a minus sign. With a redundancy of 0.64 the error is 1.25 and 0.8 of it stays in the
      // residual.
      EXPECT_NEAR(-after.v[i](j), reliability[i].redundancy(j) * error, 0.02 * error) << i << " " << j;
    }
  }
}

TEST(ResectionReliability, GrossErrorMayRemainWhenAnErrorCanHide) {
  struct Case {
    const char* name;
    View view;
    int points;
    std::uint64_t seed;
    void (*spoil)(SyntheticScene&);
    bool flagged;
  };
  const Case cases[] = {
      {"three points: nothing is checked", View::Oblique, 3, 7, nullptr, true},
      {"four points without errors", View::Oblique, 4, 7, nullptr, true},
      {"five points, 20 px on one of them", View::Facade, 5, 12, [](SyntheticScene& s) { s.points[2].x += 20; }, true},
      {"eight points, one carries the centre", View::Oblique, 8, 2687, nullptr, true},
      {"ten ordinary points", View::Facade, 10, 3, nullptr, false},
      {"twenty points, one error set aside", View::Nadir, 20, 5, [](SyntheticScene& s) { s.points[4].y += 30; }, false},
  };
  for (const Case& c : cases) {
    SyntheticScene s = OneScene(c.view, c.points, 0.5, c.seed);
    if (c.spoil != nullptr) c.spoil(s);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.failureText;
    EXPECT_EQ(r.grossErrorMayRemain, c.flagged) << c.name;
    // The flag always comes with its reason.
    EXPECT_EQ(r.grossErrorMayRemain,
              r.testCannotSetAside || r.testCannotFire || r.weaklyCheckedPoints > 0 || r.weightyPoints > 0)
        << c.name;
    for (const PointResidual& p : r.points) {
      if (p.role != PointRole::Used || !r.hasPrecision) continue;
      EXPECT_TRUE(p.hasReliability) << c.name;
      EXPECT_GT(p.minimalErrorPx, 0.0) << c.name;
      EXPECT_GT(p.centreShiftM, 0.0) << c.name;
    }
  }
}

TEST(ResectionReliability, NoWrongCentreGoesUnflaggedOnSmallPhotographs) {
  std::mt19937_64 rng(818);
  int wrongUnflagged = 0;
  for (int i = 0; i < 600; ++i) {
    const SceneOptions options = testing::SmallPhotographWithOneGrossError(i);
    const SyntheticScene s = MakeScene(options, rng);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    // A failed or flagged result warns the user by itself. What must not happen is a result that
    // looks good and has its centre off by 1 % of the distance or more.
    if (r.ok && !r.grossErrorMayRemain && !Success(CentreOf(r), s)) ++wrongUnflagged;
  }
  EXPECT_EQ(wrongUnflagged, 0);

  // And ordinary photographs are not flagged for nothing.
  for (int points : {10, 20}) {
    // Separate seeds, 929 and 939, so the two sizes do not depend on each other.
    std::mt19937_64 clean(919 + points);
    int flagged = 0;
    for (int i = 0; i < 300; ++i) {
      SceneOptions options;
      options.view = kViews[i % 3];
      options.points = points;
      const SyntheticScene s = MakeScene(options, clean);
      if (ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{}).grossErrorMayRemain) ++flagged;
    }
    // Out of 300 photographs, nine flags (3 %) are tolerated with ten points and none with twenty.
    EXPECT_LE(flagged, points == 10 ? 9 : 0) << points << " points";
  }
}

TEST(ResectionReliability, AGoodPointSetAsideByChanceIsPutBack) {
  // A clean photograph of six points whose worst residual fails the test by
  // chance; left out, sigma0 and the intervals would shrink around a centre
  // that the true one lies outside.
  const SyntheticScene s = OneScene(View::Facade, 6, 0.5, 294);
  const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_EQ(r.usedCount, 6);
  EXPECT_EQ(r.grossCount, 0);
  // Being put back is reported separately, since the final counts alone look as if no point had
  // ever been set aside.
  EXPECT_EQ(r.putBack, 1);
  for (int k = 0; k < 3; ++k) {
    // The deviations of the centre follow those of the three angles, hence the index 3 + k.
    EXPECT_LE(std::fabs(static_cast<double>(r.centre[k]) - s.O(k)), r.intervalFactor997 * r.stdDev[3 + k]) << k;
  }
}

}  // namespace
}  // namespace stelvar
