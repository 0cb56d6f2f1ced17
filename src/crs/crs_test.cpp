#include <gtest/gtest.h>

#include <cmath>

#include "core/operations.h"
#include "core/reference.h"
#include "crs/proj_service.h"

namespace stelvar {
namespace {

const std::string kExamples = STELVAR_EXAMPLES_DIR;

Photograph Example(const char* points) {
  Photograph photograph;
  photograph.camera = *LoadCamera(kExamples + "/camera.txt");
  photograph.points = *LoadControlPoints(kExamples + "/" + points);
  return photograph;
}

std::array<double, 3> Geocentric(ProjService& proj, const std::array<long double, 3>& geographic) {
  std::vector<std::array<double, 3>> p{
      {static_cast<double>(geographic[0]), static_cast<double>(geographic[1]), static_cast<double>(geographic[2])}};
  std::string error;
  EXPECT_TRUE(
      proj.Transform("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart "
                     "+ellps=WGS84",
                     false, p, error))
      << error;
  return p[0];
}

TEST(Crs, GeographicPointsGiveTheCentreOfTheirCartesianForm) {
  ProjService proj;
  Photograph geographic = Example("points-wgs84.txt");
  Expected<ObjectFrame> frame = DeclareCrs(proj, "EPSG:4326");
  ASSERT_TRUE(frame) << frame.failure().detail;
  Expected<std::vector<ControlPoint>> local = PointsInLocalFrame(proj, *frame, geographic.points);
  ASSERT_TRUE(local) << local.failure().detail;
  const Photograph converted{geographic.camera, *local, *frame};
  const ResectionSettings settings;
  const Expected<ResectionResult> a = FinalOrientation(converted, {}, settings, nullptr);
  ASSERT_TRUE(a);
  const std::optional<std::array<long double, 3>> centreA = FromLocalFrame(proj, *frame, a->centre);
  ASSERT_TRUE(centreA);

  // The same points made Cartesian by PROJ alone, about another origin (the
  // first point), oriented as any right-handed file is.
  const ControlPoint& first = geographic.points.front();
  const std::string pipeline =
      "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 +step "
      "+proj=topocentric +ellps=WGS84 +lon_0=" +
      std::to_string(static_cast<double>(first.X)) + " +lat_0=" + std::to_string(static_cast<double>(first.Y)) +
      " +h_0=0";
  std::vector<std::array<double, 3>> xyz;
  for (const ControlPoint& p : geographic.points) {
    xyz.push_back({static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z)});
  }
  std::string error;
  ASSERT_TRUE(proj.Transform(pipeline, false, xyz, error)) << error;
  Photograph cartesian = geographic;
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    cartesian.points[i].X = xyz[i][0];
    cartesian.points[i].Y = xyz[i][1];
    cartesian.points[i].Z = xyz[i][2];
  }
  const Expected<ResectionResult> b = FinalOrientation(cartesian, {}, settings, nullptr);
  ASSERT_TRUE(b);
  std::vector<std::array<double, 3>> centreB{
      {static_cast<double>(b->centre[0]), static_cast<double>(b->centre[1]), static_cast<double>(b->centre[2])}};
  ASSERT_TRUE(proj.Transform(pipeline, true, centreB, error)) << error;

  const std::array<double, 3> ga = Geocentric(proj, *centreA);
  const std::array<double, 3> gb = Geocentric(proj, {centreB[0][0], centreB[0][1], centreB[0][2]});
  EXPECT_LT(std::hypot(ga[0] - gb[0], ga[1] - gb[1], ga[2] - gb[2]), 1e-3);
  EXPECT_EQ(a->usedCount, 10);
  EXPECT_NEAR(a->sigma0Px, b->sigma0Px, 1e-6);
  ASSERT_EQ(a->points.size(), b->points.size());
  for (std::size_t i = 0; i < a->points.size(); ++i) {
    EXPECT_NEAR(a->points[i].vx, b->points[i].vx, 1e-6);
    EXPECT_NEAR(a->points[i].vy, b->points[i].vy, 1e-6);
  }
  // Every method computes in the local frame.
  for (OrientationMethod method :
       {OrientationMethod::MinimalSet, OrientationMethod::Voxel, OrientationMethod::Genetic}) {
    EXPECT_TRUE(ApproximateOrientation(converted, {}, InitialSettings(MethodOf(method)), 1, '.'))
        << MethodOf(method).name;
  }
}

TEST(Crs, SystemsAreResolvedOrRefusedBeforeAnythingIsComputed) {
  ProjService proj;
  struct Case {
    const char* code;
    std::optional<Handedness> given;
    std::optional<FailureKind> refused;
    CrsKind kind;
    Handedness handedness;
  };
  const Case cases[] = {
      {"EPSG:5513", std::nullopt, std::nullopt, CrsKind::Projected, Handedness::Left},  // X south, Y west
      {"EPSG:5514", std::nullopt, std::nullopt, CrsKind::Projected, Handedness::Right},
      {"EPSG:5514+5705", std::nullopt, std::nullopt, CrsKind::Projected, Handedness::Right},  // with Bpv heights
      {"EPSG:4978", std::nullopt, std::nullopt, CrsKind::Geocentric, Handedness::Right},
      {"EPSG:4937", std::nullopt, std::nullopt, CrsKind::Geographic, Handedness::Right},  // ETRS89 3D
      {"EPSG:5513", Handedness::Right, FailureKind::FrameConflict, CrsKind::Projected, Handedness::Left},
      {"EPSG:5513", Handedness::Left, std::nullopt, CrsKind::Projected, Handedness::Left},
      {"EPSG:99999", std::nullopt, FailureKind::CrsRefused, CrsKind::Projected, Handedness::Right},
      {"EPSG:5705", std::nullopt, FailureKind::CrsRefused, CrsKind::Projected, Handedness::Right},  // heights only
  };
  for (const Case& c : cases) {
    const Expected<ObjectFrame> frame = DeclareCrs(proj, c.code, c.given);
    if (c.refused) {
      ASSERT_FALSE(frame) << c.code;
      EXPECT_EQ(frame.failure().kind, *c.refused) << c.code;
      continue;
    }
    ASSERT_TRUE(frame) << c.code << ": " << frame.failure().detail;
    EXPECT_EQ(frame->crs->kind, c.kind) << c.code;
    EXPECT_EQ(frame->handedness, c.handedness) << c.code;
  }
  // A latitude beyond the pole names its point.
  ObjectFrame geographic = *DeclareCrs(proj, "EPSG:4326");
  const std::vector<ControlPoint> points{{1, 14.4, 50.1, 200, {}}, {2, 14.4, 95.0, 200, {}}};
  const Expected<std::vector<ControlPoint>> local = PointsInLocalFrame(proj, geographic, points);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.failure().kind, FailureKind::CrsRefused);
  EXPECT_EQ(local.failure().number, 2);
}

}  // namespace
}  // namespace stelvar
