// The final orientation on arbitrary point tables. The input is text: a
// first line "c x0 y0 threshold confidence seed [calibrate k1 k2 k3 p1 p2]"
// (calibrate: the interior unknowns as a bit mask, interior.h; with it the
// orientation of a camera with interior unknowns runs), then one point per line
// "number X Y Z x y use" (x, y as in the corrected table), and any line
// starting with R holding a 12-value start row. Whatever the numbers, the
// computation must return (no crash, no hang), say why it failed with a
// "Chyba" text, or give a finite result whose counts add up and whose
// rotation is a rotation; the same input must give the same bits twice, and
// the protocol and the row ranking must take whatever it gives.
//
// The same bytes also describe a photograph that has one answer: a camera,
// a pose and points in front of it, spread over the frame and in depth,
// measured without noise. That one must be solved, by the fixed camera and
// with the camera constant (and the principal point) among the unknowns, on
// as few points as the unknowns need and on more: a failure there is a
// failure of the method, not of the input.

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resection/calibration.h"
#include "resection/quality.h"
#include "resection/resection.h"
#include "resection/resection_protocol.h"

namespace {

using stelvar::fuzz::Require;

// Numbers of one line; at most `limit`.
std::vector<long double> Numbers(const char* line, std::size_t limit) {
  std::vector<long double> values;
  const char* p = line;
  while (values.size() < limit) {
    char* end = nullptr;
    const long double v = std::strtold(p, &end);
    if (end == p) break;
    values.push_back(v);
    p = end;
  }
  return values;
}

constexpr std::size_t kMaxPoints = 200;
constexpr double kPi = 3.14159265358979323846;

// The input's bytes as numbers in given ranges, one byte pair each, taken
// in turn and over again when the input is short.
class ByteParameters {
 public:
  ByteParameters(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A value in [low, high].
  double In(double low, double high) {
    const unsigned word = Byte() * 256U + Byte();
    return low + (high - low) * word / 65535.0;
  }
  int Below(int count) { return static_cast<int>(Byte() % static_cast<unsigned>(count)); }

 private:
  unsigned Byte() { return data_[next_++ % size_]; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// Where the points lie in the frame (shares of its width and height) and in
// depth (a share of the spread about the distance): the first four the
// corners of a quadrilateral twisted in depth, then the middle, then a
// grid, so that every prefix is well spread and never coplanar.
struct Layout {
  double u, v, depth;
};
constexpr Layout kLayout[] = {
    {0.15, 0.20, -1.0}, {0.85, 0.25, 1.0},  {0.80, 0.85, -1.0}, {0.20, 0.80, 1.0},  {0.50, 0.50, 0.0},
    {0.50, 0.15, 0.6},  {0.85, 0.55, -0.6}, {0.50, 0.85, 0.6},  {0.15, 0.50, -0.6}, {0.33, 0.33, 0.3},
    {0.67, 0.33, -0.3}, {0.67, 0.67, 0.3},  {0.33, 0.67, -0.3}, {0.10, 0.10, 0.8},  {0.90, 0.90, -0.8},
    {0.90, 0.10, 0.8},  {0.10, 0.90, -0.8}, {0.40, 0.10, -0.9}, {0.60, 0.90, 0.9},  {0.90, 0.40, 0.2},
};
constexpr int kLayoutSize = static_cast<int>(sizeof kLayout / sizeof kLayout[0]);

struct WellPosedScene {
  double c = 0, x0 = 0, y0 = 0, distance = 0;
  Eigen::Matrix3d R;
  Eigen::Vector3d O;
  std::vector<stelvar::ResectionPoint> points;
};

// A frame of 600 to 8000 px, a camera constant of 0.6 to 2.5 frame widths,
// the principal point within 4 % of the middle, any rotation, a centre
// within a kilometre of the origin, points 5 to 500 m away whose depths
// spread by 35 % of that either way, each moved by up to 4 % of the frame
// and 10 % of its depth offset from its place in the layout.
WellPosedScene MakeWellPosedScene(ByteParameters& bytes, int count) {
  WellPosedScene s;
  const double width = bytes.In(600, 8000);
  const double height = width * bytes.In(0.6, 1.0);
  s.c = width * bytes.In(0.6, 2.5);
  s.x0 = width * bytes.In(0.46, 0.54);
  s.y0 = height * bytes.In(0.46, 0.54);
  s.R = (Eigen::AngleAxisd(bytes.In(-kPi, kPi), Eigen::Vector3d::UnitX()) *
         Eigen::AngleAxisd(bytes.In(-kPi, kPi), Eigen::Vector3d::UnitY()) *
         Eigen::AngleAxisd(bytes.In(-kPi, kPi), Eigen::Vector3d::UnitZ()))
            .toRotationMatrix();
  s.O = Eigen::Vector3d(bytes.In(-1000, 1000), bytes.In(-1000, 1000), bytes.In(-1000, 1000));
  s.distance = bytes.In(5, 500);
  const double spread = 0.35 * s.distance;
  for (int k = 0; k < count; ++k) {
    const Layout& at = kLayout[k];
    const double px = width * (at.u + bytes.In(-0.04, 0.04));
    const double py = height * (at.v + bytes.In(-0.04, 0.04));  // down
    const double depth = s.distance + spread * (at.depth + bytes.In(-0.1, 0.1));
    // The camera direction of the pixel (camera looking along -z), scaled to
    // the depth, so the point projects to (px, -py) of the corrected table.
    const Eigen::Vector3d w(px - s.x0, -py + s.y0, -s.c);
    const Eigen::Vector3d p = s.O + s.R * (w * (depth / s.c));
    stelvar::ResectionPoint point;
    point.number = 1 + k;
    point.X = p.x();
    point.Y = p.y();
    point.Z = p.z();
    point.x = px;
    point.y = -py;
    s.points.push_back(point);
  }
  return s;
}

// The result is the scene's: every point used, the centre and rotation
// within rounding of the truth. `face` names the computation.
void RequireSolved(const stelvar::ResectionResult& r, const WellPosedScene& s, const std::string& face) {
  const auto require = [&](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "%s: %s\n", face.c_str(), r.failureText.c_str());
      Require(false, ("a well-posed photograph " + face + ": " + what).c_str());
    }
  };
  require(r.ok, "not solved");
  require(r.usedCount == static_cast<int>(s.points.size()) && r.grossCount == 0, "a point set aside");
  const Eigen::Vector3d centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]),
                               static_cast<double>(r.centre[2]));
  require((centre - s.O).norm() <= 1e-6 * s.distance, "the centre is not the true one");
  require((r.rotation - s.R).norm() <= 1e-6, "the rotation is not the true one");
  require(r.sigma0Px < 1e-3, "sigma0 is not that of a photograph without noise");
}

// The photograph of the bytes, fixed and with interior unknowns, on as few
// points as the unknowns need or more, up to one at each place of the layout.
void CheckWellPosed(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  ByteParameters bytes(data, size);
  const bool principalPoint = bytes.Below(2) == 1;
  const stelvar::InteriorMask unknowns =
      stelvar::InteriorBit(stelvar::kInteriorC) |
      (principalPoint ? stelvar::InteriorBit(stelvar::kInteriorX0) | stelvar::InteriorBit(stelvar::kInteriorY0) : 0);
  const int needed = stelvar::PointsNeeded(unknowns);
  const int count = needed + bytes.Below(kLayoutSize - needed + 1);
  const WellPosedScene s = MakeWellPosedScene(bytes, count);

  stelvar::ResectionSettings settings;
  RequireSolved(stelvar::ComputeResection(s.points, s.c, s.x0, s.y0, settings), s, "with its own camera");

  // The camera constant given off by up to 30 %, the principal point, where
  // it is estimated, off by up to 2 px.
  stelvar::InteriorValues given{s.c * bytes.In(0.7, 1.3), s.x0, s.y0};
  if (principalPoint) {
    given[stelvar::kInteriorX0] += bytes.In(-2, 2);
    given[stelvar::kInteriorY0] += bytes.In(-2, 2);
  }
  settings.calibrate = unknowns;
  const stelvar::ResectionResult r = stelvar::ComputeCalibratedResection(s.points, given, settings);
  RequireSolved(r, s, "with its camera constant unknown");
  Require(r.interior.estimated == unknowns, "a well-posed photograph's interior parameter kept as given");
  Require(std::fabs(r.interior.value[stelvar::kInteriorC] - s.c) <= 1e-6 * s.c &&
              std::fabs(r.interior.value[stelvar::kInteriorX0] - s.x0) <= 1e-6 * s.c &&
              std::fabs(r.interior.value[stelvar::kInteriorY0] - s.y0) <= 1e-6 * s.c,
          "a well-posed photograph's camera not found");
  Require(r.degreesOfFreedom > 1 || r.grossErrorMayRemain,
          "one degree of freedom without the warning that a gross error may remain");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.empty()) return 0;

  const std::vector<long double> head = Numbers(lines[0].c_str(), 12);
  const long double c = head.size() > 0 ? head[0] : 1000;
  const long double x0 = head.size() > 1 ? head[1] : 0;
  const long double y0 = head.size() > 2 ? head[2] : 0;
  stelvar::ResectionSettings settings;
  if (head.size() > 3) settings.thresholdPx = static_cast<double>(head[3]);
  if (head.size() > 4) settings.confidence = static_cast<double>(head[4]);
  if (head.size() > 5 && std::isfinite(head[5])) {
    settings.seed = static_cast<std::uint64_t>(std::fmod(std::fabs(head[5]), 1e18L));
  }

  stelvar::InteriorValues camera{static_cast<double>(c), static_cast<double>(x0), static_cast<double>(y0)};
  if (head.size() > 6 && std::isfinite(head[6]) && std::fabs(head[6]) < 1e6L) {
    settings.calibrate = static_cast<stelvar::InteriorMask>(std::fabs(head[6]));
  }
  for (std::size_t i = 7; i < head.size(); ++i) camera[i - 4] = static_cast<double>(head[i]);

  std::vector<stelvar::ResectionPoint> points;
  std::vector<std::vector<long double>> rows;
  for (std::size_t i = 1; i < lines.size() && points.size() < kMaxPoints; ++i) {
    if (!lines[i].empty() && lines[i][0] == 'R') {
      std::vector<long double> row = Numbers(lines[i].c_str() + 1, 12);
      row.resize(12, 0.0L);
      rows.push_back(row);
      continue;
    }
    const std::vector<long double> v = Numbers(lines[i].c_str(), 7);
    if (v.size() < 6) continue;
    stelvar::ResectionPoint p;
    p.number = v[0];
    p.X = v[1];
    p.Y = v[2];
    p.Z = v[3];
    p.x = v[4];
    p.y = v[5];
    p.use = v.size() < 7 || v[6] != 0;
    points.push_back(p);
  }
  std::unique_ptr<stelvar::Matice> startRows;
  if (!rows.empty()) {
    startRows = stelvar::NewMatrix(rows.size(), 12);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (int j = 0; j < 12; ++j) startRows->SetPrvek(static_cast<int>(i) + 1, j + 1, rows[i][j]);
    }
  }

  const bool calibrated = settings.calibrate != 0;
  const auto compute = [&]() {
    return calibrated ? stelvar::ComputeCalibratedResection(points, camera, settings, startRows.get())
                      : stelvar::ComputeResection(points, c, x0, y0, settings, startRows.get());
  };
  const stelvar::ResectionResult r = compute();
  if (!r.ok) {
    Require(r.failure != stelvar::ResectionFailure::None, "a failure without its reason");
    Require(r.failureText.rfind("Chyba", 0) == 0, "a failure text that does not start with Chyba");
  } else {
    Require(r.points.size() == points.size(), "not one residual entry per point");
    Require(r.usedCount >= 3, "a result from fewer than three points");
    Require(r.usedCount + r.grossCount + r.notUsedCount == static_cast<int>(points.size()),
            "point counts do not add up");
    Require(r.hasPrecision == (r.usedCount >= 4), "precision claimed without redundancy or missing with it");
    Require(r.rotation.allFinite() && r.covariance.allFinite(), "a non-finite rotation or covariance");
    Require((r.rotation.transpose() * r.rotation - Eigen::Matrix3d::Identity()).norm() < 1e-6,
            "the rotation is not orthonormal");
    Require(r.rotation.determinant() > 0, "the rotation is a reflection");
    for (long double v : r.row) Require(std::isfinite(v), "a non-finite value in the result row");
    for (double s : r.stdDev) Require(std::isfinite(s) && s >= 0, "a standard deviation not finite or negative");
    Require(std::isfinite(r.sigma0Px) && r.sigma0Px >= 0, "sigma0 not finite or negative");
    for (const auto& p : r.points) {
      Require(std::isfinite(p.vx) && std::isfinite(p.vy) && std::isfinite(p.standardised), "a non-finite residual");
    }
    const stelvar::InteriorResult& in = r.interior;
    Require(in.asked == calibrated, "interior results without interior unknowns, or none with them");
    Require(
        (in.estimated & in.notDeterminable) == 0 && ((in.estimated | in.notDeterminable) & ~settings.calibrate) == 0,
        "an interior parameter estimated and fixed at once, or one not asked for");
    Require(!calibrated || r.usedCount >= stelvar::PointsNeeded(settings.calibrate),
            "fewer used points than the interior unknowns need");
    for (int i = 0; i < stelvar::kInteriorCount; ++i) {
      Require(std::isfinite(in.value[i]) && std::isfinite(in.stdDev[i]) && in.stdDev[i] >= 0,
              "an interior value or standard deviation not finite or negative");
    }
    Require(!calibrated || in.value[stelvar::kInteriorC] > 0, "an estimated camera constant not positive");
  }

  // Same input, same seed, same bits.
  const stelvar::ResectionResult again = compute();
  Require(again.ok == r.ok && again.failure == r.failure, "a second run ends differently");
  for (int j = 0; j < 12; ++j) Require(again.row[j] == r.row[j], "a second run gives another result");

  int lineCount = 0;
  const bool written = stelvar::WriteResectionProtocol(r, ',', [&](const std::string&) { ++lineCount; });
  Require(written == r.ok, "the protocol of a result was not written, or that of a failure was");
  Require(!r.ok || lineCount > 10, "a protocol without its lines");

  CheckWellPosed(data, size);

  if (startRows) {
    const auto quality = stelvar::RankSolutionRows(points, c, x0, y0, *startRows);
    Require(quality.size() == rows.size(), "not one quality per row");
    for (const auto& q : quality) Require(std::isfinite(q.rmsPx) && q.rmsPx >= 0, "a non-finite row quality");
  }
  return 0;
}
