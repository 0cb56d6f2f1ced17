#include "app/application.h"

#include <QMessageBox>

#include <exception>

namespace stelvar {

StelvarApplication::StelvarApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The application title is the display name as well; it is not set
  // separately, because the platform would append an explicit display name
  // to every window caption ("Stelvar — Quorvan" instead of "Stelvar").
  setApplicationName(QStringLiteral("Quorvan"));
}

bool StelvarApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(activeModalWidget(), applicationDisplayName(), QString::fromUtf8(error.what()));
  } catch (...) {
    QMessageBox::critical(activeModalWidget(), applicationDisplayName(), QStringLiteral("Neznámá chyba"));
  }
  return false;
}

}  // namespace stelvar
