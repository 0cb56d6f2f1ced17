#pragma once
// The operations over the typed values, free of any face: load a camera or
// the control points of a photograph, correct the image coordinates, orient
// approximately by a method of the table, the final orientation, project an
// object point, rate a solution. The Workbench (the window's state), the
// command line and Python call these; each makes its own Czech or English
// text of a Failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/methods.h"
#include "core/types.h"
#include "resection/resection.h"
#include "resection/resection_protocol.h"

namespace stelvar {

// A camera file as "Načíst kameru" reads it, each value exactly as written:
// Stelvar's own, or another program's recognised by its content
// (data/camera_formats.h; a wrong one fails with CameraFormat).
Expected<Camera> LoadCamera(const std::string& path);

// The camera a computation of the window uses after loading `camera`: each
// value as its field shows it, to 15 significant digits (a field model's
// values as its file gave them). Failure (FileValues) when a value does not
// read back.
Expected<Camera> CameraAsShown(const Camera& camera);

// A control-point file of one photograph as "Načíst orientaci" reads it,
// with its checks: unreadable, too many lines, a bad value, fewer than three
// points. On FileValues and TooFewPoints the failure's `file` is the read's
// (Kind::None: the file was read, its values were not usable).
Expected<std::vector<ControlPoint>> LoadControlPoints(const std::string& path);

// The points of one photograph checked for a computation: at least three,
// at most a table's rows (TooFewPoints, TooManyPoints).
std::optional<Failure> CheckPhotographSize(std::size_t points);

// Corrected image coordinates of measured points (x, and y pointing up;
// principal point not subtracted), in their order. NotCorrected when an
// arithmetic fault stops the correction.
Expected<std::vector<ImagePoint>> CorrectImagePoints(const Camera& camera, const std::vector<ImagePoint>& measured);

// The photograph's points with their image coordinates corrected (x, and y
// pointing up; principal point not subtracted), in their order, as "Oprava
// distorze" leaves them. NotCorrected when an arithmetic fault stops it.
Expected<std::vector<ControlPoint>> CorrectedPoints(const Photograph& photograph);
// Corrected points written as "Oprava distorze" of Výsledky saves them, one
// photograph's block. Throws std::exception when the file cannot be written.
void WriteCorrectedPoints(const std::string& path, const std::vector<ControlPoint>& points);

// Where an object point appears on the photograph of `solution`, as it would
// be measured (y pointing down, lens distortion included): the inverse of the
// correction, found by fixed-point steps to well below a thousandth of a
// pixel. Nothing for a point not in front of the camera, an empty slot, or
// when the steps do not settle (distortion too strong to invert there).
std::optional<ImagePoint> ProjectPoint(const Camera& camera, const Solution& solution, long double X, long double Y,
                                       long double Z);

// How `solution` fits every measured point of the photograph.
SolutionRating RateSolution(const Photograph& photograph, const Solution& solution);

// A method's typed settings from one text per setting of the table's row:
// each given text ('.' decimal mark) or, where none is given, the dialog
// box's initial text, through the setting's reading and its one range check.
Expected<OrientationSettings> MethodSettings(const MethodInfo& method,
                                             const std::vector<std::optional<std::string>>& given);
// A method's settings as its dialog opens, and their values in its row's order.
OrientationSettings InitialSettings(const MethodInfo& method);
std::vector<long double> InitialSettingValues(const MethodInfo& method);

struct Approximation {
  std::vector<Solution> solutions;    // the rows of the solutions table, each rated over all points
  std::vector<std::string> protocol;  // the method's protocol lines
};

// The approximate method of `settings` on the marked points (`use`: one flag
// a point, the marked rows taken in the photograph's order); empty marks the
// first rows as the dialog does. Throws std::invalid_argument for the final
// orientation's settings. The genetic method draws from `random` when
// given (the window keeps one generator across its runs), else from a
// generator of its own, seeded by `seed` or the clock. A ProtocolFailed
// failure carries the protocol's lines written before it failed.
Expected<Approximation> ApproximateOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                               const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                                               char decimalSeparator, UniformRandom* random = nullptr);

// The final orientation over the marked points (`use`: one flag a point;
// empty marks every point), with `start` as candidates when given. A
// failure's `detail` is the resection's own Czech reason and `methodReason`
// its ResectionFailure. The settings' `calibrate` names the interior
// parameters to estimate with it.
Expected<ResectionResult> FinalOrientation(const Photograph& photograph, const std::vector<bool>& use,
                                           const ResectionSettings& settings, const std::vector<Solution>* start);

// Its protocol, as the window writes it. Throws std::runtime_error when it
// cannot be written (a result that is not `ok`, or no memory left).
// With `inputs`, the header names what it was computed from.
std::vector<std::string> ResectionProtocol(const ResectionResult& result, char decimalSeparator,
                                           const ProtocolInputs* inputs = nullptr);

}  // namespace stelvar
