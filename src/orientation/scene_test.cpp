// The three methods on control points photographed from a known orientation,
// in three geometries, with exact image coordinates and with half-pixel noise.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "orientation/genetic.h"
#include "numeric/cancel.h"
#include "orientation/minimal_set.h"
#include "orientation/scene_fixture.h"
#include "orientation/voxel.h"

namespace stelvar {
namespace {

using testing::Scene;

struct SceneCase {
  Scene scene;
  bool noise;
};

void PrintTo(const SceneCase& sceneCase, std::ostream* os) {
  *os << sceneCase.scene.name << (sceneCase.noise ? " with noise" : " exact");
}

std::string CaseName(const ::testing::TestParamInfo<SceneCase>& info) {
  return info.param.scene.name + (info.param.noise ? "_noisy" : "_exact");
}

std::vector<SceneCase> AllCases() {
  std::vector<SceneCase> cases;
  for (const auto& scene : testing::StandardScenes()) {
    cases.push_back({scene, false});
    cases.push_back({scene, true});
  }
  return cases;
}

class SceneTest : public ::testing::TestWithParam<SceneCase> {
 protected:
  void SetUp() override {
    bool visible = false;
    table_ = testing::PreparedTable(scene(), GetParam().noise, &visible);
    ASSERT_TRUE(visible);
    truth_ = testing::RotationFromAngles(scene().omega, scene().phi, scene().kappa);
    const auto& o = scene().centre;
    const auto& p = scene().points[0];
    distance_ =
        std::sqrt((o[0] - p[0]) * (o[0] - p[0]) + (o[1] - p[1]) * (o[1] - p[1]) + (o[2] - p[2]) * (o[2] - p[2]));
  }
  const Scene& scene() const { return GetParam().scene; }
  // Half a pixel at c = 1000 moves a ray by 5e-4 rad: allow some multiple
  // of that at the camera distance; exact data must come back much closer.
  long double CentreAllowance() const { return GetParam().noise ? 0.02L * distance_ : 2e-3L; }
  long double RotationAllowance() const { return GetParam().noise ? 0.02L : 1e-5L; }

  std::unique_ptr<Matice> table_;
  testing::Rotation truth_;
  long double distance_ = 0;
};

TEST_P(SceneTest, MinimalSetReturnsTheTrueOrientation) {
  std::unique_ptr<Matice> solutions;
  int distanceIterations = 0, centreIterations = 0;
  long double distanceSigma = 0, centreSigma = 0;
  ASSERT_TRUE(MinimalSetResection(*table_, distanceIterations, distanceSigma, 0.1L, scene().c, scene().x0, scene().y0,
                                  centreIterations, centreSigma, solutions));
  EXPECT_LT(testing::CentreDistance(*solutions, 1, scene().centre), GetParam().noise ? CentreAllowance() : 1e-9L);
  EXPECT_LT(testing::RotationError(*solutions, 1, truth_), GetParam().noise ? RotationAllowance() : 1e-9L);
}

TEST_P(SceneTest, VoxelSolutionsIncludeTheTrueCentre) {
  std::unique_ptr<Matice> solutions;
  int passes = 0;
  ASSERT_TRUE(
      VoxelResection(*table_, scene().voxelDistance, 1e-11L, scene().c, scene().x0, scene().y0, passes, solutions));
  ASSERT_EQ(solutions->r(), 4);
  int accepted = 0;
  int closest = 0;
  long double closestDistance = 1e30L;
  for (int row = 1; row <= 4; ++row) {
    bool empty = true;
    for (int j = 1; j <= 12; ++j) empty = empty && solutions->GetPrvek(row, j) == 0;
    if (empty) continue;
    EXPECT_EQ(accepted, row - 1) << "an empty slot stands before a solution";
    ++accepted;
    const long double gap = testing::CentreDistance(*solutions, row, scene().centre);
    if (gap < closestDistance) {
      closestDistance = gap;
      closest = row;
    }
    for (int earlier = 1; earlier < row; ++earlier) {
      long double squared = 0;
      for (int c = 10; c <= 12; ++c) {
        const long double diff = solutions->GetPrvek(row, c) - solutions->GetPrvek(earlier, c);
        squared += diff * diff;
      }
      EXPECT_GE(squared, 0.01L) << "rows " << earlier << " and " << row;
    }
  }
  ASSERT_GT(accepted, 0);
  EXPECT_LT(closestDistance, CentreAllowance());
  EXPECT_LT(testing::RotationError(*solutions, closest, truth_), RotationAllowance());
}

TEST_P(SceneTest, OneGeneticRowIsTheTrueOrientation) {
  std::unique_ptr<Matice> solutions;
  UniformRandom random(20240601);
  const int d = static_cast<int>(std::ceil(distance_));
  ASSERT_TRUE(GeneticResection(*table_, d, 15, 0.0001L, scene().c, scene().x0, scene().y0, solutions, random));
  const long double gap1 = testing::CentreDistance(*solutions, 1, scene().centre);
  const long double gap2 = testing::CentreDistance(*solutions, 2, scene().centre);
  const int best = gap1 <= gap2 ? 1 : 2;
  EXPECT_LT(std::fmin(gap1, gap2), GetParam().noise ? CentreAllowance() : 0.01L);
  EXPECT_LT(testing::RotationError(*solutions, best, truth_), GetParam().noise ? RotationAllowance() : 1e-3L);
}

// Storno: with the thread's token set, both searches end at their first round
// as a failure (the scenes above show each succeeds without it).
TEST_P(SceneTest, ASetTokenStopsTheSearches) {
  CancelToken token;
  token.Cancel();
  CancelScope scope(token);
  std::unique_ptr<Matice> solutions;
  int passes = 0;
  EXPECT_FALSE(
      VoxelResection(*table_, scene().voxelDistance, 1e-11L, scene().c, scene().x0, scene().y0, passes, solutions));
  UniformRandom random(20240601);
  const int d = static_cast<int>(std::ceil(distance_));
  EXPECT_FALSE(GeneticResection(*table_, d, 15, 0.0001L, scene().c, scene().x0, scene().y0, solutions, random));
}

INSTANTIATE_TEST_SUITE_P(Geometries, SceneTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace stelvar
