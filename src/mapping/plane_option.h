#pragma once
// The plane a run maps onto (or rectifies on), as the command line and the
// batch manifest name it: "fit" (the plane the used control points lie
// on), "z=H" (a horizontal plane at height H), "points=N,N,N[,...]" (the
// least-squares plane through the control points of these numbers). One
// reading for every face that takes a plane.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "mapping/plane.h"
#include "resection/resection.h"

namespace stelvar::mapping {

struct PlaneOption {
  enum class Kind { Fit, Height, Points };
  Kind kind = Kind::Fit;
  double height = 0;                 // Height [m]
  std::vector<long double> numbers;  // Points: the control points' numbers, as given
};

// False with `error` (Czech, without the "Chyba - " prefix) for anything else.
bool ParsePlaneOption(const std::string& text, PlaneOption& option, std::string& error);

// The plane of `option` for a photograph whose control points are `points`
// (in their frame) and whose final orientation is `result` (its used points
// make the "fit" plane). False with `error` (Czech) when the points do not
// make one: too few, collinear, a number that is no point, or (for "fit")
// points that lie too far from one plane, the worst named.
bool ResolvePlane(const PlaneOption& option, const std::vector<ControlPoint>& points, const ResectionResult* result,
                  std::optional<Plane>& plane, std::string& error);

}  // namespace stelvar::mapping
