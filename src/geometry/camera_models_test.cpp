#include "geometry/camera_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace stelvar {
namespace {

const std::string kFixtures = STELVAR_CAMERA_FIXTURES;

// The OpenCV cameras of the fixtures, as their files hold them.
FieldLens OpenCvCamera(const std::string& name) {
  FieldLens camera;
  camera.model = CameraModel::OpenCV;
  if (name == "drone") {
    camera.values = {3686.5, 3650.0, 2741.3, 1816.9, -0.268, 0.112, 0.00062, 0.00044, -0.021, 0, 0, 0};
    camera.width = 5472;
    camera.height = 3648;
  } else if (name == "rational") {
    camera.values = {2900.0, 2910.0, 1995.0, 1504.0, 0.21, -0.05, 0.0008, -0.0011, 0.01, 0.24, -0.03, 0.02};
    camera.width = 4000;
    camera.height = 3000;
  } else {
    camera.values = {6.5746697944293521e+02,
                     6.5746697944293521e+02,
                     3.1950000000000000e+02,
                     2.3950000000000000e+02,
                     -4.1802327176423804e-01,
                     5.0715244063187526e-01,
                     0,
                     0,
                     -5.7843597214487474e-01,
                     0,
                     0,
                     0};
    camera.width = 640;
    camera.height = 480;
  }
  return camera;
}

// Rays projected by OpenCV's projectPoints: the forward direction is
// OpenCV's own to rounding, half a pixel apart (OpenCV counts from the first
// pixel's centre), and the correction gives the ray back to 1e-9 px.
TEST(CameraModels, OpenCvRaysAsProjectPointsGivesThem) {
  for (const std::string name : {"drone", "rational", "sample"}) {
    SCOPED_TRACE(name);
    const LensModel model(OpenCvCamera(name));
    std::ifstream rays(kFixtures + "/" + name + "-rays.txt");
    ASSERT_TRUE(rays);
    long double x = 0, y = 0, u = 0, v = 0;
    int count = 0;
    while (rays >> x >> y >> u >> v) {
      ++count;
      long double pu = 0, pv = 0;
      ASSERT_TRUE(model.Project(x, y, pu, pv));
      EXPECT_NEAR(static_cast<double>(pu - 0.5L), static_cast<double>(u), 1e-8);
      EXPECT_NEAR(static_cast<double>(pv - 0.5L), static_cast<double>(v), 1e-8);
      long double cx = 0, cy = 0;
      ASSERT_TRUE(model.Correct(pu, pv, cx, cy));
      const BrownLens& lens = model.Lens();
      EXPECT_LE(std::fabs(cx - x) * lens.fx, 1e-9L);
      EXPECT_LE(std::fabs(cy - y) * lens.fy, 1e-9L);
    }
    EXPECT_EQ(count, 12);
  }
}

// Each program's own formula, written out here from its documentation, for
// one ray: the models differ in their units, their pixel origin and in
// which tangential coefficient goes with which axis.
TEST(CameraModels, EveryModelMapsARayAsItsProgramDoes) {
  const long double x = 0.31L, y = -0.22L;
  const long double r2 = x * x + y * y;
  struct Case {
    FieldLens camera;
    long double u, v;
  };
  const long double w = 4000, h = 3000, s = 4000;
  // Metashape: P1 with x in r^2 + 2 x^2; u = w/2 + cx + x'(f + b1) + y' b2.
  const long double f = 3000, mcx = 12.5, mcy = -7.25, b1 = 3, b2 = 0.5, mk1 = 0.05, mk4 = 0.002, mp1 = 4e-4,
                    mp2 = -3e-4;
  const long double mRadial = 1 + mk1 * r2 + mk4 * r2 * r2 * r2 * r2;
  const long double mx = x * mRadial + mp1 * (r2 + 2 * x * x) + 2 * mp2 * x * y;
  const long double my = y * mRadial + mp2 * (r2 + 2 * y * y) + 2 * mp1 * x * y;
  // OpenSfM brown: units of the longer side, c from the centre, OpenCV's
  // tangential terms; its pixels count from the first one's centre.
  const long double ofx = 0.8, ofy = 0.81, ocx = 0.01, ocy = -0.02, ok1 = -0.1, op1 = 2e-4, op2 = -5e-4;
  const long double oRadial = 1 + ok1 * r2;
  const long double ox = x * oRadial + 2 * op1 * x * y + op2 * (r2 + 2 * x * x);
  const long double oy = y * oRadial + op1 * (r2 + 2 * y * y) + 2 * op2 * x * y;
  const Case cases[] = {
      {{CameraModel::ColmapSimplePinhole, {3000, 2000, 1500}, 0, 0}, 2000 + 3000 * x, 1500 + 3000 * y},
      {{CameraModel::ColmapPinhole, {3000, 3030, 2000, 1500}, 0, 0}, 2000 + 3000 * x, 1500 + 3030 * y},
      {{CameraModel::ColmapSimpleRadial, {3000, 2000, 1500, -0.1}, 0, 0},
       2000 + 3000 * x * (1 - 0.1 * r2),
       1500 + 3000 * y * (1 - 0.1 * r2)},
      {{CameraModel::ColmapRadial, {3000, 2000, 1500, -0.1, 0.02}, 0, 0},
       2000 + 3000 * x * (1 - 0.1 * r2 + 0.02 * r2 * r2),
       1500 + 3000 * y * (1 - 0.1 * r2 + 0.02 * r2 * r2)},
      {{CameraModel::Metashape, {f, mcx, mcy, b1, b2, mk1, 0, 0, mk4, mp1, mp2}, w, h},
       w / 2 + mcx + mx * (f + b1) + my * b2,
       h / 2 + mcy + my * f},
      {{CameraModel::OpenSfMPerspective, {0.75, -0.1, 0.01}, w, h},
       w / 2 + s * 0.75 * x * (1 - 0.1 * r2 + 0.01 * r2 * r2),
       h / 2 + s * 0.75 * y * (1 - 0.1 * r2 + 0.01 * r2 * r2)},
      {{CameraModel::OpenSfMBrown, {ofx, ofy, ocx, ocy, ok1, 0, 0, op1, op2}, w, h},
       (ox * ofx + ocx) * s - 0.5L + w / 2 + 0.5L,
       (oy * ofy + ocy) * s - 0.5L + h / 2 + 0.5L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ModelInfo(c.camera.model).name);
    const LensModel model(c.camera);
    long double u = 0, v = 0;
    ASSERT_TRUE(model.Project(x, y, u, v));
    EXPECT_NEAR(static_cast<double>(u), static_cast<double>(c.u), 1e-9);
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.v), 1e-9);
    long double cx = 0, cy = 0;
    ASSERT_TRUE(model.Correct(u, v, cx, cy));
    EXPECT_NEAR(static_cast<double>(cx), static_cast<double>(x), 1e-12);
    EXPECT_NEAR(static_cast<double>(cy), static_cast<double>(y), 1e-12);
  }
}

// Strong barrel distortion folds back beyond some radius: a pixel there has
// two rays or none, and neither direction pretends otherwise.
TEST(CameraModels, BeyondTheValidRadiusNothingIsReturned) {
  const LensModel model(BrownLens{1000, 1000, 500, 500, 0, -0.5, 0, 0, 0, 0, 0, 0, 0, 0});
  // r (1 - 0.5 r^2) grows up to r = sqrt(2/3).
  EXPECT_NEAR(static_cast<double>(model.ValidRadius()), std::sqrt(2.0 / 3.0), 2e-3);
  long double u = 0, v = 0, x = 0, y = 0;
  EXPECT_TRUE(model.Project(0.5, 0.3, u, v));
  EXPECT_TRUE(model.Correct(u, v, x, y));
  EXPECT_FALSE(model.Project(0.9, 0, u, v));
  // The image's fold lies at r (1 - 0.5 r^2) = 0.544 normalised: farther out no ray.
  EXPECT_FALSE(model.Correct(500 + 1000 * 0.6L, 500, x, y));
  EXPECT_FALSE(model.Correct(std::nanl(""), 500, x, y));
  // A lens without distortion maps every finite ray.
  const LensModel pinhole(BrownLens{1000, 1000, 500, 500});
  EXPECT_TRUE(pinhole.Project(30, -40, u, v));
}

TEST(CameraModels, ImplausibleParametersAreNamed) {
  struct Case {
    FieldLens camera;
    const char* named;  // nullptr: plausible
  };
  const long double inf = std::numeric_limits<long double>::infinity();
  const Case cases[] = {
      {{CameraModel::ColmapPinhole, {3000, 3000, 2000, 1500}, 4000, 3000}, nullptr},
      {{CameraModel::ColmapPinhole, {3000, 3000, 2000, 1500}, 0, 0}, nullptr},  // no frame: not looked at
      {{CameraModel::ColmapPinhole, {3000, -3000, 2000, 1500}, 4000, 3000}, "fy"},
      {{CameraModel::ColmapPinhole, {3000, 3000, std::nanl(""), 1500}, 4000, 3000}, "cx"},
      {{CameraModel::ColmapPinhole, {3000, 3000, 2000, inf}, 4000, 3000}, "cy"},
      {{CameraModel::ColmapPinhole, {3000, 3000, 4200, 1500}, 4000, 3000}, "cx"},
      {{CameraModel::Metashape, {3000, 0, 1600, 0, 0, 0, 0, 0, 0, 0, 0}, 4000, 3000}, "cy"},
      {{CameraModel::OpenSfMBrown, {0.8, 0.8, 0.6, 0, 0, 0, 0, 0, 0}, 4000, 3000}, "c_x"},
      {{CameraModel::OpenSfMPerspective, {0.8, 0, 0}, 0, 0}, "width"},  // its units need the frame
      {{CameraModel::OpenSfMPerspective, {0, 0, 0}, 4000, 3000}, "focal"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> named = ImplausibleParameter(c.camera);
    if (c.named == nullptr) {
      EXPECT_FALSE(named) << *named;
    } else {
      EXPECT_EQ(named.value_or("-"), c.named);
    }
  }
}

TEST(CameraModels, NamesAreThoseOfTheirPrograms) {
  for (CameraModel model : FieldModels()) EXPECT_EQ(ModelNamed(ModelInfo(model).name), model);
  EXPECT_FALSE(ModelNamed("opencv_fisheye"));
  EXPECT_TRUE(IsKnownUnsupportedModel("OPENCV_FISHEYE"));
  EXPECT_TRUE(IsKnownUnsupportedModel("fisheye"));
  EXPECT_FALSE(IsKnownUnsupportedModel("PINHOLE"));
}

}  // namespace
}  // namespace stelvar
