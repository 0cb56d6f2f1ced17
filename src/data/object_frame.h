#pragma once
// The frame the control points' object coordinates are given in, and the
// right-handed Cartesian frame every method computes in.
//
// The national grids of the field are often left-handed: S-JTSK writes X to
// the south, Y to the west and Z up, and no rotation carries a right-handed
// camera frame into that. Swapping X and Y makes such a grid right-handed;
// the swap is a permutation, so it is exact and its own inverse, and the
// methods compute on the swapped coordinates bit for bit as on a right-handed
// file with its columns exchanged.
//
// Positions (centres, object coordinates) are handed back in the user's frame.
// A solution's matrix is then kept as the map that turns camera directions
// into the user's directions (the right-handed rotation with its first two
// rows exchanged), so that every projection of a user's point through it is
// the computing frame's projection to the last bit. Where a rotation is shown,
// it is the right-handed one, with a line saying which frame it belongs to.

#include <array>
#include <optional>
#include <string>

namespace stelvar {

enum class Handedness { Right, Left };

// A reference system declared by its code (PROJ resolves it). A projected
// system's coordinates are used as they are, in its own axis order (which
// may be left-handed: EPSG:5513 is X south, Y west). Geographic coordinates
// (longitude, latitude [degrees], ellipsoidal height [m], in the point
// file's X, Y, Z columns) and geocentric ones are converted exactly, without
// any datum shift, into a local right-handed Cartesian frame: east, north, up
// from `origin` on the system's ellipsoid.
enum class CrsKind { Projected, Geographic, Geocentric };

struct DeclaredCrs {
  std::string code;  // as given, "EPSG:4326"
  std::string name;  // the system's own name, as PROJ gives it
  CrsKind kind = CrsKind::Projected;
  double semiMajor = 0;          // [m], geographic and geocentric
  double inverseFlattening = 0;  // 0 for a sphere
  // The local frame's origin, in the declared system's coordinates (for a
  // geographic one: longitude, latitude [deg], height [m]).
  std::array<double, 3> origin{};
  bool operator==(const DeclaredCrs&) const = default;
};

struct ObjectFrame {
  Handedness handedness = Handedness::Right;
  std::optional<DeclaredCrs> crs;
  bool operator==(const ObjectFrame&) const = default;
};

// The points were converted into a local frame when they were loaded.
inline bool IsLocalFrame(const ObjectFrame& frame) { return frame.crs && frame.crs->kind != CrsKind::Projected; }

inline bool IsLeftHanded(const ObjectFrame& frame) { return frame.handedness == Handedness::Left; }

// A position between the user's frame and the computing frame (the same map
// both ways).
inline std::array<long double, 3> SwapIfLeft(const ObjectFrame& frame, const std::array<long double, 3>& p) {
  if (!IsLeftHanded(frame)) return p;
  return {p[1], p[0], p[2]};
}

// A 12-value row (r11 .. r33, X0, Y0, Z0) between the computing frame (a
// rotation and a centre there) and the user's frame (the camera-to-user
// direction map and the centre in the user's coordinates); the same map both
// ways: the first two rows of the matrix and the first two coordinates of the
// centre exchanged.
template <typename Row>
Row RowBetweenFrames(const ObjectFrame& frame, const Row& row) {
  if (!IsLeftHanded(frame)) return row;
  Row out = row;
  for (int j = 0; j < 3; ++j) {
    out[static_cast<std::size_t>(j)] = row[static_cast<std::size_t>(3 + j)];
    out[static_cast<std::size_t>(3 + j)] = row[static_cast<std::size_t>(j)];
  }
  out[9] = row[10];
  out[10] = row[9];
  return out;
}

// A user's-frame row as it is shown: the right-handed rotation (the frame the
// rotation and its angles belong to) with the centre in the user's frame.
template <typename Row>
Row StatedRow(const ObjectFrame& frame, const Row& userRow) {
  if (!IsLeftHanded(frame)) return userRow;
  Row out = RowBetweenFrames(frame, userRow);
  out[9] = userRow[9];
  out[10] = userRow[10];
  return out;
}

// The frame's name in the command line's and the JSON's words: "right", "left".
const char* FrameName(Handedness handedness);
// "right" or "left" (as the command line and a manifest write it); false for
// anything else.
bool ParseFrameName(const std::string& text, Handedness& handedness);

}  // namespace stelvar
