#pragma once
// Test scenes: control points photographed from a known orientation, turned
// into the prepared point table the methods read. Image coordinates follow
// the corrected-table conventions: column 5 is x (principal point not
// subtracted), column 6 the reversed y, and the image vector of a point is
// (x - x0, y + y0, -c) in the camera frame, rotated by R onto P - O.

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "matrix/matice.h"

namespace stelvar::testing {

struct Scene {
  std::string name;
  long double omega, phi, kappa;  // R = Rx(omega) Ry(phi) Rz(kappa)
  std::array<long double, 3> centre;
  long double c, x0, y0;
  std::vector<std::array<long double, 3>> points;
  int voxelDistance;  // d of the voxel method whose search box covers the camera
};

using Rotation = std::array<long double, 9>;

// R = Rx(omega) Ry(phi) Rz(kappa), multiplied out from the three elementary
// rotations, so the scenes do not share the closed form the rotation step uses.
inline Rotation RotationFromAngles(long double omega, long double phi, long double kappa) {
  const Rotation rx{1, 0, 0, 0, std::cos(omega), -std::sin(omega), 0, std::sin(omega), std::cos(omega)};
  const Rotation ry{std::cos(phi), 0, std::sin(phi), 0, 1, 0, -std::sin(phi), 0, std::cos(phi)};
  const Rotation rz{std::cos(kappa), -std::sin(kappa), 0, std::sin(kappa), std::cos(kappa), 0, 0, 0, 1};
  const auto product = [](const Rotation& left, const Rotation& right) {
    Rotation result{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) result[i * 3 + j] += left[i * 3 + k] * right[k * 3 + j];
      }
    }
    return result;
  };
  return product(product(rx, ry), rz);
}

// Image offsets of half a pixel in mixed directions, one per point.
inline constexpr long double kHalfPixelNoise[6][2] = {{0.5L, -0.3L},  {-0.4L, 0.5L}, {0.3L, 0.4L},
                                                      {-0.5L, -0.2L}, {0.2L, -0.5L}, {-0.3L, 0.3L}};

// Prepared table of the scene's points (numbered 1, 2, ...). False in
// `visible` when a point lies behind the camera.
inline std::unique_ptr<Matice> PreparedTable(const Scene& scene, bool noise, bool* visible = nullptr) {
  const Rotation r = RotationFromAngles(scene.omega, scene.phi, scene.kappa);
  auto table = NewMatrix(scene.points.size(), 6);
  if (visible) *visible = true;
  for (std::size_t k = 0; k < scene.points.size(); ++k) {
    const auto& p = scene.points[k];
    long double d[3];
    for (int i = 0; i < 3; ++i) d[i] = p[i] - scene.centre[i];
    // u = R^T (P - O): the direction of the point in the camera frame.
    long double u[3];
    for (int j = 0; j < 3; ++j) u[j] = r[0 * 3 + j] * d[0] + r[1 * 3 + j] * d[1] + r[2 * 3 + j] * d[2];
    if (u[2] >= 0 && visible) *visible = false;
    const long double lambda = -scene.c / u[2];
    long double x = scene.x0 + lambda * u[0];
    long double y = lambda * u[1] - scene.y0;
    if (noise) {
      x += kHalfPixelNoise[k % 6][0];
      y += kHalfPixelNoise[k % 6][1];
    }
    const int row = static_cast<int>(k) + 1;
    table->SetPrvek(row, 1, row);
    for (int i = 0; i < 3; ++i) table->SetPrvek(row, 2 + i, p[i]);
    table->SetPrvek(row, 5, x);
    table->SetPrvek(row, 6, y);
  }
  return table;
}

inline long double CentreDistance(const Matice& row, int r, const std::array<long double, 3>& centre) {
  const long double dx = row.GetPrvek(r, 10) - centre[0];
  const long double dy = row.GetPrvek(r, 11) - centre[1];
  const long double dz = row.GetPrvek(r, 12) - centre[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline long double RotationError(const Matice& row, int r, const Rotation& truth) {
  long double worst = 0;
  for (int i = 0; i < 9; ++i) worst = std::fmax(worst, std::fabs(row.GetPrvek(r, i + 1) - truth[i]));
  return worst;
}

// Three geometries: a facade seen at an angle of about 40 degrees, an oblique
// view from above, a near-vertical aerial photograph. Camera constant 1000
// pixels. The voxel method refines greedily and can end in a flat valley of
// the misfit in near-frontal views of three points; the first three points and
// the distances here are ones where its search reaches the camera.
inline std::vector<Scene> StandardScenes() {
  return {
      {"facade",
       1.5707963267948966L + 0.05L,
       0.7L,
       -0.02L,
       {16.1L, -18.1L, 5.0L},
       1000.0L,
       1500.5L,
       1000.25L,
       {{-8.0L, 0.0L, 1.0L}, {7.5L, 0.4L, 2.0L}, {0.5L, 1.5L, 12.0L}, {-5.0L, 2.0L, 9.0L}},
       25},
      {"oblique",
       1.5707963267948966L - 0.6L,
       0.2L,
       0.1L,
       {10.0L, -60.0L, 40.0L},
       1000.0L,
       1500.5L,
       1000.25L,
       {{-5.0L, -5.0L, 0.0L}, {25.0L, 0.0L, 3.0L}, {12.0L, 20.0L, 8.0L}, {0.0L, 15.0L, 1.0L}},
       50},
      {"aerial",
       0.02L,
       -0.03L,
       0.4L,
       {500.0L, 300.0L, 123.0L},
       1000.0L,
       1500.5L,
       1000.25L,
       {{450.0L, 260.0L, 3.0L}, {560.0L, 280.0L, 0.5L}, {470.0L, 340.0L, 1.5L}, {520.0L, 350.0L, 6.0L}},
       100},
  };
}

}  // namespace stelvar::testing
