// The projection: project(), the prediction of the measuring view for scripts.

#include "python/arguments.h"

#include "core/operations.h"

using namespace pybind11::literals;

namespace stelvar::python {

namespace {

struct RotationType {
  static constexpr char kShown[] = "numpy.ndarray[numpy.float64[3, 3]]";
};
struct CentreType {
  static constexpr char kShown[] = "numpy.ndarray[numpy.float64[3]]";
};
using RotationArg = Arg<RotationType>;
using CentreArg = Arg<CentreType>;

// Values of an array of a fixed shape: `rows` rows of `columns` (0: a
// vector of `rows`), refused with that shape named.
std::vector<long double> Fixed(const py::handle& object, const char* name, int columns, py::ssize_t rows) {
  const bool text = py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object);
  const py::array any = text ? py::array() : py::array::ensure(object);
  const bool shaped =
      any.ndim() == (columns == 0 ? 1 : 2) && any.shape(0) == rows && (columns == 0 || any.shape(1) == columns);
  if (!text && any && !shaped) {
    const std::string wanted =
        "(" + std::to_string(rows) + (columns == 0 ? std::string(",)") : ", " + std::to_string(columns) + ")");
    Refuse(std::string("Chyba - pole ") + name + " musí mít tvar " + wanted + ", má " + ShapeText(any),
           std::string(name) + " must have shape " + wanted + ", got " + ShapeText(any));
  }
  std::size_t got = 0;
  return Values(object, name, columns, got);
}

// The orientation is a rotation: any other matrix would project onto a
// photograph no camera takes, and say nothing. Resection.R is orthonormal
// to the last bits; one computed in double precision by a script is to
// some 1e-15, so 1e-9 leaves room and still refuses a mistake.
// Into a left-handed frame (frame="left", as Resection.R of one) the map is a
// rotation with two axes exchanged: its determinant is -1.
void CheckRotation(const std::vector<long double>& r, bool leftHanded) {
  constexpr long double kTolerance = 1e-9L;
  long double worst = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      long double dot = 0;
      for (int k = 0; k < 3; ++k)
        dot += r[static_cast<std::size_t>(3 * k + i)] * r[static_cast<std::size_t>(3 * k + j)];
      worst = std::max(worst, std::fabs(dot - (i == j ? 1.0L : 0.0L)));
    }
  }
  if (!(worst <= kTolerance)) {
    Refuse("Chyba - pole R není matice rotace: RᵀR se od jednotkové matice liší až o " + ShortestText(worst),
           "R is not a rotation: R^T R differs from the identity by up to " + ShortestText(worst));
  }
  const long double det =
      r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
  if (det < 0 && !leftHanded) {
    Refuse(
        "Chyba - pole R není matice rotace: jeho determinant je -1 (zrcadlení; pro levotočivou soustavu "
        "frame=\"left\")",
        "R is not a rotation: its determinant is -1 (a reflection; for a left-handed frame pass frame=\"left\")");
  }
  if (det > 0 && leftHanded) {
    Refuse("Chyba - pole R nepřevádí do levotočivé soustavy: jeho determinant je +1",
           "R does not map into a left-handed frame: its determinant is +1");
  }
}

}  // namespace

void BindProject(py::module_& m) {
  m.def(
      "project",
      [](const CameraArg& camera, const RotationArg& rotation, const CentreArg& centre, const XyzArg& xyz,
         const FrameArg& frame) {
        const ModuleCamera& k = CameraOf("camera", camera.object);
        const std::vector<long double> r = Fixed(rotation.object, "R", 3, 3);
        CheckRotation(r, IsLeftHanded(FrameOf(frame)));
        const std::vector<long double> o = Fixed(centre.object, "centre", 0, 3);
        std::size_t n = 0;
        const std::vector<long double> points = Values(xyz.object, "xyz", 3, n);
        std::array<long double, 12> row{};
        std::copy(r.begin(), r.end(), row.begin());
        std::copy(o.begin(), o.end(), row.begin() + 9);
        const Solution solution = Solution::FromRow(row);
        std::vector<double> out;
        out.reserve(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
          const std::optional<ImagePoint> at =
              ProjectPoint(k.p, solution, points[3 * i], points[3 * i + 1], points[3 * i + 2]);
          out.push_back(at ? static_cast<double>(at->x) : kNaN);
          out.push_back(at ? static_cast<double>(at->y) : kNaN);
        }
        return Matrix(out, static_cast<py::ssize_t>(n), 2);
      },
      "camera"_a, "R"_a, "centre"_a, "xyz"_a, py::kw_only(), "frame"_a = py::none(),
      "Image coordinates (n, 2) [px] of object points xyz (n, 3) [m] on the photograph\n"
      "of the orientation R (3, 3; camera directions to object directions, as\n"
      "Resection.R) and centre (3,) [m]: as they would be measured, x right, y down,\n"
      "the camera's lens distortion included. A point behind the camera (or where\n"
      "the distortion cannot be inverted) gives NaN in both columns. R must be a\n"
      "rotation (orthonormal to 1e-9, determinant +1; with frame=\"left\", the map into a\n"
      "left-handed frame that Resection.R of one is, determinant -1); any other raises StelvarError.");
}

}  // namespace stelvar::python
