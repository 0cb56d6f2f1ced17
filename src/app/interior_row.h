#pragma once
// The final orientation's row "Určit prvky vnitřní orientace": one check box
// a parameter (c, x0, y0, k1, k2, p1, p2), none checked at first, so that
// the orientation runs with the camera as given until the user asks for
// more. And the offer, after a computation that estimated some of them, to
// take the estimates into the camera fields.

#include <QWidget>

#include <vector>

#include "resection/interior.h"

class QCheckBox;

namespace stelvar {

class Workbench;

class InteriorRow : public QWidget {
  Q_OBJECT
 public:
  explicit InteriorRow(QWidget* parent);
  InteriorMask Mask() const;
  // Tab goes from `before` through the boxes to `after`.
  void PlaceInTabOrder(QWidget* before, QWidget* after);

 private:
  std::vector<std::pair<int, QCheckBox*>> boxes_;
};

// Asks whether the camera fields take the estimated values of the last final
// orientation; with yes they do (the other fields stay as typed). Asks
// nothing when nothing was estimated.
void OfferEstimatedCamera(Workbench& workbench, QWidget* parent);

}  // namespace stelvar
