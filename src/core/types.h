#pragma once
// What the field talks about, as plain values: the camera, a control point,
// a photograph, one solution row with its rating (geometry/solution.h), and a
// failure. Every face
// (the window's Workbench, stelvar-cli, Python) hands these to the operations
// of core/operations.h; the Matice tables of the seed's algorithms are made
// from them in one place, core/tables.h.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/camera.h"
#include "data/number_stream.h"
#include "data/object_frame.h"
#include "geometry/solution.h"

namespace stelvar {

// The interior orientation: camera constant, principal point [px] and the
// five Brown coefficients, in the units of the distortion correction.
using Camera = CameraParameters;

// Measured image coordinates [px]: x to the right, y downwards.
struct ImagePoint {
  long double x = 0;
  long double y = 0;
};

// One control point. An object point need not be measured yet: `image` is
// empty until it is (the measuring view adds points that way).
struct ControlPoint {
  long double number = 0;
  long double X = 0, Y = 0, Z = 0;  // [m]
  std::optional<ImagePoint> image;
};

// The points' object coordinates are in `frame`; the operations compute in
// its right-handed counterpart and give positions back in it.
struct Photograph {
  Camera camera;
  std::vector<ControlPoint> points;
  ObjectFrame frame{};
};

// Why an operation did not give its result: the kind, and what the face
// needs to word it (the Czech text is made at the face, see
// workbench/messages.h).
enum class FailureKind {
  FileUnreadable,         // `file` says why; `path` names it
  FileValues,             // a value of the file is not a number (or too few points, see `count`)
  TooManyPoints,          // `count`: the file's lines
  TooFewPoints,           // `count`: the photograph's points; `image` which one
  WrongCount,             // marked points: `count` marked, `wanted` (exactly, or at least for the final orientation)
  SettingNotANumber,      // `setting`: the option name; `text`: as given
  SettingOutOfRange,      // the same, beyond the setting's range
  NotMeasured,            // a marked point has no image coordinates: `number`
  NotCorrected,           // the distortion correction stopped (an arithmetic fault)
  MethodFailed,           // `detail`: the method's own Czech reason, when it gave one
  ProtocolFailed,         // the method's protocol could not be written
  MirroredFrame,          // the points fit their mirror image: `text` names the frame they fit ("left", "right")
  GeographicCoordinates,  // the points look like degrees of longitude and latitude taken for metres
  CrsRefused,             // a declared reference system: `text` the code, `detail` why (Czech), `number` a point
  FrameConflict,          // `setting` the frame given, which the system `text` contradicts
  CameraFormat,           // a camera file of another program's format is not right: `path`, the field
                          // `setting` ("" the file as a whole) and the Czech reason `detail`
};

struct Failure {
  FailureKind kind = FailureKind::MethodFailed;
  std::string detail;
  std::string path;
  FileReadFailure file;
  std::size_t count = 0;
  int wanted = 0;
  int image = 1;
  long double number = 0;
  std::string setting;
  std::string text;
  int methodReason = 0;               // MethodFailed: the method's own kind (ResectionFailure of the final orientation)
  std::vector<std::string> protocol;  // ProtocolFailed: the lines written before it failed
  // FileValues of a control-point file: the point number that is not one
  // (line 0: none), as written.
  std::size_t valueLine = 0;
  std::string valueToken;
};

// A result or the failure that stopped it.
template <typename T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}              // NOLINT: implicit, as a return value reads
  Expected(Failure failure) : failure_(std::move(failure)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

}  // namespace stelvar
