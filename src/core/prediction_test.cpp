#include "core/prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "core/operations.h"
#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

// d^T C^-1 d for the offset of `measured` from the prediction.
double Mahalanobis(const PredictedPoint& p, const ImagePoint& measured) {
  const double dx = static_cast<double>(measured.x - p.at.x), dy = static_cast<double>(measured.y - p.at.y);
  const double det = p.sxx * p.syy - p.sxy * p.sxy;
  return (p.syy * dx * dx - 2 * p.sxy * dx * dy + p.sxx * dy * dy) / det;
}

struct Coverage {
  int predictions = 0, inside997 = 0, inside50 = 0, trials = 0, oriented = 0;
  std::vector<double> semiAxes;  // the larger of each ellipse
};

// One photograph of 20 points with the example's lens distortion, measured
// with 0.5 px noise; four of its points, drawn at random, oriented; each
// other point's measurement compared with its prediction.
void RunTrial(std::mt19937_64& rng, const Camera& lens, Coverage& coverage) {
  constexpr testing::View kViews[3] = {testing::View::Facade, testing::View::Oblique, testing::View::Nadir};
  testing::SceneOptions options;
  options.view = kViews[coverage.trials++ % 3];
  options.points = 20;
  options.noisePx = 0;
  const testing::SyntheticScene scene = testing::MakeScene(options, rng);
  Camera camera = lens;
  camera.c = scene.c;
  camera.x0 = scene.x0;
  camera.y0 = scene.y0;
  std::array<long double, 12> row{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) row[static_cast<std::size_t>(3 * i + j)] = scene.R(i, j);
    row[static_cast<std::size_t>(9 + i)] = scene.O(i);
  }
  const Solution truth = Solution::FromRow(row);
  std::vector<ControlPoint> points;
  for (const ResectionPoint& p : scene.points) {
    std::optional<ImagePoint> m = ProjectPoint(camera, truth, p.X, p.Y, p.Z);
    if (!m) return;  // an oblique ray above the horizon met the ground behind the camera
    m->x += 0.5 * testing::detail::Gauss(rng);
    m->y += 0.5 * testing::detail::Gauss(rng);
    points.push_back(ControlPoint{p.number, p.X, p.Y, p.Z, m});
  }
  std::shuffle(points.begin(), points.end(), rng);
  const Photograph measured{camera, {points.begin(), points.begin() + 4}};
  const Expected<ResectionResult> result = FinalOrientation(measured, {}, ResectionSettings{}, nullptr);
  if (!result || !result->hasPrecision) return;
  ++coverage.oriented;
  const double scale50 = PredictionRegionScale(result->degreesOfFreedom, 0.5);
  for (std::size_t k = 4; k < points.size(); ++k) {
    const ControlPoint& point = points[k];
    const std::optional<PredictedPoint> p = PredictPoint(camera, *result, point.X, point.Y, point.Z);
    ASSERT_TRUE(p);
    const double distance = Mahalanobis(*p, *point.image);
    ++coverage.predictions;
    coverage.inside997 += distance <= p->scale997 ? 1 : 0;
    coverage.inside50 += distance <= scale50 ? 1 : 0;
    coverage.semiAxes.push_back(EllipseOf(*p).a);
  }
}

// The ellipses are honest: 99.7 % regions hold nearly every measurement, and
// the 50 % regions of the same covariance hold about half (regions drawn far
// too large would hold nearly all of them too).
TEST(Prediction, FourMeasuredPointsPredictTheOthers) {
  Camera lens;
  lens.k1 = 2.4e-10L;  // the example camera's lens: some 10 px at the corners
  lens.k2 = -1.5e-17L;
  lens.p1 = 4e-8L;
  lens.p2 = -2.5e-8L;
  std::mt19937_64 rng(2207);
  Coverage coverage;
  for (int trial = 0; trial < 1000; ++trial) ASSERT_NO_FATAL_FAILURE(RunTrial(rng, lens, coverage));
  ASSERT_GE(coverage.oriented, 900);
  std::nth_element(coverage.semiAxes.begin(), coverage.semiAxes.begin() + coverage.semiAxes.size() / 2,
                   coverage.semiAxes.end());
  const double share997 = static_cast<double>(coverage.inside997) / coverage.predictions;
  const double share50 = static_cast<double>(coverage.inside50) / coverage.predictions;
  std::printf(
      "predictions %d: inside the 99.7 %% ellipse %.2f %%, inside the 50 %% ellipse %.1f %%, "
      "median larger semi-axis %.1f px\n",
      coverage.predictions, 100 * share997, 100 * share50, coverage.semiAxes[coverage.semiAxes.size() / 2]);
  EXPECT_GE(share997, 0.97);
  EXPECT_NEAR(share50, 0.5, 0.08);
}

// In a left-handed grid a prediction is the right-handed one: the same
// position and ellipse for the same point with X and Y exchanged.
TEST(Prediction, ALeftHandedFrameMovesNoPrediction) {
  const std::string folder = STELVAR_EXAMPLES_DIR;
  Photograph right;
  right.camera = *LoadCamera(folder + "/camera.txt");
  right.points = *LoadControlPoints(folder + "/points.txt");
  Photograph left = right;
  left.frame.handedness = Handedness::Left;
  for (ControlPoint& p : left.points) std::swap(p.X, p.Y);
  const std::vector<bool> firstFive{true, true, true, true, true};
  const Expected<ResectionResult> a = FinalOrientation(right, firstFive, ResectionSettings{}, nullptr);
  const Expected<ResectionResult> b = FinalOrientation(left, firstFive, ResectionSettings{}, nullptr);
  ASSERT_TRUE(a && b);
  for (std::size_t k = 5; k < right.points.size(); ++k) {
    const ControlPoint& p = right.points[k];
    const std::optional<PredictedPoint> pa = PredictPoint(right.camera, *a, p.X, p.Y, p.Z);
    const std::optional<PredictedPoint> pb = PredictPoint(right.camera, *b, p.Y, p.X, p.Z);
    ASSERT_TRUE(pa && pb);
    EXPECT_NEAR(static_cast<double>(pa->at.x), static_cast<double>(pb->at.x), 1e-9);
    EXPECT_NEAR(static_cast<double>(pa->at.y), static_cast<double>(pb->at.y), 1e-9);
    EXPECT_NEAR(pa->sxx, pb->sxx, 1e-9 * pa->sxx);
    EXPECT_NEAR(pa->syy, pb->syy, 1e-9 * pa->syy);
    EXPECT_NEAR(pa->sxy, pb->sxy, 1e-9 * std::sqrt(pa->sxx * pa->syy));
  }
}

TEST(Prediction, NothingWithoutPrecisionOrBehindTheCamera) {
  std::mt19937_64 rng(5);
  testing::SceneOptions options;
  options.points = 6;
  const testing::SyntheticScene scene = testing::MakeScene(options, rng);
  Photograph photograph;
  photograph.camera.c = scene.c;
  photograph.camera.x0 = scene.x0;
  photograph.camera.y0 = scene.y0;
  for (const ResectionPoint& p : scene.points) {
    photograph.points.push_back(ControlPoint{p.number, p.X, p.Y, p.Z, ImagePoint{p.x, -p.y}});
  }
  ResectionSettings settings;
  const Expected<ResectionResult> six = FinalOrientation(photograph, {}, settings, nullptr);
  ASSERT_TRUE(six);
  const ResectionPoint& p = scene.points[0];
  EXPECT_TRUE(PredictPoint(photograph.camera, *six, p.X, p.Y, p.Z));
  const long double behind[3] = {2 * six->centre[0] - p.X, 2 * six->centre[1] - p.Y, 2 * six->centre[2] - p.Z};
  EXPECT_FALSE(PredictPoint(photograph.camera, *six, behind[0], behind[1], behind[2]));

  settings.seed = 1;
  const Expected<ResectionResult> three = FinalOrientation(photograph, {true, true, true}, settings, nullptr);
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->hasPrecision);
  EXPECT_FALSE(PredictPoint(photograph.camera, *three, p.X, p.Y, p.Z));
}

TEST(Prediction, EllipseAxesAndAngleAndTheRegionScale) {
  struct Case {
    double sxx, sxy, syy, scale;
    double a, b, angle;
  };
  const double quarter = std::atan(1.0);
  const Case cases[] = {
      {4, 0, 1, 1, 2, 1, 0},                // along x
      {1, 0, 4, 9, 6, 3, 2 * quarter},      // along y (down)
      {2.5, 1.5, 2.5, 1, 2, 1, quarter},    // towards +x +y
      {2.5, -1.5, 2.5, 1, 2, 1, -quarter},  // towards +x -y
      {1, 0, 1, 4, 2, 2, 0},                // a circle
  };
  for (const Case& c : cases) {
    PredictedPoint p;
    p.sxx = c.sxx;
    p.sxy = c.sxy;
    p.syy = c.syy;
    p.scale997 = c.scale;
    const Ellipse e = EllipseOf(p);
    EXPECT_NEAR(e.a, c.a, 1e-12) << c.sxx << " " << c.sxy << " " << c.syy;
    EXPECT_NEAR(e.b, c.b, 1e-12) << c.sxx << " " << c.sxy << " " << c.syy;
    EXPECT_NEAR(e.angle, c.angle, 1e-12) << c.sxx << " " << c.sxy << " " << c.syy;
  }
  // 2 F(2, f; 0.997): 664.7 for f = 2, the chi-square quantile 11.62 as f grows.
  EXPECT_NEAR(PredictionRegionScale(2, 0.997), 2 * (1 / 0.003 - 1), 1e-9);
  EXPECT_NEAR(PredictionRegionScale(100000, 0.997), -2 * std::log(0.003), 1e-3);
}

}  // namespace
}  // namespace stelvar
