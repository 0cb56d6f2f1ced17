#include "app/plot_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/solution.h"
#include "workbench/workbench.h"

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
bool Chosen(const Workbench& bench, long double number) {
  const Matice* chosen = bench.ChosenPointNumbers();
  if (chosen == nullptr || chosen->s() < 1) return false;
  for (std::int32_t slot = 1; slot <= 4 && slot <= chosen->r(); ++slot) {
    const long double value = chosen->GetPrvek(slot, 1);
    if (value != 0 && value == number) return true;
  }
  return false;
}

// computed - measured of one point (row `row` of the corrected table)
// against a solution, in the corrected table's directions (y up), as the
// rating measures it. False when the point lies behind the camera or the
// values give nothing finite.
bool RowResidual(const Solution& solution, const CameraParameters& camera, const Matice& corrected, std::int32_t row,
                 double& ex, double& ey) {
  long double x = 0, y = 0;
  if (!ProjectCorrected(solution, camera.c, camera.x0, camera.y0, corrected.GetPrvek(row, 2),
                        corrected.GetPrvek(row, 3), corrected.GetPrvek(row, 4), x, y)) {
    return false;
  }
  const long double rx = x - corrected.GetPrvek(row, 5);
  const long double ry = y - corrected.GetPrvek(row, 6);
  if (!Finite(rx) || !Finite(ry) || std::fabs(rx) > 1e12L || std::fabs(ry) > 1e12L) return false;
  ex = static_cast<double>(rx);
  ey = static_cast<double>(ry);
  return true;
}

// Row `i` of the solutions table when it holds a solution whose values are
// all finite.
std::optional<Solution> UsableRow(const Matice& solutions, int i) {
  if (i < 1 || i > solutions.r() || solutions.s() < 12) return std::nullopt;
  const Solution solution = SolutionOfRow(solutions, i);
  const std::array<long double, 12> values = solution.Row();
  if (solution.empty || !std::all_of(values.begin(), values.end(), Finite)) return std::nullopt;
  return solution;
}

// The role a point has in the latest computation: the final orientation's
// own, or chosen / not chosen for the approximate method.
PointRole LatestRole(const Workbench& bench, long double number) {
  const std::optional<ComputationStamp>& latest = bench.LatestComputation();
  if (!latest) return PointRole::Used;
  if (latest->method == OrientationMethod::Resection && bench.FinalOrientation()) {
    for (const PointResidual& r : bench.FinalOrientation()->points) {
      if (r.number == number) return r.role;
    }
    return PointRole::NotUsed;
  }
  return Chosen(bench, number) ? PointRole::Used : PointRole::NotUsed;
}

}  // namespace

std::string PointLabel(long double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10Lg", number);
  return text;
}

std::string MethodCaption(OrientationMethod method) {
  switch (method) {
    case OrientationMethod::Voxel:
      return "Voxelová metoda";
    case OrientationMethod::Genetic:
      return "Genetická metoda";
    case OrientationMethod::MinimalSet:
      return "Vyrovnání MNČ z minimálního počtu bodů";
    case OrientationMethod::Resection:
      break;
  }
  return "Vyrovnání vnější orientace";
}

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

// Image 1's points whose coordinates can be drawn, each with its row of the
// corrected table.
std::vector<std::int32_t> AddImageOnePoints(const Workbench& bench, const Matice& corrected, PhotoScene& scene) {
  const ImageRowSpan rows = bench.ImageOneRows();
  std::vector<std::int32_t> tableRows;
  for (std::int32_t row = rows.first; row <= rows.last && row <= corrected.r(); ++row) {
    const long double number = corrected.GetPrvek(row, 1);
    const long double x = corrected.GetPrvek(row, 5);
    const long double y = corrected.GetPrvek(row, 6);
    if (!Finite(x) || !Finite(y) || std::fabs(x) > 1e9L || std::fabs(y) > 1e9L) {
      continue;
    }
    PhotoPoint p;
    p.number = number;
    p.x = static_cast<double>(x);
    p.row = -static_cast<double>(y);
    scene.points.push_back(p);
    tableRows.push_back(row);
  }
  return tableRows;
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
void AdoptRowResiduals(const Workbench& bench, const Matice& corrected, const std::vector<std::int32_t>& tableRows,
                       PhotoScene& scene, ResidualSum& total) {
  scene.row = BestRatedRow(bench.RateSolutionRows());
  const std::optional<Solution> solution = UsableRow(*bench.OrientationSolutions(), scene.row);
  const CameraParameters& camera = bench.Camera();
  for (std::size_t i = 0; i < scene.points.size(); ++i) {
    PhotoPoint& p = scene.points[i];
    p.role = Chosen(bench, p.number) ? PointRole::Used : PointRole::NotUsed;
    const std::int32_t row = tableRows[i];
    double ex = 0, ey = 0;
    if (solution && RowResidual(*solution, camera, corrected, row, ex, ey)) {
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

PhotoScene PhotoSceneOf(const Workbench& bench) {
  PhotoScene scene;
  scene.frameWidth = FrameSide(bench.Camera().x0);
  scene.frameHeight = FrameSide(bench.Camera().y0);
  const Matice* corrected = bench.CorrectedPointTable();
  if (corrected == nullptr || corrected->s() < 6) {
    return scene;
  }
  const std::vector<std::int32_t> tableRows = AddImageOnePoints(bench, *corrected, scene);
  const std::optional<ComputationStamp>& latest = bench.LatestComputation();
  const std::optional<ResectionResult>& final = bench.FinalOrientation();
  ResidualSum total;
  if (latest && latest->method == OrientationMethod::Resection && final) {
    scene.source = latest;
    AdoptFinalResiduals(*final, scene, total);
  } else if (latest && latest->method != OrientationMethod::Resection && bench.OrientationSolutions() != nullptr) {
    scene.source = latest;
    AdoptRowResiduals(bench, *corrected, tableRows, scene, total);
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

PlanScene PlanSceneOf(const Workbench& bench) {
  PlanScene scene;
  // The plan is drawn in the frame the centres are in: a geographic
  // system's local one.
  const Matice* table = bench.ControlPointTable();
  const std::optional<std::vector<ControlPoint>> computing =
      IsLocalFrame(bench.GetObjectFrame()) ? bench.ComputingPoints() : std::nullopt;
  if (computing) {
    for (const ControlPoint& p : *computing) {
      if (p.image && Finite(p.X) && Finite(p.Y)) {
        scene.points.push_back(
            {p.number, static_cast<double>(p.X), static_cast<double>(p.Y), LatestRole(bench, p.number)});
      }
    }
  } else if (table != nullptr && table->s() >= 3) {
    const ImageRowSpan rows = bench.ImageOneRows();
    for (std::int32_t row = rows.first; row <= rows.last && row <= table->r(); ++row) {
      const long double X = table->GetPrvek(row, 2), Y = table->GetPrvek(row, 3);
      if (Finite(X) && Finite(Y)) {
        const long double number = table->GetPrvek(row, 1);
        scene.points.push_back({number, static_cast<double>(X), static_cast<double>(Y), LatestRole(bench, number)});
      }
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
  if (const Matice* solutions = bench.OrientationSolutions(); solutions != nullptr && solutions->s() >= 12) {
    const std::vector<RowQuality> ratings = bench.RateSolutionRows();
    for (std::int32_t i = 1; i <= solutions->r(); ++i) {
      const Solution solution = SolutionOfRow(*solutions, i);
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
      scene.rowsSource = bench.SolutionsComputation();
    }
  }
  if (const std::optional<ResectionResult>& final = bench.FinalOrientation(); final) {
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
      scene.finalSource = bench.FinalComputation();
    }
  }
  return scene;
}

}  // namespace stelvar
