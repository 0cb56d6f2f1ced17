// Self-calibration of a camera of a field model (OpenCV, COLMAP, Metashape,
// OpenSfM): the model's own unknowns, names and units.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "resection/calibration.h"
#include "resection/calibration_adjustment.h"
#include "resection/focal_scenes.h"

namespace stelvar {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

constexpr InteriorMask Bits(std::initializer_list<int> indices) {
  InteriorMask mask = 0;
  for (int i : indices) mask |= InteriorBit(i);
  return mask;
}

constexpr InteriorMask kLensUnknowns =
    Bits({kInteriorC, kInteriorX0, kInteriorY0, kInteriorK1, kInteriorK2, kInteriorP1, kInteriorP2});

// A phone-like lens in each model that holds all of f, cx, cy, k1, k2, k3,
// p1, p2 (fy 1 % off fx, a skew for Metashape's b2), 4500 x 3000 px.
FieldLens PhoneIn(CameraModel model) {
  FieldLens lens;
  lens.model = model;
  lens.width = 4500;
  lens.height = 3000;
  switch (model) {
    case CameraModel::Metashape:  // f cx cy b1 b2 k1 k2 k3 k4 p1 p2
      lens.values = {3000, 12.5, -8.25, 30, 0.4, -0.12, 0.05, 0.004, 0, -5e-4, 8e-4};
      break;
    case CameraModel::OpenSfMBrown:  // focal_x focal_y c_x c_y k1 k2 k3 p1 p2
      lens.values = {3030.0 / 4500, 3000.0 / 4500, 12.5 / 4500, -8.25 / 4500, -0.12, 0.05, 0.004, 8e-4, -5e-4};
      break;
    default:  // OpenCV: fx fy cx cy k1 k2 p1 p2 k3 k4 k5 k6
      lens.values = {3030, 3000, 2261.75, 1491.25, -0.12, 0.05, 8e-4, -5e-4, 0.004, 0, 0, 0};
      break;
  }
  return lens;
}

// The projection's derivatives by the pose and by every lens unknown agree
// with central differences, Metashape's crossed p1, p2 and its skew included.
TEST(FieldCalibration, DerivativesAgreeWithDifferences) {
  for (CameraModel model : {CameraModel::OpenCV, CameraModel::Metashape, CameraModel::OpenSfMBrown}) {
    SCOPED_TRACE(ModelDisplayName(model));
    const BrownLens lens = LensOf(PhoneIn(model));
    resection::CalibrationObservations obs;
    obs.object = {Vector3d(1.0, 2.0, 0.5), Vector3d(-3.0, 1.0, -0.2)};
    obs.measured = {Vector2d(1850.0, 310.0), Vector2d(240.0, 1290.0)};
    obs.field = resection::FieldCalibrationOf(lens, model);
    resection::CameraState state;
    state.pose.R = Eigen::AngleAxisd(0.3, Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    state.pose.O = state.pose.R * Vector3d(0.4, -0.2, 30.0);
    const std::array<long double, kLensTermCount> terms = TermsOf(lens);
    for (int i = 0; i < kInteriorCount; ++i) {
      state.interior[i] = static_cast<double>(terms[static_cast<std::size_t>(obs.field->term[i])]);
    }
    const InteriorMask all = EstimableInterior(model) | InteriorBit(kInteriorK3);
    for (int k = 0; k < 2; ++k) {
      Vector2d v;
      resection::DynamicRows a;
      ASSERT_TRUE(resection::LineariseCalibrated(obs, k, state, all, v, a));
      ASSERT_EQ(a.cols(), 6 + kInteriorCount);
      for (int column = 0; column < 6 + kInteriorCount; ++column) {
        const int i = column - 6;
        // The pixel is linear in each distortion term: a wide step is exact there.
        const double h = i < 0 ? 1e-6 : i >= kInteriorK1 ? 1e-3 : 1e-6 * std::fabs(state.interior[i]);
        resection::CameraState up = state, down = state;
        if (i < 0) {
          Eigen::Matrix<double, 6, 1> step = Eigen::Matrix<double, 6, 1>::Zero();
          step(column) = h;
          up.pose.R = state.pose.R * Eigen::AngleAxisd(step.head<3>().norm(),
                                                       column < 3 ? step.head<3>().normalized() : Vector3d::UnitX())
                                         .toRotationMatrix();
          down.pose.R = state.pose.R * Eigen::AngleAxisd(-step.head<3>().norm(),
                                                         column < 3 ? step.head<3>().normalized() : Vector3d::UnitX())
                                           .toRotationMatrix();
          up.pose.O += step.tail<3>();
          down.pose.O -= step.tail<3>();
        } else {
          up.interior[i] += h;
          down.interior[i] -= h;
        }
        Vector2d vu, vd;
        resection::DynamicRows unused;
        ASSERT_TRUE(resection::LineariseCalibrated(obs, k, up, all, vu, unused));
        ASSERT_TRUE(resection::LineariseCalibrated(obs, k, down, all, vd, unused));
        const Vector2d numeric = (vu - vd) / (2 * h);
        EXPECT_NEAR(a(0, column), numeric.x(), 1e-5 * (1 + numeric.norm())) << column;
        EXPECT_NEAR(a(1, column), numeric.y(), 1e-5 * (1 + numeric.norm())) << column;
      }
    }
  }
}

// Every field model names its unknowns itself, and a list is read before
// the camera is known: one index per name in every model.
TEST(FieldCalibration, NamesComeFromTheModel) {
  struct Case {
    CameraModel model;
    const char* list;  // what the model can estimate
  } const cases[] = {
      {CameraModel::Stelvar, "c, x0, y0, k1, k2, p1, p2"},
      {CameraModel::OpenCV, "f, cx, cy, k1, k2, p1, p2"},
      {CameraModel::ColmapSimplePinhole, "f, cx, cy"},
      {CameraModel::ColmapSimpleRadial, "f, cx, cy, k"},
      {CameraModel::ColmapOpenCV, "f, cx, cy, k1, k2, p1, p2"},
      {CameraModel::Metashape, "f, cx, cy, k1, k2, p1, p2"},
      {CameraModel::OpenSfMPerspective, "focal, k1, k2"},
      {CameraModel::OpenSfMBrown, "focal, c_x, c_y, k1, k2, p1, p2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ModelDisplayName(c.model));
    EXPECT_EQ(InteriorListText(EstimableInterior(c.model), c.model), c.list);
    InteriorMask mask = 0;
    std::string error;
    ASSERT_TRUE(ParseAnyInteriorList(c.list, mask, error)) << error;
    EXPECT_EQ(mask, EstimableInterior(c.model));
  }
  // Metashape's p1 is the lens's p2, and so the derivative it takes.
  EXPECT_EQ(InteriorTerm(CameraModel::Metashape, kInteriorP1), static_cast<int>(LensTerm::kP2));
  EXPECT_EQ(InteriorTerm(CameraModel::OpenCV, kInteriorP1), static_cast<int>(LensTerm::kP1));
  InteriorMask mask = 0;
  std::string error;
  for (const char* bad : {"k3", "f,c", "k,k1", "fx", "focal_x"}) {
    EXPECT_FALSE(ParseAnyInteriorList(bad, mask, error)) << bad;
    EXPECT_EQ(error.rfind("Chyba - ", 0), 0u) << bad;
  }
}

// A photograph of a facade with depth taken by a field lens: the measured
// pixels are the lens's projection with noise, the given camera has f 8 %
// off, the principal point some pixels off and no distortion but k3.
struct FieldPhoto {
  testing::FocalScene scene;
  FieldLens truth;
  FieldLens given;
  std::vector<ResectionPoint> points;  // corrected by the given camera, as the methods get them
};

FieldPhoto MakeFieldPhoto(CameraModel model, testing::FocalView view, int count, double noisePx, unsigned seed) {
  std::mt19937_64 rng(seed);
  FieldPhoto photo;
  photo.scene = testing::MakeFocalScene(view, 3000, count, 0.0, 4.0, rng);
  photo.truth = PhoneIn(model);
  const BrownLens truth = LensOf(photo.truth);
  BrownLens given = truth;
  std::array<long double, kLensTermCount> terms = TermsOf(truth);
  terms[0] *= 1.08;
  terms[1] += 15;
  terms[2] -= 10;
  // k3 is never estimated: the given camera has it right.
  for (int t = 3; t < kLensTermCount; ++t) {
    if (t != static_cast<int>(LensTerm::kK3)) terms[static_cast<std::size_t>(t)] = 0;
  }
  given = WithTerms(truth, terms);
  photo.given = *InModel(given, photo.truth.width, photo.truth.height, model);
  const LensModel project(truth);
  const LensModel correct(given);
  std::normal_distribution<double> noise(0.0, noisePx);
  for (std::size_t k = 0; k < photo.scene.object.size(); ++k) {
    const Vector3d u = photo.scene.R.transpose() * (photo.scene.object[k] - photo.scene.O);
    long double pu = 0, pv = 0;
    EXPECT_TRUE(project.Project(-u.x() / u.z(), u.y() / u.z(), pu, pv));
    pu += noise(rng);
    pv += noise(rng);
    long double x = 0, y = 0;
    EXPECT_TRUE(correct.Correct(pu, pv, x, y));
    ResectionPoint p;
    p.number = static_cast<long double>(k + 1);
    p.X = photo.scene.object[k].x();
    p.Y = photo.scene.object[k].y();
    p.Z = photo.scene.object[k].z();
    p.x = given.cx + given.fx * x;
    p.y = -(given.cy + given.fx * y);
    photo.points.push_back(p);
  }
  return photo;
}

InteriorValues PinholeOf(const FieldLens& camera) {
  const BrownLens lens = LensOf(camera);
  InteriorValues v{};
  v[kInteriorC] = static_cast<double>(lens.fx);
  v[kInteriorX0] = static_cast<double>(lens.cx);
  v[kInteriorY0] = static_cast<double>(lens.cy);
  return v;
}

// The true value of index i in the model's own units.
double TrueValue(const FieldLens& truth, int i) {
  const int term = InteriorTerm(truth.model, i);
  long double scale = 1, offset = 0;
  TermUnits(truth, static_cast<LensTerm>(term), scale, offset);
  return static_cast<double>(scale * TermsOf(LensOf(truth))[static_cast<std::size_t>(term)] + offset);
}

// The lens's unknowns from one photograph of 150 points with depth: every
// estimated one inside its 99.7 % interval, the true centre recovered, and
// the estimated camera in its own model projecting as the adjustment did.
TEST(FieldCalibration, EstimatesTheLensOfEachModel) {
  for (CameraModel model : {CameraModel::OpenCV, CameraModel::Metashape, CameraModel::OpenSfMBrown}) {
    SCOPED_TRACE(ModelDisplayName(model));
    const FieldPhoto photo = MakeFieldPhoto(model, testing::FocalView::Facade, 150, 0.3, 11);
    ResectionSettings settings;
    settings.calibrate = kLensUnknowns;
    const ResectionResult r =
        ComputeCalibratedResection(photo.points, PinholeOf(photo.given), settings, nullptr, &photo.given);
    ASSERT_TRUE(r.ok) << r.failureText;
    const InteriorResult& in = r.interior;
    EXPECT_EQ(in.model, model);
    EXPECT_EQ(in.estimated | in.notDeterminable, kLensUnknowns);
    // f, the principal point and k1 are what a facade with depth always tells.
    const InteriorMask sure = Bits({kInteriorC, kInteriorX0, kInteriorY0, kInteriorK1});
    EXPECT_EQ(in.estimated & sure, sure) << in.warning;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (!(in.estimated & InteriorBit(i))) continue;
      EXPECT_NEAR(in.value[i], TrueValue(photo.truth, i), r.intervalFactor997 * in.stdDev[i]) << InteriorName(model, i);
      EXPECT_GT(in.stdDev[i], 0) << InteriorName(model, i);
    }
    for (int i = 0; i < kInteriorCount; ++i) {
      if (in.notDeterminable & InteriorBit(i)) {
        EXPECT_NE(in.warning.find(InteriorName(model, i)), std::string::npos);
      }
    }
    const Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                          static_cast<double>(r.centre[2]));
    EXPECT_LT((centre - photo.scene.O).norm(), 2e-3 * photo.scene.distance);
    EXPECT_NEAR(r.sigma0Px, 0.3, 0.06);
    // The camera as its program writes it holds the estimates, each under
    // the name its file gives it (Metashape's p1 is its file's p1).
    ASSERT_EQ(in.lens.model, model);
    const std::vector<const char*>& names = ModelInfo(model).parameters;
    for (std::size_t j = 0; j < names.size(); ++j) {
      for (int i = 0; i < kInteriorCount; ++i) {
        if (!(in.estimated & InteriorBit(i)) || std::string(names[j]) != InteriorName(model, i)) continue;
        EXPECT_NEAR(static_cast<double>(in.lens.values[j]), in.value[i], 1e-12 * (1 + std::fabs(in.value[i])));
        EXPECT_NEAR(static_cast<double>(photo.truth.values[j]), in.value[i], r.intervalFactor997 * in.stdDev[i]);
      }
    }
    for (int i = 0; i < kInteriorCount; ++i) {
      if (InteriorName(model, i) != nullptr) {
        EXPECT_NEAR(TrueValue(in.lens, i), in.value[i], 1e-9 * (1 + std::fabs(in.value[i])));
      }
    }
  }
}

// Noise-free points of a COLMAP SIMPLE_RADIAL camera give its f, cx, cy and
// k back exactly, and the residuals vanish.
TEST(FieldCalibration, ExactPointsGiveTheLensBack) {
  std::mt19937_64 rng(5);
  FieldLens truth;
  truth.model = CameraModel::ColmapSimpleRadial;
  truth.values = {3000, 2250, 1500, -0.08};
  truth.width = 4500;
  truth.height = 3000;
  const testing::FocalScene scene = testing::MakeFocalScene(testing::FocalView::Oblique, 3000, 40, 0.0, 8.0, rng);
  FieldLens given = truth;
  given.values = {2700, 2270, 1490, 0};
  const LensModel project(truth);
  const LensModel correct(given);
  const BrownLens g = LensOf(given);
  std::vector<ResectionPoint> points;
  for (std::size_t k = 0; k < scene.object.size(); ++k) {
    const Vector3d u = scene.R.transpose() * (scene.object[k] - scene.O);
    long double pu = 0, pv = 0, x = 0, y = 0;
    ASSERT_TRUE(project.Project(-u.x() / u.z(), u.y() / u.z(), pu, pv));
    ASSERT_TRUE(correct.Correct(pu, pv, x, y));
    ResectionPoint p;
    p.number = static_cast<long double>(k + 1);
    p.X = scene.object[k].x();
    p.Y = scene.object[k].y();
    p.Z = scene.object[k].z();
    p.x = g.cx + g.fx * x;
    p.y = -(g.cy + g.fx * y);
    points.push_back(p);
  }
  ResectionSettings settings;
  settings.calibrate = Bits({kInteriorC, kInteriorX0, kInteriorY0, kInteriorK1});
  const ResectionResult r = ComputeCalibratedResection(points, PinholeOf(given), settings, nullptr, &given);
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_EQ(r.interior.estimated, settings.calibrate);
  for (std::size_t i = 0; i < truth.values.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(r.interior.lens.values[i]), static_cast<double>(truth.values[i]),
                1e-6 * std::fabs(static_cast<double>(truth.values[i])));
  }
  for (const PointResidual& p : r.points) {
    ASSERT_TRUE(p.hasResidual);
    EXPECT_LT(std::hypot(p.vx, p.vy), 1e-6);
  }
}

// Flat ground straight below: a longer lens from higher up gives the same
// picture, so f is kept at its given value and named in the warning.
TEST(FieldCalibration, FocalLengthOfANadirViewIsKeptWithTheWarning) {
  const FieldPhoto photo = MakeFieldPhoto(CameraModel::OpenCV, testing::FocalView::StraightDown, 30, 0.3, 3);
  ResectionSettings settings;
  settings.calibrate = InteriorBit(kInteriorC);
  const ResectionResult r =
      ComputeCalibratedResection(photo.points, PinholeOf(photo.given), settings, nullptr, &photo.given);
  ASSERT_TRUE(r.ok) << r.failureText;
  EXPECT_EQ(r.interior.notDeterminable, InteriorBit(kInteriorC));
  EXPECT_EQ(r.interior.warning,
            "Upozornění - rozmístění bodů neurčuje prvky vnitřní orientace: f; ponechány zadané hodnoty");
  EXPECT_EQ(r.interior.value[kInteriorC], static_cast<double>(photo.given.values[0]));
}

// An unknown a model does not have, and too few points, are refused in the
// model's names before anything is computed.
TEST(FieldCalibration, RefusesInTheModelsNames) {
  const FieldPhoto photo = MakeFieldPhoto(CameraModel::OpenCV, testing::FocalView::Facade, 5, 0.0, 4);
  ResectionSettings settings;
  settings.calibrate = kLensUnknowns;
  const ResectionResult few =
      ComputeCalibratedResection(photo.points, PinholeOf(photo.given), settings, nullptr, &photo.given);
  EXPECT_FALSE(few.ok);
  EXPECT_EQ(few.failureText,
            "Chyba - k určení 13 neznámých (f, cx, cy, k1, k2, p1, p2 a vnější orientace) jsou potřeba alespoň 7 "
            "použitých bodů");
  FieldLens pinhole;
  pinhole.model = CameraModel::ColmapPinhole;
  pinhole.values = {3000, 3000, 2250, 1500};
  settings.calibrate = Bits({kInteriorC, kInteriorK1});
  const ResectionResult missing =
      ComputeCalibratedResection(photo.points, PinholeOf(pinhole), settings, nullptr, &pinhole);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.failure, ResectionFailure::BadSettings);
}

}  // namespace
}  // namespace stelvar
