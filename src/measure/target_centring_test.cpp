#include "measure/target_centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "measure/synthetic_targets.h"

namespace stelvar {
namespace {

using testing::RenderTargets;
using testing::SyntheticImage;
using testing::SyntheticScene;
using testing::SyntheticTarget;

constexpr double kDegree = M_PI / 180;

// A search radius that holds a target of `diameter` found up to a few
// pixels from where it is looked for, with its background ring.
double RadiusFor(double diameter) { return std::min(0.75 * diameter + 10, kMaxTargetSearchRadius); }

TargetCentre Centre(const SyntheticImage& image, double x, double y, double radius,
                    TargetPolarity polarity = TargetPolarity::Auto) {
  return CentreTarget(image.View(), TargetSearch{x, y, radius, polarity});
}

// Every size from 5 to 100 pixels, seen from the front to 70 degrees,
// white on dark and dark on white, sharp and blurred, with noise, some
// JPEG-like and some 16-bit: the centres found lie within 0.05 px RMS of
// the truth, none more than 0.5 px off, and nearly all are found.
TEST(TargetCentring, GeneratedTargetsWithinAHundredthsOfAPixel) {
  std::mt19937_64 random(36);
  std::uniform_real_distribution<double> unit(0, 1);
  double sum2 = 0;
  double worst = 0;
  int found = 0, tried = 0;
  for (double diameter : {5.0, 8.0, 12.0, 20.0, 40.0, 100.0}) {
    for (double tilt : {0.0, 30.0, 50.0, 70.0}) {
      for (int variant = 0; variant < 8; ++variant) {
        SyntheticScene scene;
        const int side = static_cast<int>(2 * RadiusFor(diameter) + 24);
        scene.width = scene.height = side;
        const bool white = variant % 2 == 0;
        scene.background = white ? 0.12 : 0.8;
        scene.target = white ? 0.9 : 0.1;
        scene.blur = variant % 4 < 2 ? 0.5 : 1.2;
        scene.noise = 0.006;
        scene.jpegStep = variant == 3 || variant == 6 ? 4 : 0;
        scene.bits = variant == 5 ? 16 : 8;
        scene.channels = variant == 7 ? 3 : 1;
        scene.gradient = variant == 4 ? 0.0015 : 0;
        scene.seed = static_cast<std::uint64_t>(tried + 1);
        SyntheticTarget t;
        t.x = side / 2.0 + unit(random) - 0.5;
        t.y = side / 2.0 + unit(random) - 0.5;
        t.diameter = diameter;
        t.tilt = tilt * kDegree;
        t.azimuth = unit(random) * M_PI;
        scene.targets = {t};
        const SyntheticImage image = RenderTargets(scene);
        const double ox = (unit(random) - 0.5) * 6, oy = (unit(random) - 0.5) * 6;
        const TargetCentre c = Centre(image, t.x + ox, t.y + oy, RadiusFor(diameter));
        ++tried;
        if (!c.found) continue;
        ++found;
        const double e2 = (c.x - t.x) * (c.x - t.x) + (c.y - t.y) * (c.y - t.y);
        sum2 += e2;
        worst = std::max(worst, std::sqrt(e2));
        EXPECT_LT(std::sqrt(e2), 0.5) << "diameter " << diameter << " tilt " << tilt << " variant " << variant;
        EXPECT_EQ(c.white, white);
        EXPECT_GT(c.sx, 0);
        EXPECT_LT(c.sx, 0.1);
      }
    }
  }
  const double rms = std::sqrt(sum2 / found);
  std::printf("centred %d of %d, RMS %.4f px, worst %.4f px\n", found, tried, rms, worst);
  EXPECT_LT(rms, 0.05);
  EXPECT_GE(found, tried * 9 / 10);
}

// The standard deviations say how far the centres scatter: at a higher
// noise, the spread of many renderings of one target matches them.
TEST(TargetCentring, StandardDeviationsMatchTheScatter) {
  SyntheticScene scene;
  scene.width = scene.height = 60;
  scene.noise = 0.04;
  scene.blur = 0.8;
  scene.bits = 16;
  scene.targets = {{30.3, 29.8, 12, 40 * kDegree, 0.5}};
  double sum2x = 0, sum2y = 0, sigmaX = 0, sigmaY = 0;
  int n = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    scene.seed = seed;
    const TargetCentre c = Centre(RenderTargets(scene), 30, 30, 20);
    if (!c.found) continue;
    ++n;
    sum2x += (c.x - 30.3) * (c.x - 30.3);
    sum2y += (c.y - 29.8) * (c.y - 29.8);
    sigmaX += c.sx;
    sigmaY += c.sy;
  }
  ASSERT_GE(n, 190);
  const double rmsX = std::sqrt(sum2x / n), rmsY = std::sqrt(sum2y / n);
  EXPECT_NEAR(sigmaX / n, rmsX, 0.3 * rmsX);
  EXPECT_NEAR(sigmaY / n, rmsY, 0.3 * rmsY);
}

struct BadWindow {
  const char* what;
  SyntheticScene scene;
  double x, y, radius;
  TargetFailure expected;
};

SyntheticScene OneTarget(double x, double y, double diameter) {
  SyntheticScene scene;
  scene.width = scene.height = 100;
  scene.targets = {{x, y, diameter, 0, 0}};
  return scene;
}

// What cannot be centred is said so, with its reason, and no centre.
TEST(TargetCentring, RefusesWhatCannotBeCentred) {
  std::vector<BadWindow> cases;
  cases.push_back({"cut by the left edge", OneTarget(3, 50, 12), 4, 50, 15, TargetFailure::Cut});
  cases.push_back({"ring beyond the bottom edge", OneTarget(50, 94, 8), 50, 93, 15, TargetFailure::Cut});
  {
    SyntheticScene two = OneTarget(42, 50, 10);
    two.targets.push_back({60, 50, 10, 0, 0});
    cases.push_back({"two targets in the window", two, 50, 50, 20, TargetFailure::Doubled});
  }
  {
    SyntheticScene close = OneTarget(45, 50, 10);
    close.targets.push_back({56, 50, 5, 0, 0});
    cases.push_back({"a speck at the edge", close, 45, 50, 20, TargetFailure::Doubled});
  }
  {
    SyntheticScene merged = OneTarget(44, 50, 12);
    merged.targets.push_back({55, 50, 12, 0, 0});
    cases.push_back({"two targets run together", merged, 50, 50, 30, TargetFailure::NotElliptic});
  }
  {
    SyntheticScene blurred = OneTarget(50, 50, 10);
    blurred.blur = 4;
    cases.push_back({"blurred", blurred, 50, 50, 30, TargetFailure::Blurred});
  }
  {
    SyntheticScene uniform = OneTarget(50, 50, 0);
    uniform.targets.clear();
    cases.push_back({"uniform", uniform, 50, 50, 20, TargetFailure::Uniform});
  }
  {
    SyntheticScene saturated = OneTarget(50, 50, 10);
    saturated.background = 1.2;
    saturated.target = 1.5;
    saturated.noise = 0;
    cases.push_back({"saturated", saturated, 50, 50, 20, TargetFailure::Saturated});
  }
  cases.push_back({"larger than the window", OneTarget(50, 50, 30), 50, 50, 14, TargetFailure::TooLarge});
  cases.push_back({"nothing under the position", OneTarget(20, 20, 8), 70, 70, 15, TargetFailure::Uniform});
  cases.push_back({"NaN", OneTarget(50, 50, 10), std::nan(""), 50, 20, TargetFailure::BadInput});
  cases.push_back(
      {"infinite", OneTarget(50, 50, 10), 50, std::numeric_limits<double>::infinity(), 20, TargetFailure::BadInput});
  cases.push_back({"radius NaN", OneTarget(50, 50, 10), 50, 50, std::nan(""), TargetFailure::BadInput});
  cases.push_back({"radius too large", OneTarget(50, 50, 10), 50, 50, 1e6, TargetFailure::BadInput});
  cases.push_back({"outside", OneTarget(50, 50, 10), -1, 50, 20, TargetFailure::OutsideImage});
  cases.push_back({"outside below", OneTarget(50, 50, 10), 50, 100, 20, TargetFailure::OutsideImage});
  for (const BadWindow& c : cases) {
    const TargetCentre centre = Centre(RenderTargets(c.scene), c.x, c.y, c.radius);
    EXPECT_FALSE(centre.found) << c.what;
    EXPECT_EQ(centre.failure, c.expected) << c.what << ": " << TargetFailureText(centre.failure);
  }
}

TEST(TargetCentring, RefusesAnUnusableView) {
  const SyntheticImage image = RenderTargets(OneTarget(50, 50, 10));
  PixelView view = image.View();
  for (auto spoil : std::initializer_list<void (*)(PixelView&)>{
           [](PixelView& v) { v.data = nullptr; }, [](PixelView& v) { v.width = 0; }, [](PixelView& v) { v.bits = 12; },
           [](PixelView& v) { v.channels = 2; }, [](PixelView& v) { v.stride = v.width - 1; }}) {
    PixelView bad = view;
    spoil(bad);
    EXPECT_EQ(CentreTarget(bad, {50, 50, 20}).failure, TargetFailure::BadInput);
  }
}

// A polarity asked for is kept: a white target is not a dark one.
TEST(TargetCentring, PolarityAskedForIsKept) {
  const SyntheticImage image = RenderTargets(OneTarget(50.25, 49.6, 14));
  const TargetCentre white = Centre(image, 51, 50, 20, TargetPolarity::White);
  ASSERT_TRUE(white.found);
  EXPECT_NEAR(white.x, 50.25, 0.03);
  EXPECT_NEAR(white.y, 49.6, 0.03);
  EXPECT_FALSE(Centre(image, 51, 50, 20, TargetPolarity::Dark).found);
}

// Beside a neighbour outside the window, beside the frame's edge with its
// ring inside, and with the target off the window's middle: found, right.
TEST(TargetCentring, FindsTheTargetNearItsNeighbours) {
  SyntheticScene scene = OneTarget(30.4, 50.2, 10);
  scene.targets.push_back({72, 50, 10, 0, 0});
  scene.targets.push_back({10.7, 88.1, 8, 0, 0});
  const SyntheticImage image = RenderTargets(scene);
  struct Look {
    double x, y, radius, tx, ty;
  };
  for (const Look& look : {Look{30, 50, 16, 30.4, 50.2}, Look{36, 45, 16, 30.4, 50.2}, Look{11, 88, 10, 10.7, 88.1}}) {
    const TargetCentre c = Centre(image, look.x, look.y, look.radius);
    ASSERT_TRUE(c.found) << look.x << " " << TargetFailureText(c.failure);
    EXPECT_NEAR(c.x, look.tx, 0.05);
    EXPECT_NEAR(c.y, look.ty, 0.05);
  }
}

// However hard the window (noise near the contrast, heavy blur, JPEG,
// uneven light, a neighbour close by, the frame's edge near), a centre
// given is never more than half a pixel off a target's true centre: the
// one looked for, or a neighbour in the window when the one looked for is
// too faint to be told from the noise.
TEST(TargetCentring, NeverFarOffWhenHard) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int found = 0;
  std::map<TargetFailure, int> refused;
  for (int k = 0; k < 400; ++k) {
    SyntheticScene scene;
    scene.width = scene.height = 96;
    scene.seed = static_cast<std::uint64_t>(k + 1);
    scene.noise = 0.005 + 0.06 * unit(random);
    scene.blur = 0.3 + 3 * unit(random);
    scene.jpegStep = unit(random) < 0.3 ? 8 : 0;
    scene.gradient = (unit(random) - 0.5) * 0.01;
    const double diameter = 5 + 30 * unit(random);
    SyntheticTarget t{8 + 80 * unit(random), 8 + 80 * unit(random), diameter, 75 * kDegree * unit(random),
                      M_PI * unit(random)};
    scene.targets = {t};
    if (unit(random) < 0.4) {
      // A neighbour beside it, not over it.
      const double d2 = 4 + 20 * unit(random);
      const double away = 0.5 * (diameter + d2) + 1 + 20 * unit(random), towards = 2 * M_PI * unit(random);
      scene.targets.push_back({t.x + away * std::cos(towards), t.y + away * std::sin(towards), d2, 0, 0});
    }
    const TargetCentre c = Centre(RenderTargets(scene), t.x + (unit(random) - 0.5) * 6, t.y + (unit(random) - 0.5) * 6,
                                  8 + 25 * unit(random));
    if (!c.found) {
      ++refused[c.failure];
      continue;
    }
    ++found;
    double off = std::hypot(c.x - t.x, c.y - t.y);
    for (const SyntheticTarget& other : scene.targets) off = std::min(off, std::hypot(c.x - other.x, c.y - other.y));
    EXPECT_LT(off, 0.5) << "case " << k << " diameter " << diameter << " tilt " << t.tilt / kDegree << " blur "
                        << scene.blur << " noise " << scene.noise << " targets " << scene.targets.size();
  }
  // Each kind of refusal is met, none dominates by a fault of its own.
  EXPECT_GE(refused.size(), 5u);
  EXPECT_GT(found, 60);
}

}  // namespace
}  // namespace stelvar
