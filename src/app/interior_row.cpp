#include "app/interior_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

#include "workbench/workbench.h"

namespace stelvar {

InteriorRow::InteriorRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InteriorRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("Určit prvky vnitřní orientace"), this);
  label->setObjectName(QStringLiteral("LabelInterior"));
  row->addWidget(label);
  for (int i = 0; i < kInteriorCount; ++i) {
    if (!(kEstimableInterior & InteriorBit(i))) continue;
    const QString name = QString::fromUtf8(kInteriorNames[i]);
    auto* box = new QCheckBox(name, this);
    box->setObjectName(QStringLiteral("CheckBox_") + name);
    row->addWidget(box);
    boxes_.emplace_back(i, box);
  }
  row->addStretch();
}

InteriorMask InteriorRow::Mask() const {
  InteriorMask mask = 0;
  for (const auto& [index, box] : boxes_) {
    if (box->isChecked()) mask |= InteriorBit(index);
  }
  return mask;
}

void InteriorRow::PlaceInTabOrder(QWidget* before, QWidget* after) {
  QWidget* previous = before;
  for (const auto& entry : boxes_) {
    if (previous != nullptr) QWidget::setTabOrder(previous, entry.second);
    previous = entry.second;
  }
  if (after != nullptr) QWidget::setTabOrder(previous, after);
}

void OfferEstimatedCamera(Workbench& workbench, QWidget* parent) {
  const std::optional<ResectionResult>& result = workbench.FinalOrientation();
  if (!result || result->interior.estimated == 0) return;
  const std::optional<CameraFieldTexts> fields = workbench.EstimatedCameraFields();
  if (!fields) return;
  // The values themselves, as the fields will show them.
  QStringList values;
  for (int i = 0; i < kInteriorCount; ++i) {
    if (result->interior.estimated & InteriorBit(i)) {
      values << QStringLiteral("%1 = %2").arg(QString::fromUtf8(kInteriorNames[static_cast<std::size_t>(i)]),
                                              QString::fromStdString((*fields)[static_cast<std::size_t>(i)]));
    }
  }
  const QString names = values.join(QStringLiteral(", "));
  const QMessageBox::StandardButton answer =
      QMessageBox::question(parent, QStringLiteral("Prvky vnitřní orientace"),
                            QStringLiteral("Převzít odhadnuté prvky vnitřní orientace (%1) do polí kamery?\n"
                                           "Soubor > Uložit kameru je pak uloží.")
                                .arg(names),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer == QMessageBox::Yes) workbench.TakeEstimatedCamera();
}

}  // namespace stelvar
