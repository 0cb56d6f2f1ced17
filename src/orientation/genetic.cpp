#include "orientation/genetic.h"

#include "matrix/algebra.h"
#include "numeric/fp.h"
#include "orientation/geometry.h"
#include "orientation/misfit.h"
#include "orientation/pin.h"
#include "orientation/rotation.h"

namespace stelvar {

bool GeneticResection(const Matice& table, int d, int maxFailures, long double tolerance, long double c, long double x0,
                      long double y0, std::unique_ptr<Matice>& solutions, UniformRandom& random) {
  try {
    solutions = NewMatrix(2, 12);
  } catch (...) {
    return false;
  }
  if (table.r() < 4 || table.s() < 6 || tolerance < 0.0L) return false;
  try {
    FpScope scope;
    AngleMisfitData<4> data{};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 3; ++i) data.point[k][i] = table.GetPrvek(k + 1, i + 2);
    }
    ImageAngles<4>(table, c, x0, y0, data.imageAngle);
    FpCheck();

    // Plane of the first three points: centroid and unit normal.
    long double centroid[3];
    Centroid3(data.point, centroid);
    long double toP1[3], toP2[3];
    for (int k = 0; k < 3; ++k) {
      toP1[k] = data.point[0][k] - centroid[k];
      toP2[k] = data.point[1][k] - centroid[k];
    }
    long double cross[3];
    Cross3(toP1, toP2, cross);
    const long double crossLength = Length3(cross);
    auto normal = NewMatrix(1, 3);
    for (int k = 0; k < 3; ++k) {
      long double component = cross[k] / crossLength;
      PinValue(component);
      normal->SetPrvek(1, k + 1, component);
    }
    FpCheck();

    auto misfit = [&data](const long double* centre) {
      long double difference[6];
      long double value = AngleMisfit(data, centre, difference);
      PinValue(value);
      FpCheck();
      return value;
    };
    auto uniform = [&random]() { return random.Next(); };

    for (int m = 1; m <= 2; ++m) {
      // Row 1 starts against the normal, row 2 along it, d from the centroid.
      std::unique_ptr<Matice> offset;
      if (!ScaleToLength(*normal, m == 1 ? -static_cast<long double>(d) : static_cast<long double>(d), offset)) {
        return false;
      }
      GeneticSearchState state{};
      for (int k = 0; k < 3; ++k) state.centre[k] = centroid[k] + offset->GetPrvek(1, k + 1);
      state.step = static_cast<long double>(d) / 3.0L;
      state.failures = 0;
      if (!RunGeneticSearch(state, maxFailures, tolerance, misfit, uniform)) return false;
      FpCheck();

      StoreSolutionRow(table, state.centre, c, x0, y0, *solutions, m);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace stelvar
