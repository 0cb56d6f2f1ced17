#include "mapping/map_points.h"

#include <algorithm>
#include <cmath>

#include "core/operations.h"
#include "data/distortion.h"
#include "numeric/thread_pool.h"
#include "geometry/brown_shift.h"
#include "geometry/rotation_angles.h"

namespace stelvar::mapping {
namespace {

constexpr int kParameters = 6 + kInteriorCount;  // the orientation's unknowns, exterior then interior
using ParameterMatrix = Eigen::Matrix<double, kParameters, kParameters>;
using PointJacobian = Eigen::Matrix<double, 3, kParameters>;

// The ray's direction in the control points' frame as a function of the
// orientation's angles, the camera's values and the measured point: the
// same correction (the Brown shift, then y reversed) as the point table's,
// so its differences are the derivatives of the very ray mapped.
struct RayModel {
  ObjectFrame frame;
  geometry::Angles<double> angles;
  InteriorValues camera;

  Eigen::Vector3d Direction(const geometry::Angles<double>& a, const InteriorValues& k, long double mx,
                            long double my) const {
    Eigen::Matrix3d m = geometry::RotationFromAngles(a);
    // In a left-handed frame the map into the user's axes has the first two
    // rows exchanged (object_frame.h).
    if (IsLeftHanded(frame)) m.row(0).swap(m.row(1));
    const geometry::BrownCoefficients<long double> brown{k[kInteriorX0], k[kInteriorY0], k[kInteriorK1], k[kInteriorK2],
                                                         k[kInteriorK3], k[kInteriorP1], k[kInteriorP2]};
    const auto shift = geometry::ShiftAt<geometry::RadialPowers::kFromRadius>(mx, my, brown);
    const long double x = mx + shift.deltaX, up = -(my + shift.deltaY);
    const Eigen::Vector3d w(static_cast<double>(x - k[kInteriorX0]), static_cast<double>(up + k[kInteriorY0]),
                            -k[kInteriorC]);
    return m * w;
  }
};

InteriorValues ValuesOf(const Camera& c) {
  return {static_cast<double>(c.c),  static_cast<double>(c.x0), static_cast<double>(c.y0), static_cast<double>(c.k1),
          static_cast<double>(c.k2), static_cast<double>(c.k3), static_cast<double>(c.p1), static_cast<double>(c.p2)};
}

struct Context {
  const ResectionResult& result;
  const Surface& surface;
  const MappingSettings& settings;
  Camera camera;
  RayModel model;
  Eigen::Matrix3d toUser;  // the result's row: camera directions into the user's frame
  Eigen::Vector3d centre;
  ParameterMatrix covariance = ParameterMatrix::Zero();
  InteriorMask estimated = 0;
  double imageSigma = 0;
  double scale997 = 0;
};

// `d`: the direction the ray was cast with. A field model's camera corrects
// by its own lens, which the ray model's Brown shift does not hold (its
// coefficients are zero there): its differences then leave out the lens's
// local scale, a second-order part of the image's share.
void Precision(const Context& context, const ImagePoint& measured, const Eigen::Vector3d& d, const Hit& hit,
               MappedPoint& point) {
  const ResectionResult& result = context.result;
  const RayModel& model = context.model;
  const double along = hit.gradient.dot(d);
  // The meeting moves with the ray along it: a change of the ray's origin
  // or direction reaches the point through L = I - d g^T / (g . d), the
  // surface's own shift through d / (g . d).
  const Eigen::Matrix3d L = Eigen::Matrix3d::Identity() - d * hit.gradient.transpose() / along;
  // `hit.t` belongs to the direction the ray was cast with, which is `d` to
  // rounding; the derivatives of d by the parameters scale with it.
  PointJacobian j = PointJacobian::Zero();
  const auto angleStep = 1e-7;
  for (int a = 0; a < 3; ++a) {
    geometry::Angles<double> ahead = model.angles, back = model.angles;
    double* fa = a == 0 ? &ahead.omega : a == 1 ? &ahead.phi : &ahead.kappa;
    double* fb = a == 0 ? &back.omega : a == 1 ? &back.phi : &back.kappa;
    *fa += angleStep;
    *fb -= angleStep;
    const Eigen::Vector3d dd = (model.Direction(ahead, model.camera, measured.x, measured.y) -
                                model.Direction(back, model.camera, measured.x, measured.y)) /
                               (2 * angleStep);
    j.col(a) = L * (hit.t * dd);
  }
  j.block<3, 3>(0, 3) = L;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(context.estimated & InteriorBit(i))) continue;
    const double sigma = result.interior.stdDev[static_cast<std::size_t>(i)];
    const double step = sigma > 0 ? 1e-3 * sigma : 1e-6;
    InteriorValues ahead = model.camera, back = model.camera;
    ahead[static_cast<std::size_t>(i)] += step;
    back[static_cast<std::size_t>(i)] -= step;
    const Eigen::Vector3d dd = (model.Direction(model.angles, ahead, measured.x, measured.y) -
                                model.Direction(model.angles, back, measured.x, measured.y)) /
                               (2 * step);
    j.col(6 + i) = L * (hit.t * dd);
  }
  Eigen::Matrix<double, 3, 2> image;
  const long double pixelStep = 1e-3L;
  for (int c = 0; c < 2; ++c) {
    const long double ox = c == 0 ? pixelStep : 0, oy = c == 1 ? pixelStep : 0;
    const Eigen::Vector3d dd = (model.Direction(model.angles, model.camera, measured.x + ox, measured.y + oy) -
                                model.Direction(model.angles, model.camera, measured.x - ox, measured.y - oy)) /
                               (2 * static_cast<double>(pixelStep));
    image.col(c) = L * (hit.t * dd);
  }
  const Eigen::Vector3d surface = d / along;
  const double si = context.imageSigma, ss = context.settings.surfaceSigmaM;
  Eigen::Matrix3d covariance = j * context.covariance * j.transpose() + si * si * image * image.transpose() +
                               ss * ss * surface * surface.transpose();
  covariance = 0.5 * (covariance + covariance.transpose()).eval();
  if (!covariance.allFinite()) {
    point.failure = MapFailure::NotFinite;
    return;
  }
  point.hasPrecision = true;
  point.covariance = covariance;
  PredictedPoint horizontal;
  horizontal.sxx = covariance(0, 0);
  horizontal.sxy = covariance(0, 1);
  horizontal.syy = covariance(1, 1);
  horizontal.scale997 = context.scale997;
  point.horizontal = EllipseOf(horizontal);
  const double mean = 0.5 * (horizontal.sxx + horizontal.syy);
  const double spread = std::hypot(0.5 * (horizontal.sxx - horizontal.syy), horizontal.sxy);
  point.sigmaHorizontalM = std::sqrt(std::max(0.0, mean + spread));
  point.sigmaZM = std::sqrt(std::max(0.0, covariance(2, 2)));
  point.intervalZ997M = result.intervalFactor997 * point.sigmaZM;
  point.flagged = point.sigmaHorizontalM > context.settings.horizontalLimitM;
}

MappedPoint MapOne(const Context& context, const ImagePoint& measured, const std::optional<ImagePoint>& corrected) {
  MappedPoint point;
  if (!corrected) {
    point.failure = MapFailure::NotCorrected;
    return point;
  }
  const Camera& k = context.camera;
  const Eigen::Vector3d w(static_cast<double>(corrected->x - k.x0), static_cast<double>(corrected->y + k.y0),
                          static_cast<double>(-k.c));
  const Eigen::Vector3d d = context.toUser * w;
  const Hit hit = context.surface.Intersect(context.centre, d);
  if (!hit.ok()) {
    point.failure = hit.failure == HitFailure::Parallel ? MapFailure::Parallel
                    : hit.failure == HitFailure::Behind ? MapFailure::Behind
                                                        : MapFailure::Misses;
    return point;
  }
  if (!hit.point.allFinite()) {
    point.failure = MapFailure::NotFinite;
    return point;
  }
  point.position = hit.point;
  point.distanceM = (hit.point - context.centre).norm();
  if (context.result.hasPrecision && context.result.degreesOfFreedom >= 1) Precision(context, measured, d, hit, point);
  return point;
}

}  // namespace

bool MappingSettings::Check(std::string& error) const {
  if (imageSigmaPx && !(std::isfinite(*imageSigmaPx) && *imageSigmaPx > 0 && *imageSigmaPx <= 1e4)) {
    error = "sigma obrazových souřadnic musí být kladné číslo do 10000 px";
    return false;
  }
  if (!(std::isfinite(surfaceSigmaM) && surfaceSigmaM >= 0 && surfaceSigmaM <= 1e4)) {
    error = "sigma povrchu musí být nezáporné číslo do 10000 m";
    return false;
  }
  if (!(std::isfinite(horizontalLimitM) && horizontalLimitM > 0 && horizontalLimitM <= 1e7)) {
    error = "mez polohové chyby musí být kladné číslo do 1e7 m";
    return false;
  }
  return true;
}

const char* MapFailureText(MapFailure failure) {
  switch (failure) {
    case MapFailure::None:
      return "";
    case MapFailure::NotCorrected:
      return "opravu distorze nelze v bodě spočítat";
    case MapFailure::Parallel:
      return HitFailureText(HitFailure::Parallel);
    case MapFailure::Behind:
      return HitFailureText(HitFailure::Behind);
    case MapFailure::Misses:
      return HitFailureText(HitFailure::Misses);
    case MapFailure::NotFinite:
      return "výsledek není konečné číslo";
  }
  return "";
}

Camera OrientedCamera(const Camera& given, const ResectionResult& result) {
  if (!result.interior.asked) return given;
  // A field model's camera was estimated as its own lens.
  if (IsFieldCamera(given)) return FieldCamera(result.interior.lens);
  Camera camera = given;
  const InteriorValues& v = result.interior.value;
  camera.c = v[kInteriorC];
  camera.x0 = v[kInteriorX0];
  camera.y0 = v[kInteriorY0];
  camera.k1 = v[kInteriorK1];
  camera.k2 = v[kInteriorK2];
  camera.k3 = v[kInteriorK3];
  camera.p1 = v[kInteriorP1];
  camera.p2 = v[kInteriorP2];
  return camera;
}

double HorizontalRegionScale(const ResectionResult& result) {
  return result.degreesOfFreedom >= 1 ? PredictionRegionScale(result.degreesOfFreedom, 0.997) : 0;
}

std::vector<MappedPoint> MapImagePoints(const Camera& given, const ResectionResult& result, const Surface& surface,
                                        const std::vector<ImagePoint>& measured, const MappingSettings& settings,
                                        std::size_t threads) {
  Context context{result, surface, settings, OrientedCamera(given, result), {}, {}, {}};
  context.model.frame = result.frame;
  context.model.angles = geometry::Angles<double>{result.omega, result.phi, result.kappa};
  context.model.camera = ValuesOf(context.camera);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      context.toUser(i, j) = static_cast<double>(result.row[static_cast<std::size_t>(3 * i + j)]);
    context.centre(i) = static_cast<double>(result.centre[static_cast<std::size_t>(i)]);
  }
  if (result.interior.asked && result.interior.estimated != 0) {
    context.covariance = result.interior.covariance;
    context.estimated = result.interior.estimated;
  } else {
    context.covariance.topLeftCorner<6, 6>() = result.covariance;
  }
  context.imageSigma = settings.imageSigmaPx ? *settings.imageSigmaPx : result.sigma0Px;
  context.scale997 = HorizontalRegionScale(result);

  std::vector<MappedPoint> out(measured.size());
  constexpr std::size_t kRun = 256;  // points of one task: far more work than handing it over
  const std::size_t runs = (measured.size() + kRun - 1) / kRun;
  ParallelFor(threads, runs, [&](std::size_t run) {
    const std::size_t begin = run * kRun, end = std::min(measured.size(), begin + kRun);
    // The correction of the point table, a run's points at once (a table
    // holds at most 65535 rows); should it fail, point by point, so only
    // the points it fails at are lost.
    const std::vector<ImagePoint> these(measured.begin() + static_cast<std::ptrdiff_t>(begin),
                                        measured.begin() + static_cast<std::ptrdiff_t>(end));
    const Expected<std::vector<ImagePoint>> all = CorrectImagePoints(context.camera, these);
    for (std::size_t i = begin; i < end; ++i) {
      std::optional<ImagePoint> corrected;
      if (all) {
        corrected = (*all)[i - begin];
      } else {
        const Expected<std::vector<ImagePoint>> one = CorrectImagePoints(context.camera, {measured[i]});
        if (one) corrected = (*one)[0];
      }
      out[i] = MapOne(context, measured[i], corrected);
    }
  });
  return out;
}

}  // namespace stelvar::mapping
