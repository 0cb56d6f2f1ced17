#include "orientation/misfit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "matrix/algebra.h"
#include "numeric/fp.h"

namespace stelvar {
namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

std::unique_ptr<Matice> Row(const long double* v) {
  auto row = NewMatrix(1, 3);
  for (int i = 0; i < 3; ++i) row->SetPrvek(1, i + 1, v[i]);
  return row;
}

// The straightforward matrix form: a_k = X - P_k as MatrixAdd of X and -P_k,
// each dot product a 1 x 3 by 3 x 1 MatrixMultiply, lengths as square roots
// of the sums of squares, the system's ArcCos.
template <int Points>
long double MatrixFormMisfit(const AngleMisfitData<Points>& data, const long double* centre, long double* difference) {
  auto x = Row(centre);
  std::vector<std::unique_ptr<Matice>> a;
  long double length[Points];
  for (int k = 0; k < Points; ++k) {
    auto p = Row(data.point[k]);
    a.push_back(MatrixAdd(*x, *MatrixScale(*p, -1.0L)));
    const long double a1 = a[k]->GetPrvek(1, 1), a2 = a[k]->GetPrvek(1, 2), a3 = a[k]->GetPrvek(1, 3);
    length[k] = std::sqrt(a1 * a1 + a2 * a2 + a3 * a3);
  }
  long double misfit = 0;
  for (int p = 0; p < AngleMisfitData<Points>::kPairs; ++p) {
    const int i = kPointPairs[p][0];
    const int j = kPointPairs[p][1];
    auto dot = MatrixMultiply(*a[i], *MatrixTranspose(*a[j]));
    difference[p] = ArcCos(dot->GetPrvek(1, 1) / (length[i] * length[j])) - data.imageAngle[p];
    misfit = p == 0 ? difference[p] * difference[p] : misfit + difference[p] * difference[p];
  }
  return misfit;
}

template <int Points>
void CompareOnRandomInputs(unsigned seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  std::uniform_real_distribution<double> angle(0.01, 3.1);
  auto next = [&] { return static_cast<long double>(coordinate(engine)) / 3.0L; };
  for (int trial = 0; trial < 500; ++trial) {
    AngleMisfitData<Points> data{};
    for (auto& point : data.point) {
      for (auto& c : point) c = next();
    }
    for (auto& g : data.imageAngle) g = static_cast<long double>(angle(engine)) / 7.0L;
    const long double centre[3] = {next(), next(), next() + 60.0L};
    long double fastDifference[6], matrixDifference[6];
    const long double fast = AngleMisfit(data, centre, fastDifference);
    const long double matrix = MatrixFormMisfit(data, centre, matrixDifference);
    ASSERT_TRUE(SameBits(fast, matrix)) << "trial " << trial;
    for (int p = 0; p < AngleMisfitData<Points>::kPairs; ++p) {
      ASSERT_TRUE(SameBits(fastDifference[p], matrixDifference[p])) << "trial " << trial << " pair " << p;
    }
  }
}

TEST(AngleMisfit, SameBitsAsTheMatrixFormForThreePoints) { CompareOnRandomInputs<3>(11); }

TEST(AngleMisfit, SameBitsAsTheMatrixFormForFourPoints) { CompareOnRandomInputs<4>(12); }

TEST(AngleMisfit, CentreOnAControlPointRaisesAFault) {
  AngleMisfitData<3> data{};
  const long double points[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::memcpy(data.point, points, sizeof points);
  long double difference[3];
  FpScope scope;
  long double misfit = AngleMisfit(data, points[1], difference);
  PinValue(misfit);
  EXPECT_THROW(FpCheck(), FloatingPointError);
}

}  // namespace
}  // namespace stelvar
