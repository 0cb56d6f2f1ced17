#pragma once
// What a point-selection dialog hands to the compute sequence of "Výpočet",
// and what became of it. The texts are the dialog's own, so the window and
// stelvar-cli go through the same conversions.

#include <string>
#include <vector>

namespace stelvar {

enum class OrientationMethod {
  Voxel,       // TForm6: three points, four solutions
  Genetic,     // TForm7: four points, two solutions
  MinimalSet,  // TForm8: four points, one solution
  Resection,   // the final orientation: every marked point, at least three
};

struct ComputeRequest {
  OrientationMethod method;
  // Grid column 0 of the data rows 1 .. n, top-down, in the window's number
  // form (UTF-8, the locale's decimal separator).
  std::vector<std::string> pointNumberTexts;
  // Grid column 6 holding "ANO", the same rows.
  std::vector<bool> marked;
  // The dialog's ComboBox1, ComboBox2, ... texts, in order.
  std::vector<std::string> comboTexts;
};

enum class ComputeOutcome {
  Success,
  WrongCount,       // message box; nothing computed
  BadCamera,        // a camera field is not a number
  MethodFailed,     // the method returned false; no protocol
  ProtocolFailed,   // the protocol writer failed; its lines so far stay
  ConversionError,  // a setting is not a number: message box, dialogs stay open
};

}  // namespace stelvar
