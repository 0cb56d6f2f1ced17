#pragma once
// The four menu items whose enabled state changes while the program runs,
// and the one rule that moves them.

namespace stelvar {

struct MenuState {
  bool z1 = false;               // "Zobrazit orientaci"
  bool opravadistorze1 = false;  // "Oprava distorze" (Výpočty)
  bool vnjorientace1 = false;    // "Vnější orientace"
  bool opravadistorze2 = false;  // "Oprava distorze" (Výsledky)

  bool operator==(const MenuState&) const = default;
};

// What happened, as far as the menu is concerned.
enum class MenuEvent {
  CameraLoaded,
  CameraNotLoaded,  // cancelled or failed
  PointsLoaded,
  PointsNotLoaded,  // cancelled or failed
  CorrectionDone,
  CorrectionFailed,
};

// The menu after `event`, given the flags as the event left them. Items the
// event does not name keep their state.
MenuState MenuAfter(MenuEvent event, MenuState menu, bool cameraLoaded, bool pointsLoaded);

}  // namespace stelvar
