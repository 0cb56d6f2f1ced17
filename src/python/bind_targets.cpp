// Target centring: find_targets(), the measuring view's centring for scripts.

#include "python/arguments.h"

#include <cmath>

#include "measure/target_centring.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

struct ImageType {
  static constexpr char kShown[] = "numpy.ndarray[numpy.uint8 | numpy.uint16]";
};
using ImageArg = Arg<ImageType>;

// The image as a pixel view over a C-ordered array of its own type (a copy
// only when the given one is not such), kept alive by `held`.
PixelView ViewOf(const py::handle& object, py::array& held) {
  const bool text = py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object);
  const py::array any = text ? py::array() : py::array::ensure(object);
  if (!any) {
    RefuseArgument("image", object, "musí být pole numpy (výška, šířka) nebo (výška, šířka, 3)",
                   "must be a numpy array (height, width) or (height, width, 3)");
  }
  const bool wide = any.dtype().is(py::dtype::of<std::uint16_t>());
  if (!wide && !any.dtype().is(py::dtype::of<std::uint8_t>())) {
    Refuse("Chyba - pole image musí být typu uint8 nebo uint16, je " + std::string(py::str(any.dtype())),
           "image must be of dtype uint8 or uint16, got " + std::string(py::str(any.dtype())));
  }
  const int channels = any.ndim() == 2 ? 1 : any.ndim() == 3 ? static_cast<int>(any.shape(2)) : 0;
  if ((channels != 1 && channels != 3 && channels != 4) || (any.ndim() == 3 && channels == 1) || any.shape(0) < 1 ||
      any.shape(1) < 1 || any.shape(0) > (1 << 20) || any.shape(1) > (1 << 20)) {
    Refuse("Chyba - pole image musí mít tvar (výška, šířka), (výška, šířka, 3) nebo (výška, šířka, 4), má " +
               ShapeText(any),
           "image must have shape (height, width), (height, width, 3) or (height, width, 4), got " + ShapeText(any));
  }
  held = wide ? py::array(py::array_t<std::uint16_t, py::array::c_style>::ensure(any))
              : py::array(py::array_t<std::uint8_t, py::array::c_style>::ensure(any));
  PixelView view;
  view.data = held.data();
  view.height = static_cast<int>(held.shape(0));
  view.width = static_cast<int>(held.shape(1));
  view.channels = channels;
  view.bits = wide ? 16 : 8;
  view.stride = static_cast<std::ptrdiff_t>(held.strides(0));
  return view;
}

TargetPolarity PolarityOf(const py::handle& given) {
  if (py::isinstance<py::str>(given)) {
    const std::string text = given.cast<std::string>();
    if (text == "auto") return TargetPolarity::Auto;
    if (text == "white") return TargetPolarity::White;
    if (text == "dark") return TargetPolarity::Dark;
  }
  RefuseArgument("polarity", given, "musí být \"auto\", \"white\" nebo \"dark\"",
                 "must be \"auto\", \"white\" or \"dark\"");
}

}  // namespace

void BindTargets(py::module_& m) {
  m.def(
      "find_targets",
      [](const ImageArg& image, const XyArg& xy, const RealArg& radius, const TextArg& polarity, bool reasons) {
        py::array held;
        const PixelView view = ViewOf(image.object, held);
        // NaN in a position is a point not to be searched for, not a bad
        // array: its row gives NaN, as a target not found does.
        const bool text = py::isinstance<py::str>(xy.object) || py::isinstance<py::bytes>(xy.object);
        py::array_t<double, py::array::c_style | py::array::forcecast> positions;
        if (!text) {
          try {
            positions = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(xy.object);
          } catch (const py::error_already_set&) {
            positions = {};
          }
        }
        if (!positions || positions.ndim() != 2 || positions.shape(1) != 2) {
          const py::array shown = text ? py::array() : py::array::ensure(xy.object);
          Refuse("Chyba - pole xy musí mít tvar (n, 2), má " + (shown ? ShapeText(shown) : Shown(xy.object)),
                 "xy must have shape (n, 2), got " + (shown ? ShapeText(shown) : Shown(xy.object)));
        }
        const long double r = RealOf("radius", radius.object);
        if (!(r >= kMinTargetSearchRadius && r <= kMaxTargetSearchRadius)) {
          RefuseArgument("radius", radius.object, "musí být mezi 3 a 160 pixely", "must lie between 3 and 160 pixels");
        }
        const TargetPolarity which = PolarityOf(polarity.object);
        const auto n = static_cast<std::size_t>(positions.shape(0));
        std::vector<double> centres(2 * n, kNaN), sigmas(2 * n, kNaN);
        std::vector<TargetFailure> failures(n, TargetFailure::None);
        {
          const double* p = positions.data();
          py::gil_scoped_release released;
          for (std::size_t i = 0; i < n; ++i) {
            const TargetCentre c =
                CentreTarget(view, TargetSearch{p[2 * i], p[2 * i + 1], static_cast<double>(r), which});
            failures[i] = c.failure;
            if (!c.found) continue;
            centres[2 * i] = c.x;
            centres[2 * i + 1] = c.y;
            sigmas[2 * i] = c.sx;
            sigmas[2 * i + 1] = c.sy;
          }
        }
        py::tuple result(reasons ? 3 : 2);
        result[0] = Matrix(centres, static_cast<py::ssize_t>(n), 2);
        result[1] = Matrix(sigmas, static_cast<py::ssize_t>(n), 2);
        if (reasons) {
          py::list why;
          for (TargetFailure f : failures) why.append(py::str(std::string(TargetFailureText(f))));
          result[2] = why;
        }
        return result;
      },
      "image"_a, "xy"_a, "radius"_a = 20.0, "polarity"_a = "auto", "reasons"_a = false,
      "Centres of circular targets near approximate positions xy (n, 2) [px] on an\n"
      "image (height, width) or (height, width, 3 or 4) of uint8 or uint16 (colour\n"
      "is taken as grey). Each target is searched for in the window of half size\n"
      "radius [px] (3 to 160) around its position, which must hold the whole target\n"
      "and a ring of its background; polarity \"white\" (white on dark), \"dark\"\n"
      "or \"auto\". Coordinates are the program's: the top-left corner is (0, 0),\n"
      "x right, y down, pixel (i, j) covers [i, i+1) x [j, j+1). Returns (centres,\n"
      "sigmas), each (n, 2) float64: the weighted centroid over a background plane\n"
      "and its standard deviations [px]. A row is NaN where no target is centred:\n"
      "a NaN position, a target cut by the image's edge, two targets in one window,\n"
      "a blurred, saturated, uniform or too faint window. reasons=True adds a list\n"
      "of n strings, \"found\" or why not.");
}

}  // namespace stelvar::python
