#include "core/reference.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace stelvar {

namespace {

// The shortest text that reads back to the same double, '.' whatever the
// locale: PROJ reads its parameters that way.
std::string Exact(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Ellipsoid(const DeclaredCrs& crs) {
  if (crs.inverseFlattening == 0) return " +R=" + Exact(crs.semiMajor);
  return " +a=" + Exact(crs.semiMajor) + " +rf=" + Exact(crs.inverseFlattening);
}

// From the declared system's coordinates to east, north, up about the
// origin: for a geographic system through geocentric coordinates on its own
// ellipsoid, so nothing but geometry is involved (no datum shift).
std::string LocalPipeline(const DeclaredCrs& crs) {
  const std::string ellipsoid = Ellipsoid(crs);
  const auto& o = crs.origin;
  if (crs.kind == CrsKind::Geographic) {
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart" + ellipsoid +
           " +step +proj=topocentric +lon_0=" + Exact(o[0]) + " +lat_0=" + Exact(o[1]) + " +h_0=" + Exact(o[2]) +
           ellipsoid;
  }
  return "+proj=topocentric +X_0=" + Exact(o[0]) + " +Y_0=" + Exact(o[1]) + " +Z_0=" + Exact(o[2]) + ellipsoid;
}

constexpr char kOutOfRange[] =
    "zeměpisná délka nebo šířka bodu mimo rozsah (délka -180 až 180°, šířka -90 až 90°; sloupce X, Y, Z jsou délka, "
    "šířka, výška)";

Failure Refused(const std::string& code, const std::string& reason) {
  Failure failure;
  failure.kind = FailureKind::CrsRefused;
  failure.text = code;
  failure.detail = reason;
  return failure;
}

}  // namespace

bool IsCrsCode(const std::string& code) {
  const std::size_t colon = code.find(':');
  if (colon == std::string::npos || colon == 0 || code.size() > 64) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!std::isalpha(static_cast<unsigned char>(code[i]))) return false;
  }
  bool digit = false;
  for (std::size_t i = colon + 1; i < code.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(code[i]))) {
      digit = true;
    } else if (code[i] == '+' && digit && i + 1 < code.size()) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit;
}

Expected<ObjectFrame> DeclareCrs(CrsService& service, const std::string& code, std::optional<Handedness> given) {
  const CrsDescription description = service.Describe(code);
  if (!description.ok) return Refused(code, description.error);
  ObjectFrame frame;
  DeclaredCrs crs;
  crs.code = code;
  crs.name = description.name;
  crs.kind = description.kind;
  crs.semiMajor = description.semiMajor;
  crs.inverseFlattening = description.inverseFlattening;
  frame.crs = crs;
  if (crs.kind == CrsKind::Projected && description.leftHanded) frame.handedness = Handedness::Left;
  if (given && *given != frame.handedness) {
    Failure failure;
    failure.kind = FailureKind::FrameConflict;
    failure.text = code;
    failure.setting = FrameName(*given);
    return failure;
  }
  return frame;
}

Expected<std::vector<ControlPoint>> PointsInLocalFrame(CrsService& service, ObjectFrame& frame,
                                                       std::vector<ControlPoint> points) {
  if (!IsLocalFrame(frame) || points.empty()) return points;
  // The origin is the points' middle in the declared system's own terms; the
  // fixed conversion below checks their range.
  DeclaredCrs& crs = *frame.crs;
  std::array<long double, 3> sum{};
  for (const ControlPoint& point : points) {
    sum[0] += point.X;
    sum[1] += point.Y;
    sum[2] += point.Z;
  }
  for (std::size_t k = 0; k < 3; ++k) crs.origin[k] = static_cast<double>(sum[k] / points.size());
  if (!std::isfinite(crs.origin[0]) || !std::isfinite(crs.origin[1]) || !std::isfinite(crs.origin[2])) {
    crs.origin = {};
  }
  return PointsInFixedFrame(service, frame, std::move(points));
}

Expected<std::vector<ControlPoint>> PointsInFixedFrame(CrsService& service, const ObjectFrame& frame,
                                                       std::vector<ControlPoint> points) {
  if (!IsLocalFrame(frame) || points.empty()) return points;
  const DeclaredCrs& crs = *frame.crs;
  std::vector<std::array<double, 3>> xyz;
  for (const ControlPoint& point : points) {
    if (crs.kind == CrsKind::Geographic && !(std::fabs(point.X) <= 180 && std::fabs(point.Y) <= 90)) {
      Failure failure = Refused(crs.code, kOutOfRange);
      failure.number = point.number;
      failure.count = 1;  // names a point
      return failure;
    }
    xyz.push_back({static_cast<double>(point.X), static_cast<double>(point.Y), static_cast<double>(point.Z)});
  }
  std::string error;
  if (!service.Transform(LocalPipeline(crs), false, xyz, error)) return Refused(crs.code, error);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].X = xyz[i][0];
    points[i].Y = xyz[i][1];
    points[i].Z = xyz[i][2];
  }
  return points;
}

std::optional<std::array<long double, 3>> FromLocalFrame(CrsService& service, const ObjectFrame& frame,
                                                         const std::array<long double, 3>& local) {
  if (!IsLocalFrame(frame)) return local;
  std::vector<std::array<double, 3>> xyz{
      {static_cast<double>(local[0]), static_cast<double>(local[1]), static_cast<double>(local[2])}};
  std::string error;
  if (!service.Transform(LocalPipeline(*frame.crs), true, xyz, error)) return std::nullopt;
  return std::array<long double, 3>{xyz[0][0], xyz[0][1], xyz[0][2]};
}

}  // namespace stelvar
