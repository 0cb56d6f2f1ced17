#pragma once
// The Python module's one path into the core, kept free of Python so that
// the benchmark can time the very same calls from C++. Each step is a routine
// of the program (the distortion correction, the preparation of the chosen
// rows, the method table's run and protocol routines, the ranking of rows);
// this layer only builds the tables of one photograph from arrays, in the
// shape the Workbench builds them from files.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/camera.h"
#include "data/control_points.h"
#include "matrix/matice.h"
#include "resection/quality.h"
#include "resection/resection.h"
#include "workbench/compute.h"
#include "workbench/methods.h"

namespace stelvar::python {

// A refusal or a failure: what() is the program's Czech text, `summary` an
// English line for those who do not read it.
class OrientError : public std::runtime_error {
 public:
  OrientError(const std::string& message, std::string summary)
      : std::runtime_error(message), summary_(std::move(summary)) {}
  const std::string& Summary() const { return summary_; }

 private:
  std::string summary_;
};

// The points of one photograph as a control-point file holds them:
// number, X, Y, Z [m], x, y [px] measured (y pointing down).
struct Photo {
  std::vector<long double> numbers;
  std::vector<long double> xyz;  // n x 3, row-major
  std::vector<long double> xy;   // n x 2, row-major
  std::size_t Count() const { return numbers.size(); }
};

// The point table (n x 6) of a one-photograph load. Throws OrientError for
// fewer than three points or more than a table can hold.
std::unique_ptr<Matice> PointTable(const Photo& photo);

// The distortion correction of the program; throws OrientError when it stops.
std::unique_ptr<Matice> CorrectedTable(const Matice& table, const CameraParameters& camera);

// A method's settings: given texts ('.' decimal mark) where present, the
// dialog box's initial text where not, through the dialogs' conversion and
// checks (a refusal is an OrientError carrying the dialog's message).
std::vector<long double> MethodSettings(const MethodInfo& method, const std::vector<std::optional<std::string>>& given);

// The initial value of every setting of a method, as the dialog reads it.
std::vector<long double> InitialSettings(const MethodInfo& method);

struct ApproximateOutcome {
  std::unique_ptr<Matice> solutions;  // k x 12: r11 .. r33, X0, Y0, Z0
  std::vector<RowQuality> quality;    // of every row, over all points of the photograph
  std::vector<std::string> protocol;  // the method's protocol lines
};

// One of the approximate methods on the marked points (`use`: one flag a
// point, the marked rows taken in table order); empty marks the first rows
// as the dialog does.
ApproximateOutcome RunApproximate(const MethodInfo& method, const CameraParameters& camera, const Photo& photo,
                                  const std::vector<bool>& use, const std::vector<long double>& settings,
                                  std::optional<std::uint64_t> seed, char decimalSeparator);

// The final orientation over the marked rows (`use`: one flag a point; empty
// marks every point), with `start` rows as candidates when given. Throws
// OrientError with the program's status lines when it fails.
ResectionResult RunResection(const CameraParameters& camera, const Photo& photo, const std::vector<bool>& use,
                             const std::vector<long double>& settings, std::optional<std::uint64_t> seed,
                             const Matice* start);

// Its protocol, as the window writes it.
std::vector<std::string> ResectionProtocol(const ResectionResult& result, char decimalSeparator);

}  // namespace stelvar::python
