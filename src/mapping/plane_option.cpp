#include "mapping/plane_option.h"

#include <cmath>

#include "numeric/number_text.h"

namespace stelvar::mapping {
namespace {

constexpr double kHeightLimit = 1e7;  // [m]; a plane farther off is a typing error

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

bool ParsePlaneOption(const std::string& text, PlaneOption& option, std::string& error) {
  PlaneOption parsed;
  if (text == "fit") {
    parsed.kind = PlaneOption::Kind::Fit;
  } else if (text.rfind("z=", 0) == 0) {
    long double h = 0;
    if (!ParseFileNumber(text.substr(2), h) || !(std::abs(h) <= kHeightLimit)) {
      error = "výška roviny \"" + text.substr(2) + "\" není číslo v rozsahu ±1e7 m";
      return false;
    }
    parsed.kind = PlaneOption::Kind::Height;
    parsed.height = static_cast<double>(h);
  } else if (text.rfind("points=", 0) == 0) {
    parsed.kind = PlaneOption::Kind::Points;
    for (const std::string& part : Split(text.substr(7))) {
      long double n = 0;
      if (!ParseFileNumber(part, n)) {
        error = "číslo bodu roviny \"" + part + "\" není číslo";
        return false;
      }
      parsed.numbers.push_back(n);
    }
    if (parsed.numbers.size() < 3) {
      error = "rovinu určují alespoň 3 body (points=N,N,N)";
      return false;
    }
  } else {
    error = "rovina \"" + text + "\" není fit, z=H ani points=N,N,N";
    return false;
  }
  option = parsed;
  return true;
}

bool ResolvePlane(const PlaneOption& option, const std::vector<ControlPoint>& points, const ResectionResult* result,
                  std::optional<Plane>& plane, std::string& error) {
  if (option.kind == PlaneOption::Kind::Height) {
    plane = Plane::Horizontal(option.height);
    return true;
  }
  std::vector<PlanePoint> on;
  if (option.kind == PlaneOption::Kind::Points) {
    for (long double n : option.numbers) {
      const ControlPoint* found = nullptr;
      for (const ControlPoint& p : points) {
        if (p.number == n) found = &p;
      }
      if (!found) {
        error = "rovina: bod " + FormatGeneral(n, '.') + " není mezi vlícovacími body";
        return false;
      }
      on.push_back({n, Eigen::Vector3d(static_cast<double>(found->X), static_cast<double>(found->Y),
                                       static_cast<double>(found->Z))});
    }
  } else {
    // The control points the final orientation used: the others may be
    // gross errors, or points off the plane a user left out on purpose.
    for (std::size_t k = 0; k < points.size(); ++k) {
      const bool used =
          result && k < result->points.size() ? result->points[k].role == PointRole::Used : points[k].image.has_value();
      if (!used) continue;
      on.push_back(
          {points[k].number, Eigen::Vector3d(static_cast<double>(points[k].X), static_cast<double>(points[k].Y),
                                             static_cast<double>(points[k].Z))});
    }
  }
  const std::optional<double> tolerance =
      option.kind == PlaneOption::Kind::Fit ? std::optional<double>(OnPlaneTolerance(on)) : std::nullopt;
  const PlaneFit fit = FitPlane(on, tolerance);
  if (!fit.ok()) {
    error = "rovina: " + PlaneFailureText(fit);
    return false;
  }
  plane = fit.plane;
  return true;
}

}  // namespace stelvar::mapping
