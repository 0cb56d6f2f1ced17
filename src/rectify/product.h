#pragma once
// A rectified image of a plane or an orthophoto on a terrain model, planned
// before a pixel is drawn: the photograph checked against the camera, the
// extent (given, or the one the photograph covers), the grid and its
// placement, and every refusal of the bad input with what the faces need to
// word it (ProductFailureText). Drawing and writing are the GIS library's
// (gis/rectified_write.h); the window, stelvar-cli and Python plan alike.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "mapping/map_points.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"
#include "rectify/output_grid.h"
#include "rectify/ray.h"
#include "rectify/render.h"

namespace stelvar::rectify {

// Rays the photograph's edge is sampled by, a side, for its footprint.
constexpr int kFootprintRaysPerSide = 64;
// A plane met at less than this [degrees] by the ray to the output's
// middle is seen edge-on: its cells would be smeared over the whole width.
constexpr double kMinViewAngleDeg = 1.0;

enum class ProductFailure {
  None,
  PhotoNotOfCamera,    // the principal point or a measured point lies off the photograph: `number` (0: the principal
                       // point)
  PlaneBehind,         // the plane lies behind the camera
  PlaneEdgeOn,         // the camera sees the plane edge-on: `angleDeg`
  Unbounded,           // the photograph shows the plane's horizon: no footprint, an extent must be given
  BadExtent,           // an empty or reversed extent, or a pixel size not above zero
  TooManyPixels,       // `width` x `height` beyond kMaxOutputPixels
  TerrainNotCovering,  // the extent reaches beyond the terrain model
  NothingOnTerrain,    // no ray of the photograph meets the terrain model
  NoPrecision,         // an orthophoto's precision asked of an orientation that has none
};

// What an orthophoto's precision raster is mapped with (mapping/map_points.h):
// the camera as given (the mapping applies what the orientation estimated
// of it), the final orientation with its covariance, and the mapping's
// settings. Shared, as a plan is copied to the threads that draw it.
struct PrecisionSource {
  Camera camera;
  ResectionResult result;
  mapping::MappingSettings settings;
};

struct ProductRequest {
  const PhotoPixels* photo = nullptr;
  Camera camera;
  Solution solution;                 // the final orientation, in the points' frame
  std::vector<ControlPoint> points;  // the photograph's points, checked to lie on it
  double pixelSize = 0;              // [m]
  std::optional<Extent> extent;      // along u and up; for an orthophoto X, Y
  Resampling resampling = Resampling::Bilinear;
  // An orthophoto's precision raster is asked for (rectify/precision_raster.h).
  std::shared_ptr<const PrecisionSource> precision;
};

// What stelvar-cli's --json block `rectified` gives, and the raster's placement.
struct ProductPlan {
  ProductFailure failure = ProductFailure::None;
  long double number = 0;
  double angleDeg = 0;
  std::int64_t width = 0, height = 0;  // TooManyPixels too
  std::string text;                    // the reason of a failure in Czech ("Chyba - ...")

  RenderJob job;                         // its grid is the output's
  bool horizontal = false;               // a horizontal plane or an orthophoto: georeferenced by X, Y
  std::array<double, 6> transform{};     // GDAL's geotransform of the output's (along u, up) coordinates
  std::shared_ptr<const Relief> relief;  // the terrain, for an orthophoto
  // An orthophoto's precision raster: the request's source, and the
  // terrain the cells' ground points are mapped onto.
  std::shared_ptr<const PrecisionSource> precision;
  const mapping::Surface* surface = nullptr;
  bool ok() const { return failure == ProductFailure::None; }
};

// The rectified image of `plane` (its normal turned towards the camera, so
// that u runs along a facade and v down it as a viewer in front sees it).
ProductPlan PlanRectified(const ProductRequest& request, const mapping::Plane& plane);

// The orthophoto on `terrain` (u = X, v = -Y). A pixel size not given is
// the model's cell size. `terrain` must outlive the plan's use.
ProductPlan PlanOrthophoto(const ProductRequest& request, const mapping::Terrain& terrain);

// Where the tiles of a product go: a raster being written (the GIS
// library's). No exception leaves it, as none crosses a library's edge.
class TileOutput {
 public:
  virtual ~TileOutput() = default;
  // False with the Czech reason ("Chyba - ...") when the tile was not written.
  virtual bool Write(const Tile& tile, std::string& error) noexcept = 0;
  // Closes the raster and puts it under its name.
  virtual bool Finish(std::string& error) noexcept = 0;
};

// What is written beside a product, tile by tile: the orthophoto's
// precision raster (rectify/precision_raster.h). No exception leaves it.
class TileCompanion {
 public:
  virtual ~TileCompanion() = default;
  // After the product's own tile, one call at a time: false with the Czech
  // reason when it was not written.
  virtual bool Write(const Tile& tile, std::string& error) noexcept = 0;
  // Before the product's own end: closes it and puts it under its name.
  virtual bool Finish(std::string& error) noexcept = 0;
  // Removes what Finish put under its name: the product did not finish.
  virtual void Withdraw() noexcept = 0;
};

// Draws the plan's tiles into `output` and finishes it; `progress` counts
// the tiles. False with the reason when a tile or the end was not written,
// or when not one cell shows the photograph
// (the output then removes what it began). Throws ComputationCancelled when
// the plan's token is set; the output, destroyed unfinished, leaves nothing.
bool WriteProduct(const ProductPlan& plan, TileOutput& output,
                  const std::function<void(std::int64_t, std::int64_t)>& progress, std::string& error);
// The same with `companion` written beside it, tile for tile: either both
// are finished under their names or neither is.
bool WriteProduct(const ProductPlan& plan, TileOutput& output, TileCompanion* companion,
                  const std::function<void(std::int64_t, std::int64_t)>& progress, std::string& error);

// The terrain as the orthophoto's ground: its bilinear heights, and the ray
// from a ground point to the camera for what it hides.
std::shared_ptr<const Relief> TerrainRelief(const mapping::Terrain& terrain);

}  // namespace stelvar::rectify
