#pragma once
// Centring a circular target on a photograph to a fraction of a pixel, on a
// plain pixel buffer, for every face (the window, stelvar-cli, Python).
//
// Method: the intensity-weighted centroid with a local background model, as
// in Shortis, Clarke & Short, "A comparison of some techniques for the
// subpixel location of discrete target images" (SPIE 2350, 1994) and Luhmann
// et al., Close-Range Photogrammetry and 3D Imaging, 3rd ed., 5.4.2.4: the
// target is segmented by a threshold half way between the background and
// its own extreme, the background is a plane fitted to a ring of pixels
// around it, and the centre is the centroid of the pixels of an ellipse
// enclosing the target and its blurred edge, each weighted by its
// difference from that plane. Pixel integration and a symmetric blur keep
// the first moments of the target's image, so on a target seen as an
// ellipse the weighted centroid is the ellipse's centre; the standard
// deviations propagate the background's noise through the centroid.
// (The perspective image of a circle's centre lies a little off the
// ellipse's centre; for a target small beside its distance that offset is
// far below the centring's precision and is not corrected here.)
//
// Image coordinates are the program's own: the pixel of column i, row j
// covers [i, i+1) x [j, j+1), its centre at (i + 0.5, j + 0.5).
//
// Bounded work: only the window of the search radius around the
// approximate position is read (the radius is capped), whatever the size
// of the image.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stelvar {

// A view of pixels owned elsewhere: rows `stride` bytes apart, each pixel
// `channels` samples (1 grey, 3 RGB, 4 RGBA with the fourth ignored) of 8 or
// 16 bits (native byte order). Colour is turned into grey by the Rec. 601
// weights.
struct PixelView {
  const void* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next
  int channels = 1;
  int bits = 8;  // 8 or 16
};

enum class TargetPolarity { Auto, White, Dark };  // white on dark, dark on white

struct TargetSearch {
  double x = 0, y = 0;  // the approximate position [px]
  double radius = 20;   // the window's half size [px]: the target and a ring of its background must lie in it
  TargetPolarity polarity = TargetPolarity::Auto;
};

constexpr double kMinTargetSearchRadius = 3;
// Beyond this the window would cost more than a target is worth; a
// 100-pixel target with its ring needs some 60.
constexpr double kMaxTargetSearchRadius = 160;

// Why a target was not centred. Every refusal is one of these: the centre
// is then not given, so a doubtful one is never passed on as measured.
enum class TargetFailure {
  None,
  BadInput,      // NaN or infinite position, radius out of range, an unusable pixel view
  OutsideImage,  // the approximate position lies outside the frame
  Uniform,       // no contrast in the window beyond its noise
  Saturated,     // most of the window at the sensor's full scale
  NoTarget,      // nothing target-like in the window
  TooLarge,      // the target fills the window: a larger radius is needed
  Cut,           // the target touches the frame's edge
  Doubled,       // another target (or something as large) in the window or at the target's edge
  Blurred,       // the edge is too wide for the target's size
  NotElliptic,   // the target's shape is no ellipse (two targets merged, one partly covered)
  Imprecise,     // the centre's standard deviation beyond kMaxTargetSigma: too faint for its noise
};

// A centre less sure than this is no measurement worth its name: at three
// standard deviations it could be a third of a pixel off.
constexpr double kMaxTargetSigma = 0.1;

// A short English name of each failure ("cut at the frame's edge"), for
// logs and Python.
std::string_view TargetFailureText(TargetFailure failure);

struct TargetCentre {
  bool found = false;
  TargetFailure failure = TargetFailure::None;
  double x = 0, y = 0;    // the centre [px], when found
  double sx = 0, sy = 0;  // its standard deviations [px]
  // What was seen (also, where they were measured, for a refusal): the
  // ellipse of the segmented target (semi-axes from its second moments
  // [px], the angle of `a` from +x towards +y [rad]), its contrast over the
  // background and the background's noise [grey levels of the view's bits].
  double a = 0, b = 0, angle = 0;
  double contrast = 0, noise = 0;
  bool white = true;
};

// Finds and centres the target nearest `search`'s position in its window.
// A second target in the window (as large, or fainter down to 30 % of the
// contrast) refuses both; one too faint to be told from the noise is not
// seen, so a window that reaches a neighbour may centre the neighbour: the
// caller keeps the window to where its target can be (the CLI to the
// prediction's ellipse). Never throws and never reads outside the view.
TargetCentre CentreTarget(const PixelView& image, const TargetSearch& search);

}  // namespace stelvar
