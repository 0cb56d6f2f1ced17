#pragma once
// The values a picture is drawn from (core/picture_source.h) as they cross
// the pictures' library's edge: one C struct of numbers and arrays, with a
// version of its own, so the program and the library share no C++ object.
// Both directions are here, so the two sides lay the values out alike.
// Header-only and Qt-free: stelvar-cli writes it, the library reads it.

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "core/picture_source.h"

extern "C" {

// A control point; `hasImage` 0: no image coordinates.
struct StelvarPicturePoint {
  long double number, X, Y, Z;
  int hasImage;
  long double x, y;
};

// A point of the final orientation as the pictures show it.
struct StelvarPictureResidual {
  long double number;
  int role;  // PointRole
  int hasResidual;
  double vx, vy;
};

// A computation's method (OrientationMethod) and time (system_clock ticks
// since the epoch); `present` 0: none.
struct StelvarPictureStamp {
  int present;
  int method;
  long long ticks;
};

// A line over the photograph: `count` points of the overlay's points from
// `first` on; `closed` 1: a polygon's ring.
struct StelvarPictureLine {
  std::size_t first, count;
  int closed;
};

struct StelvarPictureValues {
  int version;  // kPictureValuesVersion
  // x0, y0, c, k1, k2, k3, p1, p2
  long double camera[8];
  const StelvarPicturePoint* points;
  std::size_t pointCount;
  int hasCorrected;
  const StelvarPicturePoint* corrected;
  std::size_t correctedCount;
  const long double* chosen;
  std::size_t chosenCount;
  // Twelve values a row, r11 .. r33 X0 Y0 Z0.
  int hasSolutions;
  const long double* solutions;
  std::size_t solutionCount;
  int hasFinal;
  long double finalRow[12];
  const StelvarPictureResidual* finalPoints;
  std::size_t finalPointCount;
  StelvarPictureStamp solutionsComputation, finalComputation, latestComputation;
  // x, y of each point, two values a point.
  const double* overlayPoints;
  std::size_t overlayPointCount;
  const StelvarPictureLine* overlayLines;
  std::size_t overlayLineCount;
};
}

namespace stelvar {

// Raised whenever the struct's fields or their meaning change.
constexpr int kPictureValuesVersion = 2;

namespace picture_data {

inline StelvarPicturePoint PointOf(const ControlPoint& p) {
  return {p.number, p.X, p.Y, p.Z, p.image ? 1 : 0, p.image ? p.image->x : 0.0L, p.image ? p.image->y : 0.0L};
}

inline ControlPoint ControlPointOf(const StelvarPicturePoint& p) {
  ControlPoint point{p.number, p.X, p.Y, p.Z, std::nullopt};
  if (p.hasImage != 0) point.image = ImagePoint{p.x, p.y};
  return point;
}

inline StelvarPictureStamp StampOf(const std::optional<ComputationStamp>& stamp) {
  if (!stamp) return {0, 0, 0};
  return {1, static_cast<int>(stamp->method), static_cast<long long>(stamp->time.time_since_epoch().count())};
}

inline std::optional<ComputationStamp> ComputationStampOf(const StelvarPictureStamp& stamp) {
  if (stamp.present == 0) return std::nullopt;
  using Clock = std::chrono::system_clock;
  return ComputationStamp{static_cast<OrientationMethod>(stamp.method),
                          Clock::time_point(Clock::duration(static_cast<Clock::rep>(stamp.ticks)))};
}

}  // namespace picture_data

// A source laid out as the struct: `Values()` points into this object's own
// arrays, so it lives as long as the call that hands it over.
class PictureValues {
 public:
  explicit PictureValues(const PictureSource& source) {
    using namespace picture_data;
    const Camera& k = source.photograph.camera;
    values_ = StelvarPictureValues{};
    values_.version = kPictureValuesVersion;
    const long double camera[8] = {k.x0, k.y0, k.c, k.k1, k.k2, k.k3, k.p1, k.p2};
    for (int i = 0; i < 8; ++i) values_.camera[i] = camera[i];
    for (const ControlPoint& p : source.photograph.points) points_.push_back(PointOf(p));
    values_.points = points_.data();
    values_.pointCount = points_.size();
    if (source.corrected) {
      for (const ControlPoint& p : *source.corrected) corrected_.push_back(PointOf(p));
      values_.hasCorrected = 1;
      values_.corrected = corrected_.data();
      values_.correctedCount = corrected_.size();
    }
    chosen_ = source.chosen;
    values_.chosen = chosen_.data();
    values_.chosenCount = chosen_.size();
    if (source.solutions) {
      for (const Solution& s : *source.solutions) {
        for (long double value : s.Row()) solutions_.push_back(value);
      }
      values_.hasSolutions = 1;
      values_.solutions = solutions_.data();
      values_.solutionCount = source.solutions->size();
    }
    if (source.finalOrientation) {
      values_.hasFinal = 1;
      for (std::size_t i = 0; i < 12; ++i) values_.finalRow[i] = source.finalOrientation->row[i];
      for (const PointResidual& r : source.finalOrientation->points) {
        finalPoints_.push_back({r.number, static_cast<int>(r.role), r.hasResidual ? 1 : 0, r.vx, r.vy});
      }
      values_.finalPoints = finalPoints_.data();
      values_.finalPointCount = finalPoints_.size();
    }
    values_.solutionsComputation = StampOf(source.solutionsComputation);
    values_.finalComputation = StampOf(source.finalComputation);
    values_.latestComputation = StampOf(source.latestComputation);
    for (const OverlayLine& line : source.overlay) {
      overlayLines_.push_back({overlayPoints_.size() / 2, line.points.size(), line.closed ? 1 : 0});
      for (const auto& [x, y] : line.points) {
        overlayPoints_.push_back(x);
        overlayPoints_.push_back(y);
      }
    }
    values_.overlayPoints = overlayPoints_.data();
    values_.overlayPointCount = overlayPoints_.size() / 2;
    values_.overlayLines = overlayLines_.data();
    values_.overlayLineCount = overlayLines_.size();
  }
  PictureValues(const PictureValues&) = delete;
  PictureValues& operator=(const PictureValues&) = delete;

  const StelvarPictureValues& Values() const { return values_; }

 private:
  StelvarPictureValues values_;
  std::vector<StelvarPicturePoint> points_;
  std::vector<StelvarPicturePoint> corrected_;
  std::vector<long double> chosen_;
  std::vector<long double> solutions_;
  std::vector<StelvarPictureResidual> finalPoints_;
  std::vector<double> overlayPoints_;
  std::vector<StelvarPictureLine> overlayLines_;
};

// The source back from the struct. Of the final orientation only what the
// pictures show comes across: its row and its points' roles and residuals.
inline PictureSource PictureSourceOfValues(const StelvarPictureValues& values) {
  using namespace picture_data;
  PictureSource source;
  Camera& k = source.photograph.camera;
  long double* const camera[8] = {&k.x0, &k.y0, &k.c, &k.k1, &k.k2, &k.k3, &k.p1, &k.p2};
  for (int i = 0; i < 8; ++i) *camera[i] = values.camera[i];
  for (std::size_t i = 0; i < values.pointCount; ++i)
    source.photograph.points.push_back(ControlPointOf(values.points[i]));
  if (values.hasCorrected != 0) {
    source.corrected.emplace();
    for (std::size_t i = 0; i < values.correctedCount; ++i)
      source.corrected->push_back(ControlPointOf(values.corrected[i]));
  }
  source.chosen.assign(values.chosen, values.chosen + values.chosenCount);
  if (values.hasSolutions != 0) {
    source.solutions.emplace();
    for (std::size_t i = 0; i < values.solutionCount; ++i) {
      std::array<long double, 12> row{};
      for (std::size_t j = 0; j < 12; ++j) row[j] = values.solutions[12 * i + j];
      source.solutions->push_back(Solution::FromRow(row));
    }
  }
  if (values.hasFinal != 0) {
    ResectionResult final;
    final.ok = true;
    for (std::size_t i = 0; i < 12; ++i) final.row[i] = values.finalRow[i];
    for (std::size_t i = 0; i < values.finalPointCount; ++i) {
      const StelvarPictureResidual& r = values.finalPoints[i];
      PointResidual point;
      point.number = r.number;
      point.role = static_cast<PointRole>(r.role);
      point.hasResidual = r.hasResidual != 0;
      point.vx = r.vx;
      point.vy = r.vy;
      final.points.push_back(point);
    }
    source.finalOrientation = std::move(final);
  }
  source.solutionsComputation = ComputationStampOf(values.solutionsComputation);
  source.finalComputation = ComputationStampOf(values.finalComputation);
  source.latestComputation = ComputationStampOf(values.latestComputation);
  for (std::size_t i = 0; i < values.overlayLineCount; ++i) {
    const StelvarPictureLine& line = values.overlayLines[i];
    if (line.first > values.overlayPointCount || line.count > values.overlayPointCount - line.first) continue;
    OverlayLine overlay;
    overlay.closed = line.closed != 0;
    for (std::size_t k = line.first; k < line.first + line.count; ++k)
      overlay.points.emplace_back(values.overlayPoints[2 * k], values.overlayPoints[2 * k + 1]);
    source.overlay.push_back(std::move(overlay));
  }
  return source;
}

}  // namespace stelvar
