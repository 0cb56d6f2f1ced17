#pragma once
// Generated photographs with their truth, for the tests and the benchmark:
// a texture on a surface seen through a known camera, lens distortion
// included. Each pixel averages `samples` x `samples` rays spread over its
// area, as a sensor integrates its light, so edges lie where they truly are.

#include <Eigen/Core>
#include <functional>
#include <optional>

#include "core/types.h"
#include "rectify/pixels.h"

namespace stelvar::rectify {

struct SyntheticScene {
  Camera camera;
  Solution solution;
  int width = 0, height = 0;
  int channels = 1;
  int bits = 8;
  int samples = 4;
  // Where a ray from the centre first meets the surface; nothing when it misses.
  std::function<std::optional<Eigen::Vector3d>(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction)> meet;
  // The texture's brightness at an object point, 0 .. 1, per channel.
  std::function<double(const Eigen::Vector3d& point, int channel)> texture;
  double background = 0.5;  // where the ray misses
};

PhotoPixels RenderPhoto(const SyntheticScene& scene);

// A solution from angles omega, phi, kappa [rad] (R = Rx Ry Rz, as the
// examples make them) and a centre.
Solution SolutionOf(double omega, double phi, double kappa, const Eigen::Vector3d& centre);

}  // namespace stelvar::rectify
