#include "geometry/camera_models.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace stelvar {
namespace {

const std::vector<CameraModelInfo>& Table() {
  static const std::vector<CameraModelInfo> table = {
      {CameraModel::Stelvar, "stelvar", "Stelvar", {"c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"}, false},
      {CameraModel::OpenCV,
       "pinhole",
       "OpenCV",
       {"fx", "fy", "cx", "cy", "k1", "k2", "p1", "p2", "k3", "k4", "k5", "k6"},
       false},
      {CameraModel::ColmapSimplePinhole, "SIMPLE_PINHOLE", "COLMAP", {"f", "cx", "cy"}, false},
      {CameraModel::ColmapPinhole, "PINHOLE", "COLMAP", {"fx", "fy", "cx", "cy"}, false},
      {CameraModel::ColmapSimpleRadial, "SIMPLE_RADIAL", "COLMAP", {"f", "cx", "cy", "k"}, false},
      {CameraModel::ColmapRadial, "RADIAL", "COLMAP", {"f", "cx", "cy", "k1", "k2"}, false},
      {CameraModel::ColmapOpenCV, "OPENCV", "COLMAP", {"fx", "fy", "cx", "cy", "k1", "k2", "p1", "p2"}, false},
      {CameraModel::ColmapFullOpenCV,
       "FULL_OPENCV",
       "COLMAP",
       {"fx", "fy", "cx", "cy", "k1", "k2", "p1", "p2", "k3", "k4", "k5", "k6"},
       false},
      {CameraModel::Metashape,
       "frame",
       "Metashape",
       {"f", "cx", "cy", "b1", "b2", "k1", "k2", "k3", "k4", "p1", "p2"},
       true},
      {CameraModel::OpenSfMPerspective, "perspective", "OpenSfM", {"focal", "k1", "k2"}, true},
      {CameraModel::OpenSfMBrown,
       "brown",
       "OpenSfM",
       {"focal_x", "focal_y", "c_x", "c_y", "k1", "k2", "k3", "p1", "p2"},
       true},
  };
  return table;
}

// The radius beyond which no photograph of these lenses reaches: 76 degrees
// off the axis. A lens with distortion is looked at up to there only.
constexpr long double kWidestRadius = 4;

bool IsFocal(std::string_view name) {
  return name == "f" || name == "fx" || name == "fy" || name.rfind("focal", 0) == 0;
}

// The distorted normalised point of the ray and the derivatives of it.
void Distort(const BrownLens& l, long double x, long double y, long double& xd, long double& yd,
             long double* jacobian) {
  const long double r2 = x * x + y * y;
  const long double n = 1 + r2 * (l.k1 + r2 * (l.k2 + r2 * (l.k3 + r2 * l.k4)));
  const long double d = 1 + r2 * (l.q1 + r2 * (l.q2 + r2 * l.q3));
  const long double radial = n / d;
  xd = x * radial + 2 * l.p1 * x * y + l.p2 * (r2 + 2 * x * x);
  yd = y * radial + l.p1 * (r2 + 2 * y * y) + 2 * l.p2 * x * y;
  if (jacobian == nullptr) return;
  const long double dn = l.k1 + r2 * (2 * l.k2 + r2 * (3 * l.k3 + r2 * 4 * l.k4));
  const long double dd = l.q1 + r2 * (2 * l.q2 + r2 * 3 * l.q3);
  const long double slope = (dn * d - n * dd) / (d * d);  // d L / d r^2
  jacobian[0] = radial + 2 * x * x * slope + 2 * l.p1 * y + 6 * l.p2 * x;
  jacobian[1] = 2 * x * y * slope + 2 * l.p1 * x + 2 * l.p2 * y;
  jacobian[2] = jacobian[1];
  jacobian[3] = radial + 2 * y * y * slope + 6 * l.p1 * y + 2 * l.p2 * x;
}

}  // namespace

const CameraModelInfo& ModelInfo(CameraModel model) { return Table()[static_cast<std::size_t>(model)]; }

const std::vector<CameraModel>& FieldModels() {
  static const std::vector<CameraModel> models = [] {
    std::vector<CameraModel> all;
    for (const CameraModelInfo& info : Table()) {
      if (info.model != CameraModel::Stelvar) all.push_back(info.model);
    }
    return all;
  }();
  return models;
}

std::string ModelDisplayName(CameraModel model) {
  const CameraModelInfo& info = ModelInfo(model);
  if (model == CameraModel::Stelvar) return info.name;
  return std::string(info.program) + " " + info.name;
}

std::optional<CameraModel> ModelNamed(std::string_view name) {
  for (const CameraModelInfo& info : Table()) {
    if (name == info.name) return info.model;
  }
  return std::nullopt;
}

bool IsKnownUnsupportedModel(std::string_view name) {
  static const char* const names[] = {// COLMAP
                                      "SIMPLE_RADIAL_FISHEYE", "RADIAL_FISHEYE", "OPENCV_FISHEYE", "FOV",
                                      "THIN_PRISM_FISHEYE", "RAD_TAN_THIN_PRISM_FISHEYE", "SIMPLE_DIVISION", "DIVISION",
                                      // OpenSfM
                                      "fisheye", "fisheye_opencv", "fisheye62", "fisheye624", "spherical",
                                      "equirectangular", "dual", "radial", "simple_radial",
                                      // Metashape
                                      "cylindrical", "rpc"};
  return std::any_of(std::begin(names), std::end(names), [name](const char* known) { return name == known; });
}

BrownLens LensOf(const FieldLens& camera) {
  const CameraModelInfo& info = ModelInfo(camera.model);
  if (camera.model == CameraModel::Stelvar) throw std::invalid_argument("Stelvar's own model is not a field lens");
  if (camera.values.size() != info.parameters.size()) throw std::invalid_argument("wrong number of model values");
  const std::vector<long double>& p = camera.values;
  BrownLens lens;
  // OpenCV and OpenSfM count pixels from the first one's centre, Stelvar (as
  // COLMAP and Metashape) from the frame's corner.
  constexpr long double kHalf = 0.5L;
  const long double size = std::max(camera.width, camera.height);
  switch (camera.model) {
    case CameraModel::Stelvar:
      break;
    case CameraModel::OpenCV:
    case CameraModel::ColmapFullOpenCV:
      lens.k3 = p[8];
      lens.q1 = p[9];
      lens.q2 = p[10];
      lens.q3 = p[11];
      [[fallthrough]];
    case CameraModel::ColmapOpenCV:
      lens.k1 = p[4];
      lens.k2 = p[5];
      lens.p1 = p[6];
      lens.p2 = p[7];
      [[fallthrough]];
    case CameraModel::ColmapPinhole:
      lens.fx = p[0];
      lens.fy = p[1];
      lens.cx = p[2];
      lens.cy = p[3];
      if (camera.model == CameraModel::OpenCV) {
        lens.cx += kHalf;
        lens.cy += kHalf;
      }
      break;
    case CameraModel::ColmapRadial:
      lens.k2 = p[4];
      [[fallthrough]];
    case CameraModel::ColmapSimpleRadial:
      lens.k1 = p[3];
      [[fallthrough]];
    case CameraModel::ColmapSimplePinhole:
      lens.fx = lens.fy = p[0];
      lens.cx = p[1];
      lens.cy = p[2];
      break;
    case CameraModel::Metashape:
      // Metashape's P1 goes with x in r^2 + 2 x^2, OpenCV's p2 does.
      lens.fx = p[0] + p[3];
      lens.fy = p[0];
      lens.skew = p[4];
      lens.cx = camera.width / 2 + p[1];
      lens.cy = camera.height / 2 + p[2];
      lens.k1 = p[5];
      lens.k2 = p[6];
      lens.k3 = p[7];
      lens.k4 = p[8];
      lens.p2 = p[9];
      lens.p1 = p[10];
      break;
    case CameraModel::OpenSfMPerspective:
      lens.fx = lens.fy = p[0] * size;
      lens.cx = camera.width / 2;
      lens.cy = camera.height / 2;
      lens.k1 = p[1];
      lens.k2 = p[2];
      break;
    case CameraModel::OpenSfMBrown:
      lens.fx = p[0] * size;
      lens.fy = p[1] * size;
      lens.cx = camera.width / 2 + p[2] * size;
      lens.cy = camera.height / 2 + p[3] * size;
      lens.k1 = p[4];
      lens.k2 = p[5];
      lens.k3 = p[6];
      lens.p1 = p[7];
      lens.p2 = p[8];
      break;
  }
  return lens;
}

std::optional<std::string> ImplausibleParameter(const FieldLens& camera) {
  const CameraModelInfo& info = ModelInfo(camera.model);
  if (camera.values.size() != info.parameters.size()) return std::string(info.parameters.front());
  for (std::size_t i = 0; i < camera.values.size(); ++i) {
    const long double value = camera.values[i];
    if (!std::isfinite(value) || (IsFocal(info.parameters[i]) && !(value > 0))) {
      return std::string(info.parameters[i]);
    }
  }
  if (!std::isfinite(camera.width) || !std::isfinite(camera.height) || camera.width < 0 || camera.height < 0) {
    return std::string("width");
  }
  if (info.needsFrame && !(camera.width > 0 && camera.height > 0)) return std::string("width");
  if (!(camera.width > 0 && camera.height > 0)) return std::nullopt;
  const BrownLens lens = LensOf(camera);
  if (!(lens.fx > 0)) return std::string(info.parameters.front());
  const auto named = [&info](std::string_view x) {
    for (const char* name : info.parameters) {
      if (x == name) return std::string(name);
    }
    return std::string(x);
  };
  if (!(lens.cx >= 0 && lens.cx <= camera.width))
    return named(camera.model == CameraModel::OpenSfMBrown ? "c_x" : "cx");
  if (!(lens.cy >= 0 && lens.cy <= camera.height)) {
    return named(camera.model == CameraModel::OpenSfMBrown ? "c_y" : "cy");
  }
  return std::nullopt;
}

LensModel::LensModel(const BrownLens& lens) : lens_(lens) {
  const bool distorted = lens.k1 != 0 || lens.k2 != 0 || lens.k3 != 0 || lens.k4 != 0 || lens.q1 != 0 || lens.q2 != 0 ||
                         lens.q3 != 0 || lens.p1 != 0 || lens.p2 != 0;
  if (!distorted) {
    validRadius_ = std::numeric_limits<long double>::infinity();
    return;
  }
  // The radial image r L(r^2) must grow with r and the denominator stay
  // positive; the first radius where either fails ends the valid disc.
  constexpr int kSteps = 4000;
  validRadius_ = kWidestRadius;
  for (int i = 1; i <= kSteps; ++i) {
    const long double r = kWidestRadius * i / kSteps;
    const long double r2 = r * r;
    const long double n = 1 + r2 * (lens.k1 + r2 * (lens.k2 + r2 * (lens.k3 + r2 * lens.k4)));
    const long double d = 1 + r2 * (lens.q1 + r2 * (lens.q2 + r2 * lens.q3));
    const long double dn = lens.k1 + r2 * (2 * lens.k2 + r2 * (3 * lens.k3 + r2 * 4 * lens.k4));
    const long double dd = lens.q1 + r2 * (2 * lens.q2 + r2 * 3 * lens.q3);
    const long double growth = n / d + 2 * r2 * (dn * d - n * dd) / (d * d);
    if (!(d > 0) || !(growth > 0) || !(n / d > 0)) {
      validRadius_ = kWidestRadius * (i - 1) / kSteps;
      return;
    }
  }
}

bool LensModel::Project(long double x, long double y, long double& u, long double& v) const {
  if (!std::isfinite(x) || !std::isfinite(y) || !(x * x + y * y <= validRadius_ * validRadius_)) return false;
  long double xd = 0;
  long double yd = 0;
  Distort(lens_, x, y, xd, yd, nullptr);
  u = lens_.cx + lens_.fx * xd + lens_.skew * yd;
  v = lens_.cy + lens_.fy * yd;
  return std::isfinite(u) && std::isfinite(v);
}

bool LensModel::Correct(long double u, long double v, long double& x, long double& y) const {
  if (!std::isfinite(u) || !std::isfinite(v)) return false;
  // The pixel's distorted normalised point is exact; only the lens is iterated.
  const long double yd = (v - lens_.cy) / lens_.fy;
  const long double xd = (u - lens_.cx - lens_.skew * yd) / lens_.fx;
  // The tolerance in normalised units that is 1e-9 px on the finer axis.
  const long double tolerance = 1e-9L / std::max(std::fabs(lens_.fx), std::fabs(lens_.fy));
  long double cx = xd;
  long double cy = yd;
  constexpr int kSteps = 30;
  for (int step = 0; step < kSteps; ++step) {
    long double ex = 0;
    long double ey = 0;
    long double j[4];
    Distort(lens_, cx, cy, ex, ey, j);
    ex -= xd;
    ey -= yd;
    const long double det = j[0] * j[3] - j[1] * j[2];
    if (!(det > 0) || !std::isfinite(ex) || !std::isfinite(ey)) return false;
    if (std::fabs(ex) <= tolerance && std::fabs(ey) <= tolerance) {
      if (!(cx * cx + cy * cy <= validRadius_ * validRadius_)) return false;
      x = cx;
      y = cy;
      return true;
    }
    cx -= (j[3] * ex - j[1] * ey) / det;
    cy -= (j[0] * ey - j[2] * ex) / det;
  }
  return false;
}

const char* TermName(CameraModel model, LensTerm term) {
  const bool radial2 = model == CameraModel::ColmapRadial || model == CameraModel::ColmapOpenCV ||
                       model == CameraModel::ColmapFullOpenCV || model == CameraModel::OpenCV ||
                       model == CameraModel::Metashape || model == CameraModel::OpenSfMPerspective ||
                       model == CameraModel::OpenSfMBrown;
  const bool tangential = model == CameraModel::OpenCV || model == CameraModel::ColmapOpenCV ||
                          model == CameraModel::ColmapFullOpenCV || model == CameraModel::Metashape ||
                          model == CameraModel::OpenSfMBrown;
  const bool radial3 = tangential && model != CameraModel::ColmapOpenCV;
  const bool sfm = model == CameraModel::OpenSfMPerspective || model == CameraModel::OpenSfMBrown;
  switch (term) {
    case LensTerm::kFocal:
      if (model == CameraModel::Stelvar) return nullptr;
      return sfm ? "focal" : "f";
    case LensTerm::kCx:
      if (model == CameraModel::Stelvar || model == CameraModel::OpenSfMPerspective) return nullptr;
      return sfm ? "c_x" : "cx";
    case LensTerm::kCy:
      if (model == CameraModel::Stelvar || model == CameraModel::OpenSfMPerspective) return nullptr;
      return sfm ? "c_y" : "cy";
    case LensTerm::kK1:
      if (model == CameraModel::ColmapSimpleRadial) return "k";
      return radial2 ? "k1" : nullptr;
    case LensTerm::kK2:
      return radial2 ? "k2" : nullptr;
    case LensTerm::kK3:
      return radial3 ? "k3" : nullptr;
    case LensTerm::kP1:
      if (!tangential) return nullptr;
      return model == CameraModel::Metashape ? "p2" : "p1";
    case LensTerm::kP2:
      if (!tangential) return nullptr;
      return model == CameraModel::Metashape ? "p1" : "p2";
  }
  return nullptr;
}

void TermUnits(const FieldLens& camera, LensTerm term, long double& scale, long double& offset) {
  scale = 1;
  offset = 0;
  const long double size = std::max(camera.width, camera.height);
  const bool sfm = camera.model == CameraModel::OpenSfMPerspective || camera.model == CameraModel::OpenSfMBrown;
  switch (term) {
    case LensTerm::kFocal:
      if (sfm) scale = 1 / size;
      // Metashape's f is fy: fx less b1.
      if (camera.model == CameraModel::Metashape) {
        const BrownLens lens = LensOf(camera);
        scale = lens.fy / lens.fx;
      }
      return;
    case LensTerm::kCx:
    case LensTerm::kCy: {
      const long double half = (term == LensTerm::kCx ? camera.width : camera.height) / 2;
      if (camera.model == CameraModel::OpenCV) offset = -0.5L;
      if (camera.model == CameraModel::Metashape) offset = -half;
      if (sfm) {
        scale = 1 / size;
        offset = -half / size;
      }
      return;
    }
    default:
      return;
  }
}

std::array<long double, kLensTermCount> TermsOf(const BrownLens& lens) {
  return {lens.fx, lens.cx, lens.cy, lens.k1, lens.k2, lens.k3, lens.p1, lens.p2};
}

BrownLens WithTerms(const BrownLens& lens, const std::array<long double, kLensTermCount>& terms) {
  BrownLens out = lens;
  const long double ratio = terms[0] / lens.fx;
  out.fx = terms[0];
  out.fy = lens.fy == lens.fx ? terms[0] : lens.fy * ratio;
  out.skew = lens.skew * ratio;
  out.cx = terms[1];
  out.cy = terms[2];
  out.k1 = terms[3];
  out.k2 = terms[4];
  out.k3 = terms[5];
  out.p1 = terms[6];
  out.p2 = terms[7];
  return out;
}

LensProjection ProjectWithDerivatives(const BrownLens& l, long double x, long double y) {
  LensProjection out;
  long double xd = 0;
  long double yd = 0;
  long double j[4];
  Distort(l, x, y, xd, yd, j);
  out.u = l.cx + l.fx * xd + l.skew * yd;
  out.v = l.cy + l.fy * yd;
  out.byRay = {l.fx * j[0] + l.skew * j[2], l.fx * j[1] + l.skew * j[3], l.fy * j[2], l.fy * j[3]};
  // A change of the distorted point (dxd, dyd) moves the pixel by the
  // pinhole's matrix; fx carries fy and the skew in their ratios.
  const auto pixel = [&l](long double dxd, long double dyd) {
    return std::array<long double, 2>{l.fx * dxd + l.skew * dyd, l.fy * dyd};
  };
  const long double r2 = x * x + y * y;
  const long double d = 1 + r2 * (l.q1 + r2 * (l.q2 + r2 * l.q3));
  out.byTerm[static_cast<int>(LensTerm::kFocal)] = {xd + l.skew / l.fx * yd, l.fy / l.fx * yd};
  out.byTerm[static_cast<int>(LensTerm::kCx)] = {1, 0};
  out.byTerm[static_cast<int>(LensTerm::kCy)] = {0, 1};
  out.byTerm[static_cast<int>(LensTerm::kK1)] = pixel(x * r2 / d, y * r2 / d);
  out.byTerm[static_cast<int>(LensTerm::kK2)] = pixel(x * r2 * r2 / d, y * r2 * r2 / d);
  out.byTerm[static_cast<int>(LensTerm::kK3)] = pixel(x * r2 * r2 * r2 / d, y * r2 * r2 * r2 / d);
  out.byTerm[static_cast<int>(LensTerm::kP1)] = pixel(2 * x * y, r2 + 2 * y * y);
  out.byTerm[static_cast<int>(LensTerm::kP2)] = pixel(r2 + 2 * x * x, 2 * x * y);
  return out;
}

bool SameLens(const BrownLens& a, const BrownLens& b) {
  const long double x[] = {a.fx, a.fy, a.cx, a.cy, a.skew, a.k1, a.k2, a.k3, a.k4, a.q1, a.q2, a.q3, a.p1, a.p2};
  const long double y[] = {b.fx, b.fy, b.cx, b.cy, b.skew, b.k1, b.k2, b.k3, b.k4, b.q1, b.q2, b.q3, b.p1, b.p2};
  for (std::size_t i = 0; i < std::size(x); ++i) {
    if (std::fabs(x[i] - y[i]) > 1e-13L * std::max<long double>(1, std::fabs(x[i]))) return false;
  }
  return true;
}

std::optional<FieldLens> InModel(const BrownLens& lens, long double width, long double height, CameraModel model) {
  FieldLens out;
  out.model = model;
  out.width = width;
  out.height = height;
  const long double size = std::max(width, height);
  const BrownLens& l = lens;
  switch (model) {
    case CameraModel::Stelvar:
      return std::nullopt;
    case CameraModel::OpenCV:
      out.values = {l.fx, l.fy, l.cx - 0.5L, l.cy - 0.5L, l.k1, l.k2, l.p1, l.p2, l.k3, l.q1, l.q2, l.q3};
      break;
    case CameraModel::ColmapSimplePinhole:
      out.values = {l.fx, l.cx, l.cy};
      break;
    case CameraModel::ColmapPinhole:
      out.values = {l.fx, l.fy, l.cx, l.cy};
      break;
    case CameraModel::ColmapSimpleRadial:
      out.values = {l.fx, l.cx, l.cy, l.k1};
      break;
    case CameraModel::ColmapRadial:
      out.values = {l.fx, l.cx, l.cy, l.k1, l.k2};
      break;
    case CameraModel::ColmapOpenCV:
      out.values = {l.fx, l.fy, l.cx, l.cy, l.k1, l.k2, l.p1, l.p2};
      break;
    case CameraModel::ColmapFullOpenCV:
      out.values = {l.fx, l.fy, l.cx, l.cy, l.k1, l.k2, l.p1, l.p2, l.k3, l.q1, l.q2, l.q3};
      break;
    case CameraModel::Metashape:
      if (!(size > 0)) return std::nullopt;
      out.values = {l.fy, l.cx - width / 2, l.cy - height / 2, l.fx - l.fy, l.skew, l.k1, l.k2, l.k3, l.k4, l.p2, l.p1};
      break;
    case CameraModel::OpenSfMPerspective:
      if (!(size > 0)) return std::nullopt;
      out.values = {l.fx / size, l.k1, l.k2};
      break;
    case CameraModel::OpenSfMBrown:
      if (!(size > 0)) return std::nullopt;
      out.values = {l.fx / size, l.fy / size, (l.cx - width / 2) / size, (l.cy - height / 2) / size, l.k1, l.k2, l.k3,
                    l.p1,        l.p2};
      break;
  }
  if (!SameLens(LensOf(out), lens)) return std::nullopt;
  return out;
}

}  // namespace stelvar
