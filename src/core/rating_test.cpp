#include "core/rating.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

using testing::SyntheticScene;
using testing::View;

std::unique_ptr<Matice> RowsOf(const std::vector<std::array<long double, 12>>& rows) {
  auto m = NewMatrix(rows.size(), 12);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int j = 0; j < 12; ++j) m->SetPrvek(static_cast<int>(i) + 1, j + 1, rows[i][static_cast<std::size_t>(j)]);
  }
  return m;
}

std::array<long double, 12> TrueRow(const SyntheticScene& s) {
  std::array<long double, 12> row{};
  for (int j = 0; j < 9; ++j) row[static_cast<std::size_t>(j)] = s.R(j / 3, j % 3);
  for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(9 + k)] = s.O(k);
  return row;
}

TEST(RankSolutionRows, MirrorRowsPutPointsBehindAndZeroRowsAreAbsent) {
  std::mt19937_64 rng(53);
  testing::SceneOptions options;
  options.view = View::Nadir;
  options.points = 10;
  options.noisePx = 0.5;
  const SyntheticScene s = testing::MakeScene(options, rng);
  std::array<long double, 12> mirror = TrueRow(s);
  // The centre reflected through the ground: same rotation, camera below.
  mirror[11] = -mirror[11];
  std::array<long double, 12> nonsense{};
  nonsense.fill(std::numeric_limits<long double>::infinity());
  const auto rows = RowsOf({TrueRow(s), mirror, std::array<long double, 12>{}, nonsense});
  const auto q = RankSolutionRows(s.points, s.c, s.x0, s.y0, *rows);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_TRUE(q[0].present && q[0].valid && q[0].allInFront);
  EXPECT_EQ(q[0].inFront, 10);
  EXPECT_GT(q[0].rmsPx, 0.2);
  EXPECT_LT(q[0].rmsPx, 1.5);
  EXPECT_TRUE(q[1].present && q[1].valid);
  EXPECT_FALSE(q[1].allInFront);
  EXPECT_EQ(q[1].behind, 10);
  EXPECT_FALSE(q[2].present);
  EXPECT_TRUE(q[3].present);
  EXPECT_FALSE(q[3].valid);
}

}  // namespace
}  // namespace stelvar
