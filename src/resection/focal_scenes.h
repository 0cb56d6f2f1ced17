#pragma once
// Synthetic photographs for the solvers with an unknown camera (tests and
// benchmarks): any camera constant, a frame 1.5 c wide and 1.0 c high with the
// principal point near its middle, a facade with reliefs or an oblique view
// of terrain (relief 0: a plane), or flat ground seen straight down. Each
// point is where the ray through a random pixel meets the surface, so every
// point lies in the frame and in front of the camera.

#include <Eigen/Core>
#include <random>
#include <vector>

#include "resection/synthetic_scenes.h"

namespace stelvar::testing {

enum class FocalView { Facade, Oblique, StraightDown };

struct FocalScene {
  std::vector<Eigen::Vector3d> object;  // [m]
  std::vector<Eigen::Vector2d> offset;  // (x - x0, y + y0) [px], as the solvers of pose.h take them
  std::vector<Eigen::Vector2d> table;   // (x, y) of the corrected table [px]
  Eigen::Matrix3d R;                    // camera -> object
  Eigen::Vector3d O;                    // [m]
  double c = 0, x0 = 0, y0 = 0;         // [px]
  double distance = 0;                  // centre to the points' centroid [m]
};

inline FocalScene MakeFocalScene(FocalView view, double c, int points, double noisePx, double relief,
                                 std::mt19937_64& rng) {
  using detail::Uniform;
  FocalScene s;
  s.c = c;
  const double width = 1.5 * c, height = 1.0 * c;
  s.x0 = width / 2 + Uniform(rng, -0.01, 0.01) * width;
  s.y0 = height / 2 + Uniform(rng, -0.01, 0.01) * height;
  Eigen::Vector3d target = Eigen::Vector3d::Zero(), up = target, normal = target;
  switch (view) {
    case FocalView::Facade: {
      const double d = Uniform(rng, 20, 45);
      s.O = Eigen::Vector3d(Uniform(rng, -8, 8), -d, Uniform(rng, 1.2, 1.8));
      target = Eigen::Vector3d(Uniform(rng, -3, 3), 0, Uniform(rng, 4, 8));
      up = Eigen::Vector3d(0, 0, 1);
      normal = Eigen::Vector3d(0, 1, 0);
      break;
    }
    case FocalView::Oblique: {
      const double h = Uniform(rng, 60, 120), back = Uniform(rng, 80, 150), azimuth = Uniform(rng, 0, 6.283);
      s.O = Eigen::Vector3d(back * std::cos(azimuth), back * std::sin(azimuth), h);
      target = Eigen::Vector3d(Uniform(rng, -10, 10), Uniform(rng, -10, 10), 0);
      up = Eigen::Vector3d(0, 0, 1);
      normal = Eigen::Vector3d(0, 0, 1);
      break;
    }
    case FocalView::StraightDown: {
      s.O = Eigen::Vector3d(Uniform(rng, -20, 20), Uniform(rng, -20, 20), Uniform(rng, 150, 400));
      target = Eigen::Vector3d(s.O.x(), s.O.y(), 0);
      up = Eigen::Vector3d(0, 1, 0);
      normal = Eigen::Vector3d(0, 0, 1);
      relief = 0;
      break;
    }
  }
  s.R = detail::LookAt(s.O, target, up, Uniform(rng, -0.2, 0.2));
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  // A wide frame tilted down may see the horizon: pixels whose ray misses
  // the surface in front, or meets it beyond ten times the target's
  // distance, are drawn again.
  const double farthest = 10 * (target - s.O).norm();
  for (int k = 0; k < points; ++k) {
    Eigen::Vector3d p;
    double px, py;
    do {
      px = Uniform(rng, 0.03, 0.97) * width;
      py = Uniform(rng, 0.03, 0.97) * height;  // y down
      const Eigen::Vector3d ray = s.R * Eigen::Vector3d(px - s.x0, -py + s.y0, -c);
      const double level = Uniform(rng, -relief, relief);
      p = s.O + ((level - normal.dot(s.O)) / normal.dot(ray)) * ray;
    } while (!(s.R.col(2).dot(p - s.O) < 0) || !((p - s.O).norm() < farthest));
    const Eigen::Vector3d u = s.R.transpose() * (p - s.O);
    const Eigen::Vector2d m = Eigen::Vector2d(-c * u.x() / u.z(), -c * u.y() / u.z()) +
                              noisePx * Eigen::Vector2d(detail::Gauss(rng), detail::Gauss(rng));
    s.object.push_back(p);
    s.offset.push_back(m);
    s.table.push_back(Eigen::Vector2d(m.x() + s.x0, m.y() - s.y0));
    centroid += p / points;
  }
  s.distance = (s.O - centroid).norm();
  return s;
}

// The scene's points as the final orientation takes them, numbered from 1.
inline std::vector<ResectionPoint> ResectionPointsOf(const FocalScene& s) {
  std::vector<ResectionPoint> points;
  for (std::size_t k = 0; k < s.object.size(); ++k) {
    ResectionPoint p;
    p.number = static_cast<long double>(k + 1);
    p.X = s.object[k].x();
    p.Y = s.object[k].y();
    p.Z = s.object[k].z();
    p.x = s.table[k].x();
    p.y = s.table[k].y();
    points.push_back(p);
  }
  return points;
}

}  // namespace stelvar::testing
