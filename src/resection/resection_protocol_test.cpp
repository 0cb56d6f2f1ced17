#include "resection/resection_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "resection/synthetic_scenes.h"

namespace stelvar {
namespace {

std::vector<std::string> Lines(const ResectionResult& r, char separator, bool* ok = nullptr) {
  std::vector<std::string> lines;
  const bool written = WriteResectionProtocol(r, separator, [&](const std::string& line) { lines.push_back(line); });
  if (ok != nullptr) *ok = written;
  return lines;
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

testing::SyntheticScene Scene(int points, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  testing::SceneOptions options;
  options.view = testing::View::Oblique;
  options.points = points;
  options.grossShare = 0.2;
  return testing::MakeScene(options, rng);
}

TEST(ResectionProtocol, AdjustedResultInTheHouseLayout) {
  testing::SyntheticScene s = Scene(10, 3);
  s.points[9].use = false;
  const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
  ASSERT_TRUE(r.ok);
  bool ok = false;
  const auto lines = Lines(r, ',', &ok);
  ASSERT_TRUE(ok);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], "Vyrovnání vnější orientace - program Stelvar");
  EXPECT_EQ(lines[2], std::string(44, '*'));
  EXPECT_EQ(lines[3], " ");
  EXPECT_EQ(lines[5].find_first_not_of('-'), std::string::npos);
  EXPECT_EQ(lines.back(), " ");

  // The rotation matrix and the pupil in their three-line blocks, values as
  // the other protocols print them.
  const std::size_t rotation = IndexOf(lines, "Rotační matice ");
  ASSERT_LT(rotation + 3, lines.size());
  EXPECT_EQ(lines[rotation + 1], std::string(15, '*'));
  EXPECT_EQ(lines[rotation + 3].substr(0, 9), FormatRotationElement(r.row[0], ','));
  const std::size_t pupil = IndexOf(lines, "Vstupní pupila ");
  ASSERT_LT(pupil + 3, lines.size());
  EXPECT_EQ(lines[pupil + 2], "  X0[m]     Y0[m]     Z0[m]");
  EXPECT_EQ(lines[pupil + 3], FormatCentreCoordinate(r.row[9], ',') + " " + FormatCentreCoordinate(r.row[10], ',') +
                                  " " + FormatCentreCoordinate(r.row[11], ','));
  EXPECT_LT(IndexOf(lines, "Počet použitých bodů: " + std::to_string(r.usedCount)), lines.size());
  EXPECT_LT(IndexOf(lines, "Počet nepoužitých bodů: 1"), lines.size());
  EXPECT_LT(IndexOf(lines, "Jednotková střední chyba sigma0 [pix]: " + FormatSignedFixed(r.sigma0Px, 3, ',')),
            lines.size());

  // One table line per point, in the given order, with its role.
  const std::size_t table = IndexOf(lines, "Opravy na vlícovacích bodech ");
  ASSERT_LT(table + 3 + s.points.size(), lines.size() + 1);
  for (std::size_t k = 0; k < s.points.size(); ++k) {
    const std::string& line = lines[table + 3 + k];
    EXPECT_NE(line.find(std::to_string(101 + k)), std::string::npos) << line;
    const char* role = k == 9 ? "nepoužit" : (s.gross[k] ? "vyloučen - hrubá chyba" : "použit");
    EXPECT_EQ(line.substr(line.size() - std::string(role).size()), role) << line;
    EXPECT_EQ(line.find('.'), std::string::npos) << line;
  }
}

TEST(ResectionProtocol, ThreePointsListTheSolutionsAndSayNoPrecision) {
  testing::SyntheticScene s = Scene(5, 9);
  s.points[3].use = s.points[4].use = false;
  const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
  ASSERT_TRUE(r.ok);
  const auto lines = Lines(r, '.');
  EXPECT_LT(IndexOf(lines, "Ze 3 bodů nelze odhadnout přesnost - chybí nadbytečná měření."), lines.size());
  const std::size_t rotation = IndexOf(lines, "Rotační matice ");
  ASSERT_LT(rotation + 2 + r.solutions.size(), lines.size());
  for (std::size_t k = 0; k < r.solutions.size(); ++k) {
    EXPECT_EQ(lines[rotation + 3 + k].substr(0, 9), FormatRotationElement(r.solutions[k].row[0], '.'));
  }
}

TEST(ResectionProtocol, FailedResultWritesNothing) {
  ResectionResult failed;
  failed.ok = false;
  failed.failure = ResectionFailure::TooFewPoints;
  bool ok = true;
  EXPECT_TRUE(Lines(failed, ',', &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(ResectionProtocol, SignedFixedNumbers) {
  EXPECT_EQ(FormatSignedFixed(0.5124, 3, ','), "+0,512");
  EXPECT_EQ(FormatSignedFixed(-12.3, 3, '.'), "-12.300");
  EXPECT_EQ(FormatSignedFixed(-0.0004, 3, '.'), "+0.000");
  EXPECT_EQ(FormatSignedFixed(-0.0, 2, '.'), "+0.00");
  EXPECT_THROW(FormatSignedFixed(std::nan(""), 2, '.'), std::invalid_argument);
}

}  // namespace
}  // namespace stelvar
