#pragma once
// The application object: titled "Quorvan", speaking Czech in Qt's own
// dialogs too, and the top-level report of errors that escape a handler (a
// message box instead of an abrupt end).

#include <QApplication>
#include <QIcon>

class QFileDialog;

namespace stelvar {

// Qt's own texts (file dialogs, standard buttons) in Czech whatever the
// system's locale: Qt's Czech translations, and "Storno" for Cancel as the
// program's own dialogs say it. False when Qt's translations are missing
// (the texts then stay English; nothing else changes).
bool InstallCzechTexts(QCoreApplication& application);

// The file dialog in Czech beyond its translated texts: sizes, dates and
// file types, which Qt formats with the system's locale, and columns wide
// enough for them. Call before the dialog is shown.
void MakeFileDialogCzech(QFileDialog& dialog);

// The program's icon, built into the program.
QIcon StelvarIcon();

class StelvarApplication : public QApplication {
  Q_OBJECT

 public:
  StelvarApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace stelvar
