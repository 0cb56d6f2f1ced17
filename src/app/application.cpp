#include "app/application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <exception>

namespace stelvar {

namespace {

// Qt's Czech says "Zrušit"; the program's dialogs say "Storno", and so must
// the file dialogs and the progress dialog beside them. Installed after Qt's
// translations, so it is asked first.
class CancelIsStorno : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(sourceText, "Cancel") == 0 || qstrcmp(sourceText, "&Cancel") == 0) {
      return QStringLiteral("Storno");
    }
    return QString();
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallCzechTexts(QCoreApplication& application) {
  auto* qt = new QTranslator(&application);
  const bool loaded = qt->load(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
                      qt->load(QStringLiteral("qtbase_cs"), QStringLiteral("/usr/share/qt6/translations"));
  if (loaded) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
  QCoreApplication::installTranslator(new CancelIsStorno(&application));
  return loaded;
}

StelvarApplication::StelvarApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The application title is the display name as well; it is not set
  // separately, because the platform would append an explicit display name
  // to every window caption ("Stelvar — Quorvan" instead of "Stelvar").
  setApplicationName(QStringLiteral("Quorvan"));
  // Where QSettings keeps the last folder of each kind of file.
  setOrganizationName(QStringLiteral("Stelvar"));
  InstallCzechTexts(*this);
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
