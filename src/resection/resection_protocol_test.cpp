#include "resection/resection_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
  // The threshold used, and where it came from: fitted to the photograph by
  // default (here its lower bound, 0.5 px of noise asks for less), the
  // given value exactly otherwise.
  EXPECT_TRUE(r.thresholdAuto);
  EXPECT_EQ(r.thresholdPx, 3.0);
  EXPECT_LT(IndexOf(lines, "Hranice hrubé chyby [pix]: +3,000 (určena automaticky ze snímku)"), lines.size());
  ResectionSettings fixed;
  fixed.thresholdAuto = false;
  fixed.thresholdPx = 4.5;
  const ResectionResult exactly = ComputeResection(s.points, s.c, s.x0, s.y0, fixed);
  ASSERT_TRUE(exactly.ok);
  EXPECT_FALSE(exactly.thresholdAuto);
  EXPECT_LT(IndexOf(Lines(exactly, ','), "Hranice hrubé chyby [pix]: +4,500"), lines.size());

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

// A hand-made result: the protocol must print whatever the numbers are.
ResectionResult Handmade() {
  ResectionResult r;
  r.ok = true;
  r.hasPrecision = true;
  r.sigma0Px = 0.5;
  r.degreesOfFreedom = 8;
  r.significance = 0.001;
  r.criticalStandardised = 2.7;
  r.intervalFactor997 = 3.8;
  r.thresholdPx = 3;
  r.testPower = 0.8;
  r.redundancyLimit = 0.1;
  r.centreShiftLimitM = 0.5;
  r.row = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
  r.phi = 0.1;
  r.stdDev = {1e-5, 1e-5, 1e-5, 0.01, 0.01, 0.01};
  PointResidual used;
  used.number = 7;
  used.role = PointRole::Used;
  used.hasResidual = used.hasStandardised = used.hasReliability = true;
  used.vx = 0.25;
  used.vy = -0.5;
  used.standardised = 1.5;
  used.redundancy = 0.42;
  used.minimalErrorPx = 3.25;
  used.centreShiftM = 0.0125;
  PointResidual gross;
  gross.number = 8;
  gross.role = PointRole::GrossError;
  gross.hasResidual = true;
  gross.vx = 30;
  r.points = {used, gross};
  return r;
}

std::string LineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

TEST(ResectionProtocol, ColumnsStaySeparatedHoweverWideAndKeepTheirLayoutOtherwise) {
  ResectionResult r = Handmade();
  r.omega = -2.48366;     // -158.11 gon
  r.stdDev[0] = 3.10365;  // 197.59 gon: wider than its column
  r.points[0].vx = -1234567.891;
  r.points[0].standardised = 123456789.5;
  const auto lines = Lines(r, '.');
  const std::string omega = LineStarting(lines, "omega");
  const std::string point = LineStarting(lines, "         7");
  for (const std::string& line : {omega, point}) {
    ASSERT_FALSE(line.empty());
    for (std::size_t k = 1; k < line.size(); ++k) {
      EXPECT_FALSE((line[k] == '+' || line[k] == '-') && std::isdigit(static_cast<unsigned char>(line[k - 1]))) << line;
    }
  }
  EXPECT_EQ(omega, "omega  -158.114706 +197.584496  -142.303236 +177.826046");
  // Ordinary widths: byte for byte the fixed columns.
  EXPECT_EQ(LineStarting(lines, "phi"), "phi      +6.366198  +0.000637    +5.729578  +0.000573");
}

TEST(ResectionProtocol, PointTableGivesReliabilityAndTheFlagSaysWhy) {
  ResectionResult r = Handmade();
  auto lines = Lines(r, ',');
  EXPECT_LT(IndexOf(lines,
                    "     číslo     vx[pix]     vy[pix]  norm.oprava  nadbyt.  zjist.chyba[pix]  posun středu[m]  bod"),
            lines.size());
  EXPECT_EQ(LineStarting(lines, "         7"),
            "         7      +0,250      -0,500        +1,50    +0,42             +3,25          +0,0125  použit");
  EXPECT_EQ(LineStarting(lines, "         8"),
            "         8     +30,000      +0,000            -        -                 -                -  vyloučen - "
            "hrubá chyba");
  for (const std::string& line : lines) EXPECT_EQ(line.find("Upozornění"), std::string::npos) << line;

  struct Reason {
    void (*set)(ResectionResult&);
    const char* line;
  };
  const Reason reasons[] = {
      {[](ResectionResult& x) { x.testCannotSetAside = true; },
       "Upozornění: zbývají 4 body, bod s nadlimitní normovanou opravou nelze vyloučit -"},
      {[](ResectionResult& x) { x.testCannotFire = true; },
       "Upozornění: málo stupňů volnosti, test normovaných oprav nemůže hrubou chybu odhalit -"},
      {[](ResectionResult& x) { x.weaklyCheckedPoints = 2; },
       "Upozornění: bodů s číslem nadbytečnosti pod mezí: 2, ostatní body je téměř nekontrolují -"},
      {[](ResectionResult& x) { x.weightyPoints = 1; },
       "Upozornění: bodů, jejichž neodhalená chyba by posunula střed nad mez: 1 -"},
  };
  for (const Reason& reason : reasons) {
    ResectionResult flagged = Handmade();
    flagged.grossErrorMayRemain = true;
    reason.set(flagged);
    lines = Lines(flagged, ',');
    const std::size_t at = IndexOf(lines, reason.line);
    ASSERT_LT(at + 1, lines.size()) << reason.line;
    EXPECT_EQ(lines[at + 1], "hrubá chyba může zůstat neodhalena.");
  }
}

}  // namespace
}  // namespace stelvar
