#include "app/plot_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

}  // namespace

std::string PointLabel(long double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10Lg", number);
  return text;
}

double ResidualMagnification(const std::vector<PhotoPoint>& points, double targetLength) {
  double largest = 0;
  for (const PhotoPoint& p : points) {
    if (p.role == PointRole::Used && p.hasResidual) {
      largest = std::max(largest, std::hypot(p.vx, p.vrow));
    }
  }
  if (!(largest > 0) || !std::isfinite(largest) || !(targetLength > 0)) {
    return 0;
  }
  // The largest round factor that keeps the largest vector at most the target.
  const double wanted = targetLength / largest;
  const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
  for (const double step : {5.0, 2.0, 1.0}) {
    if (step * decade <= wanted) {
      return step * decade;
    }
  }
  return decade;
}

PhotoScene PhotoSceneOf(const Workbench& bench) {
  PhotoScene scene;
  scene.frameWidth = FrameSide(bench.Camera().x0);
  scene.frameHeight = FrameSide(bench.Camera().y0);
  const Matice* corrected = bench.CorrectedPointTable();
  if (corrected == nullptr || corrected->s() < 6) {
    return scene;
  }
  const ImageRowSpan rows = bench.ImageOneRows();
  for (std::int32_t row = rows.first; row <= rows.last && row <= corrected->r(); ++row) {
    const long double number = corrected->GetPrvek(row, 1);
    const long double x = corrected->GetPrvek(row, 5);
    const long double y = corrected->GetPrvek(row, 6);
    if (!Finite(x) || !Finite(y) || std::fabs(x) > 1e9L || std::fabs(y) > 1e9L) {
      continue;
    }
    PhotoPoint p;
    p.number = number;
    p.x = static_cast<double>(x);
    p.row = -static_cast<double>(y);
    scene.points.push_back(p);
  }
  // The residuals belong to the points the final orientation was given:
  // image 1 in the same order. They are matched by number, so a table
  // loaded since then does not borrow them.
  if (const std::optional<ResectionResult>& final = bench.FinalOrientation(); final) {
    const bool sameOrder = final->points.size() == scene.points.size();
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
      PhotoPoint& p = scene.points[i];
      const PointResidual* r = nullptr;
      if (sameOrder && final->points[i].number == p.number) {
        r = &final->points[i];
      } else {
        const auto found = std::find_if(final->points.begin(), final->points.end(),
                                        [&](const PointResidual& q) { return q.number == p.number; });
        if (found != final->points.end()) r = &*found;
      }
      if (r == nullptr) continue;
      p.role = r->role;
      p.hasResidual = r->hasResidual && std::isfinite(r->vx) && std::isfinite(r->vy);
      if (p.hasResidual) {
        p.vx = r->vx;
        p.vrow = -r->vy;
      }
    }
  }
  // A twentieth of the frame's larger side shows a vector plainly without
  // letting it reach across the picture.
  double side = std::max(scene.frameWidth, scene.frameHeight);
  for (const PhotoPoint& p : scene.points) {
    side = std::max({side, std::fabs(p.x), std::fabs(p.row)});
  }
  scene.magnification = ResidualMagnification(scene.points, side / 20);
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
  const Matice* table = bench.ControlPointTable();
  if (table != nullptr && table->s() >= 3) {
    const ImageRowSpan rows = bench.ImageOneRows();
    for (std::int32_t row = rows.first; row <= rows.last && row <= table->r(); ++row) {
      const long double X = table->GetPrvek(row, 2), Y = table->GetPrvek(row, 3);
      if (Finite(X) && Finite(Y)) {
        scene.points.push_back({table->GetPrvek(row, 1), static_cast<double>(X), static_cast<double>(Y)});
      }
    }
  }
  const auto addCentre = [&](const std::string& label, const long double* row, bool final) {
    for (int k = 0; k < 12; ++k) {
      if (!Finite(row[k])) return;
    }
    PlanCentre centre;
    centre.label = label;
    centre.X = static_cast<double>(row[9]);
    centre.Y = static_cast<double>(row[10]);
    centre.final = final;
    PlanDirection(row, centre.dirX, centre.dirY);
    scene.centres.push_back(centre);
  };
  if (const Matice* solutions = bench.OrientationSolutions(); solutions != nullptr && solutions->s() >= 12) {
    for (std::int32_t i = 1; i <= solutions->r(); ++i) {
      long double row[12];
      bool zero = true;
      for (int k = 0; k < 12; ++k) {
        row[k] = solutions->GetPrvek(i, k + 1);
        zero = zero && row[k] == 0;
      }
      if (!zero) addCentre(std::to_string(i), row, false);
    }
  }
  if (const std::optional<ResectionResult>& final = bench.FinalOrientation(); final) {
    addCentre("V", final->row.data(), true);
  }
  return scene;
}

}  // namespace stelvar
