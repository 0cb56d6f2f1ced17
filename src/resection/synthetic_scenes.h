#pragma once
// Synthetic photographs for the tests and benchmarks of the final
// orientation: a facade, an oblique and a nadir view, control points spread
// over part of the frame, Gaussian noise on the image coordinates and gross
// errors (10 to 100 px unless asked otherwise) on a chosen share of the points. Image coordinates
// as in the corrected table (x, reversed y, principal point not subtracted).

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "resection/resection.h"

namespace stelvar::testing {

enum class View { Facade, Oblique, Nadir };

struct SyntheticScene {
  View view = View::Facade;
  std::vector<ResectionPoint> points;
  std::vector<bool> gross;  // true for a point given a gross error
  long double c = 0, x0 = 0, y0 = 0;
  Eigen::Matrix3d R;    // true rotation, camera -> object
  Eigen::Vector3d O;    // true centre [m]
  double distance = 0;  // centre to the points' centroid [m]
};

struct SceneOptions {
  View view = View::Facade;
  int points = 10;
  double grossShare = 0;  // of the points, rounded
  double noisePx = 0.5;
  double grossMinPx = 10, grossMaxPx = 100;  // size of each gross error [px]
};

// Photograph `i` of the study of small photographs: 4 to 8 points, one of
// them off by a gross error of 3 to 50 px, facade, oblique and nadir in turn.
inline SceneOptions SmallPhotographWithOneGrossError(int i) {
  constexpr View kViews[3] = {View::Facade, View::Oblique, View::Nadir};
  SceneOptions options;
  options.view = kViews[i % 3];
  options.points = 4 + (i / 3) % 5;
  options.grossShare = 1.0 / options.points;
  options.grossMinPx = 3;
  options.grossMaxPx = 50;
  return options;
}

namespace detail {

inline double Uniform(std::mt19937_64& rng, double a, double b) {
  return a + (b - a) * (static_cast<double>(rng() >> 11) * 0x1.0p-53);
}

inline double Gauss(std::mt19937_64& rng) {
  // Box-Muller; own code so the scenes are the same with every library.
  const double u1 = 1.0 - Uniform(rng, 0, 1), u2 = Uniform(rng, 0, 1);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

// Camera looking from `centre` at `target`, image up towards `up`, turned by
// `roll` about the viewing axis. The camera looks along its -z axis.
inline Eigen::Matrix3d LookAt(const Eigen::Vector3d& centre, const Eigen::Vector3d& target, const Eigen::Vector3d& up,
                              double roll) {
  const Eigen::Vector3d d = (target - centre).normalized();
  const Eigen::Vector3d x = d.cross(up).normalized();
  const Eigen::Vector3d z = -d;
  const Eigen::Vector3d y = z.cross(x);
  Eigen::Matrix3d r;
  r.col(0) = x;
  r.col(1) = y;
  r.col(2) = z;
  Eigen::Matrix3d turn;
  turn << std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1;
  return r * turn;
}

}  // namespace detail

namespace detail {

// The surface the points of a view lie on: normal . P = level, with the
// level within +-relief.
struct Surface {
  Eigen::Vector3d target = Eigen::Vector3d::Zero();  // where the camera looks
  Eigen::Vector3d up = Eigen::Vector3d::Zero();
  Eigen::Vector3d normal = Eigen::Vector3d::Zero();
  double relief = 0;
};

// The projection centre of a view (into s.O) and the surface it sees.
inline Surface PlaceCamera(View view, SyntheticScene& s, std::mt19937_64& rng) {
  Surface surface;
  switch (view) {
    case View::Facade: {
      // Facade in the plane Y = 0, camera in front of it at eye height.
      const double d = Uniform(rng, 20, 45);
      s.O = Eigen::Vector3d(Uniform(rng, -8, 8), -d, Uniform(rng, 1.2, 1.8));
      surface.target = Eigen::Vector3d(Uniform(rng, -3, 3), 0, Uniform(rng, 4, 8));
      surface.up = Eigen::Vector3d(0, 0, 1);
      surface.normal = Eigen::Vector3d(0, 1, 0);
      surface.relief = 1.0;
      break;
    }
    case View::Oblique: {
      const double h = Uniform(rng, 60, 120), back = Uniform(rng, 80, 150), azimuth = Uniform(rng, 0, 6.283);
      s.O = Eigen::Vector3d(back * std::cos(azimuth), back * std::sin(azimuth), h);
      surface.target = Eigen::Vector3d(Uniform(rng, -10, 10), Uniform(rng, -10, 10), 0);
      surface.up = Eigen::Vector3d(0, 0, 1);
      surface.normal = Eigen::Vector3d(0, 0, 1);
      surface.relief = 5.0;
      break;
    }
    case View::Nadir: {
      const double h = Uniform(rng, 150, 400);
      s.O = Eigen::Vector3d(Uniform(rng, -20, 20), Uniform(rng, -20, 20), h);
      surface.target =
          Eigen::Vector3d(s.O.x() + Uniform(rng, -0.05, 0.05) * h, s.O.y() + Uniform(rng, -0.05, 0.05) * h, 0);
      surface.up = Eigen::Vector3d(0, 1, 0);
      surface.normal = Eigen::Vector3d(0, 0, 1);
      surface.relief = 10.0;
      break;
    }
  }
  return surface;
}

// `count` object points: the rays through random pixels of a random window
// of 40 to 100 % of the frame's sides, met with the surface.
inline std::vector<Eigen::Vector3d> SurfacePoints(const SyntheticScene& s, const Surface& surface, int count,
                                                  std::mt19937_64& rng) {
  const double wx = Uniform(rng, 0.4, 1.0) * 5800, wy = Uniform(rng, 0.4, 1.0) * 3800;
  const double left = 100 + Uniform(rng, 0, 5800 - wx), top = 100 + Uniform(rng, 0, 3800 - wy);
  std::vector<Eigen::Vector3d> object(count);
  for (int k = 0; k < count; ++k) {
    const double px = left + Uniform(rng, 0, wx), py = top + Uniform(rng, 0, wy);  // y down, as measured
    // Camera vector (x - x0, y_reversed + y0, -c) with y_reversed = -py.
    const Eigen::Vector3d w(px - static_cast<double>(s.x0), -py + static_cast<double>(s.y0), -static_cast<double>(s.c));
    const Eigen::Vector3d ray = s.R * w;
    const double level = Uniform(rng, -surface.relief, surface.relief);
    const double t = (level - surface.normal.dot(s.O)) / surface.normal.dot(ray);
    object[k] = s.O + t * ray;
  }
  return object;
}

// The measured points of `object`: projected, with noise, and moved by a
// gross error where s.gross says so.
inline void MeasurePoints(const std::vector<Eigen::Vector3d>& object, const SceneOptions& options, SyntheticScene& s,
                          std::mt19937_64& rng) {
  for (std::size_t k = 0; k < object.size(); ++k) {
    const Eigen::Vector3d u = s.R.transpose() * (object[k] - s.O);
    Eigen::Vector2d m(-static_cast<double>(s.c) * u.x() / u.z(), -static_cast<double>(s.c) * u.y() / u.z());
    m += options.noisePx * Eigen::Vector2d(Gauss(rng), Gauss(rng));
    if (s.gross[k]) {
      const double size = Uniform(rng, options.grossMinPx, options.grossMaxPx),
                   dir = Uniform(rng, 0, 6.283185307179586);
      m += size * Eigen::Vector2d(std::cos(dir), std::sin(dir));
    }
    ResectionPoint p;
    p.number = 101 + static_cast<long double>(k);
    p.X = object[k].x();
    p.Y = object[k].y();
    p.Z = object[k].z();
    p.x = m.x() + s.x0;
    p.y = m.y() - s.y0;
    s.points.push_back(p);
  }
}

}  // namespace detail

// A 6000 x 4000 px frame, c about 4000 px. Each point is the intersection
// of the ray through a random pixel with the object surface (facade plane
// with reliefs of a metre, or terrain with a few metres of relief), so every
// point lies in the frame and in front of the camera.
inline SyntheticScene MakeScene(const SceneOptions& options, std::mt19937_64& rng) {
  using detail::Uniform;
  SyntheticScene s;
  s.view = options.view;
  s.c = Uniform(rng, 3500, 4500);
  s.x0 = 3000 + Uniform(rng, -40, 40);
  s.y0 = 2000 + Uniform(rng, -40, 40);
  const detail::Surface surface = detail::PlaceCamera(options.view, s, rng);
  const double roll = options.view == View::Nadir ? 3.1 : 0.2;
  s.R = detail::LookAt(s.O, surface.target, surface.up, Uniform(rng, -roll, roll));

  const int count = options.points;
  const std::vector<Eigen::Vector3d> object = detail::SurfacePoints(s, surface, count, rng);
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& point : object) centroid += point;
  centroid /= count;
  s.distance = (s.O - centroid).norm();

  const int grossCount = static_cast<int>(std::lround(options.grossShare * count));
  s.gross.assign(count, false);
  for (int g = 0; g < grossCount; ++g) {
    int k;
    do k = static_cast<int>(rng() % static_cast<unsigned>(count));
    while (s.gross[k]);
    s.gross[k] = true;
  }
  detail::MeasurePoints(object, options, s, rng);
  return s;
}

// Flat ground seen straight down through a narrow lens: c from the field of
// view across the 6000 px frame's width.
inline SyntheticScene MakeNarrowNadirScene(double fieldOfViewDeg, int points, double noisePx, std::mt19937_64& rng) {
  using detail::Uniform;
  SyntheticScene s;
  s.view = View::Nadir;
  s.c = 3000.0 / std::tan(0.5 * fieldOfViewDeg * 3.14159265358979323846 / 180.0);
  s.x0 = 3000 + Uniform(rng, -40, 40);
  s.y0 = 2000 + Uniform(rng, -40, 40);
  const double h = Uniform(rng, 150, 400);
  s.O = Eigen::Vector3d(Uniform(rng, -20, 20), Uniform(rng, -20, 20), h);
  const Eigen::Vector3d target(s.O.x(), s.O.y(), 0);
  s.R = detail::LookAt(s.O, target, Eigen::Vector3d(0, 1, 0), Uniform(rng, -3.1, 3.1));
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  s.gross.assign(points, false);
  for (int k = 0; k < points; ++k) {
    const double px = Uniform(rng, 100, 5900), py = Uniform(rng, 100, 3900);
    const Eigen::Vector3d w(px - static_cast<double>(s.x0), -py + static_cast<double>(s.y0), -static_cast<double>(s.c));
    const Eigen::Vector3d ray = s.R * w;
    const Eigen::Vector3d object = s.O + (-s.O.z() / ray.z()) * ray;
    centroid += object;
    const Eigen::Vector3d u = s.R.transpose() * (object - s.O);
    Eigen::Vector2d m(-static_cast<double>(s.c) * u.x() / u.z(), -static_cast<double>(s.c) * u.y() / u.z());
    m += noisePx * Eigen::Vector2d(detail::Gauss(rng), detail::Gauss(rng));
    ResectionPoint p;
    p.number = 101 + k;
    p.X = object.x();
    p.Y = object.y();
    p.Z = object.z();
    p.x = m.x() + s.x0;
    p.y = m.y() - s.y0;
    s.points.push_back(p);
  }
  s.distance = (s.O - centroid / points).norm();
  return s;
}

// Replaces the image position of a share of the points by one drawn anywhere
// in the frame: points that belong to nothing.
inline void ScatterShare(SyntheticScene& s, double share, std::mt19937_64& rng) {
  const int count = static_cast<int>(s.points.size());
  const int scattered = static_cast<int>(std::lround(share * count));
  std::vector<int> order(count);
  for (int k = 0; k < count; ++k) order[k] = k;
  for (int k = 0; k < scattered; ++k) {
    const int j = k + static_cast<int>(rng() % static_cast<unsigned>(count - k));
    std::swap(order[k], order[j]);
    ResectionPoint& p = s.points[order[k]];
    p.x = detail::Uniform(rng, 0, 6000);
    p.y = -detail::Uniform(rng, 0, 4000);
    s.gross[order[k]] = true;
  }
}

}  // namespace stelvar::testing
