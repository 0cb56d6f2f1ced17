#include "rectify/synthetic_photo.h"

#include <algorithm>
#include <cmath>

#include "rectify/ray.h"
#include "numeric/thread_pool.h"

namespace stelvar::rectify {

PhotoPixels RenderPhoto(const SyntheticScene& scene) {
  PhotoPixels photo;
  photo.width = scene.width;
  photo.height = scene.height;
  photo.channels = scene.channels;
  photo.bits = scene.bits;
  const std::size_t count = static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) *
                            static_cast<std::size_t>(scene.channels);
  if (scene.bits == 16) {
    photo.samples16.assign(count, 0);
  } else {
    photo.samples8.assign(count, 0);
  }
  const double top = scene.bits == 16 ? 65535.0 : 255.0;
  const Eigen::Vector3d origin(static_cast<double>(scene.solution.centre[0]),
                               static_cast<double>(scene.solution.centre[1]),
                               static_cast<double>(scene.solution.centre[2]));
  const int n = std::max(1, scene.samples);
  ParallelFor(0, static_cast<std::size_t>(scene.height), [&](std::size_t row) {
    std::vector<double> sum(static_cast<std::size_t>(scene.channels));
    for (int column = 0; column < scene.width; ++column) {
      std::fill(sum.begin(), sum.end(), 0.0);
      for (int b = 0; b < n; ++b) {
        for (int a = 0; a < n; ++a) {
          const double x = column + (a + 0.5) / n, y = static_cast<double>(row) + (b + 0.5) / n;
          const std::optional<Eigen::Vector3d> hit =
              scene.meet(origin, RayDirection(scene.camera, scene.solution, x, y));
          for (int c = 0; c < scene.channels; ++c) {
            sum[static_cast<std::size_t>(c)] += hit ? scene.texture(*hit, c) : scene.background;
          }
        }
      }
      const std::size_t at = (row * static_cast<std::size_t>(scene.width) + static_cast<std::size_t>(column)) *
                             static_cast<std::size_t>(scene.channels);
      for (int c = 0; c < scene.channels; ++c) {
        const double level = std::clamp(std::nearbyint(top * sum[static_cast<std::size_t>(c)] / (n * n)), 0.0, top);
        if (scene.bits == 16) {
          photo.samples16[at + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(level);
        } else {
          photo.samples8[at + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(level);
        }
      }
    }
  });
  return photo;
}

Solution SolutionOf(double omega, double phi, double kappa, const Eigen::Vector3d& centre) {
  const double so = std::sin(omega), co = std::cos(omega), sp = std::sin(phi), cp = std::cos(phi);
  const double sk = std::sin(kappa), ck = std::cos(kappa);
  const double r[9] = {cp * ck,
                       -cp * sk,
                       sp,
                       co * sk + so * sp * ck,
                       co * ck - so * sp * sk,
                       -so * cp,
                       so * sk - co * sp * ck,
                       so * ck + co * sp * sk,
                       co * cp};
  std::array<long double, 12> row{};
  for (std::size_t i = 0; i < 9; ++i) row[i] = r[i];
  for (std::size_t i = 0; i < 3; ++i) row[9 + i] = centre[static_cast<Eigen::Index>(i)];
  return Solution::FromRow(row);
}

}  // namespace stelvar::rectify
