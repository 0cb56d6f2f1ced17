#pragma once
// The surfaces a ray from the photograph meets: what mapping, rectification
// and orthophotos ask of a plane or a terrain model. Coordinates are the
// control points' own (the user's frame), in metres.
//
// A surface is the zero set of F(P): F = n . P - d for a plane (unit normal
// n), F = Z - h(X, Y) for a terrain model. The meeting point's gradient of F
// carries a ray's error onto the surface (map_points.h), and the surface's
// own error is a shift of F's offset: along the normal for a plane,
// vertical for a terrain model.

#include <Eigen/Core>
#include <optional>

namespace stelvar::mapping {

enum class HitFailure {
  None,
  Parallel,  // the ray runs (almost) parallel to the plane
  Behind,    // the surface lies behind the camera along this ray
  Misses,    // the ray leaves the model, or passes only through its holes, without meeting it
};

struct Hit {
  HitFailure failure = HitFailure::Misses;
  double t = 0;                                        // P = origin + t direction, t > 0
  Eigen::Vector3d point = Eigen::Vector3d::Zero();     // [m]
  Eigen::Vector3d gradient = Eigen::Vector3d::Zero();  // of F at the point
  bool ok() const { return failure == HitFailure::None; }
};

class Surface {
 public:
  virtual ~Surface() = default;
  // The first meeting of origin + t direction with the surface for t > 0
  // (the direction need not be a unit vector).
  virtual Hit Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const = 0;
  // The surface's height at (X, Y): nothing outside a model, over a hole, or
  // for a plane that holds no single height there (a vertical one).
  virtual std::optional<double> HeightAt(double X, double Y) const = 0;
};

// The Czech cause of a failed meeting, for the faces' lines.
const char* HitFailureText(HitFailure failure);

}  // namespace stelvar::mapping
