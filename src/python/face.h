#pragma once
// The Python module as a face of the typed core: it calls the operations of
// core/operations.h and turns their failures into StelvarError's two texts,
// the program's Czech message and an English summary. Kept free of Python,
// so the texts are checked without an interpreter.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/operations.h"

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

// The points of one photograph, checked on their way in.
using Photo = std::vector<ControlPoint>;

// The settings of `method` from given texts ('.' decimal mark; none: the
// dialog's initial text). Throws OrientError naming the refused setting.
OrientationSettings SettingsFromTexts(const MethodInfo& method, const std::vector<std::optional<std::string>>& given);

// The operations, a failure thrown as OrientError with the program's texts.
Approximation RunApproximate(const Camera& camera, const Photo& photo, const std::vector<bool>& use,
                             const OrientationSettings& settings, std::optional<std::uint64_t> seed,
                             char decimalSeparator, const ObjectFrame& frame = {});
ResectionResult RunResection(const Camera& camera, const Photo& photo, const std::vector<bool>& use,
                             const ResectionSettings& settings, const std::vector<Solution>* start,
                             const ObjectFrame& frame = {});
Camera ReadCamera(const std::string& path);
std::vector<ControlPoint> ReadPoints(const std::string& path);
std::vector<ImagePoint> CorrectPoints(const Camera& camera, const std::vector<ImagePoint>& measured);

}  // namespace stelvar::python
