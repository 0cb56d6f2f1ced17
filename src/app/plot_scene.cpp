#include "app/plot_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/methods.h"
#include "core/solution.h"
#include "core/tables.h"

namespace stelvar {

namespace {

bool Finite(long double value) { return std::isfinite(value); }

// The larger x0, y0 and the points' extent decide the frame; a camera of
// nonsense values leaves just the points.
double FrameSide(long double principal) {
  const long double side = 2 * principal;
  return Finite(side) && side > 0 && side < 1e9L ? static_cast<double>(side) : 0.0;
}

bool UsedOnly(PointRole role) { return role == PointRole::Used; }
bool AnyButGross(PointRole role) { return role != PointRole::GrossError; }
bool GrossOnly(PointRole role) { return role == PointRole::GrossError; }

// A round number (1, 2 or 5 times a power of ten) at or below `value` (down)
// or at or above it (up).
double RoundFactor(double value, bool up) {
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  if (up) {
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
      if (step * decade >= value * (1 - 1e-12)) return step * decade;
    }
    return 10 * decade;
  }
  for (const double step : {10.0, 5.0, 2.0, 1.0}) {
    if (step * decade <= value * (1 + 1e-12)) return step * decade;
  }
  return decade;
}

// The rows of image 1 marked for the last approximate computation.
bool Chosen(const PictureSource& source, long double number) {
  for (std::size_t slot = 0; slot < 4 && slot < source.chosen.size(); ++slot) {
    const long double value = source.chosen[slot];
    if (value != 0 && value == number) return true;
  }
  return false;
}

// How each approximate row fits every corrected point of image 1, with the
// camera of the computation: empty when there is nothing to rate.
std::vector<RowQuality> RateRows(const PictureSource& source) {
  if (!source.solutions || !source.corrected) return {};
  const Camera& camera = source.photograph.camera;
  return RankSolutionRows(PointsFromCorrectedTable(*PointTableOf(*source.corrected)), camera.c, camera.x0, camera.y0,
                          *SolutionsTableOf(*source.solutions));
}

// computed - measured of one corrected point
// against a solution, in the corrected table's directions (y up), as the
// rating measures it. False when the point lies behind the camera or the
// values give nothing finite.
bool RowResidual(const Solution& solution, const CameraParameters& camera, const ControlPoint& corrected, double& ex,
                 double& ey) {
  long double x = 0, y = 0;
  if (!ProjectCorrected(solution, camera.c, camera.x0, camera.y0, corrected.X, corrected.Y, corrected.Z, x, y)) {
    return false;
  }
  const long double rx = x - corrected.image->x;
  const long double ry = y - corrected.image->y;
  if (!Finite(rx) || !Finite(ry) || std::fabs(rx) > 1e12L || std::fabs(ry) > 1e12L) return false;
  ex = static_cast<double>(rx);
  ey = static_cast<double>(ry);
  return true;
}

// Row `i` (1-based) of the solutions when it holds a solution whose values
// are all finite.
std::optional<Solution> UsableRow(const std::vector<Solution>& solutions, int i) {
  if (i < 1 || i > static_cast<int>(solutions.size())) return std::nullopt;
  const Solution& solution = solutions[static_cast<std::size_t>(i - 1)];
  const std::array<long double, 12> values = solution.Row();
  if (solution.empty || !std::all_of(values.begin(), values.end(), Finite)) return std::nullopt;
  return solution;
}

// The role a point has in the latest computation: the final orientation's
// own, or chosen / not chosen for the approximate method.
PointRole LatestRole(const PictureSource& source, long double number) {
  const std::optional<ComputationStamp>& latest = source.latestComputation;
  if (!latest) return PointRole::Used;
  if (latest->method == OrientationMethod::Resection && source.finalOrientation) {
    for (const PointResidual& r : source.finalOrientation->points) {
      if (r.number == number) return r.role;
    }
    return PointRole::NotUsed;
  }
  return Chosen(source, number) ? PointRole::Used : PointRole::NotUsed;
}

}  // namespace

std::string PointLabel(long double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10Lg", number);
  return text;
}

std::string MethodCaption(OrientationMethod method) { return MethodOf(method).pictureCaption; }

double ResidualMagnification(const std::vector<PhotoPoint>& points, bool (*counts)(PointRole), double shortest,
                             double longest) {
  std::vector<double> lengths;
  for (const PhotoPoint& p : points) {
    if (counts(p.role) && p.hasResidual) {
      const double length = std::hypot(p.vx, p.vrow);
      if (std::isfinite(length)) lengths.push_back(length);
    }
  }
  if (lengths.empty() || !(longest > 0) || !std::isfinite(longest)) return 0;
  const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), middle, lengths.end());
  const double median = *middle;
  const double largest = *std::max_element(lengths.begin(), lengths.end());
  // An exact fit leaves rounding noise, not residuals worth a picture.
  if (!(largest > 1e-6)) return 0;
  const double cap = RoundFactor(longest / largest, false);
  if (!(median > 0) || !(shortest > 0)) return std::isfinite(cap) ? cap : 0;
  // A vector of a good adjustment is a few tenths of a pixel: magnified only
  // so that the largest fits, most of them would be a few screen pixels.
  const double factor = std::min(RoundFactor(shortest / median, true), cap);
  return std::isfinite(factor) ? factor : 0;
}

int BestRatedRow(const std::vector<RowQuality>& ratings) {
  int best = 0;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    const RowQuality& q = ratings[i];
    if (!q.present || !q.valid || q.inFront == 0) continue;
    if (best != 0) {
      const RowQuality& b = ratings[static_cast<std::size_t>(best - 1)];
      if (q.behind > b.behind || (q.behind == b.behind && !(q.rmsPx < b.rmsPx))) continue;
    }
    best = static_cast<int>(i) + 1;
  }
  return best;
}

namespace {

// The sum of squared residuals behind the picture's RMS.
struct ResidualSum {
  double sum = 0;
  int counted = 0;
};

// Image 1's points whose coordinates can be drawn, each with its corrected
// point.
std::vector<const ControlPoint*> AddImageOnePoints(const std::vector<ControlPoint>& corrected, PhotoScene& scene) {
  std::vector<const ControlPoint*> correctedPoints;
  for (const ControlPoint& point : corrected) {
    if (!point.image) continue;
    const long double number = point.number;
    const long double x = point.image->x;
    const long double y = point.image->y;
    if (!Finite(x) || !Finite(y) || std::fabs(x) > 1e9L || std::fabs(y) > 1e9L) {
      continue;
    }
    PhotoPoint p;
    p.number = number;
    p.x = static_cast<double>(x);
    p.row = -static_cast<double>(y);
    scene.points.push_back(p);
    correctedPoints.push_back(&point);
  }
  return correctedPoints;
}

// The residuals belong to the points the final orientation was given:
// image 1 in the same order. They are matched by number, so a table
// loaded since then does not borrow them.
void AdoptFinalResiduals(const ResectionResult& final, PhotoScene& scene, ResidualSum& total) {
  const bool sameOrder = final.points.size() == scene.points.size();
  for (std::size_t i = 0; i < scene.points.size(); ++i) {
    PhotoPoint& p = scene.points[i];
    const PointResidual* r = nullptr;
    if (sameOrder && final.points[i].number == p.number) {
      r = &final.points[i];
    } else {
      const auto found = std::find_if(final.points.begin(), final.points.end(),
                                      [&](const PointResidual& q) { return q.number == p.number; });
      if (found != final.points.end()) r = &*found;
    }
    if (r == nullptr) continue;
    p.role = r->role;
    p.hasResidual = r->hasResidual && std::isfinite(r->vx) && std::isfinite(r->vy);
    if (p.hasResidual) {
      p.vx = r->vx;
      p.vrow = -r->vy;
      if (p.role == PointRole::Used) {
        total.sum += p.vx * p.vx + p.vrow * p.vrow;
        ++total.counted;
      }
    }
  }
}

// No adjustment: every point against the row that fits them best, so the
// points the method did not take show how well it holds.
void AdoptRowResiduals(const PictureSource& source, const std::vector<const ControlPoint*>& correctedPoints,
                       PhotoScene& scene, ResidualSum& total) {
  scene.row = BestRatedRow(RateRows(source));
  const std::optional<Solution> solution = UsableRow(*source.solutions, scene.row);
  const CameraParameters& camera = source.photograph.camera;
  for (std::size_t i = 0; i < scene.points.size(); ++i) {
    PhotoPoint& p = scene.points[i];
    p.role = Chosen(source, p.number) ? PointRole::Used : PointRole::NotUsed;
    double ex = 0, ey = 0;
    if (solution && RowResidual(*solution, camera, *correctedPoints[i], ex, ey)) {
      p.hasResidual = true;
      p.vx = ex;
      p.vrow = -ey;
      total.sum += ex * ex + ey * ey;
      ++total.counted;
    }
  }
  if (!solution) scene.row = 0;
}

// The frame's shorter side, or without a frame the points' larger extent.
double ShorterSide(const PhotoScene& scene) {
  double shorter = std::min(scene.frameWidth, scene.frameHeight);
  if (!(shorter > 0)) {
    double left = 0, right = 0, top = 0, bottom = 0;
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
      const PhotoPoint& p = scene.points[i];
      left = i == 0 ? p.x : std::min(left, p.x);
      right = i == 0 ? p.x : std::max(right, p.x);
      top = i == 0 ? p.row : std::min(top, p.row);
      bottom = i == 0 ? p.row : std::max(bottom, p.row);
    }
    shorter = std::max({right - left, bottom - top, 1.0});
  }
  return shorter;
}

}  // namespace

PhotoScene PhotoSceneOf(const PictureSource& source) {
  PhotoScene scene;
  scene.frameWidth = FrameSide(source.photograph.camera.x0);
  scene.frameHeight = FrameSide(source.photograph.camera.y0);
  scene.overlay = source.overlay;
  if (!source.corrected) return scene;
  const std::vector<const ControlPoint*> correctedPoints = AddImageOnePoints(*source.corrected, scene);
  const std::optional<ComputationStamp>& latest = source.latestComputation;
  const std::optional<ResectionResult>& final = source.finalOrientation;
  ResidualSum total;
  if (latest && latest->method == OrientationMethod::Resection && final) {
    scene.source = latest;
    AdoptFinalResiduals(*final, scene, total);
  } else if (latest && latest->method != OrientationMethod::Resection && source.solutions) {
    scene.source = latest;
    AdoptRowResiduals(source, correctedPoints, scene, total);
  }
  if (total.counted > 0 && std::isfinite(total.sum)) {
    scene.hasRms = true;
    scene.rmsPx = std::sqrt(total.sum / total.counted);
  }
  // Magnified, a used vector should read plainly on the fitted picture: the
  // median a sixteenth of the frame's shorter side, the largest at most a
  // third of it. Gross errors get their own factor: at the used points'
  // they would reach far beyond the photograph.
  const double shorter = ShorterSide(scene);
  const bool adjusted = scene.source && scene.row == 0;
  scene.magnification =
      ResidualMagnification(scene.points, adjusted ? UsedOnly : AnyButGross, shorter / 16, shorter / 3);
  scene.grossMagnification = ResidualMagnification(scene.points, GrossOnly, 0, shorter / 5);
  return scene;
}

void PlanDirection(const long double* r, double& dirX, double& dirY) {
  // R maps camera directions to object directions; the axis is -z.
  const double x = -static_cast<double>(r[2]);
  const double y = -static_cast<double>(r[5]);
  const double length = std::hypot(x, y);
  if (!(length > 1e-9) || !std::isfinite(length)) {
    dirX = dirY = 0;
    return;
  }
  dirX = x / length;
  dirY = y / length;
}

PlanScene PlanSceneOf(const PictureSource& source) {
  PlanScene scene;
  for (const ControlPoint& p : source.photograph.points) {
    if (Finite(p.X) && Finite(p.Y)) {
      scene.points.push_back(
          {p.number, static_cast<double>(p.X), static_cast<double>(p.Y), LatestRole(source, p.number)});
    }
  }
  const auto addCentre = [&](const std::string& label, const Solution& solution, bool final) -> PlanCentre* {
    const std::array<long double, 12> values = solution.Row();
    if (!std::all_of(values.begin(), values.end(), Finite)) return nullptr;
    PlanCentre centre;
    centre.label = label;
    centre.X = static_cast<double>(solution.centre[0]);
    centre.Y = static_cast<double>(solution.centre[1]);
    centre.final = final;
    PlanDirection(solution.rotation.data(), centre.dirX, centre.dirY);
    scene.centres.push_back(centre);
    return &scene.centres.back();
  };
  if (source.solutions) {
    const std::vector<RowQuality> ratings = RateRows(source);
    for (std::size_t row = 0; row < source.solutions->size(); ++row) {
      const int i = static_cast<int>(row) + 1;
      const Solution& solution = (*source.solutions)[row];
      if (solution.empty) continue;
      PlanCentre* centre = addCentre(std::to_string(i), solution, false);
      const auto rating = static_cast<std::size_t>(i - 1);
      if (centre != nullptr && rating < ratings.size() && ratings[rating].valid) {
        centre->behind = ratings[rating].behind;
        centre->hasRms = ratings[rating].inFront > 0;
        centre->rmsPx = ratings[rating].rmsPx;
      }
    }
    if (std::any_of(scene.centres.begin(), scene.centres.end(), [](const PlanCentre& c) { return !c.final; })) {
      scene.rowsSource = source.solutionsComputation;
    }
  }
  if (const std::optional<ResectionResult>& final = source.finalOrientation; final) {
    if (PlanCentre* centre = addCentre("V", Solution::FromRow(final->row), true)) {
      double sum = 0;
      int counted = 0;
      for (const PointResidual& r : final->points) {
        if (r.hasResidual) {
          if (r.role == PointRole::Used) {
            sum += r.vx * r.vx + r.vy * r.vy;
            ++counted;
          }
        } else {
          ++centre->behind;
        }
      }
      centre->hasRms = counted > 0 && std::isfinite(sum);
      centre->rmsPx = centre->hasRms ? std::sqrt(sum / counted) : 0;
      scene.finalSource = source.finalComputation;
    }
  }
  return scene;
}

}  // namespace stelvar
