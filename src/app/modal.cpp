#include "app/modal.h"

#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace stelvar {

void ShowModalCentred(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
  dialog.show();
  dialog.activateWindow();
}

QFont MonospaceFont(int pointSize) {
  const QString courier = QStringLiteral("Courier New");
  QFont font = QFontDatabase::hasFamily(courier) ? QFont(courier) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(pointSize);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

}  // namespace stelvar
