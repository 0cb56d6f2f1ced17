#include "workbench/menu.h"

namespace stelvar {

MenuState MenuAfter(MenuEvent event, MenuState menu, bool cameraLoaded, bool pointsLoaded) {
  // event              | Zobrazit | Oprava (Výpočty)  | Vnější orientace      | Oprava (Výsledky)
  // CameraLoaded       |          | if points loaded  | if points loaded      |
  // CameraNotLoaded    |          |                   |                       |
  // PointsLoaded       | enabled  | if camera loaded  | if camera loaded      |
  // PointsNotLoaded    |          |                   | disabled              |
  // CorrectionDone     |          |                   |                       | enabled
  // CorrectionFailed   |          |                   |                       | disabled
  // A failed camera load disables nothing: it only clears the flag, which keeps
  // a later point load from enabling the computations.
  const bool bothLoaded = cameraLoaded && pointsLoaded;
  switch (event) {
    case MenuEvent::CameraLoaded:
    case MenuEvent::PointsLoaded:
      menu.z1 = menu.z1 || event == MenuEvent::PointsLoaded;
      if (bothLoaded) {
        menu.opravadistorze1 = true;
        menu.vnjorientace1 = true;
      }
      break;
    case MenuEvent::CameraNotLoaded:
      break;
    case MenuEvent::PointsNotLoaded:
      menu.vnjorientace1 = false;
      break;
    case MenuEvent::CorrectionDone:
      menu.opravadistorze2 = true;
      break;
    case MenuEvent::CorrectionFailed:
      menu.opravadistorze2 = false;
      break;
  }
  return menu;
}

}  // namespace stelvar
