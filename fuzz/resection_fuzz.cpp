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

#include <Eigen/LU>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
    Require((in.estimated & in.notDeterminable) == 0 && ((in.estimated | in.notDeterminable) & ~settings.calibrate) == 0,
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

  if (startRows) {
    const auto quality = stelvar::RankSolutionRows(points, c, x0, y0, *startRows);
    Require(quality.size() == rows.size(), "not one quality per row");
    for (const auto& q : quality) Require(std::isfinite(q.rmsPx) && q.rmsPx >= 0, "a non-finite row quality");
  }
  return 0;
}
