#include "measure/target_centring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace stelvar {

std::string_view TargetFailureText(TargetFailure failure) {
  switch (failure) {
    case TargetFailure::None:
      return "found";
    case TargetFailure::BadInput:
      return "bad input (position not finite, radius out of range or no pixels)";
    case TargetFailure::OutsideImage:
      return "the position lies outside the image";
    case TargetFailure::Uniform:
      return "no contrast in the window";
    case TargetFailure::Saturated:
      return "the window is saturated";
    case TargetFailure::NoTarget:
      return "no target in the window";
    case TargetFailure::TooLarge:
      return "the target does not fit in the window";
    case TargetFailure::Cut:
      return "the target is cut by the image's edge";
    case TargetFailure::Doubled:
      return "more than one target in the window";
    case TargetFailure::Blurred:
      return "the target is blurred";
    case TargetFailure::NotElliptic:
      return "the target is not an ellipse";
    case TargetFailure::Imprecise:
      return "the target is too faint for its noise";
  }
  return "unknown";
}

namespace {

// Fewer pixels than this above the half-contrast threshold are noise or a
// speck, not a target: a 5-pixel target seen at 70 degrees covers some 6.
constexpr int kMinArea = 4;
// The contrast a target needs over the background's noise: below it the
// threshold itself would cut through noise.
constexpr double kMinContrastOverNoise = 8;
// A quantised image without noise still has the quantisation's own
// standard deviation, 1/sqrt(12) of a grey level.
constexpr double kNoiseFloor = 0.29;
// 1.4826 MAD is the standard deviation of normal noise.
constexpr double kMadToSigma = 1.4826;
// A Gaussian edge of standard deviation s is 1.349 s wide between its 25 %
// and 75 % levels.
constexpr double kQuartileWidth = 1.349;
// The share of the contrast a fainter second target is looked for at.
constexpr double kFaintLevel = 0.3;

struct Window {
  int i0 = 0, j0 = 0, w = 0, h = 0;  // frame pixels [i0, i0 + w) x [j0, j0 + h)
  bool leftIsEdge = false, rightIsEdge = false, topIsEdge = false, bottomIsEdge = false;  // on the frame's edge
  std::vector<float> grey;                                                                // w x h, row by row
  float At(int i, int j) const { return grey[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + i]; }
};

template <typename Sample, int Channels>
void ReadRows(const PixelView& view, Window& window) {
  const auto* base = static_cast<const unsigned char*>(view.data);
  float* out = window.grey.data();
  for (int j = 0; j < window.h; ++j) {
    const unsigned char* rowBytes = base + static_cast<std::ptrdiff_t>(window.j0 + j) * view.stride;
    for (int i = 0; i < window.w; ++i) {
      const std::size_t at = static_cast<std::size_t>(window.i0 + i) * Channels;
      Sample s[3] = {0, 0, 0};
      std::memcpy(s, rowBytes + at * sizeof(Sample), sizeof(Sample) * (Channels == 1 ? 1 : 3));
      if constexpr (Channels == 1) {
        *out++ = static_cast<float>(s[0]);
      } else {
        *out++ = static_cast<float>(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2]);
      }
    }
  }
}

void ReadWindow(const PixelView& view, Window& window) {
  window.grey.resize(static_cast<std::size_t>(window.w) * static_cast<std::size_t>(window.h));
  const bool wide = view.bits == 16;
  switch (view.channels) {
    case 1:
      wide ? ReadRows<std::uint16_t, 1>(view, window) : ReadRows<std::uint8_t, 1>(view, window);
      break;
    case 3:
      wide ? ReadRows<std::uint16_t, 3>(view, window) : ReadRows<std::uint8_t, 3>(view, window);
      break;
    default:
      wide ? ReadRows<std::uint16_t, 4>(view, window) : ReadRows<std::uint8_t, 4>(view, window);
      break;
  }
}

bool ViewUsable(const PixelView& view) {
  if (view.data == nullptr || view.width <= 0 || view.height <= 0) return false;
  if (view.width > (1 << 20) || view.height > (1 << 20)) return false;
  if (view.channels != 1 && view.channels != 3 && view.channels != 4) return false;
  if (view.bits != 8 && view.bits != 16) return false;
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(view.width) * view.channels * (view.bits / 8);
  return view.stride >= row;
}

struct Component {
  int first = 0;  // the first pixel found, window index
  int area = 0;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;  // sums over pixel centres, window coordinates
  bool touchesWindow = false;
  bool touchesFrame = false;
  double Cx() const { return sx / area; }
  double Cy() const { return sy / area; }
};

// An ellipse of semi-axes (p, q) turned by (c, s) = (cos, sin) of its angle.
struct EllipseTest {
  double cx, cy, c, s, ip2, iq2;
  EllipseTest(double cx_, double cy_, double angle, double p, double q)
      : cx(cx_), cy(cy_), c(std::cos(angle)), s(std::sin(angle)), ip2(1 / (p * p)), iq2(1 / (q * q)) {}
  double Level(double x, double y) const {  // <= 1 inside
    const double dx = x - cx, dy = y - cy;
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    return u * u * ip2 + v * v * iq2;
  }
};

// Ramanujan's approximation of an ellipse's perimeter.
double Perimeter(double a, double b) {
  const double h = (a - b) * (a - b) / ((a + b) * (a + b));
  return M_PI * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

struct Scratch {
  Window window;
  std::vector<int> labels, faintLabels;
  std::vector<int> stack;
  std::vector<Component> components, faintComponents;
  std::vector<float> ring;
  std::vector<std::array<double, 3>> annulus;  // x, y, grey
};

// The 8-connected components of the pixels beyond `level` from the
// background (on the target's side), their sums and where they touch.
void Label(const Window& win, double sign, double background, double level, std::vector<int>& labels,
           std::vector<Component>& components, std::vector<int>& stack) {
  const int w = win.w, h = win.h;
  const std::vector<float>& g = win.grey;
  labels.assign(g.size(), -1);
  components.clear();
  for (int start = 0; start < w * h; ++start) {
    if (labels[static_cast<std::size_t>(start)] != -1 ||
        sign * (g[static_cast<std::size_t>(start)] - background) <= level) {
      continue;
    }
    const int label = static_cast<int>(components.size());
    components.emplace_back();
    Component& c = components.back();
    c.first = start;
    stack.clear();
    stack.push_back(start);
    labels[static_cast<std::size_t>(start)] = label;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int i = p % w, j = p / w;
      const double px = i + 0.5, py = j + 0.5;
      ++c.area;
      c.sx += px;
      c.sy += py;
      c.sxx += px * px;
      c.syy += py * py;
      c.sxy += px * py;
      if (i == 0 || j == 0 || i == w - 1 || j == h - 1) {
        c.touchesWindow = true;
        if ((i == 0 && win.leftIsEdge) || (i == w - 1 && win.rightIsEdge) || (j == 0 && win.topIsEdge) ||
            (j == h - 1 && win.bottomIsEdge)) {
          c.touchesFrame = true;
        }
      }
      for (int dj = -1; dj <= 1; ++dj) {
        const int nj = j + dj;
        if (nj < 0 || nj >= h) continue;
        for (int di = -1; di <= 1; ++di) {
          const int ni = i + di;
          if (ni < 0 || ni >= w) continue;
          const int q = nj * w + ni;
          if (labels[static_cast<std::size_t>(q)] != -1) continue;
          if (sign * (g[static_cast<std::size_t>(q)] - background) <= level) continue;
          labels[static_cast<std::size_t>(q)] = label;
          stack.push_back(q);
        }
      }
    }
  }
}

// A plane z = c0 + c1 x + c2 y fitted to `points` (x, y, z) by least
// squares, twice: the second time without what lay beyond 3.5 standard
// deviations of the first (a speck, a hot pixel). `plane` is kept when the
// points do not determine one; `noise` gets the residuals' standard
// deviation (at least the quantisation's).
void FitPlane(const std::vector<std::array<double, 3>>& points, std::array<double, 3>& plane, double& noise) {
  for (int round = 0; round < 2; ++round) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sz = 0, sxz = 0, syz = 0;
    for (const auto& p : points) {
      const double r = p[2] - (plane[0] + plane[1] * p[0] + plane[2] * p[1]);
      if (round > 0 && std::fabs(r) > 3.5 * noise) continue;
      n += 1;
      sx += p[0];
      sy += p[1];
      sxx += p[0] * p[0];
      syy += p[1] * p[1];
      sxy += p[0] * p[1];
      sz += p[2];
      sxz += p[0] * p[2];
      syz += p[1] * p[2];
    }
    const double m[3][3] = {{n, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
    auto det3 = [](const double(&q)[3][3]) {
      return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
             q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double det = det3(m);
    if (!(n >= 12) || !(std::fabs(det) > 1e-9 * n * sxx * syy)) return;
    const double rhs[3] = {sz, sxz, syz};
    std::array<double, 3> solved{};
    for (int k = 0; k < 3; ++k) {
      double mk[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mk[r][c] = c == k ? rhs[r] : m[r][c];
      }
      solved[static_cast<std::size_t>(k)] = det3(mk) / det;
    }
    double ss = 0, used = 0;
    for (const auto& p : points) {
      const double r = p[2] - (solved[0] + solved[1] * p[0] + solved[2] * p[1]);
      const double before = p[2] - (plane[0] + plane[1] * p[0] + plane[2] * p[1]);
      if (round > 0 && std::fabs(before) > 3.5 * noise) continue;
      ss += r * r;
      used += 1;
    }
    plane = solved;
    noise = std::max(std::sqrt(ss / std::max(used - 3, 1.0)), kNoiseFloor);
  }
}

TargetCentre Refused(TargetFailure failure) {
  TargetCentre result;
  result.failure = failure;
  return result;
}

// One search: the window around (x, y) of half size `radius`; `target` is
// where the target is looked for (the nearest one to it is taken).
TargetCentre CentreIn(const PixelView& view, double x, double y, double radius, TargetPolarity polarity,
                      Scratch& scratch, bool& recentre, double& blobX, double& blobY) {
  recentre = false;
  Window& win = scratch.window;
  const int left = static_cast<int>(std::floor(x - radius));
  const int right = static_cast<int>(std::floor(x + radius));
  const int top = static_cast<int>(std::floor(y - radius));
  const int bottom = static_cast<int>(std::floor(y + radius));
  win.i0 = std::max(left, 0);
  win.j0 = std::max(top, 0);
  const int i1 = std::min(right, view.width - 1);
  const int j1 = std::min(bottom, view.height - 1);
  win.w = i1 - win.i0 + 1;
  win.h = j1 - win.j0 + 1;
  if (win.w < 3 || win.h < 3) return Refused(TargetFailure::Cut);
  win.leftIsEdge = win.i0 == 0;
  win.topIsEdge = win.j0 == 0;
  win.rightIsEdge = i1 == view.width - 1;
  win.bottomIsEdge = j1 == view.height - 1;
  ReadWindow(view, win);
  const int w = win.w, h = win.h;
  const std::vector<float>& g = win.grey;
  const double fullScale = view.bits == 16 ? 65535.0 : 255.0;

  // The background and its noise from the window's outer ring, robustly:
  // a target inside the window does not reach it.
  std::vector<float>& ring = scratch.ring;
  ring.clear();
  for (int i = 0; i < w; ++i) {
    ring.push_back(win.At(i, 0));
    ring.push_back(win.At(i, h - 1));
  }
  for (int j = 1; j < h - 1; ++j) {
    ring.push_back(win.At(0, j));
    ring.push_back(win.At(w - 1, j));
  }
  const auto middle = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
  std::nth_element(ring.begin(), middle, ring.end());
  const double background = *middle;
  // Its noise from the differences of neighbours along the ring: a step
  // where the ring crosses something large does not count, as it would in
  // the spread about the median.
  ring.clear();
  for (int i = 1; i < w; ++i) {
    ring.push_back(std::fabs(win.At(i, 0) - win.At(i - 1, 0)));
    ring.push_back(std::fabs(win.At(i, h - 1) - win.At(i - 1, h - 1)));
  }
  for (int j = 1; j < h; ++j) {
    ring.push_back(std::fabs(win.At(0, j) - win.At(0, j - 1)));
    ring.push_back(std::fabs(win.At(w - 1, j) - win.At(w - 1, j - 1)));
  }
  const auto middleStep = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
  std::nth_element(ring.begin(), middleStep, ring.end());
  const double ringNoise = std::max(kMadToSigma / std::sqrt(2.0) * *middleStep, kNoiseFloor);

  float lo = g[0], hi = g[0];
  std::size_t saturated = 0;
  for (float v : g) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    if (v >= fullScale) ++saturated;
  }
  if (2 * saturated > g.size()) return Refused(TargetFailure::Saturated);

  bool white = true;
  if (polarity == TargetPolarity::Dark) {
    white = false;
  } else if (polarity == TargetPolarity::Auto) {
    white = hi - background >= background - lo;
  }
  const double sign = white ? 1.0 : -1.0;
  const double contrast = white ? hi - background : background - lo;
  if (!(contrast >= kMinContrastOverNoise * ringNoise)) {
    TargetCentre refused = Refused(TargetFailure::Uniform);
    refused.noise = ringNoise;
    refused.contrast = std::max(contrast, 0.0);
    return refused;
  }
  const double half = 0.5 * contrast;

  // Pixels above half the contrast, in 8-connected components.
  std::vector<int>& labels = scratch.labels;
  std::vector<Component>& components = scratch.components;
  Label(win, sign, background, half, labels, components, scratch.stack);

  // The target: the whole component nearest the position; one cut by the
  // window (not the frame) is either background or a target too large.
  const double tx = x - win.i0, ty = y - win.j0;  // the position in window coordinates
  auto distance2 = [&](const Component& c) {
    const double dx = c.Cx() - tx, dy = c.Cy() - ty;
    return dx * dx + dy * dy;
  };
  int main = -1;
  int nearestCut = -1;
  for (int k = 0; k < static_cast<int>(components.size()); ++k) {
    const Component& c = components[static_cast<std::size_t>(k)];
    if (c.area < kMinArea) continue;
    if (c.touchesWindow) {
      if (nearestCut < 0 || distance2(c) < distance2(components[static_cast<std::size_t>(nearestCut)])) nearestCut = k;
      continue;
    }
    if (main < 0 || distance2(c) < distance2(components[static_cast<std::size_t>(main)])) main = k;
  }
  if (main < 0) {
    if (nearestCut < 0) return Refused(TargetFailure::NoTarget);
    const Component& c = components[static_cast<std::size_t>(nearestCut)];
    if (c.touchesFrame) return Refused(TargetFailure::Cut);
    // The component under the position itself: the target is larger than
    // the window.
    const int pi = std::clamp(static_cast<int>(std::floor(tx)), 0, w - 1);
    const int pj = std::clamp(static_cast<int>(std::floor(ty)), 0, h - 1);
    return Refused(labels[static_cast<std::size_t>(pj * w + pi)] == nearestCut ? TargetFailure::TooLarge
                                                                               : TargetFailure::NoTarget);
  }
  const Component& target = components[static_cast<std::size_t>(main)];
  for (int k = 0; k < static_cast<int>(components.size()); ++k) {
    const Component& c = components[static_cast<std::size_t>(k)];
    if (k == main || c.area < kMinArea) continue;
    // A second target in the window, or a target cut by the frame as
    // large: which of them is meant cannot be told.
    if ((!c.touchesWindow || c.touchesFrame) && 4 * c.area >= target.area) return Refused(TargetFailure::Doubled);
  }

  // A fainter target (smaller or more blurred, its peak below half of
  // this one's contrast) is not among the components; at a lower threshold
  // it is, apart from this target.
  Label(win, sign, background, kFaintLevel * contrast, scratch.faintLabels, scratch.faintComponents, scratch.stack);
  const int ownFaint = scratch.faintLabels[static_cast<std::size_t>(target.first)];
  for (int k = 0; k < static_cast<int>(scratch.faintComponents.size()); ++k) {
    const Component& c = scratch.faintComponents[static_cast<std::size_t>(k)];
    if (k == ownFaint || c.area < 2 * kMinArea || (c.touchesWindow && !c.touchesFrame)) continue;
    return Refused(TargetFailure::Doubled);
  }

  // The segmented target's ellipse from its second moments: a uniform
  // ellipse of semi-axes a, b has variances a^2/4 and b^2/4 along them.
  TargetCentre result;
  result.white = white;
  result.contrast = contrast;
  result.noise = ringNoise;
  const double bx = target.Cx(), by = target.Cy();
  const double cxx = target.sxx / target.area - bx * bx + 1.0 / 12;
  const double cyy = target.syy / target.area - by * by + 1.0 / 12;
  const double cxy = target.sxy / target.area - bx * by;
  const double mean = 0.5 * (cxx + cyy);
  const double spread = std::sqrt(std::max(0.25 * (cxx - cyy) * (cxx - cyy) + cxy * cxy, 0.0));
  const double a = 2 * std::sqrt(std::max(mean + spread, 1.0 / 12));
  const double b = 2 * std::sqrt(std::max(mean - spread, 1.0 / 12));
  const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
  result.a = a;
  result.b = b;
  result.angle = angle;
  blobX = bx + win.i0;
  blobY = by + win.j0;

  // The shape: the component against its own moment ellipse, with a
  // pixel's tolerance either way. A digitised ellipse fills the ellipse
  // one pixel smaller and stays inside the one a pixel larger; two targets
  // run together leave their waist empty, one partly covered a bite.
  {
    const EllipseTest grown(bx, by, angle, a + 1, b + 1);
    const bool shrinkable = b > 1.5;
    const EllipseTest shrunk(bx, by, angle, std::max(a - 1, 0.5), std::max(b - 1, 0.5));
    int mismatched = 0;
    const int ri0 = std::max(0, static_cast<int>(std::floor(bx - a - 2)));
    const int ri1 = std::min(w - 1, static_cast<int>(std::ceil(bx + a + 2)));
    const int rj0 = std::max(0, static_cast<int>(std::floor(by - a - 2)));
    const int rj1 = std::min(h - 1, static_cast<int>(std::ceil(by + a + 2)));
    for (int j = rj0; j <= rj1; ++j) {
      for (int i = ri0; i <= ri1; ++i) {
        const bool member = labels[static_cast<std::size_t>(j * w + i)] == main;
        if (member && grown.Level(i + 0.5, j + 0.5) > 1) ++mismatched;
        if (!member && shrinkable && shrunk.Level(i + 0.5, j + 0.5) <= 1) ++mismatched;
      }
    }
    if (mismatched > 1 + 0.01 * target.area) {
      result.failure = TargetFailure::NotElliptic;
      return result;
    }
  }

  // The edge's width from the pixels between a quarter and three quarters
  // of the contrast, per unit of the target's perimeter; the centroid's
  // ellipse then takes in the blurred edge to its tail (3 standard
  // deviations), and the background ring lies beyond it.
  auto edgeWidth = [&](double margin) {
    const EllipseTest region(bx, by, angle, a + margin, b + margin);
    int between = 0;
    const int ri0 = std::max(0, static_cast<int>(std::floor(bx - a - margin)));
    const int ri1 = std::min(w - 1, static_cast<int>(std::ceil(bx + a + margin)));
    const int rj0 = std::max(0, static_cast<int>(std::floor(by - a - margin)));
    const int rj1 = std::min(h - 1, static_cast<int>(std::ceil(by + a + margin)));
    for (int j = rj0; j <= rj1; ++j) {
      for (int i = ri0; i <= ri1; ++i) {
        if (region.Level(i + 0.5, j + 0.5) > 1) continue;
        const double v = sign * (g[static_cast<std::size_t>(j * w + i)] - background);
        if (v > 0.25 * contrast && v < 0.75 * contrast) ++between;
      }
    }
    return between / Perimeter(a, b);
  };
  double margin = 3;
  double blur = std::max(edgeWidth(margin) - 0.5, 0.0) / kQuartileWidth;  // less the pixel's own share
  if (3 * blur + 1.5 > margin) {
    margin = std::ceil(3 * blur + 1.5);
    blur = std::max(edgeWidth(margin) - 0.5, 0.0) / kQuartileWidth;
    margin = std::max(margin, std::ceil(3 * blur + 1.5));
  }
  if (blur > std::max(1.5, 0.5 * b)) {
    result.failure = TargetFailure::Blurred;
    return result;
  }
  const double ringWidth = std::max(2.0, 0.15 * a);
  const double outer = a + margin + ringWidth;
  {
    // The ellipse and its ring must lie in the window, clear of the frame.
    const double ox0 = bx - outer, ox1 = bx + outer, oy0 = by - outer, oy1 = by + outer;
    const bool outLeft = ox0<0, outRight = ox1> w, outTop = oy0<0, outBottom = oy1> h;
    if ((outLeft && win.leftIsEdge) || (outRight && win.rightIsEdge) || (outTop && win.topIsEdge) ||
        (outBottom && win.bottomIsEdge)) {
      result.failure = TargetFailure::Cut;
      return result;
    }
    if (outLeft || outRight || outTop || outBottom) {
      recentre = true;
      result.failure = TargetFailure::TooLarge;
      return result;
    }
  }

  // The background plane B = c0 + c1 (x - bx) + c2 (y - by), fitted to the
  // ring; anything of the target class in it (another target close by)
  // spoils it.
  const EllipseTest regionTest(bx, by, angle, a + margin, b + margin);
  const EllipseTest outerTest(bx, by, angle, a + margin + ringWidth, b + margin + ringWidth);
  const int ri0 = std::max(0, static_cast<int>(std::floor(bx - outer)));
  const int ri1 = std::min(w - 1, static_cast<int>(std::ceil(bx + outer)));
  const int rj0 = std::max(0, static_cast<int>(std::floor(by - outer)));
  const int rj1 = std::min(h - 1, static_cast<int>(std::ceil(by + outer)));
  auto& annulus = scratch.annulus;
  annulus.clear();
  int foreign = 0;
  for (int j = rj0; j <= rj1; ++j) {
    for (int i = ri0; i <= ri1; ++i) {
      const double px = i + 0.5, py = j + 0.5;
      const int label = labels[static_cast<std::size_t>(j * w + i)];
      const bool inRegion = regionTest.Level(px, py) <= 1;
      if (label >= 0 && label != main && components[static_cast<std::size_t>(label)].area >= kMinArea &&
          (inRegion || outerTest.Level(px, py) <= 1)) {
        ++foreign;
      }
      if (inRegion || outerTest.Level(px, py) > 1) continue;
      if (label == main) continue;
      annulus.push_back({px - bx, py - by, g[static_cast<std::size_t>(j * w + i)]});
    }
  }
  if (foreign > 0) {
    result.failure = TargetFailure::Doubled;
    return result;
  }
  if (annulus.size() < 12) {
    result.failure = TargetFailure::TooLarge;
    return result;
  }
  std::array<double, 3> plane{background, 0, 0};
  double noise = ringNoise;
  FitPlane(annulus, plane, noise);
  result.noise = noise;

  // The target's own plateau as a plane too, where it has one: under an
  // uneven light the target is brighter on one side, and weights
  // proportional to its level would pull the centroid that way. Each
  // weight is then the pixel's level as a share of the local step from
  // background to plateau, which keeps the weights linear in the pixel's
  // covered share, as the centroid needs.
  std::array<double, 3> plateau{};
  bool plateauKnown = false;
  {
    const double inner = margin;  // the edge's tail, as wide inside as outside
    if (b - inner >= 2) {
      const EllipseTest core(bx, by, angle, a - inner, b - inner);
      annulus.clear();
      for (int j = rj0; j <= rj1; ++j) {
        for (int i = ri0; i <= ri1; ++i) {
          const double px = i + 0.5, py = j + 0.5;
          if (core.Level(px, py) <= 1) annulus.push_back({px - bx, py - by, g[static_cast<std::size_t>(j * w + i)]});
        }
      }
      if (annulus.size() >= 24) {
        plateau = {background + sign * contrast, 0, 0};
        double plateauNoise = noise;
        FitPlane(annulus, plateau, plateauNoise);
        plateauKnown = sign * (plateau[0] - plane[0]) > 0.5 * contrast;
        // Its slopes are worth using only where their own noise, over the
        // target, stays below a hundredth of the contrast: on a small or
        // noisy target they would add more error than they take away.
        double sxx = 0, syy = 0;
        for (const auto& p : annulus) {
          sxx += p[0] * p[0];
          syy += p[1] * p[1];
        }
        const double slopeNoise = plateauNoise / std::sqrt(std::max(std::min(sxx, syy), 1.0));
        plateauKnown = plateauKnown && slopeNoise * a <= 0.01 * contrast;
      }
    }
  }
  const double centreStep = plateauKnown ? sign * (plateau[0] - plane[0]) : 1;
  auto weightOf = [&](double px, double py, double value) {
    const double dx = px - bx, dy = py - by;
    const double base = plane[0] + plane[1] * dx + plane[2] * dy;
    const double v = sign * (value - base);
    if (!plateauKnown) return v;
    const double step = sign * (plateau[0] + plateau[1] * dx + plateau[2] * dy - base);
    return step > 0.25 * centreStep ? v * centreStep / step : v;
  };

  // The weighted centroid, its ellipse re-centred on it twice so that the
  // region's own placement does not pull it.
  double cx = bx, cy = by;
  double sumW = 0;
  for (int round = 0; round < 3; ++round) {
    const EllipseTest region(cx, cy, angle, a + margin, b + margin);
    double W = 0, Wx = 0, Wy = 0;
    const int qi0 = std::max(0, static_cast<int>(std::floor(cx - a - margin)));
    const int qi1 = std::min(w - 1, static_cast<int>(std::ceil(cx + a + margin)));
    const int qj0 = std::max(0, static_cast<int>(std::floor(cy - a - margin)));
    const int qj1 = std::min(h - 1, static_cast<int>(std::ceil(cy + a + margin)));
    for (int j = qj0; j <= qj1; ++j) {
      const double py = j + 0.5;
      for (int i = qi0; i <= qi1; ++i) {
        const double px = i + 0.5;
        if (region.Level(px, py) > 1) continue;
        const double wgt = weightOf(px, py, g[static_cast<std::size_t>(j * w + i)]);
        W += wgt;
        Wx += wgt * px;
        Wy += wgt * py;
      }
    }
    if (!(W > 0.25 * contrast * target.area)) {
      result.failure = TargetFailure::NoTarget;
      return result;
    }
    const double nx = Wx / W, ny = Wy / W;
    if (std::fabs(nx - bx) > 0.5 * b + 1 || std::fabs(ny - by) > 0.5 * b + 1) {
      // The weights pull far from the segmented shape: the background is
      // no plane (a shadow, another object at the edge).
      result.failure = TargetFailure::NotElliptic;
      return result;
    }
    cx = nx;
    cy = ny;
    sumW = W;
  }
  // var(x) = noise^2 sum (x_i - x)^2 / W^2 over the region's pixels.
  {
    const EllipseTest region(cx, cy, angle, a + margin, b + margin);
    double rx = 0, ry = 0;
    const int qi0 = std::max(0, static_cast<int>(std::floor(cx - a - margin)));
    const int qi1 = std::min(w - 1, static_cast<int>(std::ceil(cx + a + margin)));
    const int qj0 = std::max(0, static_cast<int>(std::floor(cy - a - margin)));
    const int qj1 = std::min(h - 1, static_cast<int>(std::ceil(cy + a + margin)));
    for (int j = qj0; j <= qj1; ++j) {
      for (int i = qi0; i <= qi1; ++i) {
        const double px = i + 0.5, py = j + 0.5;
        if (region.Level(px, py) > 1) continue;
        rx += (px - cx) * (px - cx);
        ry += (py - cy) * (py - cy);
      }
    }
    result.sx = noise * std::sqrt(rx) / sumW;
    result.sy = noise * std::sqrt(ry) / sumW;
  }
  result.x = cx + win.i0;
  result.y = cy + win.j0;
  if (!(std::max(result.sx, result.sy) <= kMaxTargetSigma)) {
    result.failure = TargetFailure::Imprecise;
    return result;
  }
  result.y = cy + win.j0;
  result.found = true;
  return result;
}

}  // namespace

TargetCentre CentreTarget(const PixelView& image, const TargetSearch& search) {
  if (!ViewUsable(image) || !std::isfinite(search.x) || !std::isfinite(search.y) || !std::isfinite(search.radius) ||
      search.radius < kMinTargetSearchRadius || search.radius > kMaxTargetSearchRadius) {
    return Refused(TargetFailure::BadInput);
  }
  if (search.x < 0 || search.y < 0 || search.x >= image.width || search.y >= image.height) {
    return Refused(TargetFailure::OutsideImage);
  }
  // One scratch a thread: the window and its labels are reused, so a
  // centring allocates nothing once warm.
  thread_local Scratch scratch;
  bool recentre = false;
  double blobX = 0, blobY = 0;
  TargetCentre result =
      CentreIn(image, search.x, search.y, search.radius, search.polarity, scratch, recentre, blobX, blobY);
  if (recentre) {
    // The target lies off the window's middle, its ring beyond the window:
    // once more with the window centred on it.
    TargetCentre again = CentreIn(image, blobX, blobY, search.radius, search.polarity, scratch, recentre, blobX, blobY);
    result = again;
    if (recentre) result.failure = TargetFailure::TooLarge;
  }
  if (result.found) {
    const double dx = result.x - search.x, dy = result.y - search.y;
    if (dx * dx + dy * dy > search.radius * search.radius) {
      result.found = false;
      result.failure = TargetFailure::NoTarget;
    }
  }
  if (!result.found) result.x = result.y = result.sx = result.sy = 0;
  return result;
}

}  // namespace stelvar
