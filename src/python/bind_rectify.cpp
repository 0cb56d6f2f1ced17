// Rectified images and orthophotos: rectify() and orthophoto(), the
// command line's --rectify and --ortho for scripts, written through GDAL.

#include "python/arguments.h"

#include <cmath>

#include "gis/photo_read.h"
#include "gis/raster_write.h"
#include "gis/gis_client.h"
#include "gis/linked_entries.h"
#include "mapping/map_points.h"
#include "mapping/plane.h"
#include "mapping/plane_option.h"
#include "rectify/precision_raster.h"
#include "rectify/product.h"
#include "rectify/raster_layout.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

struct PhotoType {
  static constexpr char kShown[] = "str | os.PathLike | numpy.ndarray[numpy.uint8 | numpy.uint16]";
};
struct PlaneType {
  static constexpr char kShown[] = "str | float | numpy.ndarray[numpy.float64[n, 3]]";
};
struct ExtentType {
  static constexpr char kShown[] = "Sequence[float] of 4 | None";
};
struct OptionalPathType {
  static constexpr char kShown[] = "Optional[Union[str, os.PathLike]]";
};
struct OptionalRealType {
  static constexpr char kShown[] = "Optional[float]";
};
using PhotoArg = Arg<PhotoType>;
using OptionalPathArg = Arg<OptionalPathType>;
using OptionalRealArg = Arg<OptionalRealType>;
using PlaneArg = Arg<PlaneType>;
using ExtentArg = Arg<ExtentType>;

// A photograph: a file GDAL reads, or an array (height, width) or (height,
// width, 3) of uint8 or uint16.
rectify::PhotoPixels PixelsOf(const py::handle& object) {
  if (py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(object)).cast<std::string>();
    try {
      return gis::ReadPhotoPixels(path);
    } catch (const std::exception& e) {
      Refuse(e.what(), "the photograph " + path + " cannot be read");
    }
  }
  const py::array any = py::array::ensure(object);
  if (!any) {
    RefuseArgument("photo", object, "musí být cesta ke snímku nebo pole numpy",
                   "must be a photograph's path or a numpy array");
  }
  const bool wide = any.dtype().is(py::dtype::of<std::uint16_t>());
  if (!wide && !any.dtype().is(py::dtype::of<std::uint8_t>())) {
    Refuse("Chyba - pole photo musí být typu uint8 nebo uint16, je " + std::string(py::str(any.dtype())),
           "photo must be of dtype uint8 or uint16, got " + std::string(py::str(any.dtype())));
  }
  const int channels = any.ndim() == 2 ? 1 : (any.ndim() == 3 && any.shape(2) == 3 ? 3 : 0);
  if (channels == 0 || any.shape(0) < 1 || any.shape(1) < 1 ||
      any.shape(0) * any.shape(1) > static_cast<py::ssize_t>(gis::kMaxPhotoPixels)) {
    Refuse("Chyba - pole photo musí mít tvar (výška, šířka) nebo (výška, šířka, 3), má " + ShapeText(any),
           "photo must have shape (height, width) or (height, width, 3), got " + ShapeText(any));
  }
  rectify::PhotoPixels photo;
  photo.height = static_cast<int>(any.shape(0));
  photo.width = static_cast<int>(any.shape(1));
  photo.channels = channels;
  photo.bits = wide ? 16 : 8;
  const std::size_t count = static_cast<std::size_t>(any.size());
  if (wide) {
    const auto c = py::array_t<std::uint16_t, py::array::c_style>::ensure(any);
    photo.samples16.assign(c.data(), c.data() + count);
  } else {
    const auto c = py::array_t<std::uint8_t, py::array::c_style>::ensure(any);
    photo.samples8.assign(c.data(), c.data() + count);
  }
  return photo;
}

mapping::Plane PlaneOf(const py::handle& object) {
  if (py::isinstance<py::str>(object)) {
    mapping::PlaneOption option;
    std::string error;
    const std::string text = object.cast<std::string>();
    if (!mapping::ParsePlaneOption(text, option, error) || option.kind != mapping::PlaneOption::Kind::Height) {
      RefuseArgument("plane", object, "musí být \"z=H\", výška nebo body (n, 3)",
                     "must be \"z=H\", a height or points (n, 3)");
    }
    return mapping::Plane::Horizontal(option.height);
  }
  if (py::isinstance<py::float_>(object) || py::isinstance<py::int_>(object)) {
    return mapping::Plane::Horizontal(static_cast<double>(RealOf("plane", object)));
  }
  std::size_t n = 0;
  const std::vector<long double> xyz = Values(object, "plane", 3, n);
  std::vector<mapping::PlanePoint> points;
  for (std::size_t i = 0; i < n; ++i) {
    points.push_back({static_cast<long double>(i + 1),
                      Eigen::Vector3d(static_cast<double>(xyz[3 * i]), static_cast<double>(xyz[3 * i + 1]),
                                      static_cast<double>(xyz[3 * i + 2]))});
  }
  const mapping::PlaneFit fit = mapping::FitPlane(points, mapping::OnPlaneTolerance(points));
  if (!fit.ok()) {
    Refuse("Chyba - " + mapping::PlaneFailureText(fit) + " (body počítány od 1 v pořadí pole)",
           "the points make no plane (points counted from 1 in the array's order)");
  }
  return *fit.plane;
}

std::optional<rectify::Extent> ExtentOf(const py::handle& object) {
  if (object.is_none()) return std::nullopt;
  std::size_t n = 0;
  const std::vector<long double> v = Values(object, "extent", 0, n);
  if (n != 4 || !(v[0] < v[2]) || !(v[1] < v[3])) {
    RefuseArgument("extent", object, "musí být čtyři čísla (A, B, C, D), A < C a B < D",
                   "must be four numbers (A, B, C, D) with A < C and B < D");
  }
  return rectify::Extent{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                         static_cast<double>(v[3])};
}

rectify::Resampling ResamplingOf(const py::handle& object) {
  const std::optional<rectify::Resampling> r =
      py::isinstance<py::str>(object) ? rectify::ResamplingByName(object.cast<std::string>()) : std::nullopt;
  if (!r) {
    RefuseArgument("resampling", object, "musí být \"bilinear\", \"bicubic\" nebo \"nearest\"",
                   "must be \"bilinear\", \"bicubic\" or \"nearest\"");
  }
  return *r;
}

// The request of a product, its photograph checked against the camera's frame.
rectify::ProductRequest RequestOf(const rectify::PhotoPixels& photo, const CameraArg& camera,
                                  const Resection& resection, const py::handle& pixelSize, const py::handle& extent,
                                  const py::handle& resampling) {
  if (!resection.r.ok) Refuse("Chyba - vnější orientace nebyla vypočtena", "the resection has no result");
  rectify::ProductRequest request;
  request.camera = CameraOf("camera", camera.object).p;
  if (const std::optional<std::string> line =
          messages::FrameMismatchLine(photo.width, photo.height, request.camera, '.')) {
    const std::string::size_type dash = line->find(" - ");
    Refuse("Chyba - " + (dash == std::string::npos ? *line : line->substr(dash + 3)),
           "the photograph's size is not the camera's frame (2 x0 x 2 y0)");
  }
  // Drawn through the camera the orientation was computed with: the
  // estimated one where it estimated interior parameters.
  request.camera = mapping::OrientedCamera(request.camera, resection.r);
  request.solution = Solution::FromRow(resection.r.row);
  if (!pixelSize.is_none()) {
    const long double size = RealOf("pixel_size", pixelSize);
    if (!(size > 0) || !std::isfinite(static_cast<double>(size))) {
      RefuseArgument("pixel_size", pixelSize, "musí být kladná velikost v metrech", "must be a size above zero [m]");
    }
    request.pixelSize = static_cast<double>(size);
  }
  request.extent = ExtentOf(extent);
  request.resampling = ResamplingOf(resampling);
  return request;
}

// `sigma`: the path of the orthophoto's precision raster, empty for none.
py::dict Written(const rectify::ProductPlan& plan, const std::string& out, const std::string& crs,
                 const std::string& sigma = std::string()) {
  if (!plan.ok()) Refuse(plan.text, "the product was refused (see the Czech line)");
  std::string error;
  const rectify::RasterLayout layout = rectify::LayoutOf(plan, out, crs);
  std::unique_ptr<rectify::TileOutput> output = gis::OpenTileOutput(layout, error);
  std::unique_ptr<rectify::PrecisionOutput> sigmaOutput;
  std::optional<rectify::PrecisionCompanion> companion;
  if (output && !sigma.empty()) {
    rectify::RasterLayout sigmaLayout = layout;
    sigmaLayout.path = sigma;
    sigmaOutput = gis::OpenPrecisionOutput(sigmaLayout, error);
    if (!sigmaOutput) output.reset();
    if (sigmaOutput) companion.emplace(plan, *sigmaOutput);
  }
  bool written = false;
  if (output) {
    py::gil_scoped_release released;
    written = rectify::WriteProduct(plan, *output, companion ? &*companion : nullptr, nullptr, error);
  }
  if (!written) Refuse(error, "the raster " + out + " was not written");
  const rectify::OutputGrid& g = plan.job.grid;
  const auto vector = [](const Eigen::Vector3d& v) { return Vector({v.x() + 0.0, v.y() + 0.0, v.z() + 0.0}); };
  py::dict placed;
  placed["origin"] = vector(g.origin);
  placed["u"] = vector(g.u);
  placed["v"] = vector(g.v);
  placed["pixelSize"] = g.pixelSize;
  placed["width"] = g.width;
  placed["height"] = g.height;
  if (companion) {
    const rectify::PrecisionSummary summary = companion->Summary();
    py::dict values;
    values["path"] = sigma;
    values["min"] = summary.min;
    values["median"] = summary.median;
    values["max"] = summary.max;
    placed["sigma"] = values;
  }
  return placed;
}

std::string CrsOf(const py::handle& crs) { return crs.is_none() ? std::string() : py::str(crs).cast<std::string>(); }

constexpr char kPlaced[] =
    "Returns the output's placement as --json's block \"rectified\": origin (the object\n"
    "coordinates of its top-left corner), u and v (unit vectors of its columns and rows),\n"
    "pixelSize, width, height; the centre of pixel (i, j) is origin + (i + 1/2) pixelSize u\n"
    "+ (j + 1/2) pixelSize v. The format follows out's ending (.tif GeoTIFF with the\n"
    "reference system crs, .png or .jpg with a world file); the photograph's bands come\n"
    "first, then the mask band (0 nothing, 1 hidden by the terrain, 255 filled). A\n"
    "refusal or a failed write raises StelvarError and leaves nothing under out.";

}  // namespace

void BindRectify(py::module_& m) {
  m.def(
      "rectify",
      [](const PhotoArg& photo, const CameraArg& camera, const Resection& resection, const PathArg& out,
         const PlaneArg& plane, const RealArg& pixelSize, const ExtentArg& extent, const TextArg& resampling,
         const TextArg& crs) {
        const rectify::PhotoPixels pixels = PixelsOf(photo.object);
        rectify::ProductRequest request =
            RequestOf(pixels, camera, resection, pixelSize.object, extent.object, resampling.object);
        request.photo = &pixels;
        const mapping::Plane surface = PlaneOf(plane.object);
        return Written(rectify::PlanRectified(request, surface), PathOf(out), CrsOf(crs.object));
      },
      "photo"_a, "camera"_a, "resection"_a, "out"_a, py::kw_only(), "plane"_a, "pixel_size"_a, "extent"_a = py::none(),
      "resampling"_a = "bilinear", "crs"_a = py::none(),
      (std::string("The photograph (a file, or an array (height, width) or (height, width, 3) of\n"
                   "uint8 or uint16) redrawn to scale on a plane through the final orientation\n"
                   "`resection` of `camera`, lens distortion included, into the file out: plane\n"
                   "\"z=H\" or a height H, or points (n, 3) it is fitted to (refused when they do\n"
                   "not lie near one plane); pixel_size [m]; extent (A, B, C, D) the least and\n"
                   "greatest along the plane and up it (Xmin, Ymin, Xmax, Ymax for a horizontal one),\n"
                   "default what the photograph covers; resampling \"bilinear\", \"bicubic\",\n"
                   "\"nearest\". ") +
       kPlaced)
          .c_str());
  m.def(
      "orthophoto",
      [](const PhotoArg& photo, const CameraArg& camera, const Resection& resection, const PathArg& out,
         const PathArg& surface, const RealArg& pixelSize, const ExtentArg& extent, const TextArg& resampling,
         const TextArg& crs, const OptionalPathArg& sigmaPath, const OptionalRealArg& imageSigma,
         const RealArg& surfaceSigma) {
        const rectify::PhotoPixels pixels = PixelsOf(photo.object);
        rectify::ProductRequest request =
            RequestOf(pixels, camera, resection, pixelSize.object, extent.object, resampling.object);
        request.photo = &pixels;
        std::string sigma;
        const bool sigmas = !imageSigma.object.is_none() || surfaceSigma.object.not_equal(py::float_(0.0));
        if (!sigmaPath.object.is_none()) {
          sigma = PathOf(PathArg{sigmaPath.object});
          if (rectify::RasterFormatOf(sigma) != rectify::RasterFormat::GeoTiff) {
            Refuse("Chyba - přesnost ortofota se ukládá jen jako GeoTIFF (.tif, .tiff): " + sigma + " nezapsán",
                   "sigma_path must end in .tif or .tiff");
          }
          if (FullFileName(sigma) == FullFileName(PathOf(out))) {
            Refuse("Chyba - přesnost ortofota patří do jiného souboru než ortofoto: " + sigma + " nezapsán",
                   "sigma_path must differ from out");
          }
          mapping::MappingSettings settings;
          if (!imageSigma.object.is_none())
            settings.imageSigmaPx = static_cast<double>(RealOf("image_sigma", imageSigma.object));
          settings.surfaceSigmaM = static_cast<double>(RealOf("surface_sigma", surfaceSigma.object));
          if (std::string error; !settings.Check(error)) Refuse("Chyba - " + error, error);
          request.precision = std::make_shared<const rectify::PrecisionSource>(
              rectify::PrecisionSource{CameraOf("camera", camera.object).p, resection.r, settings});
        } else if (sigmas) {
          Refuse("Chyba - image_sigma a surface_sigma platí jen pro přesnost ortofota (sigma_path)",
                 "image_sigma and surface_sigma apply to sigma_path only");
        }
        const std::string path = PathOf(surface);
        std::string error;
        const std::unique_ptr<mapping::Terrain> terrain =
            gis::ReadTerrain(gis::LinkedEntries, path, CrsOf(crs.object), error);
        if (!terrain) {
          Refuse("Chyba - model terénu " + path + " nelze použít: " + error,
                 "the terrain model " + path + " cannot be used");
        }
        return Written(rectify::PlanOrthophoto(request, *terrain), PathOf(out), CrsOf(crs.object), sigma);
      },
      "photo"_a, "camera"_a, "resection"_a, "out"_a, py::kw_only(), "surface"_a, "pixel_size"_a = py::none(),
      "extent"_a = py::none(), "resampling"_a = "bilinear", "crs"_a = py::none(), "sigma_path"_a = py::none(),
      "image_sigma"_a = py::none(), "surface_sigma"_a = 0.0,
      (std::string("The orthophoto of the photograph (as for rectify) on the terrain model surface\n"
                   "(a raster GDAL reads, its heights bilinear between cell centres) through the\n"
                   "final orientation `resection` of `camera`, into the file out. Cells the terrain\n"
                   "hides from the camera and cells off the photograph or the model are nodata.\n"
                   "pixel_size [m] defaults to the photograph's own on the ground; extent (Xmin,\n"
                   "Ymin, Xmax, Ymax) to what the photograph covers, and must lie on the model.\n"
                   "sigma_path (a .tif) also writes the orthophoto's precision: one Float32 band on its\n"
                   "grid, the larger horizontal sigma [m] of each cell's ground point mapped as\n"
                   "map_points() maps it (image_sigma [px], surface_sigma [m]), NaN where the\n"
                   "orthophoto has no pixel, mapped exactly at every 16th cell of a tile and\n"
                   "interpolated bilinearly between (cell by cell where that is off by over 2 %);\n"
                   "the placement then has \"sigma\": path, min,\n"
                   "median, max [m]. An orientation without precision (three points) refuses it. ") +
       kPlaced)
          .c_str());
}

}  // namespace stelvar::python
