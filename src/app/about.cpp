/*
 * Builds a dialog of fixed size from two centred labels and one button, whose click signal runs
 * the slot that closes it. The children take the dialog as parent, so Qt deletes them with it.
 */
#include "app/about.h"

#include <QLabel>
#include <QPushButton>

namespace stelvar {

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("O programu"));
  setFixedSize(329, 166);

  auto* version = new QLabel(QStringLiteral("Verze programu: Stelvar 1.0"), this);
  version->setObjectName(QStringLiteral("Label1"));
  version->setAlignment(Qt::AlignCenter);
  version->setGeometry(0, 24, 329, 20);

  auto* year = new QLabel(QStringLiteral("2011"), this);
  year->setObjectName(QStringLiteral("Label2"));
  year->setAlignment(Qt::AlignCenter);
  year->setGeometry(0, 56, 329, 20);

  auto* button1 = new QPushButton(QStringLiteral("Zavřít"), this);
  button1->setObjectName(QStringLiteral("Button1"));
  // Centred by hand: (329 - 75) / 2 = 127.
  button1->setGeometry(127, 116, 75, 25);
  connect(button1, &QPushButton::clicked, this, &TForm5::Button1Click);
}

void TForm5::Button1Click() { close(); }

}  // namespace stelvar
