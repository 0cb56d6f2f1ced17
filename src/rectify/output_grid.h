#pragma once
// The grid of a rectified image or an orthophoto in object coordinates: the
// centre of output pixel (i, j) is origin + (i + 1/2) s u + (j + 1/2) s v,
// u and v the unit vectors of the columns and rows, s the pixel size. An
// extent is given as GDAL's tools give one, the least and greatest
// coordinates along u and along -v ("up" the image): for a horizontal
// plane or an orthophoto (u = X, v = -Y) that is Xmin, Ymin, Xmax, Ymax.

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <vector>

namespace stelvar::rectify {

// More output pixels than this are refused before anything is computed:
// the output is written tile by tile, so memory does not bound it, but a
// mistyped pixel size (millimetres for metres) would otherwise run for hours.
constexpr std::int64_t kMaxOutputPixels = 1'000'000'000;

struct Extent {
  double minAlong = 0, minUp = 0, maxAlong = 0, maxUp = 0;  // [m]
};

struct OutputGrid {
  Eigen::Vector3d origin = Eigen::Vector3d::Zero();  // the top-left corner of the top-left pixel
  Eigen::Vector3d u = Eigen::Vector3d::UnitX();
  Eigen::Vector3d v = -Eigen::Vector3d::UnitY();
  double pixelSize = 0;  // [m]
  std::int64_t width = 0, height = 0;

  // At continuous pixel coordinates: (column + 1/2, row + 1/2) is a cell's centre.
  Eigen::Vector3d At(double column, double row) const { return origin + pixelSize * (column * u + row * v); }
  std::int64_t Pixels() const { return width * height; }
};

// The cells needed to cover `extent` at `pixelSize` on a plane through
// `point` with the axes u, v: its top-left corner at (minAlong, maxUp), as
// many whole cells as reach the far sides (a side that ends within a
// millionth of a cell of a whole count takes no extra cell). The counts are
// not capped here: the faces compare Pixels() with kMaxOutputPixels and say
// what it would be. Nothing for an empty or non-finite extent or size.
std::optional<OutputGrid> GridOver(const Eigen::Vector3d& point, const Eigen::Vector3d& u, const Eigen::Vector3d& v,
                                   const Extent& extent, double pixelSize);

// The least extent holding every point (their coordinates along u and -v),
// widened to whole multiples of the pixel size, so that footprints of
// photographs of one area share one grid. Nothing for no points.
std::optional<Extent> ExtentOf(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& u,
                               const Eigen::Vector3d& v, double pixelSize);

// The extent common to two; nothing when they do not overlap.
std::optional<Extent> Overlap(const Extent& a, const Extent& b);

// Whether `inner` lies within `outer` (to a millionth of a metre).
bool Covers(const Extent& outer, const Extent& inner);

}  // namespace stelvar::rectify
