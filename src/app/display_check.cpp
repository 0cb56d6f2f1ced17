/*
 * Asks the caller's lookup for three environment variables, then scans the arguments; the first
 * hit answers true, and without one the answer is false.
 */
#include "app/display_check.h"

namespace stelvar {

bool DisplayAvailable(const EnvironmentLookup& lookup, std::span<const char* const> arguments) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = lookup(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  // Qt reads "-platform NAME" and "--platform NAME" alike.
  for (const char* argument : arguments) {
    // A string_view must not be built from a null pointer, so a null argument is read as empty
    // text.
    const std::string_view text(argument != nullptr ? argument : "");
    if (text == "-platform" || text == "--platform") return true;
  }
  return false;
}

}  // namespace stelvar
