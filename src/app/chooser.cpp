#include "app/chooser.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

#include "app/modal.h"
#include "app/point_dialogs.h"
#include "workbench/methods.h"
#include "workbench/workbench.h"

namespace stelvar {

TForm4::TForm4(Workbench& workbench, QWidget* parent) : QDialog(parent), workbench_(workbench) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Přibližná vnější orientace"));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 12);
  column->setSpacing(8);
  for (const MethodInfo& method : Methods()) {
    if (method.chooserCaption == nullptr) continue;
    auto* radio = new QRadioButton(QString::fromUtf8(method.chooserCaption), this);
    radio->setObjectName(QStringLiteral("RadioButton%1").arg(radioButtons_.size() + 1));
    column->addWidget(radio);
    // Only at start-up; afterwards the user's last choice stays.
    if (&method == &DefaultMethod()) radio->setChecked(true);
    radioButtons_.push_back(radio);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* button1 = new QPushButton(QStringLiteral("Dále"), this);
  button1->setObjectName(QStringLiteral("Button1"));
  auto* button2 = new QPushButton(QStringLiteral("Storno"), this);
  button2->setObjectName(QStringLiteral("Button2"));
  buttons->addWidget(button1);
  buttons->addWidget(button2);
  column->addSpacing(8);
  column->addLayout(buttons);
  connect(button1, &QPushButton::clicked, this, &TForm4::Button1Click);
  connect(button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

void TForm4::SetDialogs(std::vector<PointSelectionDialog*> dialogs) { dialogs_ = std::move(dialogs); }

void TForm4::Button1Click() {
  // Tables discarded by a failed load: the refusal is the status line, so
  // "Dále" never ends without a word.
  if (!workbench_.OfferPointSelection()) {
    return;
  }
  for (std::size_t i = 0; i < radioButtons_.size() && i < dialogs_.size(); ++i) {
    if (radioButtons_[i]->isChecked() && dialogs_[i] != nullptr) {
      if (dialogs_[i]->Fill(workbench_)) {
        ShowModalCentred(*dialogs_[i]);
      }
      return;
    }
  }
}

void TForm4::Button2Click() { close(); }

}  // namespace stelvar
