#include "rectify/product.h"

#include "rectify/ray.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "numeric/number_text.h"

namespace stelvar::rectify {
namespace {

constexpr double kPi = 3.14159265358979323846;

Eigen::Vector3d CentreOf(const Solution& solution) {
  return {static_cast<double>(solution.centre[0]), static_cast<double>(solution.centre[1]),
          static_cast<double>(solution.centre[2])};
}

std::string Number(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

ProductPlan Refused(ProductFailure failure, std::string text) {
  ProductPlan plan;
  plan.failure = failure;
  plan.text = "Chyba - " + std::move(text);
  return plan;
}

// The photograph is the camera's when its principal point and every measured
// point lie on it: a photograph scaled down or cropped after the
// measurement puts them off it (the camera file states no frame size).
std::optional<ProductPlan> PhotoCheck(const ProductRequest& request) {
  const PhotoPixels& photo = *request.photo;
  const auto on = [&](long double x, long double y) {
    return x >= 0 && y >= 0 && x <= photo.width && y <= photo.height;
  };
  const std::string size = std::to_string(photo.width) + " × " + std::to_string(photo.height) + " pixelů";
  if (!on(request.camera.x0, request.camera.y0)) {
    ProductPlan plan = Refused(ProductFailure::PhotoNotOfCamera,
                               "snímek má " + size + " a neodpovídá kameře: hlavní bod leží mimo něj");
    return plan;
  }
  for (const ControlPoint& point : request.points) {
    if (point.image && !on(point.image->x, point.image->y)) {
      ProductPlan plan =
          Refused(ProductFailure::PhotoNotOfCamera, "snímek má " + size + " a neodpovídá měření: bod " +
                                                        FormatGeneral(point.number, '.') + " leží mimo něj");
      plan.number = point.number;
      return plan;
    }
  }
  return std::nullopt;
}

// Measured positions around the photograph's edge, corners included.
std::vector<Eigen::Vector2d> EdgeOf(const PhotoPixels& photo) {
  std::vector<Eigen::Vector2d> edge;
  const double w = photo.width, h = photo.height;
  for (int k = 0; k < kFootprintRaysPerSide; ++k) {
    const double s = static_cast<double>(k) / kFootprintRaysPerSide;
    edge.emplace_back(s * w, 0);
    edge.emplace_back(w, s * h);
    edge.emplace_back(w - s * w, h);
    edge.emplace_back(0, h - s * h);
  }
  return edge;
}

std::optional<ProductPlan> TooMany(const OutputGrid& grid) {
  if (grid.Pixels() <= kMaxOutputPixels) return std::nullopt;
  ProductPlan plan = Refused(ProductFailure::TooManyPixels,
                             "výstup by měl " + std::to_string(grid.width) + " × " + std::to_string(grid.height) +
                                 " = " + std::to_string(grid.Pixels()) + " pixelů, nejvýše lze " +
                                 std::to_string(kMaxOutputPixels) + ": zvětšete velikost pixelu nebo zmenšete rozsah");
  plan.width = grid.width;
  plan.height = grid.height;
  return plan;
}

ProductPlan Planned(const ProductRequest& request, const OutputGrid& grid) {
  ProductPlan plan;
  plan.job.photo = request.photo;
  plan.job.camera = request.camera;
  plan.job.solution = request.solution;
  plan.job.grid = grid;
  plan.job.resampling = request.resampling;
  const double up = -grid.v.dot(grid.origin);
  plan.transform = {grid.u.dot(grid.origin), grid.pixelSize, 0, up, 0, -grid.pixelSize};
  return plan;
}

class TerrainGround final : public Relief {
 public:
  explicit TerrainGround(const mapping::Terrain& terrain) : terrain_(terrain) {}
  std::optional<double> Height(double X, double Y) const override { return terrain_.HeightAt(X, Y); }
  void Heights(double X, double Y, double dX, double dY, int count, double* heights) const override {
    terrain_.HeightsAlong(X, Y, dX, dY, count, heights);
  }
  // The terrain's proof holds for the segment from the foot itself, so for
  // the ray Hidden sends from just above it too.
  bool SeesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const override {
    return terrain_.SeesAll(xmin, ymin, xmax, ymax, centre);
  }
  bool HidesAll(double xmin, double ymin, double xmax, double ymax, const Eigen::Vector3d& centre) const override {
    return terrain_.HidesAll(xmin, ymin, xmax, ymax, centre);
  }
  bool Hidden(const Eigen::Vector3d& point, const Eigen::Vector3d& centre) const override {
    const Eigen::Vector3d towards = centre - point;
    const double length = towards.norm();
    // The ray leaves from just above the ground point, so that it does not
    // meet the surface at its own foot; on a slope turned away from the
    // camera that start lies under the surface, and the ray's way out is
    // the meeting that hides the cell.
    const double lift = std::max(1e-3, 1e-7 * length);
    const mapping::Hit hit = terrain_.Intersect(point + (lift / length) * towards, towards);
    return hit.ok() && hit.t < 1.0;
  }

 private:
  const mapping::Terrain& terrain_;
};

}  // namespace

std::shared_ptr<const Relief> TerrainRelief(const mapping::Terrain& terrain) {
  return std::make_shared<TerrainGround>(terrain);
}

bool WriteProduct(const ProductPlan& plan, TileOutput& output,
                  const std::function<void(std::int64_t, std::int64_t)>& progress, std::string& error) {
  return WriteProduct(plan, output, nullptr, progress, error);
}

bool WriteProduct(const ProductPlan& plan, TileOutput& output, TileCompanion* companion,
                  const std::function<void(std::int64_t, std::int64_t)>& progress, std::string& error) {
  struct Unwritten {};
  bool anyFilled = false;
  try {
    Render(
        plan.job,
        [&](const Tile& tile) {
          if (!output.Write(tile, error)) throw Unwritten{};
          if (companion != nullptr && !companion->Write(tile, error)) throw Unwritten{};
          anyFilled = anyFilled || std::find(tile.mask.begin(), tile.mask.end(), kCellFilled) != tile.mask.end();
        },
        progress);
  } catch (const Unwritten&) {
    return false;
  }
  // An output with no pixel of the photograph is no product: its extent
  // missed what the photograph shows.
  if (!anyFilled) {
    error = "Chyba - v rozsahu výstupu není nic ze snímku";
    return false;
  }
  // The companion first: should the product's own end fail, the companion
  // is taken back, and neither is left.
  if (companion != nullptr && !companion->Finish(error)) return false;
  if (output.Finish(error)) return true;
  if (companion != nullptr) companion->Withdraw();
  return false;
}

ProductPlan PlanRectified(const ProductRequest& request, const mapping::Plane& given) {
  if (std::optional<ProductPlan> refused = PhotoCheck(request)) return *refused;
  const Eigen::Vector3d centre = CentreOf(request.solution);
  // A horizontal plane is drawn as a map, X to the right and Y up, from
  // whichever side the camera sees it, so that its extent is Xmin, Ymin,
  // Xmax, Ymax; any other as a viewer in front of it sees it.
  const bool horizontal = std::fabs(given.Normal().z()) > 1 - 1e-12;
  const mapping::Plane plane = horizontal ? given : given.Facing(centre);
  const Eigen::Vector3d u = horizontal ? Eigen::Vector3d::UnitX() : plane.AxisU();
  const Eigen::Vector3d v = horizontal ? Eigen::Vector3d(-Eigen::Vector3d::UnitY()) : Eigen::Vector3d(-plane.AxisV());
  if (!(request.pixelSize > 0) || !std::isfinite(request.pixelSize)) {
    return Refused(ProductFailure::BadExtent, "velikost pixelu musí být kladná");
  }

  std::optional<Extent> extent = request.extent;
  if (!extent) {
    std::vector<Eigen::Vector3d> hits;
    int missed = 0;
    for (const Eigen::Vector2d& at : EdgeOf(*request.photo)) {
      const mapping::Hit hit = plane.Intersect(centre, RayDirection(request.camera, request.solution, at.x(), at.y()));
      if (hit.ok()) {
        hits.push_back(hit.point);
      } else {
        ++missed;
      }
    }
    if (hits.empty()) {
      const mapping::Hit axis =
          plane.Intersect(centre, RayDirection(request.camera, request.solution, static_cast<double>(request.camera.x0),
                                               static_cast<double>(request.camera.y0)));
      if (!axis.ok()) return Refused(ProductFailure::PlaneBehind, "rovina leží za kamerou, snímek ji nezachycuje");
    }
    if (missed > 0) {
      return Refused(ProductFailure::Unbounded,
                     "snímek zachycuje obzor roviny, jeho pokrytí je neomezené: zadejte rozsah (--extent)");
    }
    extent = ExtentOf(hits, u, v, request.pixelSize);
  }
  const std::optional<OutputGrid> grid =
      extent ? GridOver(plane.Origin(), u, v, *extent, request.pixelSize) : std::nullopt;
  if (!grid)
    return Refused(ProductFailure::BadExtent, "rozsah je prázdný (nejmenší hodnoty nejsou menší než největší)");

  // The ray to the output's middle: in front of the camera, and not grazing.
  const Eigen::Vector3d middle =
      grid->At(0.5 * static_cast<double>(grid->width), 0.5 * static_cast<double>(grid->height));
  const Eigen::Vector3d ray = middle - centre;
  const Eigen::Vector3d axis = RotationOf(request.solution) * Eigen::Vector3d(0, 0, -1);
  if (ray.dot(axis) <= 0) return Refused(ProductFailure::PlaneBehind, "rovina leží za kamerou, snímek ji nezachycuje");
  const double angle = std::asin(std::min(1.0, std::fabs(plane.Normal().dot(ray)) / ray.norm())) * 180.0 / kPi;
  if (angle < kMinViewAngleDeg) {
    ProductPlan plan = Refused(ProductFailure::PlaneEdgeOn, "kamera vidí rovinu z boku (pod úhlem " + Number(angle) +
                                                                "°, nejméně " + Number(kMinViewAngleDeg) + "°)");
    plan.angleDeg = angle;
    return plan;
  }
  if (std::optional<ProductPlan> refused = TooMany(*grid)) return *refused;
  ProductPlan plan = Planned(request, *grid);
  plan.horizontal = horizontal;
  return plan;
}

ProductPlan PlanOrthophoto(const ProductRequest& request, const mapping::Terrain& terrain) {
  if (std::optional<ProductPlan> refused = PhotoCheck(request)) return *refused;
  // The mapping gives a covariance only of an orientation with redundancy
  // (mapping/map_points.h): without it every cell would be empty.
  if (request.precision &&
      !(request.precision->result.hasPrecision && request.precision->result.degreesOfFreedom >= 1)) {
    return Refused(ProductFailure::NoPrecision,
                   "orientace nemá přesnost (méně než 4 použité body, chybí sigma0): přesnost ortofota nelze určit");
  }
  const Eigen::Vector3d centre = CentreOf(request.solution);
  const Eigen::Vector3d u = Eigen::Vector3d::UnitX(), v = -Eigen::Vector3d::UnitY();
  const std::array<double, 4> model = terrain.Extent();
  const Extent modelExtent{model[0], model[1], model[2], model[3]};

  double pixelSize = request.pixelSize;
  std::vector<Eigen::Vector3d> hits;
  int missed = 0;
  for (const Eigen::Vector2d& at : EdgeOf(*request.photo)) {
    const mapping::Hit hit = terrain.Intersect(centre, RayDirection(request.camera, request.solution, at.x(), at.y()));
    if (hit.ok()) {
      hits.push_back(hit.point);
    } else {
      ++missed;
    }
  }
  const mapping::Hit principal =
      terrain.Intersect(centre, RayDirection(request.camera, request.solution, static_cast<double>(request.camera.x0),
                                             static_cast<double>(request.camera.y0)));
  if (principal.ok()) hits.push_back(principal.point);
  if (hits.empty() && !request.extent) {
    return Refused(ProductFailure::NothingOnTerrain, "žádný paprsek snímku model terénu nezasáhne");
  }
  if (!(pixelSize > 0)) {
    if (request.pixelSize != 0 || !std::isfinite(request.pixelSize)) {
      return Refused(ProductFailure::BadExtent, "velikost pixelu musí být kladná");
    }
    // The photograph's own resolution where its axis meets the ground (or
    // at the footprint's nearest point), rounded down to 1, 2 or 5 times a
    // power of ten.
    double distance = principal.ok() ? (principal.point - centre).norm() : 0;
    if (!principal.ok()) {
      distance = std::numeric_limits<double>::infinity();
      for (const Eigen::Vector3d& p : hits) distance = std::min(distance, (p - centre).norm());
    }
    if (!std::isfinite(distance) || distance <= 0)
      distance = std::fabs(terrain.Transform()[1]) * static_cast<double>(request.camera.c);
    const double raw = distance / static_cast<double>(request.camera.c);
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    pixelSize = raw >= 5 * decade ? 5 * decade : (raw >= 2 * decade ? 2 * decade : decade);
  }

  std::optional<Extent> extent = request.extent;
  if (extent) {
    if (!(extent->maxAlong > extent->minAlong) || !(extent->maxUp > extent->minUp)) {
      return Refused(ProductFailure::BadExtent, "rozsah je prázdný (nejmenší hodnoty nejsou menší než největší)");
    }
    if (!Covers(modelExtent, *extent)) {
      return Refused(ProductFailure::TerrainNotCovering, "model terénu nepokrývá rozsah ortofota (model: X " +
                                                             Number(model[0]) + " až " + Number(model[2]) + ", Y " +
                                                             Number(model[1]) + " až " + Number(model[3]) + ")");
    }
  } else {
    // Where the photograph's edge leaves the model, the model's own edge
    // bounds what it shows.
    std::optional<Extent> footprint = missed > 0 ? modelExtent : *ExtentOf(hits, u, v, pixelSize);
    if (missed == 0) footprint = Overlap(*footprint, modelExtent);
    if (!footprint) return Refused(ProductFailure::NothingOnTerrain, "žádný paprsek snímku model terénu nezasáhne");
    extent = footprint;
  }
  const std::optional<OutputGrid> grid = GridOver(Eigen::Vector3d::Zero(), u, v, *extent, pixelSize);
  if (!grid)
    return Refused(ProductFailure::BadExtent, "rozsah je prázdný (nejmenší hodnoty nejsou menší než největší)");
  if (std::optional<ProductPlan> refused = TooMany(*grid)) return *refused;
  ProductPlan plan = Planned(request, *grid);
  plan.horizontal = true;
  plan.relief = TerrainRelief(terrain);
  plan.job.relief = plan.relief.get();
  plan.precision = request.precision;
  plan.surface = &terrain;
  return plan;
}

}  // namespace stelvar::rectify
