#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "mapping/plane.h"
#include "mapping/plane_option.h"
#include "mapping/terrain.h"

namespace stelvar::mapping {
namespace {

using Eigen::Vector3d;
constexpr float kHole = std::numeric_limits<float>::quiet_NaN();

TEST(Plane, HorizontalMeetsRaysAndRefusesParallelOnesAndThoseBehind) {
  const Plane plane = Plane::Horizontal(250);
  const Hit hit = plane.Intersect(Vector3d(1000, 2000, 400), Vector3d(3, 4, -1.5));
  ASSERT_TRUE(hit.ok());
  EXPECT_DOUBLE_EQ(hit.point.z(), 250);
  EXPECT_NEAR(hit.point.x(), 1300, 1e-9);
  EXPECT_NEAR(hit.point.y(), 2400, 1e-9);
  EXPECT_EQ(plane.Intersect(Vector3d(0, 0, 400), Vector3d(1, 0, 1e-9)).failure, HitFailure::Parallel);
  EXPECT_EQ(plane.Intersect(Vector3d(0, 0, 400), Vector3d(1, 0, 0.5)).failure, HitFailure::Behind);
  EXPECT_EQ(plane.HeightAt(-5e5, 3e6), 250);
}

TEST(Plane, FitsTheLeastSquaresPlaneAndGivesItsAxes) {
  // A facade facing south (-Y), lightly leaning: points on it up to a few mm.
  const Vector3d normal = Vector3d(0.05, -1, 0.02).normalized();
  const Plane truth = Plane::Through(Vector3d(-740000, -1040000, 300), normal);
  std::vector<PlanePoint> points;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> along(-10, 10), noise(-0.002, 0.002);
  for (int k = 0; k < 12; ++k) {
    const Vector3d onPlane = truth.FromPlane(along(random), along(random));
    points.push_back({static_cast<long double>(k + 1), onPlane + noise(random) * normal});
  }
  const PlaneFit fit = FitPlane(points, OnPlaneTolerance(points));
  ASSERT_TRUE(fit.ok()) << PlaneFailureText(fit);
  const Plane facing = fit.plane->Facing(Vector3d(-740000, -1040100, 300));
  EXPECT_GT(facing.Normal().dot(normal), 1 - 1e-5);
  EXPECT_LT(fit.maxDistanceM, 0.003);
  // u runs along the facade (horizontal), v up it, u x v the normal.
  EXPECT_NEAR(facing.AxisU().z(), 0, 1e-12);
  EXPECT_GT(facing.AxisV().z(), 0.99);
  EXPECT_NEAR((facing.AxisU().cross(facing.AxisV()) - facing.Normal()).norm(), 0, 1e-12);
  const Vector3d p = facing.FromPlane(3.5, -2);
  EXPECT_NEAR((facing.InPlane(p) - Eigen::Vector2d(3.5, -2)).norm(), 0, 1e-9);
  EXPECT_FALSE(facing.HeightAt(0, 0) && std::abs(facing.Normal().z()) < 1e-12);

  const Plane flat = Plane::Horizontal(0);
  EXPECT_EQ(flat.AxisU(), Vector3d::UnitX());
  EXPECT_EQ(flat.AxisV(), Vector3d::UnitY());
}

TEST(Plane, RefusesPointsThatDoNotMakeOne) {
  const auto at = [](double x, double y, double z, long double n = 0) { return PlanePoint{n, Vector3d(x, y, z)}; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<PlanePoint> points;
    PlaneFailure failure;
    long double worst;
  } cases[] = {
      {{at(0, 0, 0), at(1, 0, 0)}, PlaneFailure::TooFewPoints, 0},
      {{at(0, 0, 0), at(1, 1, 1), at(2, 2, 2), at(-3, -3, -3)}, PlaneFailure::Collinear, 0},
      {{at(5, 5, 5), at(5, 5, 5), at(5, 5, 5)}, PlaneFailure::Collinear, 0},
      {{at(0, 0, 0, 1), at(1, 0, nan, 2), at(0, 1, 0, 3)}, PlaneFailure::NotFinite, 2},
      {{at(0, 0, 0, 11), at(10, 0, 0, 12), at(0, 10, 0, 13), at(10, 10, 0, 14), at(5, 5, 3, 15)},
       PlaneFailure::NotOnePlane,
       15},
  };
  for (const Case& c : cases) {
    const PlaneFit fit = FitPlane(c.points, OnPlaneTolerance(c.points));
    EXPECT_EQ(fit.failure, c.failure);
    EXPECT_FALSE(fit.plane);
    if (c.worst != 0) {
      EXPECT_EQ(fit.worst, c.worst);
      EXPECT_NE(PlaneFailureText(fit).find(std::to_string(static_cast<int>(c.worst))), std::string::npos);
    }
  }
  // Without a tolerance the spread is only reported.
  const PlaneFit loose = FitPlane(cases[4].points);
  ASSERT_TRUE(loose.ok());
  EXPECT_EQ(loose.worst, 15);
}

// A small model with a ridge, a valley and a few holes; cell (i, j) centre at
// X = 500 + 10 (i + 0.5), Y = 900 - 10 (j + 0.5), as GDAL places them.
TerrainGrid Hills(std::int64_t width, std::int64_t height, bool holes) {
  TerrainGrid grid;
  grid.width = width;
  grid.height = height;
  grid.transform = {500, 10, 0, 900, 0, -10};
  grid.heights.resize(static_cast<std::size_t>(width * height));
  for (std::int64_t j = 0; j < height; ++j) {
    for (std::int64_t i = 0; i < width; ++i) {
      const double ridge = 40 * std::exp(-std::pow((i - 0.4 * width) / 3.0, 2));
      const double valley = -25 * std::exp(-std::pow((j - 0.6 * height) / 2.5, 2));
      grid.heights[static_cast<std::size_t>(j * width + i)] =
          static_cast<float>(200 + ridge + valley + 3 * std::sin(0.7 * i) * std::cos(0.9 * j));
    }
  }
  if (holes) {
    for (std::int64_t k : {3 * width + 4, 7 * width + 12, 7 * width + 13, 8 * width + 12}) {
      grid.heights[static_cast<std::size_t>(k)] = kHole;
    }
  }
  return grid;
}

std::unique_ptr<Terrain> Make(TerrainGrid grid) {
  TerrainFailure failure;
  auto terrain = Terrain::Create(std::move(grid), failure);
  EXPECT_EQ(failure, TerrainFailure::None) << TerrainFailureText(failure);
  return terrain;
}

// The first sign change of ray height minus surface height along the ray,
// by fine steps and bisection: the slow answer the pyramid must agree with.
std::optional<double> FirstCrossing(const Terrain& terrain, const Vector3d& o, const Vector3d& d, double tMax) {
  const int steps = 20000;
  std::optional<double> previous;
  double tPrevious = 0;
  for (int k = 1; k <= steps; ++k) {
    const double t = tMax * k / steps;
    const Vector3d p = o + t * d;
    const std::optional<double> h = terrain.HeightAt(p.x(), p.y());
    if (!h) {
      previous.reset();
      continue;
    }
    const double f = p.z() - *h;
    if (previous && (*previous > 0) != (f > 0)) {
      double a = tPrevious, b = t;
      for (int n = 0; n < 60; ++n) {
        const double m = 0.5 * (a + b);
        const Vector3d q = o + m * d;
        const std::optional<double> hm = terrain.HeightAt(q.x(), q.y());
        if (!hm) break;
        if ((q.z() - *hm > 0) == (*previous > 0))
          a = m;
        else
          b = m;
      }
      return 0.5 * (a + b);
    }
    previous = f;
    tPrevious = t;
  }
  return std::nullopt;
}

TEST(Terrain, PlacesHeightsAtCellCentresAndInterpolatesBilinearly) {
  const auto terrain = Make(Hills(30, 20, true));
  ASSERT_TRUE(terrain);
  const auto cell = [&](int i, int j) { return *terrain->Cell(i, j); };
  EXPECT_DOUBLE_EQ(*terrain->HeightAt(500 + 10 * 5.5, 900 - 10 * 2.5), cell(5, 2));
  const double mid = 0.25 * (cell(5, 2) + cell(6, 2) + cell(5, 3) + cell(6, 3));
  EXPECT_NEAR(*terrain->HeightAt(500 + 10 * 6, 900 - 10 * 3), mid, 1e-9);
  // The surface ends at the outermost centres; a square touching a hole is one.
  EXPECT_FALSE(terrain->HeightAt(500 + 10 * 0.4, 900 - 10 * 5));
  EXPECT_TRUE(terrain->HeightAt(500 + 10 * 0.5, 900 - 10 * 5));
  EXPECT_FALSE(terrain->HeightAt(500 + 10 * 4.8, 900 - 10 * 3.2));
  const std::array<double, 4> extent = terrain->Extent();
  EXPECT_DOUBLE_EQ(extent[0], 505);
  EXPECT_DOUBLE_EQ(extent[2], 795);
  EXPECT_DOUBLE_EQ(extent[1], 705);
  EXPECT_DOUBLE_EQ(extent[3], 895);
}

TEST(Terrain, MeetsRaysFirstAndExactlyOnTheBilinearSurface) {
  // Wide enough for three pyramid levels, with holes on the way.
  const auto terrain = Make(Hills(150, 90, true));
  ASSERT_TRUE(terrain);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  int agree = 0, met = 0, total = 300;
  for (int n = 0; n < total; ++n) {
    // Cameras above and beside the model, looking down at 2 to 40 degrees.
    const Vector3d o(400 + 100 * unit(random), 950 - 1000 * unit(random), 250 + 60 * unit(random));
    const double azimuth = 2 * M_PI * unit(random), down = (2 + 38 * unit(random)) * M_PI / 180;
    const Vector3d d(std::cos(azimuth) * std::cos(down), std::sin(azimuth) * std::cos(down), -std::sin(down));
    const Hit hit = terrain->Intersect(o, d);
    const std::optional<double> slow = FirstCrossing(*terrain, o, d, 3000);
    if (!hit.ok()) {
      EXPECT_FALSE(slow) << "ray " << n;
      continue;
    }
    ++met;
    const std::optional<double> h = terrain->HeightAt(hit.point.x(), hit.point.y());
    ASSERT_TRUE(h);
    EXPECT_NEAR(hit.point.z(), *h, 1e-6);
    EXPECT_NEAR((o + hit.t * d - hit.point).norm(), 0, 1e-6);
    ASSERT_TRUE(slow) << "ray " << n;
    // Never later than the first crossing; earlier only by a touch the steps missed.
    EXPECT_LT(hit.t, *slow + 1e-6);
    if (std::abs(hit.t - *slow) < 1e-6) ++agree;
  }
  EXPECT_GT(met, total / 3);
  EXPECT_GE(agree, met * 99 / 100);
}

TEST(Terrain, GradientIsTheSurfaceSlopeAndRotatedGridsAreOneSurface) {
  TerrainGrid grid = Hills(20, 20, false);
  // The same grid turned by 30 degrees about its corner.
  const double a = M_PI / 6, c = std::cos(a), s = std::sin(a);
  TerrainGrid turned = grid;
  turned.transform = {500, 10 * c, 10 * s, 900, 10 * s, -10 * c};
  const auto plain = Make(grid), rotated = Make(turned);
  ASSERT_TRUE(plain && rotated);
  const Vector3d o(560, 820, 400), d(0.3, -0.2, -1);
  const Hit hit = plain->Intersect(o, d);
  ASSERT_TRUE(hit.ok());
  const double step = 1e-4;
  const double hx =
      (*plain->HeightAt(hit.point.x() + step, hit.point.y()) - *plain->HeightAt(hit.point.x() - step, hit.point.y())) /
      (2 * step);
  EXPECT_NEAR(-hit.gradient.x(), hx, 1e-6);
  EXPECT_EQ(hit.gradient.z(), 1);
  // A cell centre of the turned grid lies where its transform puts it.
  const double u = 7.5, v = 4.5;
  const double X = 500 + u * 10 * c + v * 10 * s, Y = 900 + u * 10 * s - v * 10 * c;
  EXPECT_NEAR(*rotated->HeightAt(X, Y), *rotated->Cell(7, 4), 1e-9);
}

TEST(Terrain, RaysThatMissSayIt) {
  const auto terrain = Make(Hills(30, 20, false));
  ASSERT_TRUE(terrain);
  // Upwards, away from the model, and over its edge into the void.
  EXPECT_EQ(terrain->Intersect(Vector3d(600, 800, 400), Vector3d(0, 0, 1)).failure, HitFailure::Misses);
  EXPECT_EQ(terrain->Intersect(Vector3d(0, 0, 400), Vector3d(-1, 0, -0.1)).failure, HitFailure::Misses);
  EXPECT_EQ(terrain->Intersect(Vector3d(600, 800, 400), Vector3d(1, 0, 0.01)).failure, HitFailure::Misses);
  // Straight down onto a centre.
  const Hit down = terrain->Intersect(Vector3d(555, 875, 400), Vector3d(0, 0, -1));
  ASSERT_TRUE(down.ok());
  EXPECT_NEAR(down.point.z(), *terrain->Cell(5, 2), 1e-9);
}

// The proofs that a box of the surface sees an eye, or that it is hidden
// from it, hold for every point of it by the ray test itself (on a plain
// and on a rotated grid, holes included), and HeightsAlong is HeightAt
// along a line.
TEST(Terrain, SeesAllAndHidesAllOnlyWhereEveryPointsRaySaysSo) {
  TerrainGrid rotated = Hills(40, 30, true);
  rotated.transform = {500, 8, 6, 900, 6, -8};
  int seen = 0, hidden = 0, neither = 0;
  for (TerrainGrid grid : {Hills(40, 30, true), rotated}) {
    const auto terrain = Make(std::move(grid));
    ASSERT_TRUE(terrain);
    const std::array<double, 4> e = terrain->Extent();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int n = 0; n < 600; ++n) {
      const double size = 0.5 + 60 * unit(random) * unit(random);
      const double anyX = e[0] + (e[2] - e[0] - size) * unit(random), y0 = e[1] + (e[3] - e[1] - size) * unit(random);
      // Half the eyes low to the west of the ridge, looking at what lies behind it.
      const bool behind = n % 2 == 0;
      const double x0 = behind ? 720 + (e[2] - 720 - size) * unit(random) : anyX;
      const Vector3d eye =
          behind ? Vector3d(e[0] - 100, e[1] + (e[3] - e[1]) * unit(random), 200 + 30 * unit(random))
                 : Vector3d(e[0] - 200 + (e[2] - e[0] + 400) * unit(random),
                            e[1] - 200 + (e[3] - e[1] + 400) * unit(random), 180 + 1500 * std::pow(unit(random), 3));
      const bool allSeen = terrain->SeesAll(x0, y0, x0 + size, y0 + size, eye);
      const bool allHidden = terrain->HidesAll(x0, y0, x0 + size, y0 + size, eye);
      ASSERT_FALSE(allSeen && allHidden);
      if (!allSeen && !allHidden) {
        ++neither;
        continue;
      }
      ++(allSeen ? seen : hidden);
      for (int a = 0; a <= 8; ++a) {
        for (int b = 0; b <= 8; ++b) {
          const double x = x0 + size * a / 8, y = y0 + size * b / 8;
          const std::optional<double> z = terrain->HeightAt(x, y);
          if (!z) continue;
          const Vector3d foot(x, y, *z), towards = eye - foot;
          const Hit hit = terrain->Intersect(foot + (1e-3 / towards.norm()) * towards, towards);
          ASSERT_EQ(hit.ok() && hit.t < 1, allHidden)
              << "box " << x0 << " " << y0 << " " << size << " point " << a << " " << b;
        }
      }
    }

    // Obliquely, and along the model's rows (across the whole model, its
    // first and last rows included), from before it to past it.
    const double dx = (e[2] - e[0]) / 130.5;  // no point within rounding of the far edge
    const std::array<std::array<double, 4>, 4> lines = {{{e[0] - 3, e[1] + 7, 1.7, 0.9},
                                                         {e[0] - 10.25 * dx, e[1] + 0.37 * (e[3] - e[1]), dx, 0},
                                                         {e[0] - 10.25 * dx, e[1], dx, 0},
                                                         {e[0] - 10.25 * dx, e[3], dx, 0}}};
    for (const auto& [x, y, stepX, stepY] : lines) {
      double along[150];
      terrain->HeightsAlong(x, y, stepX, stepY, 150, along);
      for (int k = 0; k < 150; ++k) {
        const std::optional<double> z = terrain->HeightAt(x + stepX * k, y + stepY * k);
        if (z) {
          EXPECT_NEAR(along[k], *z, 1e-9) << k;
        } else {
          EXPECT_TRUE(std::isnan(along[k])) << k;
        }
      }
    }
  }
  EXPECT_GT(seen, 60);
  EXPECT_GT(hidden, 10);
  EXPECT_GT(neither, 60);
}

TEST(Terrain, RefusesModelsItCannotHoldAndStaysBoundedOnHostileOnes) {
  struct Case {
    std::int64_t width, height;
    std::size_t values;
    float fill;
    TerrainFailure failure;
  } cases[] = {
      {1, 1000000000, 0, 1, TerrainFailure::WrongSize},
      {100000, 100000, 0, 1, TerrainFailure::TooLarge},
      {1, 1000, 1000, 1, TerrainFailure::NoSquares},
      {10, 10, 99, 1, TerrainFailure::WrongSize},
      {10, 10, 100, kHole, TerrainFailure::NoHeights},
      {10, 10, 100, std::numeric_limits<float>::infinity(), TerrainFailure::BadHeight},
  };
  for (const Case& c : cases) {
    TerrainGrid grid;
    grid.width = c.width;
    grid.height = c.height;
    grid.heights.assign(c.values, c.fill);
    TerrainFailure failure;
    EXPECT_FALSE(Terrain::Create(std::move(grid), failure));
    EXPECT_EQ(failure, c.failure);
  }
  TerrainGrid flat;
  flat.width = flat.height = 4;
  flat.heights.assign(16, 0);
  flat.transform = {0, 1, 0, 0, 2, 0};  // cells with no area
  TerrainFailure failure;
  EXPECT_FALSE(Terrain::Create(flat, failure));
  EXPECT_EQ(failure, TerrainFailure::BadTransform);

  // A checkerboard of holes: no square has four heights, yet every block of
  // the pyramid holds some; a grazing ray walks it to the end and misses.
  TerrainGrid board;
  board.width = board.height = 1200;
  board.heights.resize(1200 * 1200);
  for (std::size_t k = 0; k < board.heights.size(); ++k) board.heights[k] = ((k / 1200 + k) % 2) ? kHole : 5.0f;
  board.heights[0] = board.heights[1] = board.heights[1200] = board.heights[1201] = 5;  // one square
  const auto sparse = Make(std::move(board));
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->Intersect(Vector3d(-10, 10, 5.5), Vector3d(1, -1, -1e-7)).failure, HitFailure::Misses);
}

}  // namespace
}  // namespace stelvar::mapping

namespace stelvar::mapping {
namespace {

TEST(PlaneOption, ReadsTheThreeFormsAndRefusesTheRest) {
  PlaneOption option;
  std::string error;
  ASSERT_TRUE(ParsePlaneOption("z=251.5", option, error));
  EXPECT_EQ(option.kind, PlaneOption::Kind::Height);
  EXPECT_EQ(option.height, 251.5);
  ASSERT_TRUE(ParsePlaneOption("points=1,2,3,7", option, error));
  EXPECT_EQ(option.kind, PlaneOption::Kind::Points);
  EXPECT_EQ(option.numbers, (std::vector<long double>{1, 2, 3, 7}));
  ASSERT_TRUE(ParsePlaneOption("fit", option, error));
  EXPECT_EQ(option.kind, PlaneOption::Kind::Fit);
  for (const char* bad : {"", "z=", "z=nan", "z=1e9", "points=1,2", "points=1,,3", "points=1,x,3", "Fit", "h=3"}) {
    error.clear();
    EXPECT_FALSE(ParsePlaneOption(bad, option, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_EQ(option.kind, PlaneOption::Kind::Fit);  // a refused text changes nothing
}

TEST(PlaneOption, ResolvesThePlaneFromTheControlPoints) {
  const auto point = [](long double n, long double X, long double Y, long double Z) {
    return ControlPoint{n, X, Y, Z, ImagePoint{0, 0}};
  };
  std::vector<ControlPoint> points = {point(1, 0, 0, 5), point(2, 10, 0, 5), point(3, 0, 10, 5), point(4, 10, 10, 5),
                                      point(9, 5, 5, 40)};
  ResectionResult result;
  result.points.resize(5);
  for (int k = 0; k < 5; ++k) result.points[static_cast<std::size_t>(k)].role = PointRole::Used;
  PlaneOption fit;
  std::string error;
  ASSERT_TRUE(ParsePlaneOption("fit", fit, error));
  std::optional<Plane> plane;
  EXPECT_FALSE(ResolvePlane(fit, points, &result, plane, error));
  EXPECT_NE(error.find("bod 9"), std::string::npos) << error;
  result.points[4].role = PointRole::GrossError;
  ASSERT_TRUE(ResolvePlane(fit, points, &result, plane, error)) << error;
  EXPECT_NEAR(*plane->HeightAt(3, 3), 5, 1e-12);

  PlaneOption through;
  ASSERT_TRUE(ParsePlaneOption("points=1,2,8", through, error));
  EXPECT_FALSE(ResolvePlane(through, points, &result, plane, error));
  EXPECT_NE(error.find("8"), std::string::npos);
}

}  // namespace
}  // namespace stelvar::mapping
