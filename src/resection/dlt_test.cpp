#include "resection/dlt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "resection/focal_scenes.h"

namespace stelvar::resection {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;
using testing::FocalScene;
using testing::FocalView;

std::vector<Vector3d> Shifted(std::vector<Vector3d> points, const Vector3d& by) {
  for (Vector3d& p : points) p += by;
  return points;
}

struct Case {
  const char* name;
  FocalView view;
  double relief;
  int points;
  double c;
  Vector3d offset;  // added to the object coordinates (a national grid)
};

TEST(Dlt, ExactPointsGiveTheTrueCamera) {
  const Case cases[] = {
      {"facade, 6 points", FocalView::Facade, 3.0, 6, 1500, Vector3d::Zero()},
      {"facade, 20 points, wide angle", FocalView::Facade, 3.0, 20, 500, Vector3d::Zero()},
      {"facade, 12 points, long lens", FocalView::Facade, 3.0, 12, 5000, Vector3d::Zero()},
      {"oblique, 6 points", FocalView::Oblique, 5.0, 6, 3000, Vector3d::Zero()},
      {"oblique, 20 points, national grid", FocalView::Oblique, 5.0, 20, 3000, Vector3d(-7.4e5, -1.04e6, 300)},
  };
  std::mt19937_64 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int t = 0; t < 20; ++t) {
      const FocalScene s = testing::MakeFocalScene(c.view, c.c, c.points, 0.0, c.relief, rng);
      const DltResult r = SolveDlt(Shifted(s.object, c.offset), s.table);
      ASSERT_EQ(r.status, DltStatus::Solved);
      const DltCamera& k = r.camera;
      const double tolerance = c.offset.norm() > 0 ? 1e-5 : 1e-7;
      EXPECT_NEAR(k.cx, s.c, tolerance * s.c);
      EXPECT_NEAR(k.cy, s.c, tolerance * s.c);
      EXPECT_NEAR(k.c, s.c, tolerance * s.c);
      EXPECT_NEAR(k.skew, 0.0, tolerance * s.c);
      EXPECT_NEAR(k.x0, s.x0, tolerance * s.c);
      EXPECT_NEAR(k.y0, s.y0, tolerance * s.c);
      EXPECT_LT((k.pose.R - s.R).norm(), tolerance);
      EXPECT_NEAR(k.pose.R.determinant(), 1.0, 1e-12);
      EXPECT_LT((k.pose.O - c.offset - s.O).norm(), tolerance * s.distance);
      EXPECT_LT(k.rmsError, 1e-6);
    }
  }
}

// 0.5 px of noise: the camera constant of a deep scene to about a percent,
// and the reported error that of the noise.
TEST(Dlt, NoisyPointsGiveACloseStart) {
  std::mt19937_64 rng(32);
  for (FocalView view : {FocalView::Facade, FocalView::Oblique}) {
    for (double c : {500.0, 5000.0}) {
      std::vector<double> cErrors, centreErrors;
      for (int t = 0; t < 50; ++t) {
        const FocalScene s = testing::MakeFocalScene(view, c, 20, 0.5, view == FocalView::Facade ? 3.0 : 5.0, rng);
        const DltResult r = SolveDlt(s.object, s.table);
        ASSERT_EQ(r.status, DltStatus::Solved);
        cErrors.push_back(std::fabs(r.camera.c - c) / c);
        centreErrors.push_back((r.camera.pose.O - s.O).norm() / s.distance);
        EXPECT_GT(r.camera.rmsError, 0.1);
        EXPECT_LT(r.camera.rmsError, 1.5);
      }
      std::sort(cErrors.begin(), cErrors.end());
      std::sort(centreErrors.begin(), centreErrors.end());

      EXPECT_LT(cErrors[25], 0.02);
      EXPECT_LT(cErrors[45], 0.06);
      EXPECT_LT(centreErrors[45], 0.06);
    }
  }
}

TEST(Dlt, RefusesWhatFixesNoCamera) {
  std::mt19937_64 rng(33);
  const FocalScene deep = testing::MakeFocalScene(FocalView::Facade, 2000, 10, 0.0, 3.0, rng);
  const FocalScene flat = testing::MakeFocalScene(FocalView::Oblique, 2000, 10, 0.0, 0.0, rng);
  struct Refusal {
    const char* name;
    std::vector<Vector3d> object;
    std::vector<Vector2d> image;
    DltStatus expected;
  };
  std::vector<Refusal> cases;
  cases.push_back({"five points",
                   {deep.object.begin(), deep.object.begin() + 5},
                   {deep.table.begin(), deep.table.begin() + 5},
                   DltStatus::TooFewPoints});
  cases.push_back({"points on a plane", flat.object, flat.table, DltStatus::Coplanar});
  {
    Refusal r{"points on a line", deep.object, deep.table, DltStatus::Coplanar};
    for (int i = 0; i < 10; ++i) r.object[i] = Vector3d(1, 2, 3) * i;
    cases.push_back(r);
  }
  {
    Refusal r{"sizes differ", deep.object, deep.table, DltStatus::InvalidInput};
    r.image.pop_back();
    cases.push_back(r);
  }
  {
    Refusal r{"NaN coordinate", deep.object, deep.table, DltStatus::InvalidInput};
    r.object[4].y() = std::numeric_limits<double>::quiet_NaN();
    cases.push_back(r);
  }
  {
    // The mirror image of a photograph fits a camera exactly, but one with
    // a reflection in it.
    Refusal r{"mirror image", deep.object, deep.table, DltStatus::NotACamera};
    for (Vector2d& m : r.image) m.x() = 2 * deep.x0 - m.x();
    cases.push_back(r);
  }
  {
    // Points reflected through the centre project where the originals do:
    // the matrix fits, but half the points lie behind the camera.
    Refusal r{"points behind the camera", deep.object, deep.table, DltStatus::NotACamera};
    for (int i = 0; i < 10; i += 2) r.object[i] = deep.O - 0.5 * (deep.object[i] - deep.O);
    cases.push_back(r);
  }
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SolveDlt(c.object, c.image).status, c.expected);
  }
}

// Random finite tables, with repeated and absurd points among them: a sound
// camera or a refusal, never a crash or a non-finite number.
TEST(Dlt, AnyFiniteInputGivesASoundCameraOrARefusal) {
  std::mt19937_64 rng(34);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double magnitudes[] = {1e-300, 1e-6, 1.0, 1e4, 1e12, 1e15, 0.0};
  for (int t = 0; t < 2000; ++t) {
    const int n = 6 + static_cast<int>(rng() % 10);
    const double objectSize = magnitudes[rng() % 7], imageSize = magnitudes[rng() % 7];
    std::vector<Vector3d> object(n);
    std::vector<Vector2d> image(n);
    for (int i = 0; i < n; ++i) {
      object[i] = Vector3d(unit(rng), unit(rng), unit(rng)) * objectSize;
      image[i] = Vector2d(unit(rng), unit(rng)) * imageSize;
      if (t % 4 == 0 && i > 2) object[i] = object[i - 3];
    }
    const DltResult r = SolveDlt(object, image);
    if (r.status != DltStatus::Solved) continue;
    const DltCamera& k = r.camera;
    ASSERT_TRUE(k.pose.R.allFinite() && k.pose.O.allFinite());
    ASSERT_TRUE(std::isfinite(k.c) && std::isfinite(k.x0) && std::isfinite(k.y0) && std::isfinite(k.rmsError));
    EXPECT_GT(k.cx, 0);
    EXPECT_GT(k.cy, 0);
    EXPECT_NEAR(k.pose.R.determinant(), 1.0, 1e-9);
    for (const Vector3d& p : object) EXPECT_TRUE(InFront(k.pose.R.transpose() * (p - k.pose.O)));
  }
}

}  // namespace
}  // namespace stelvar::resection
