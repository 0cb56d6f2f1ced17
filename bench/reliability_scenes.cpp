// How honest the final orientation is on small photographs, printed as
// figures (`make bench`; optional arguments: the number of photographs per
// case, 5000 by default, and the seed of the photographs with an error):
//  - photographs of 4 to 8 points with one gross error of 3 to 50 px: how
//    many end with a centre more than 1 % of the camera distance off while
//    neither refusing nor setting grossErrorMayRemain (the target is none),
//    and how many are flagged or refused;
//  - photographs without gross errors of 6, 8, 10 and 20 points: how many
//    are flagged, and how many lose a good point.
// Fixed seeds: the same figures on every run.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "resection/resection.h"
#include "resection/synthetic_scenes.h"

namespace {

using stelvar::ComputeResection;
using stelvar::PointRole;
using stelvar::ResectionResult;
using stelvar::ResectionSettings;
using stelvar::testing::MakeScene;
using stelvar::testing::SceneOptions;
using stelvar::testing::SyntheticScene;
using stelvar::testing::View;

constexpr View kViews[3] = {View::Facade, View::Oblique, View::Nadir};

double CentreError(const ResectionResult& r, const SyntheticScene& s) {
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  return (centre - s.O).norm() / s.distance;
}

void OneGrossError(int photographs, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  int refused = 0, flagged = 0, wrong = 0, wrongUnflagged = 0;
  int perSize[9] = {}, wrongUnflaggedPerSize[9] = {}, flaggedPerSize[9] = {};
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < photographs; ++i) {
    const SceneOptions options = stelvar::testing::SmallPhotographWithOneGrossError(i);
    const SyntheticScene s = MakeScene(options, rng);
    const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
    ++perSize[options.points];
    if (!r.ok) {
      ++refused;
      continue;
    }
    const bool off = CentreError(r, s) > 0.01;
    if (off) ++wrong;
    if (r.grossErrorMayRemain) {
      ++flagged;
      ++flaggedPerSize[options.points];
    } else if (off) {
      ++wrongUnflagged;
      ++wrongUnflaggedPerSize[options.points];
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf(
      "%d photographs of 4-8 points, one gross error of 3-50 px: %d with the centre more than 1 %% off and "
      "neither refused nor flagged (target 0); %d off in all, %d flagged, %d refused (%.1f us each)\n",
      photographs, wrongUnflagged, wrong, flagged, refused, 1e6 * seconds / photographs);
  for (int n = 4; n <= 8; ++n) {
    std::printf("  %d points: %5.1f %% flagged, %d off unflagged of %d\n", n, 100.0 * flaggedPerSize[n] / perSize[n],
                wrongUnflaggedPerSize[n], perSize[n]);
  }
}

void Clean(int photographs) {
  for (int n : {6, 8, 10, 20}) {
    std::mt19937_64 rng(6160 + n);
    int flagged = 0, lost = 0, refused = 0;
    for (int i = 0; i < photographs; ++i) {
      SceneOptions options;
      options.view = kViews[i % 3];
      options.points = n;
      const SyntheticScene s = MakeScene(options, rng);
      const ResectionResult r = ComputeResection(s.points, s.c, s.x0, s.y0, ResectionSettings{});
      if (!r.ok) {
        ++refused;
        continue;
      }
      if (r.grossErrorMayRemain) ++flagged;
      if (r.grossCount > 0) ++lost;
    }
    std::printf(
        "%d photographs of %2d points without gross errors: %5.2f %% flagged, %5.2f %% lose a good point, "
        "%d refused\n",
        photographs, n, 100.0 * flagged / photographs, 100.0 * lost / photographs, refused);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int photographs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5150;
  OneGrossError(photographs, seed);
  Clean(photographs);
  return 0;
}
