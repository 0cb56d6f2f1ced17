#include "orientation/rotation.h"

#include <cmath>

#include "geometry/rotation_angles.h"
#include "matrix/algebra.h"
#include "numeric/fp.h"
#include "orientation/geometry.h"

namespace stelvar {

bool PointTriad(const Matice& points, std::unique_ptr<Matice>& frame) {
  try {
    FpScope scope;
    if (points.r() < 9 || points.s() < 1) return false;
    long double p[3][3];
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) p[k][i] = points.GetPrvek(3 * k + i + 1, 1);
    }
    long double e1[3];
    long double f[3];
    for (int i = 0; i < 3; ++i) {
      e1[i] = p[1][i] - p[0][i];
      f[i] = p[2][i] - p[0][i];
    }
    const long double lengthE1 = Length3(e1);
    for (long double& x : e1) x = x / lengthE1;
    // f minus its component along e1; the dot product is the 1 x 1 product
    // f * e1^T, which then multiplies e1.
    const long double along = Dot3(f, e1);
    for (int i = 0; i < 3; ++i) f[i] = f[i] + -(along * e1[i]);
    const long double lengthF = Length3(f);
    long double e2[3];
    for (int i = 0; i < 3; ++i) e2[i] = f[i] / lengthF;
    long double e3[3];
    Cross3(e1, e2, e3);
    const long double lengthE3 = Length3(e3);
    for (long double& x : e3) x = x / lengthE3;
    for (long double& x : e3) PinValue(x);
    for (long double& x : e2) PinValue(x);
    FpCheck();
    auto result = NewMatrix(3, 3);
    for (int i = 0; i < 3; ++i) {
      result->SetPrvek(1, i + 1, e1[i]);
      result->SetPrvek(2, i + 1, e2[i]);
      result->SetPrvek(3, i + 1, e3[i]);
    }
    frame = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

bool RotationFromCentre(const Matice& table, const Matice& centre, std::unique_ptr<Matice>& resultRow, long double c,
                        long double x0, long double y0) {
  try {
    FpScope scope;
    if (table.r() < 3 || table.s() < 6 || centre.r() < 1 || centre.s() < 3) return false;
    const long double o[3] = {centre.GetPrvek(1, 1), centre.GetPrvek(1, 2), centre.GetPrvek(1, 3)};

    auto imageColumn = NewMatrix(9, 1);
    auto objectColumn = NewMatrix(9, 1);
    for (int k = 0; k < 3; ++k) {
      const int row = k + 1;
      long double p[3];
      for (int i = 0; i < 3; ++i) p[i] = table.GetPrvek(row, i + 2);
      const long double dx = o[0] - p[0];
      const long double dy = o[1] - p[1];
      const long double dz = o[2] - p[2];
      const long double rho = std::sqrt(dx * dx + dy * dy + dz * dz);

      long double imageVector[3];
      ImageVector(table, row, x0, y0, -c, imageVector);
      auto w = NewMatrix(1, 3);
      for (int i = 0; i < 3; ++i) w->SetPrvek(1, i + 1, imageVector[i]);
      // A ray that cannot be scaled (a zero image vector) stays zero, so its
      // image-side point falls on the centre like that of a zero distance.
      std::unique_ptr<Matice> scaled;
      ScaleToLength(*w, rho, scaled);
      for (int i = 0; i < 3; ++i) {
        const long double offset = scaled ? scaled->GetPrvek(1, i + 1) : 0.0L;
        imageColumn->SetPrvek(3 * k + i + 1, 1, o[i] + offset);
        objectColumn->SetPrvek(3 * k + i + 1, 1, p[i]);
      }
    }
    FpCheck();

    // A frame that cannot be built stays all zeros; the rotation then comes
    // out as the identity, which the caller sees as a row like any other.
    auto imageFrame = NewMatrix(3, 3);
    auto objectFrame = NewMatrix(3, 3);
    PointTriad(*imageColumn, imageFrame);
    PointTriad(*objectColumn, objectFrame);
    auto objectFrameT = MatrixTranspose(*objectFrame);
    auto m = MatrixMultiply(*objectFrameT, *imageFrame);

    // The rows have always been rebuilt with phi from M11 / cos(kappa)
    // (geometry/rotation_angles.h says what that costs near kappa = 90
    // degrees); the protocols show those bits.
    geometry::RotationRows<long double> elements;
    for (int i = 0; i < 9; ++i) elements[static_cast<std::size_t>(i)] = m->GetPrvek(i / 3 + 1, i % 3 + 1);
    geometry::RotationRows<long double> r = geometry::RotationFromAngles(geometry::FixedFormulaAngles(elements));
    for (long double& x : r) PinValue(x);
    FpCheck();

    auto row = NewMatrix(1, 12);
    for (int i = 0; i < 9; ++i) row->SetPrvek(1, i + 1, r[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i) row->SetPrvek(1, 10 + i, o[i]);
    resultRow = std::move(row);
    return true;
  } catch (...) {
    return false;
  }
}

void StoreSolutionRow(const Matice& table, const long double (&centre)[3], long double c, long double x0,
                      long double y0, Matice& solutions, int row) {
  auto centreRow = NewMatrix(1, 3);
  for (int k = 0; k < 3; ++k) centreRow->SetPrvek(1, k + 1, centre[k]);
  std::unique_ptr<Matice> result;
  if (RotationFromCentre(table, *centreRow, result, c, x0, y0)) {
    for (int k = 1; k <= 12; ++k) solutions.SetPrvek(row, k, result->GetPrvek(1, k));
  }
}

}  // namespace stelvar
