#pragma once
// The camera models of the programs a camera is calibrated with (OpenCV,
// COLMAP, Metashape, OpenSfM / OpenDroneMap), each written once for both
// directions: an ideal ray (normalised x/z, y/z of the camera's direction,
// y pointing down as in the image) to the pixel it is measured at, and a
// measured pixel back to its ideal ray. Pixels are Stelvar's own: the top-left
// corner of the photograph is (0, 0) and the first pixel's centre (0.5, 0.5);
// a model whose program counts from the first pixel's centre (OpenCV, OpenSfM)
// is shifted by half a pixel where its values meet the pixels.
//
// Stelvar's own model (the camera file's eight values, data/distortion.h) is
// not one of these: it maps measured to corrected pixels directly.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelvar {

enum class CameraModel {
  Stelvar,              // the camera file's eight values
  OpenCV,               // fx fy cx cy k1 k2 p1 p2 k3 k4 k5 k6 (rational when k4..k6 are given)
  ColmapSimplePinhole,  // f cx cy
  ColmapPinhole,        // fx fy cx cy
  ColmapSimpleRadial,   // f cx cy k
  ColmapRadial,         // f cx cy k1 k2
  ColmapOpenCV,         // fx fy cx cy k1 k2 p1 p2
  ColmapFullOpenCV,     // fx fy cx cy k1 k2 p1 p2 k3 k4 k5 k6
  Metashape,            // f cx cy b1 b2 k1 k2 k3 k4 p1 p2 (cx, cy from the frame's centre)
  OpenSfMPerspective,   // focal k1 k2 (focal in units of the frame's longer side)
  OpenSfMBrown,         // focal_x focal_y c_x c_y k1 k2 k3 p1 p2 (the same units, c from the centre)
};

// A model's name as its own program writes it, and its parameters' names in
// the order they are stored.
struct CameraModelInfo {
  CameraModel model;
  const char* name;
  const char* program;  // "OpenCV", "COLMAP", "Metashape", "OpenSfM"
  std::vector<const char*> parameters;
  bool needsFrame;  // its values mean nothing without the frame's width and height
};

const CameraModelInfo& ModelInfo(CameraModel model);
// Every field model (Stelvar's own not among them), in the enum's order.
const std::vector<CameraModel>& FieldModels();
// The name a protocol and the JSON give a model: "stelvar" for Stelvar's
// own, else its program and its name there ("OpenCV pinhole", "COLMAP
// SIMPLE_RADIAL", "Metashape frame", "OpenSfM brown").
std::string ModelDisplayName(CameraModel model);
// A model by the name ModelInfo gives it (exact spelling); nothing otherwise.
std::optional<CameraModel> ModelNamed(std::string_view name);

// A camera of a field model: its own values, in its program's units, and
// the frame they belong to (0 x 0 when the file does not say).
struct FieldLens {
  CameraModel model = CameraModel::Stelvar;
  std::vector<long double> values;
  long double width = 0;
  long double height = 0;
  bool operator==(const FieldLens&) const = default;
};

// Every field model as one Brown–Conrady lens with the rational radial
// factor: x' = x L(r^2) + 2 p1 x y + p2 (r^2 + 2 x^2),
// y' = y L(r^2) + p1 (r^2 + 2 y^2) + 2 p2 x y,
// L = (1 + k1 r^2 + k2 r^4 + k3 r^6 + k4 r^8) / (1 + q1 r^2 + q2 r^4 + q3 r^6),
// u = cx + fx x' + skew y', v = cy + fy y' (Stelvar's pixels).
struct BrownLens {
  long double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;
  long double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
  long double q1 = 0, q2 = 0, q3 = 0;
  long double p1 = 0, p2 = 0;
};

// The lens a field camera's values describe. Throws std::invalid_argument
// for Stelvar's own model or a wrong number of values.
BrownLens LensOf(const FieldLens& camera);

// The terms of a lens that self-calibration estimates. kFocal is fx with fy
// and the skew kept in their ratio to it: scaling the three together keeps
// the pixels' aspect as the camera's program calibrated it.
enum class LensTerm { kFocal, kCx, kCy, kK1, kK2, kK3, kP1, kP2 };
inline constexpr int kLensTermCount = 8;

// The model's own name of a lens term, nullptr where the model does not
// have it (the distortion of a pinhole, the principal point of OpenSfM's
// perspective, which is the frame's centre). Metashape's p1 is the lens's
// p2 and its p2 the lens's p1; f is fx (with fy) for a model that has both.
const char* TermName(CameraModel model, LensTerm term);

// A term's value in the model's own units, from the lens's: scale * lens
// value + offset (OpenSfM's focal in units of the frame's longer side,
// Metashape's principal point from the frame's centre, OpenCV's from the
// first pixel's centre).
void TermUnits(const FieldLens& camera, LensTerm term, long double& scale, long double& offset);

// The lens of `camera` with the given terms' values in the lens's units
// (fx, cx, cy in Stelvar's pixels), fy and the skew following fx.
BrownLens WithTerms(const BrownLens& lens, const std::array<long double, kLensTermCount>& terms);
std::array<long double, kLensTermCount> TermsOf(const BrownLens& lens);

// The pixel (u, v) of the ideal ray (x, y), as LensModel::Project computes
// it, with its derivatives by the ray and by every lens term. No check of
// the valid radius: the adjustment that asks for derivatives checks its
// result's lens as a whole.
struct LensProjection {
  long double u = 0, v = 0;
  std::array<long double, 4> byRay{};                               // du/dx, du/dy, dv/dx, dv/dy
  std::array<std::array<long double, 2>, kLensTermCount> byTerm{};  // (du, dv) / d term
};
LensProjection ProjectWithDerivatives(const BrownLens& lens, long double x, long double y);

// The lens in the model `model` (LensOf's inverse), when that model holds it
// exactly: every value of the lens kept to 1e-13 of itself.
std::optional<FieldLens> InModel(const BrownLens& lens, long double width, long double height, CameraModel model);
bool SameLens(const BrownLens& a, const BrownLens& b);

// The correction of measured pixels, set up once for a camera: the radius up
// to which the distortion is one-to-one (beyond it two rays meet one pixel,
// and no correction is the true one).
class LensModel {
 public:
  explicit LensModel(const BrownLens& lens);
  explicit LensModel(const FieldLens& camera) : LensModel(LensOf(camera)) {}

  const BrownLens& Lens() const { return lens_; }
  // The largest r = sqrt(x^2 + y^2) of an ideal ray the model maps one to one.
  long double ValidRadius() const { return validRadius_; }

  // The pixel at which the ideal ray (x, y) is measured. False beyond the
  // valid radius or when a value is not finite.
  bool Project(long double x, long double y, long double& u, long double& v) const;
  // The ideal ray of a measured pixel: Newton steps on the distortion until
  // the pixel is met to 1e-9 px (at most 30 steps). False where they do not
  // settle or the ray lies beyond the valid radius.
  bool Correct(long double u, long double v, long double& x, long double& y) const;

 private:
  BrownLens lens_;
  long double validRadius_ = 0;
};

// The values a field camera's model keeps, checked: finite, a positive focal
// length, a principal point inside the frame when the frame is known. The
// name of the first offending parameter, or nothing when all are right.
std::optional<std::string> ImplausibleParameter(const FieldLens& camera);

// The fisheye and other models of those programs this one does not compute
// with: true for their names, so a file naming one is refused by its name.
bool IsKnownUnsupportedModel(std::string_view name);

}  // namespace stelvar
