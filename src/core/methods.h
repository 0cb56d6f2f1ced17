#pragma once
// The orientation methods in one table: what each asks of a point-selection
// dialog or of the command line, and what runs it and writes its protocol.
// The dialogs, stelvar-cli and the compute sequence all read this table, so
// a new method is one row here plus its own files.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "core/method_settings.h"
#include "core/orientation_method.h"
#include "core/types.h"
#include "data/camera.h"
#include "matrix/matice.h"
#include "orientation/protocol.h"
#include "orientation/uniform_random.h"
#include "resection/resection.h"

namespace stelvar {

enum class SettingKind {
  Integer,  // the dialogs' integer conversion (sign and digits)
  Real,     // a window number with the locale's separator
};

// One combo box of a point-selection dialog.
struct MethodSetting {
  const char* label;               // beside the box
  std::vector<const char*> items;  // the list, written with a decimal comma
  const char* initial;             // the box's text when the program starts
  SettingKind kind;
  const char* option;  // stelvar-cli's option for it, without "--"
  // An integer above this is refused like a text that is not a number, with
  // the message "'text'" + aboveMaximum + maximum.
  int maximum = 2147483647;
  const char* aboveMaximum = nullptr;
  // A value outside (lowest, highest), both exclusive, is refused with the
  // message "'text'" + outOfRange.
  long double lowest = -std::numeric_limits<long double>::infinity();
  long double highest = std::numeric_limits<long double>::infinity();
  const char* outOfRange = nullptr;
  // A text, besides the numbers, that leaves the value to the program (the
  // final orientation's threshold: "auto", from the photograph's noise); it
  // reads as kAutomaticSetting. Null: numbers only.
  const char* automatic = nullptr;
};

// A setting's automatic text in a list of read values: zero, outside the
// range of every setting that has such a text.
constexpr long double kAutomaticSetting = 0;

// What a method gets when "Výpočet" runs it, and where it leaves its results.
struct MethodContext {
  // The points to work on, corrected: for a method of a fixed number of
  // marks the prepared table of the marked points; for one that takes every
  // marked point, all rows of image 1 with `use` telling the marks.
  const Matice& prepared;
  const std::vector<bool>& use;
  const CameraParameters& camera;
  const OrientationSettings& settings;  // the method's own alternative
  UniformRandom& random;
  // OrientationSolutions: replaced by the approximate methods, read as
  // starting candidates by the final orientation.
  std::unique_ptr<Matice>& solutions;
  std::optional<ResectionResult>& finalOrientation;
  int imageCount;  // images of the load (rows of ImageRowRanges)
  // Set by a method that can say why it failed (a "Chyba" text), and the
  // kind of that failure (ResectionFailure of the final orientation).
  std::string failureReason;
  int failureKind = 0;
};

// Marks of a method that takes every marked point: at least this many, and
// every row marked when its dialog opens.
constexpr int kEveryMarkedPoint = 0;
constexpr int kFewestMarkedPoints = 3;

struct MethodInfo {
  OrientationMethod method;
  const char* name;              // stelvar-cli's --method value
  const char* chooserCaption;    // radio button of the method chooser; null: not offered there
  const char* dialogObjectName;  // the point-selection dialog
  const char* dialogCaption;
  int marks;  // exactly this many marked, the first ones on opening; or kEveryMarkedPoint
  std::vector<MethodSetting> settings;
  // The value list of `settings` (in order, as read below) as the method's
  // typed settings: the one place the list becomes the struct.
  OrientationSettings (*settingsOf)(const std::vector<long double>& values);
  // False when the method failed.
  bool (*run)(MethodContext& context);
  bool (*writeProtocol)(const MethodContext& context, char decimalSeparator,
                        const ProtocolLineSink& appendProtocolLine);
  const char* doneStatus;  // after "Oprava o distorze provedena"
  const char* failedStatus;
  // stelvar-cli options of other methods that a user may expect to work here,
  // with the hint that says why they do not.
  std::vector<std::pair<const char*, const char*>> foreignOptionHints;
  const char* pictureCaption = "";  // how the pictures' captions name it
};

// A dialog text that does not convert; what() is the message box's text,
// quoting the text as the user left it.
class SettingConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string NotANumberMessage(const std::string& text);

// One box's text read as its setting: the number (an integer setting by the
// dialogs' integer conversion), then the setting's range, stated once in its
// row. Failure SettingNotANumber or SettingOutOfRange, naming the option and
// quoting the text.
Expected<long double> ParseSetting(const MethodSetting& setting, const std::string& text, char decimalSeparator);
// The message box's text of such a failure.
std::string SettingFailureText(const MethodSetting& setting, const Failure& failure);

// The dialog's box texts read as the method's settings, in the boxes' order
// (a missing text reads as empty). Throws SettingConversionError at the first
// text that does not convert.
OrientationSettings ReadMethodSettings(const MethodInfo& method, const std::vector<std::string>& texts,
                                       char decimalSeparator);
// The same texts read as the list of values, one a box.
std::vector<long double> ReadSettingValues(const MethodInfo& method, const std::vector<std::string>& texts,
                                           char decimalSeparator);
// One box's text read as its setting, by the same rules.
long double ReadMethodSetting(const MethodSetting& setting, const std::string& text, char decimalSeparator);

// A method's value list (its row's settings in order, as read above) as its
// typed settings: the one place the list becomes the struct and Check() runs.
// Throws std::invalid_argument for a list that no reading above makes (too
// short, an integer setting not an int, a value out of range).
VoxelSettings VoxelSettingsOf(const std::vector<long double>& values);
GeneticSettings GeneticSettingsOf(const std::vector<long double>& values);
MinimalSetSettings MinimalSetSettingsOf(const std::vector<long double>& values);
// The final orientation's two settings, threshold and confidence; the rest
// as ResectionSettings has them. Its ranges are checked by the resection. A
// threshold of kAutomaticSetting is the threshold from the photograph (at
// least ResectionSettings' default); any other is the threshold exactly.
ResectionSettings ResectionSettingsOf(const std::vector<long double>& values);

// Voxel, genetic, least squares (the chooser's order), then the final orientation.
const std::vector<MethodInfo>& Methods();
const MethodInfo& MethodOf(OrientationMethod method);
// The method whose settings these are.
const MethodInfo& MethodOf(const OrientationSettings& settings);
// By stelvar-cli's name; null for an unknown name.
const MethodInfo* FindMethod(std::string_view name);

}  // namespace stelvar
