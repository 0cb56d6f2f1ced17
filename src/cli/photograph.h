#pragma once
// One photograph as stelvar-cli runs it: the window's commands in the
// window's order, on the typed operations of core/operations.h, and the
// --json document's object. The single run and --batch both call these, so
// a batch line carries exactly the fields a single run prints.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/json_writer.h"
#include "core/operations.h"

namespace stelvar {

struct MappingOutcome;

enum class RunResult { Ok, Failed, BadSetting };

// Where a written rectified image or orthophoto lies: the centre of output
// pixel (i, j) is origin + (i + 1/2) pixelSize u + (j + 1/2) pixelSize v.
// --ortho-sigma's raster and its values [m].
struct RectifiedSigma {
  std::string path;
  double min = 0, median = 0, max = 0;
};

struct RectifiedOutput {
  std::string file;
  std::string kind;  // "plane", "orthophoto"
  std::string resampling;
  std::array<double, 3> origin{}, u{}, v{};
  double pixelSize = 0;
  std::int64_t width = 0, height = 0;
  std::optional<RectifiedSigma> sigma;  // --ortho-sigma
};

// What one photograph's run said and left. Status lines and message boxes
// go to `err` as they come (oldest first, no time stamp); the protocol area
// is kept for printing at the end. Numbers are shown with the locale's
// decimal separator, as the window shows them.
class PhotographRun {
 public:
  PhotographRun(std::ostream& err, char decimalSeparator) : err_(err), decimalSeparator_(decimalSeparator) {}
  char DecimalSeparator() const { return decimalSeparator_; }

  void Status(const std::string& text);
  void Message(const std::string& text);
  const std::vector<std::string>& StatusLines() const { return status_; }
  const std::vector<std::string>& Messages() const { return messages_; }

  std::vector<std::string> protocol{""};  // as the window's protocol area starts
  // The line of a camera or control-point file that could not be read.
  std::string cameraFileFailure;
  std::string pointFileFailure;
  // The loaded photograph, its camera as the window's fields show it; its
  // points in the frame the methods compute in.
  std::optional<Photograph> photograph;
  // The points as the file gave them, where a declared reference system
  // converted them into a local frame: the export writes these.
  std::vector<ControlPoint> givenPoints;
  // The marked points of the last approximate method, and its rated rows.
  std::vector<long double> chosen;
  std::optional<std::vector<Solution>> solutions;
  std::optional<ResectionResult> finalOrientation;
  bool computed = false;
  // What --map mapped (cli/map_option.h).
  std::shared_ptr<const MappingOutcome> mapped;
  std::optional<RectifiedOutput> rectified;  // --rectify, --ortho

 private:
  std::ostream& err_;
  char decimalSeparator_;
  std::vector<std::string> status_;
  std::vector<std::string> messages_;
};

// What is wrong with `options` as one photograph's run (a setting its method
// does not take, a number that is not one, a wrong count of --use points);
// nothing when they can run.
std::optional<std::string> PhotographOptionsProblem(const CliOptions& options);

// A method's settings as the command line gives them ('.' decimal mark), the
// others at their dialog boxes' initial values, each through its one check;
// the final orientation's with --seed and --calibrate.
Expected<OrientationSettings> SettingsOf(const CliOptions& options, const MethodInfo& method);

// Runs the commands of `options` in the window's order; the first failure
// ends the run. Warnings about --use points go to `warnings`.
RunResult RunPhotograph(const CliOptions& options, PhotographRun& run, std::ostream& warnings);

// The fields of a run's --json document, into the object `json` has open:
// method, status, messages, protocol, solutions and, for the final
// orientation, "final".
void WritePhotographFields(JsonWriter& json, const CliOptions& options, const PhotographRun& run);

}  // namespace stelvar
