// Photographs of cameras calibrated elsewhere: points projected by OpenCV's
// own projectPoints (tests/cameras, half a pixel added for Stelvar's pixel
// origin) oriented through the camera file OpenCV wrote.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/operations.h"
#include "core/prediction.h"
#include "data/camera_formats.h"

namespace stelvar {
namespace {

const std::string kFixtures = STELVAR_CAMERA_FIXTURES;

std::array<long double, 3> TrueCentre(const std::string& name) {
  std::ifstream file(kFixtures + "/" + name + "-centre.txt");
  std::array<long double, 3> centre{};
  file >> centre[0] >> centre[1] >> centre[2];
  return centre;
}

// A phone, a DSLR at 24 mm, a drone with fx 1 % off fy, OpenCV's sample
// calibration and a rational lens: the true centre to 1e-5 of the distance,
// the residuals within 0.05 px, and every point projected back where it was
// measured.
TEST(FieldCameraScenes, ResectionThroughOpenCvsFileIsTheTrueOne) {
  for (const std::string name : {"phone", "dslr24", "drone", "sample", "rational"}) {
    SCOPED_TRACE(name);
    const Expected<Camera> camera = LoadCamera(kFixtures + "/" + name + ".yml");
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->lens.model, CameraModel::OpenCV);
    const Expected<std::vector<ControlPoint>> points = LoadControlPoints(kFixtures + "/" + name + "-points.txt");
    ASSERT_TRUE(points);
    const Photograph photograph{*CameraAsShown(*camera), *points};
    const Expected<ResectionResult> result = FinalOrientation(photograph, {}, ResectionSettings{}, nullptr);
    ASSERT_TRUE(result) << result.failure().detail;
    ASSERT_EQ(result->grossCount, 0);
    const std::array<long double, 3> truth = TrueCentre(name);
    const ControlPoint& first = points->front();
    const long double toFirst[3] = {truth[0] - first.X, truth[1] - first.Y, truth[2] - first.Z};
    long double distance = 0;
    long double off = 0;
    for (int k = 0; k < 3; ++k) {
      distance += toFirst[k] * toFirst[k];
      off += (result->centre[k] - truth[k]) * (result->centre[k] - truth[k]);
    }
    EXPECT_LE(std::sqrt(off), 1e-5L * std::sqrt(distance));
    for (const PointResidual& point : result->points) {
      EXPECT_LE(std::hypot(point.vx, point.vy), 0.05) << point.number;
    }
    for (const ControlPoint& point : *points) {
      const std::optional<ImagePoint> at =
          ProjectPoint(photograph.camera, Solution::FromRow(result->row), point.X, point.Y, point.Z);
      ASSERT_TRUE(at);
      EXPECT_LE(std::hypot(static_cast<double>(at->x - point.image->x), static_cast<double>(at->y - point.image->y)),
                0.05);
    }
    // The guidance of the measuring view projects with the model too.
    const std::optional<PredictedPoint> predicted =
        PredictPoint(photograph.camera, *result, points->back().X, points->back().Y, points->back().Z);
    ASSERT_TRUE(predicted);
    EXPECT_LE(std::hypot(static_cast<double>(predicted->at.x - points->back().image->x),
                         static_cast<double>(predicted->at.y - points->back().image->y)),
              0.05);
  }
}

// The approximate methods see the same ideal pinhole: one of the voxel
// method's solutions (searched within 30 m: the camera stands 20 m off) is
// the true centre, and fits every point.
TEST(FieldCameraScenes, ApproximateMethodsComputeWithTheCorrectedPoints) {
  const Expected<Camera> camera = LoadCamera(kFixtures + "/drone.yml");
  const Expected<std::vector<ControlPoint>> points = LoadControlPoints(kFixtures + "/drone-points.txt");
  ASSERT_TRUE(camera && points);
  const Photograph photograph{*CameraAsShown(*camera), *points};
  const Expected<Approximation> outcome =
      ApproximateOrientation(photograph, {}, *MethodSettings(MethodOf(OrientationMethod::Voxel), {"30"}), 1, '.');
  ASSERT_TRUE(outcome);
  const std::array<long double, 3> truth = TrueCentre("drone");
  bool found = false;
  for (const Solution& solution : outcome->solutions) {
    if (solution.empty) continue;
    long double off = 0;
    for (int k = 0; k < 3; ++k) off += std::pow(solution.centre[k] - truth[k], 2);
    if (std::sqrt(off) >= 1e-2L) continue;
    found = true;
    ASSERT_TRUE(solution.rating);
    EXPECT_LE(solution.rating->rmsPx, 0.05);
  }
  EXPECT_TRUE(found);
}

// A point beyond the lens's valid radius has no correction: the computation
// is refused, naming it, not run on an invented point.
TEST(FieldCameraScenes, APointBeyondTheValidRadiusIsRefused) {
  Photograph photograph;
  photograph.camera = FieldCamera(FieldLens{CameraModel::ColmapSimpleRadial, {1000, 500, 500, -0.5}, 1000, 1000});
  for (int i = 0; i < 4; ++i) {
    ControlPoint point;
    point.number = 101 + i;
    point.X = i;
    point.image = ImagePoint{500 + 100.0L * i, 500};
    photograph.points.push_back(point);
  }
  photograph.points[3].image->x = 500 + 600;  // beyond r (1 - 0.5 r^2) = 0.544
  const Expected<std::vector<ControlPoint>> corrected = CorrectedPoints(photograph);
  ASSERT_FALSE(corrected);
  EXPECT_EQ(corrected.failure().kind, FailureKind::NotCorrected);
  EXPECT_EQ(corrected.failure().number, 104);
}

}  // namespace
}  // namespace stelvar
