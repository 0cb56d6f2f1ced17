#include "orientation/minimal_set.h"

#include <cmath>

#include "matrix/algebra.h"
#include "numeric/fp.h"
#include "orientation/adjustment_stage.h"
#include "orientation/geometry.h"
#include "orientation/pin.h"
#include "orientation/rotation.h"

namespace stelvar {

bool MinimalSetResection(const Matice& table, int& distanceIterations, long double& distanceSigma,
                         long double tolerance, long double c, long double x0, long double y0, int& centreIterations,
                         long double& centreSigma, std::unique_ptr<Matice>& solutions) {
  if (table.r() < 4 || table.s() < 6) return false;
  try {
    FpScope scope;

    // Preparation: image vectors, ray angles and object distances.
    std::unique_ptr<Matice> ray[4];
    long double rayLength[4];
    long double point[4][3];
    for (int k = 0; k < 4; ++k) {
      const int row = k + 1;
      long double imageVector[3];
      ImageVector(table, row, x0, y0, c, imageVector);
      ray[k] = NewMatrix(1, 3);
      for (int i = 0; i < 3; ++i) ray[k]->SetPrvek(1, i + 1, imageVector[i]);
      const long double v1 = ray[k]->GetPrvek(1, 1);
      const long double v2 = ray[k]->GetPrvek(1, 2);
      const long double v3 = ray[k]->GetPrvek(1, 3);
      rayLength[k] = CheckedSqrt(v1 * v1 + v2 * v2 + v3 * v3);
      for (int i = 0; i < 3; ++i) point[k][i] = table.GetPrvek(row, i + 2);
    }
    long double gamma[6];
    long double cosGamma[6];
    long double distance[6];
    for (int p = 0; p < 6; ++p) {
      const int i = kPointPairs[p][0];
      const int j = kPointPairs[p][1];
      auto rayT = MatrixTranspose(*ray[j]);
      auto dot = MatrixMultiply(*ray[i], *rayT);
      gamma[p] = ArcCos(CheckedDivide(dot->GetPrvek(1, 1), rayLength[i] * rayLength[j]));
      cosGamma[p] = std::cos(gamma[p]);
      const long double dx = point[i][0] - point[j][0];
      const long double dy = point[i][1] - point[j][1];
      const long double dz = point[i][2] - point[j][2];
      distance[p] = CheckedSqrt(dx * dx + dy * dy + dz * dz);
    }

    // Initial distances from the first four pairs: (1,2), (2,3), (3,1), (1,4).
    auto distances = NewMatrix(4, 1);
    for (int k = 0; k < 4; ++k) {
      distances->SetPrvek(k + 1, 1, CheckedDivide(distance[k], std::sin(gamma[k])));
    }

    // Distance stage: law of cosines over the six pairs, four unknowns.
    const DesignBuilder distanceDesign = [&](const Matice& s, std::unique_ptr<Matice>& a, std::unique_ptr<Matice>& g) {
      a = NewMatrix(6, 4);
      g = NewMatrix(6, 1);
      for (int p = 0; p < 6; ++p) {
        const int i = kPointPairs[p][0];
        const int j = kPointPairs[p][1];
        const long double si = s.GetPrvek(i + 1, 1);
        const long double sj = s.GetPrvek(j + 1, 1);
        a->SetPrvek(p + 1, i + 1, 2.0L * si - cosGamma[p] * 2.0L * sj);
        a->SetPrvek(p + 1, j + 1, 2.0L * sj - cosGamma[p] * 2.0L * si);
        g->SetPrvek(p + 1, 1, (si * si + sj * sj) - cosGamma[p] * (2.0L * sj * si) - distance[p] * distance[p]);
      }
    };
    if (!RunAdjustmentStage(tolerance, kAdjustmentIterationLimit, *distances, distanceDesign, distanceIterations,
                            distanceSigma)) {
      return false;
    }

    // Initial centre: each image vector rescaled to its adjusted distance and
    // added to its object point (no rotation yet), then the mean of the four.
    long double q[4][3];
    for (int k = 0; k < 4; ++k) {
      std::unique_ptr<Matice> scaled;
      if (!ScaleToLength(*ray[k], distances->GetPrvek(k + 1, 1), scaled)) return false;
      for (int i = 0; i < 3; ++i) q[k][i] = point[k][i] + scaled->GetPrvek(1, i + 1);
    }
    auto centre = NewMatrix(3, 1);
    for (int i = 0; i < 3; ++i) {
      centre->SetPrvek(i + 1, 1, (((q[0][i] + q[1][i]) + q[2][i]) + q[3][i]) / 4.0L);
    }

    // Centre stage: four spheres around the points, three unknowns.
    const DesignBuilder centreDesign = [&](const Matice& o, std::unique_ptr<Matice>& a, std::unique_ptr<Matice>& g) {
      a = NewMatrix(4, 3);
      g = NewMatrix(4, 1);
      const long double o1 = o.GetPrvek(1, 1);
      const long double o2 = o.GetPrvek(2, 1);
      const long double o3 = o.GetPrvek(3, 1);
      for (int k = 0; k < 4; ++k) {
        a->SetPrvek(k + 1, 1, 2.0L * o1 - 2.0L * point[k][0]);
        a->SetPrvek(k + 1, 2, 2.0L * o2 - 2.0L * point[k][1]);
        a->SetPrvek(k + 1, 3, 2.0L * o3 - 2.0L * point[k][2]);
        const long double d1 = o1 - point[k][0];
        const long double d2 = o2 - point[k][1];
        const long double d3 = o3 - point[k][2];
        const long double sk = distances->GetPrvek(k + 1, 1);
        g->SetPrvek(k + 1, 1, d1 * d1 + d2 * d2 + d3 * d3 - sk * sk);
      }
    };
    if (!RunAdjustmentStage(tolerance, kAdjustmentIterationLimit, *centre, centreDesign, centreIterations,
                            centreSigma)) {
      return false;
    }
    FpCheck();

    // Rotation stage: the slot is replaced only now, so every failure above
    // leaves the previous solutions in place.
    auto centreRow = MatrixTranspose(*centre);
    solutions = NewMatrix(1, 12);
    RotationFromCentre(table, *centreRow, solutions, c, x0, y0);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
