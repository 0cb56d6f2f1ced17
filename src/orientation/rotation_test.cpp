/*
 * Checks the rotation derived from a known projection centre, and the three-point frame it is
 * built on. Small point tables written by hand give rotations that can be verified on paper, while
 * the scenes of the fixture supply general orientations with known angles. The remaining tests fix
 * the behaviour at the edges: extra rows, coincident or collinear points, and a table that is too
 * small.
 */
#include "orientation/rotation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "orientation/scene_fixture.h"

namespace stelvar {
namespace {

using Points = std::array<std::array<long double, 5>, 3>;  // X, Y, Z, x, y

// Column 1 gets the point number, so the five values of a row land in columns 2 to 6: X, Y, Z,
// then image x and reversed y.
std::unique_ptr<Matice> Table(const Points& rows) {
  auto table = NewMatrix(rows.size(), 6);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    table->SetPrvek(k + 1, 1, k + 1);
    for (int i = 0; i < 5; ++i) table->SetPrvek(k + 1, i + 2, rows[k][i]);
  }
  return table;
}

std::unique_ptr<Matice> Centre(long double x, long double y, long double z) {
  auto centre = NewMatrix(1, 3);
  centre->SetPrvek(1, 1, x);
  centre->SetPrvek(1, 2, y);
  centre->SetPrvek(1, 3, z);
  return centre;
}

struct VerticalCase {
  const char* name;
  std::array<std::array<long double, 2>, 3> image;
  long double x0, y0;
  std::array<long double, 9> rotation;
};

// The camera stands 100 above the object plane with a camera constant of 100, so image offsets
// equal object offsets. For the quarter turn, the image vector (0, -10, -100) of the first point
// must rotate onto (10, 0, -100), which the expected matrix does. In the last case 15 - 5 = 10 and
// 3 + (-3) = 0 lead back to the identity view.
TEST(RotationFromCentre, VerticalViews) {
  constexpr std::array<long double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const VerticalCase cases[] = {
      {"identity", {{{10, 0}, {0, 10}, {-10, -10}}}, 0, 0, kIdentity},
      {"kappa pi/2", {{{0, -10}, {10, 0}, {-10, 10}}}, 0, 0, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
      // x is reduced by x0 while the reversed y is increased by y0.
      {"principal point", {{{15, 3}, {5, 13}, {-5, -7}}}, 5, -3, kIdentity},
  };
  const std::array<std::array<long double, 3>, 3> object = {{{10, 0, 0}, {0, 10, 0}, {-10, -10, 0}}};
  for (const auto& vc : cases) {
    SCOPED_TRACE(vc.name);
    Points rows;
    for (int k = 0; k < 3; ++k) {
      rows[k] = {object[k][0], object[k][1], object[k][2], vc.image[k][0], vc.image[k][1]};
    }
    auto table = Table(rows);
    std::unique_ptr<Matice> row;
    ASSERT_TRUE(RotationFromCentre(*table, *Centre(0, 0, 100), row, 100, vc.x0, vc.y0));
    ASSERT_EQ(row->r(), 1);
    ASSERT_EQ(row->s(), 12);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(row->GetPrvek(1, i + 1), vc.rotation[i], 1e-15L) << i;
    EXPECT_EQ(row->GetPrvek(1, 12), 100.0L);
  }
}

TEST(RotationFromCentre, KnownOrientationIsRecoveredAndCentreCopiedBitForBit) {
  for (const auto& scene : testing::StandardScenes()) {
    SCOPED_TRACE(scene.name);
    auto table = testing::PreparedTable(scene, false);
    // Centre values that are not short decimals, to see them copied unchanged.
    auto centre = Centre(scene.centre[0], scene.centre[1], scene.centre[2]);
    std::unique_ptr<Matice> row;
    ASSERT_TRUE(RotationFromCentre(*table, *centre, row, scene.c, scene.x0, scene.y0));
    // The error is the largest absolute difference over the nine elements, so one wrong element is
    // enough to fail.
    EXPECT_LT(testing::RotationError(*row, 1, testing::RotationFromAngles(scene.omega, scene.phi, scene.kappa)),
              1e-15L);
    for (int i = 0; i < 3; ++i) {
      const long double given = centre->GetPrvek(1, i + 1);
      const long double copied = row->GetPrvek(1, 10 + i);
      // Compares bytes because == would accept -0 for +0. Only ten are compared: the x87 extended
      // format holds its value in 80 bits, and the rest of the storage is padding with no defined
      // content.
      EXPECT_EQ(std::memcmp(&given, &copied, 10), 0);
    }
  }
}

TEST(RotationFromCentre, ReadsOnlyTheFirstThreeRows) {
  const auto scene = testing::StandardScenes()[1];
  // The image noise and a centre about a unit off the true one make the data inconsistent, so no
  // exact rotation exists. Both calls still do the same arithmetic on the same three rows, which
  // is why the results are compared for exact equality.
  auto four = testing::PreparedTable(scene, true);
  auto three = NewMatrix(3, 6);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 6; ++j) three->SetPrvek(i, j, four->GetPrvek(i, j));
  }
  auto centre = Centre(9.5L, -61.0L, 41.0L);
  std::unique_ptr<Matice> fromFour, fromThree;
  ASSERT_TRUE(RotationFromCentre(*four, *centre, fromFour, scene.c, scene.x0, scene.y0));
  ASSERT_TRUE(RotationFromCentre(*three, *centre, fromThree, scene.c, scene.x0, scene.y0));
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(fromFour->GetPrvek(1, j), fromThree->GetPrvek(1, j));
}

TEST(RotationFromCentre, CoincidentPointsGiveTheIdentityRow) {
  // Object points 1 and 2 identical: the object frame cannot be built.
  auto table = Table({{{5, 5, 0, 10, 0}, {5, 5, 0, 0, 10}, {-10, -10, 0, -10, -10}}});
  std::unique_ptr<Matice> row;
  ASSERT_TRUE(RotationFromCentre(*table, *Centre(1, 2, 3), row, 100, 0, 0));
  // Exact comparison is possible because the zero object frame makes the whole matrix product
  // zero. Each angle is then an atan2 of zeros, and their sines and cosines are exactly 0 and 1.
  const long double expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(row->GetPrvek(1, j + 1), expected[j]) << j;
}

TEST(RotationFromCentre, TooSmallTableFailsAndKeepsTheRow) {
  auto table = NewMatrix(2, 6);
  auto previous = NewMatrix(1, 12);
  Matice* kept = previous.get();
  // Two rows are one short of the three control points needed. The pointer comparison shows that
  // the caller's row was not even replaced by an equal one.
  EXPECT_FALSE(RotationFromCentre(*table, *Centre(0, 0, 1), previous, 100, 0, 0));
  EXPECT_EQ(previous.get(), kept);
}

TEST(PointTriad, BuildsAnOrthonormalFrameOrLeavesTheOutputAlone) {
  auto column = NewMatrix(9, 1);
  // The edges have lengths 3 and 2 and are already perpendicular, so every division is exact and
  // the frame can be compared without a tolerance.
  const long double points[9] = {1, 1, 1, 4, 1, 1, 1, 3, 1};  // e1 along x, e2 along y
  for (int i = 0; i < 9; ++i) column->SetPrvek(i + 1, 1, points[i]);
  std::unique_ptr<Matice> frame;
  ASSERT_TRUE(PointTriad(*column, frame));
  const long double expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(frame->GetPrvek(i / 3 + 1, i % 3 + 1), expected[i]) << i;

  // Third point on the line of the first two: no frame; the output stays.
  const long double collinear[9] = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  // Here e1 is (1, 0, 0), and taking away the component of (3, 0, 0) along it leaves a zero
  // vector, which has no direction for e2.
  for (int i = 0; i < 9; ++i) column->SetPrvek(i + 1, 1, collinear[i]);
  // `frame` still owns the matrix of the successful call, so an unchanged pointer proves that the
  // failed call did not touch it.
  Matice* kept = frame.get();
  EXPECT_FALSE(PointTriad(*column, frame));
  EXPECT_EQ(frame.get(), kept);
}

}  // namespace
}  // namespace stelvar
