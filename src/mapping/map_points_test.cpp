#include "mapping/map_points.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>
#include <random>

#include "core/operations.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"

namespace stelvar::mapping {
namespace {

using Eigen::Vector3d;

// Hills and valleys over 8 km, 20 m cells, heights about 300 m +- 150 m.
std::unique_ptr<Terrain> Landscape() {
  TerrainGrid grid;
  grid.width = grid.height = 400;
  grid.transform = {-4000, 20, 0, 4000, 0, -20};
  grid.heights.resize(400 * 400);
  for (int j = 0; j < 400; ++j) {
    for (int i = 0; i < 400; ++i) {
      const double x = i / 400.0, y = j / 400.0;
      const double ridge = 120 * std::exp(-std::pow((x + 0.6 * y - 0.9) / 0.06, 2));
      const double valley = -80 * std::exp(-std::pow((y - 0.55) / 0.08, 2));
      grid.heights[static_cast<std::size_t>(j * 400 + i)] =
          static_cast<float>(300 + ridge + valley + 25 * std::sin(9 * x) * std::cos(7 * y));
    }
  }
  TerrainFailure failure;
  return Terrain::Create(std::move(grid), failure);
}

Camera TestCamera() {
  Camera camera;
  camera.c = 3000;
  camera.x0 = 2010;
  camera.y0 = 1490;
  camera.k1 = 2e-9;
  camera.k2 = -1e-16;
  camera.p1 = 3e-8;
  camera.p2 = -2e-8;
  return camera;
}

// A camera looking at `azimuth` and `down` below the horizon from `centre`.
Solution Looking(const Vector3d& centre, double azimuth, double down) {
  const Vector3d forward(std::cos(down) * std::cos(azimuth), std::cos(down) * std::sin(azimuth), -std::sin(down));
  const Vector3d right = forward.cross(Vector3d::UnitZ()).normalized();
  const Vector3d up = right.cross(forward);
  Eigen::Matrix3d r;
  r.col(0) = right;
  r.col(1) = up;
  r.col(2) = -forward;
  std::array<long double, 12> row{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) row[static_cast<std::size_t>(3 * i + j)] = r(i, j);
    row[static_cast<std::size_t>(9 + i)] = centre(i);
  }
  return Solution::FromRow(row);
}

// A result that is the true orientation itself, without precision: where
// the true rays meet the surface.
ResectionResult Truth(const Solution& pose) {
  ResectionResult truth;
  truth.ok = true;
  truth.row = pose.Row();
  truth.centre = pose.centre;
  return truth;
}

struct Scene {
  Camera camera = TestCamera();
  Solution pose;
  ResectionResult result;
  std::vector<ImagePoint> measured;
  std::vector<Vector3d> truth;
};

double Gauss(std::mt19937_64& random) { return std::normal_distribution<double>(0, 1)(random); }

// Twelve control points where the true rays of random pixels meet the
// surface, measured with `noise` px; the orientation adjusted from them;
// then `count` further points measured with the same noise, to map.
std::optional<Scene> MakeScene(const Surface& surface, const Solution& pose, double noise, int count,
                               InteriorMask calibrate, std::mt19937_64& random) {
  Scene scene;
  scene.pose = pose;
  std::uniform_real_distribution<double> x(100, 3900), y(100, 2900);
  auto truePoints = [&](int wanted, std::vector<Vector3d>& at) {
    for (int tries = 0; tries < 50 * wanted && static_cast<int>(at.size()) < wanted; ++tries) {
      const std::vector<MappedPoint> p =
          MapImagePoints(scene.camera, Truth(pose), surface, {ImagePoint{x(random), y(random)}}, {}, 1);
      if (p[0].ok() && p[0].distanceM < 20000) at.push_back(p[0].position);
    }
    return static_cast<int>(at.size()) == wanted;
  };
  auto measure = [&](const Vector3d& p) {
    std::optional<ImagePoint> m = ProjectPoint(scene.camera, pose, p.x(), p.y(), p.z());
    if (m) {
      m->x += noise * Gauss(random);
      m->y += noise * Gauss(random);
    }
    return m;
  };
  std::vector<Vector3d> control;
  if (!truePoints(12, control)) return std::nullopt;
  Photograph photograph;
  photograph.camera = scene.camera;
  for (std::size_t k = 0; k < control.size(); ++k) {
    photograph.points.push_back(
        {static_cast<long double>(k + 1), control[k].x(), control[k].y(), control[k].z(), measure(control[k])});
  }
  ResectionSettings settings;
  settings.calibrate = calibrate;
  const Expected<ResectionResult> result = FinalOrientation(photograph, {}, settings, nullptr);
  if (!result || result->usedCount != 12 || result->interior.estimated != calibrate) return std::nullopt;
  scene.result = *result;
  std::vector<Vector3d> targets;
  if (!truePoints(count, targets)) return std::nullopt;
  for (const Vector3d& p : targets) {
    const std::optional<ImagePoint> m = measure(p);
    if (!m) return std::nullopt;
    scene.measured.push_back(*m);
    scene.truth.push_back(p);
  }
  return scene;
}

TEST(MapPoints, NoiseFreeMappingLiesOnTheSurfaceAndReprojectsOntoTheMeasurement) {
  const auto terrain = Landscape();
  ASSERT_TRUE(terrain);
  const Plane facade = Plane::Through(Vector3d(0, 2500, 0), Vector3d(0, -1, 0));
  std::mt19937_64 random(5);
  struct Case {
    const Surface* surface;
    Solution pose;
  } cases[] = {
      {terrain.get(), Looking(Vector3d(-3500, -3500, 900), M_PI / 4, 0.2)},
      {terrain.get(), Looking(Vector3d(3000, 3000, 700), -3 * M_PI / 4, 0.1)},
      {&facade, Looking(Vector3d(10, 2440, 15), M_PI / 2 + 0.2, -0.1)},
  };
  for (const Case& c : cases) {
    const Camera camera = TestCamera();
    std::vector<ImagePoint> measured;
    for (int k = 0; k < 200; ++k) measured.push_back({50 + 3900 * (k % 20) / 19.0, 50 + 2900 * (k / 20) / 9.0});
    const std::vector<MappedPoint> mapped = MapImagePoints(camera, Truth(c.pose), *c.surface, measured, {});
    int met = 0;
    for (std::size_t k = 0; k < measured.size(); ++k) {
      if (!mapped[k].ok()) continue;
      ++met;
      const Vector3d& p = mapped[k].position;
      if (c.surface == terrain.get()) {
        EXPECT_NEAR(p.z(), *terrain->HeightAt(p.x(), p.y()), 1e-6);
      } else {
        EXPECT_NEAR(facade.Distance(p), 0, 1e-6);
      }
      const std::optional<ImagePoint> back = ProjectPoint(camera, c.pose, p.x(), p.y(), p.z());
      ASSERT_TRUE(back);
      EXPECT_NEAR(static_cast<double>(back->x - measured[k].x), 0, 1e-6);
      EXPECT_NEAR(static_cast<double>(back->y - measured[k].y), 0, 1e-6);
    }
    EXPECT_GT(met, 50);
  }
}

// The reported precision means what it says: over generated photographs
// (5 to 60 degrees below the horizon, 0.5 px noise, twelve control points)
// the mapped points fall in their 99.7 % ellipse in at least 99 % of cases
// and in their 50 % ellipse in at least 45 %.
TEST(MapPoints, EllipsesHoldTheTruthAsOftenAsTheySay) {
  const auto terrain = Landscape();
  ASSERT_TRUE(terrain);
  const Plane ground = Plane::Horizontal(250);
  const Plane facade = Plane::Through(Vector3d(0, 2500, 0), Vector3d(0, -1, 0));
  std::mt19937_64 random(20270103);
  std::uniform_real_distribution<double> unit(0, 1);
  // The terrain a second time with the camera constant and principal point
  // estimated: their covariance travels with the orientation's.
  const InteriorMask interior = InteriorBit(kInteriorC) | InteriorBit(kInteriorX0) | InteriorBit(kInteriorY0);
  const struct {
    const Surface* surface;
    InteriorMask calibrate;
  } cases[] = {{terrain.get(), 0}, {&ground, 0}, {&facade, 0}, {terrain.get(), interior}};
  for (const auto& [surface, calibrate] : cases) {
    int inside997 = 0, inside50 = 0, insideZ = 0, total = 0, flagged = 0;
    for (int n = 0; n < 200 && total < 300; ++n) {
      const double down = (5 + 55 * unit(random)) * M_PI / 180;
      Solution pose;
      if (surface == &facade) {
        pose = Looking(Vector3d(40 * unit(random) - 20, 2450 - 40 * unit(random), 10 + 10 * unit(random)),
                       M_PI / 2 + 0.3 * (unit(random) - 0.5), 0.2 * (unit(random) - 0.5));
      } else {
        const double height = 300 + 600 * unit(random), azimuth = 2 * M_PI * unit(random);
        const double back = std::min(3000.0, height / std::tan(down));
        pose = Looking(Vector3d(-back * std::cos(azimuth), -back * std::sin(azimuth), 400 + height), azimuth, down);
      }
      std::optional<Scene> scene = MakeScene(*surface, pose, 0.5, 5, calibrate, random);
      if (!scene) continue;
      const std::vector<MappedPoint> mapped =
          MapImagePoints(scene->camera, scene->result, *surface, scene->measured, {});
      const double scale50 = PredictionRegionScale(scene->result.degreesOfFreedom, 0.5);
      const double scale997 = HorizontalRegionScale(scene->result);
      for (std::size_t k = 0; k < mapped.size(); ++k) {
        if (!mapped[k].ok()) continue;
        ASSERT_TRUE(mapped[k].hasPrecision);
        // On the facade the position has no spread across it: its two
        // dimensions are those along the plane.
        Eigen::Matrix<double, 3, 2> axes;
        axes.col(0) = surface == &facade ? facade.AxisU() : Vector3d::UnitX();
        axes.col(1) = surface == &facade ? facade.AxisV() : Vector3d::UnitY();
        const Eigen::Vector2d e = axes.transpose() * (mapped[k].position - scene->truth[k]);
        const Eigen::Matrix2d c = axes.transpose() * mapped[k].covariance * axes;
        const double d2 = e.dot(c.inverse() * e);
        ++total;
        inside997 += d2 <= scale997;
        inside50 += d2 <= scale50;
        insideZ += std::abs(mapped[k].position.z() - scene->truth[k].z()) <= mapped[k].intervalZ997M + 1e-9;
        flagged += mapped[k].flagged;
      }
    }
    ASSERT_GE(total, 200);
    EXPECT_GE(inside997, 0.99 * total) << inside997 << " of " << total;
    EXPECT_GE(inside50, 0.45 * total) << inside50 << " of " << total;
    EXPECT_LE(inside50, 0.6 * total) << inside50 << " of " << total;
    EXPECT_GE(insideZ, 0.99 * total) << insideZ << " of " << total;
    std::printf("inside997 %d inside50 %d insideZ %d flagged %d of %d\n", inside997, inside50, insideZ, flagged, total);
  }
}

}  // namespace
}  // namespace stelvar::mapping
