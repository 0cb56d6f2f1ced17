#pragma once
// Control points in a declared reference system: its code resolved, the
// points converted into the frame the methods compute in, and positions
// given back in the declared system. PROJ does the resolving and the
// arithmetic behind a small interface, so that the core needs no PROJ and
// stelvar-cli loads it only for a run that declares a system.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace stelvar {

// What the reference-system library tells of a code.
struct CrsDescription {
  bool ok = false;
  std::string error;  // why not, in Czech (never PROJ's own text)
  CrsKind kind = CrsKind::Projected;
  bool leftHanded = false;  // a projected system's first two axes, in its definition's order
  std::string name;
  double semiMajor = 0;
  double inverseFlattening = 0;
};

class CrsService {
 public:
  virtual ~CrsService() = default;
  virtual CrsDescription Describe(const std::string& code) = 0;
  // Runs a PROJ pipeline over the points, in place (forward, or its
  // inverse); false with a Czech reason when it cannot.
  virtual bool Transform(const std::string& pipeline, bool inverse, std::vector<std::array<double, 3>>& xyz,
                         std::string& error) = 0;
};

// A reference system's code as every face takes it: an authority and a
// number, or two joined by '+' for a compound system ("EPSG:5514+5705").
// Nothing else reaches PROJ: a PROJ string could name files to read.
bool IsCrsCode(const std::string& code);

// The frame of points declared in `code`. A projected system sets the
// handedness itself; `given`, when the user also named one, must agree.
// Failures: CrsRefused (`text` the code, `detail` the reason),
// FrameConflict (`text` the code, `setting` the frame given).
Expected<ObjectFrame> DeclareCrs(CrsService& service, const std::string& code,
                                 std::optional<Handedness> given = std::nullopt);

// The points of a geographic or geocentric system converted into the local
// east-north-up frame about their middle (which `frame` then records); the
// points of any other frame as they are. CrsRefused with `number` (and `count` 1) when a
// geographic coordinate is out of its range, or when the conversion fails.
Expected<std::vector<ControlPoint>> PointsInLocalFrame(CrsService& service, ObjectFrame& frame,
                                                       std::vector<ControlPoint> points);

// The points converted into the local frame `frame` already fixed (its
// origin kept): the same conversion for every later edit of a photograph.
Expected<std::vector<ControlPoint>> PointsInFixedFrame(CrsService& service, const ObjectFrame& frame,
                                                       std::vector<ControlPoint> points);

// A position of the computation given back in the declared system (for a
// geographic one: longitude, latitude [deg], height [m]); the position
// itself for a frame without a local one. Nothing when PROJ cannot.
std::optional<std::array<long double, 3>> FromLocalFrame(CrsService& service, const ObjectFrame& frame,
                                                         const std::array<long double, 3>& local);

}  // namespace stelvar
