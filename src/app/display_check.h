#pragma once
// Whether the window can start. Without a display Qt's platform plugin gives
// up by aborting the process, which a terminal user sees as a crash (make's
// "Error 134"); the program asks first and ends with one line saying what to
// do instead.

#include <functional>
#include <span>
#include <string_view>

namespace stelvar {

// Looks one environment variable up; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// True when an X11 display (DISPLAY) or a Wayland one (WAYLAND_DISPLAY) is
// named, or a Qt platform is chosen explicitly, by QT_QPA_PLATFORM or by
// Qt's own -platform argument (offscreen, vnc ...: whoever chooses one takes
// charge of it). Empty values count as unset.
bool DisplayAvailable(const EnvironmentLookup& lookup, std::span<const char* const> arguments);

// The line printed, with no line end, when no display is available.
inline constexpr std::string_view kNoDisplayMessage =
    "Chyba - okno nelze otevřít: není k dispozici žádný displej (není nastaveno DISPLAY ani "
    "WAYLAND_DISPLAY). Bez displeje: xvfb-run make run, nebo příkazová řádka ./bin/stelvar-cli --help";

}  // namespace stelvar
