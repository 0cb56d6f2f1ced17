#include "resection/p3p.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "geometry/rotation_angles.h"

namespace stelvar::resection {
namespace {

using Eigen::Vector3d;

struct Truth {
  Pose pose;
  std::array<Vector3d, 3> rays, points;
};

// Three points in front of a random camera, object size `size` [m].
Truth RandomTriple(std::mt19937_64& rng, double size) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Truth t;
  t.pose.R = geometry::RotationFromAngles(geometry::Angles<double>{u(rng) * 3.0, u(rng) * 1.5, u(rng) * 3.0});
  t.pose.O = Vector3d(u(rng), u(rng), u(rng)) * size;
  for (int i = 0; i < 3; ++i) {
    const Vector3d camera(u(rng) * 0.6, u(rng) * 0.4, -1.0);
    const double depth = size * (1.0 + 2.0 * (u(rng) + 1.0));
    t.rays[i] = camera.normalized();
    t.points[i] = t.pose.O + t.pose.R * (depth * t.rays[i]);
  }
  return t;
}

double PoseDistance(const Pose& a, const Pose& b, double size) {
  return std::max((a.R - b.R).norm(), (a.O - b.O).norm() / size);
}

TEST(P3P, FindsTheTruePoseAmongAllSolutionsAndEverySolutionFits) {
  std::mt19937_64 rng(7);
  int found = 0;
  const int trials = 2000;
  for (int trial = 0; trial < trials; ++trial) {
    const double size = trial % 2 == 0 ? 10.0 : 5000.0;
    const Truth t = RandomTriple(rng, size);
    std::array<Pose, 4> poses;
    const int n = SolveP3P(t.rays, t.points, poses);
    ASSERT_LE(n, 4);
    double best = 1e300;
    for (int s = 0; s < n; ++s) {
      best = std::min(best, PoseDistance(poses[s], t.pose, size));
      // Every solution is a rotation that puts each point on its ray, in front.
      EXPECT_LT((poses[s].R.transpose() * poses[s].R - Eigen::Matrix3d::Identity()).norm(), 1e-8);
      EXPECT_GT(poses[s].R.determinant(), 0.0);
      for (int i = 0; i < 3; ++i) {
        const Vector3d u = poses[s].R.transpose() * (t.points[i] - poses[s].O);
        EXPECT_GT(u.dot(t.rays[i]), 0.0);
        EXPECT_LT((u.normalized() - t.rays[i]).norm(), 1e-7);
      }
    }
    if (best < 1e-6) ++found;
  }
  // Near-critical configurations may lose a digit or two, never the solution.
  EXPECT_GE(found, trials * 998 / 1000);
}

TEST(P3P, DegenerateTriplesGiveNoSolution) {
  std::mt19937_64 rng(3);
  Truth t = RandomTriple(rng, 10.0);
  std::array<Pose, 4> poses;

  Truth collinear = t;
  collinear.points[2] = t.points[0] + 2.0 * (t.points[1] - t.points[0]);
  EXPECT_EQ(SolveP3P(collinear.rays, collinear.points, poses), 0);

  Truth coincident = t;
  coincident.points[1] = coincident.points[0];
  coincident.points[2] = coincident.points[0];
  EXPECT_EQ(SolveP3P(coincident.rays, coincident.points, poses), 0);

  Truth parallel = t;
  parallel.rays[1] = parallel.rays[0];
  EXPECT_EQ(SolveP3P(parallel.rays, parallel.points, poses), 0);
}

}  // namespace
}  // namespace stelvar::resection
