#pragma once
// What a point-selection dialog hands to the compute sequence of "Výpočet",
// and what became of it. The settings are the combo boxes' own texts, read
// by the conversions of the method table.

#include <string>
#include <vector>

#include "core/orientation_method.h"

namespace stelvar {

struct ComputeRequest {
  OrientationMethod method;
  // Grid column 6 holding "ANO", for the data rows 1 .. n top-down: the
  // measured points of image 1 in the point table's order.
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
