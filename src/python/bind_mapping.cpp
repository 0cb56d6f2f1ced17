// Mapping from the oriented photograph: Surface (a terrain model read
// through GDAL, or a plane) and map_points(), the image points' object
// coordinates with their covariances.

#include <cmath>
#include <memory>

#include "gis/linked_entries.h"
#include "mapping/map_points.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"
#include "python/arguments.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

struct ModuleSurface {
  std::shared_ptr<const mapping::Surface> surface;
  const mapping::Terrain* terrain = nullptr;  // into `surface`, when it is one
  const mapping::Plane* plane = nullptr;
};

py::array_t<double> Triple(const Eigen::Vector3d& v) { return Vector({v.x(), v.y(), v.z()}); }

}  // namespace

void BindMapping(py::module_& m) {
  py::class_<ModuleSurface> surface(m, "Surface",
                                    "A surface image points are mapped onto: a terrain model\n"
                                    "(Surface.from_file) or a plane (Surface.plane).");
  surface.def_static(
      "from_file",
      [](const PathArg& path, const CrsArg& crs) {
        const std::string file = PathOf(path);
        const std::string code = crs.object.is_none() ? std::string() : py::cast<std::string>(crs.object);
        std::string error;
        std::unique_ptr<mapping::Terrain> terrain = gis::ReadTerrain(gis::LinkedEntries, file, code, error);
        if (!terrain) {
          Refuse("Chyba - model terénu \"" + file + "\" nelze použít: " + error,
                 "the terrain model " + file + " cannot be used: " + error);
        }
        ModuleSurface s;
        s.terrain = terrain.get();
        s.surface = std::move(terrain);
        return s;
      },
      "path"_a, py::kw_only(), "crs"_a = py::none(),
      "The terrain model of a raster GDAL reads (GeoTIFF, ASCII grid, ...): heights\n"
      "at the cells' centres, bilinear between them, nodata cells holes. crs: the\n"
      "points' system (\"EPSG:5514\"); a model in another one is resampled into it.");
  surface.def_static(
      "plane",
      [](const py::object& z, const py::object& points) {
        if (z.is_none() == points.is_none()) {
          Refuse("Chyba - rovinu určuje buď z=H, nebo points=(n, 3)", "a plane takes either z=H or points=(n, 3)");
        }
        ModuleSurface s;
        std::optional<mapping::Plane> plane;
        if (!z.is_none()) {
          const long double h = RealOf("z", z);
          if (!(std::fabs(h) <= 1e7L)) Refuse("Chyba - výška roviny mimo ±1e7 m", "z is beyond +-1e7 m");
          plane = mapping::Plane::Horizontal(static_cast<double>(h));
        } else {
          std::size_t n = 0;
          const std::vector<long double> xyz = Values(points, "points", 3, n);
          std::vector<mapping::PlanePoint> on;
          for (std::size_t i = 0; i < n; ++i) {
            on.push_back({static_cast<long double>(i),
                          Eigen::Vector3d(static_cast<double>(xyz[3 * i]), static_cast<double>(xyz[3 * i + 1]),
                                          static_cast<double>(xyz[3 * i + 2]))});
          }
          const mapping::PlaneFit fit = mapping::FitPlane(on);
          if (!fit.ok()) {
            const std::string why = mapping::PlaneFailureText(fit);
            Refuse("Chyba - rovina: " + why, "no plane through the points: " + why);
          }
          plane = fit.plane;
        }
        auto owned = std::make_shared<mapping::Plane>(*plane);
        s.plane = owned.get();
        s.surface = std::move(owned);
        return s;
      },
      py::kw_only(), "z"_a = py::none(), "points"_a = py::none(),
      "A plane: Z = z, or the least-squares plane through points (n, 3), n >= 3\n"
      "not on one line.");
  surface.def_property_readonly(
      "kind", [](const ModuleSurface& s) { return s.terrain ? "terrain" : "plane"; }, "\"terrain\" or \"plane\"");
  surface.def_property_readonly(
      "normal",
      [](const ModuleSurface& s) -> py::object {
        return s.plane ? py::object(Triple(s.plane->Normal())) : py::object(py::none());
      },
      "A plane's unit normal (None for a terrain model).");
  surface.def_property_readonly(
      "shape",
      [](const ModuleSurface& s) -> py::object {
        return s.terrain ? py::object(py::make_tuple(s.terrain->Height(), s.terrain->Width())) : py::object(py::none());
      },
      "A terrain model's (rows, columns) (None for a plane).");
  surface.def(
      "height_at",
      [](const ModuleSurface& s, double x, double y) {
        const std::optional<double> h = s.surface->HeightAt(x, y);
        return h ? *h : kNaN;
      },
      "X"_a, "Y"_a, "The surface's height at (X, Y); NaN outside a model, over a hole or on a vertical plane.");

  m.def(
      "map_points",
      [](const Resection& resection, const CameraArg& camera, const XyArg& xy, const ModuleSurface& surface,
         const py::object& imageSigma, double surfaceSigma, double sigmaLimit) {
        const ResectionResult& r = resection.r;
        if (!r.ok) Refuse("Chyba - orientace nebyla vypočtena", "the resection has no orientation");
        if (IsLocalFrame(r.frame)) {
          Refuse("Chyba - mapování potřebuje body v pravoúhlých souřadnicích (projekci), ne v zeměpisných",
                 "mapping needs the points in projected coordinates, not geographic ones");
        }
        const ModuleCamera& k = CameraOf("camera", camera.object);
        mapping::MappingSettings settings;
        if (!imageSigma.is_none()) settings.imageSigmaPx = static_cast<double>(RealOf("image_sigma", imageSigma));
        settings.surfaceSigmaM = surfaceSigma;
        settings.horizontalLimitM = sigmaLimit;
        std::string error;
        if (!settings.Check(error)) Refuse("Chyba - " + error, error);
        std::size_t n = 0;
        const std::vector<long double> values = Values(xy.object, "xy", 2, n);
        std::vector<ImagePoint> measured(n);
        for (std::size_t i = 0; i < n; ++i) measured[i] = {values[2 * i], values[2 * i + 1]};
        std::vector<mapping::MappedPoint> mapped;
        {
          py::gil_scoped_release release;
          mapped = mapping::MapImagePoints(k.p, r, *surface.surface, measured, settings);
        }
        py::array_t<double> coords({static_cast<py::ssize_t>(n), py::ssize_t{3}});
        py::array_t<double> cov({static_cast<py::ssize_t>(n), py::ssize_t{3}, py::ssize_t{3}});
        auto c = coords.mutable_unchecked<2>();
        auto v = cov.mutable_unchecked<3>();
        for (std::size_t i = 0; i < n; ++i) {
          const mapping::MappedPoint& p = mapped[i];
          const auto row = static_cast<py::ssize_t>(i);
          for (int a = 0; a < 3; ++a) {
            c(row, a) = p.ok() ? p.position(a) : kNaN;
            for (int b = 0; b < 3; ++b) v(row, a, b) = p.ok() && p.hasPrecision ? p.covariance(a, b) : kNaN;
          }
        }
        return py::make_tuple(coords, cov);
      },
      "resection"_a, "camera"_a, "xy"_a, "surface"_a, py::kw_only(), "image_sigma"_a = py::none(),
      "surface_sigma"_a = 0.0, "sigma_limit"_a = 1.0,
      "Object coordinates (n, 3) [m] of measured image points xy (n, 2) [px, x right,\n"
      "y down, lens distortion included] on `surface`, through the final orientation\n"
      "`resection` of a photograph of `camera` (as given to resection()), and their\n"
      "covariances (n, 3, 3) [m^2]: the orientation's (interior parameters included\n"
      "where estimated), the image points' (sigma0, or image_sigma [px]) and the\n"
      "surface's own (surface_sigma [m]: vertical for a terrain model, along the\n"
      "normal for a plane). A ray that meets no surface gives NaN rows; without\n"
      "precision (three points) the covariances are NaN.");
}

}  // namespace stelvar::python
