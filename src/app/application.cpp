#include "app/application.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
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

const QLocale& Czech() {
  static const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
  return czech;
}

// The file system model writes sizes and dates with the system's locale;
// this view of it writes them in Czech.
class CzechFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  static constexpr int kSize = 1;
  static constexpr int kModified = 3;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files != nullptr && role == Qt::DisplayRole && (index.column() == kSize || index.column() == kModified)) {
      const QModelIndex source = mapToSource(index);
      if (index.column() == kSize) {
        // Folders have no size, as in the model itself.
        return files->isDir(source) ? QString() : Czech().formattedDataSize(files->size(source));
      }
      return Czech().toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// The type column: Qt takes a file's type from the shared MIME database in
// the system's language, or in English where it has no translation. A
// Czech word and the name's ending say it in every case.
class CzechFileTypes : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Složka");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("Soubor") : QStringLiteral("Soubor ") + suffix.toUpper();
  }
};

}  // namespace

void MakeFileDialogCzech(QFileDialog& dialog) {
  dialog.setLocale(Czech());
  // One for every dialog, kept to the end: the model asks it from its own
  // thread, possibly while the dialog is being taken down.
  static auto* const types = new CzechFileTypes;
  dialog.setIconProvider(types);
  dialog.setProxyModel(new CzechFileColumns(&dialog));
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  const int width = std::max(dialog.width(), 760);
  dialog.resize(width, std::max(dialog.height(), 440));
  // The places on the left ("Počítač" and the folders) shown whole too.
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  auto* sidebar = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
  if (splitter != nullptr && sidebar != nullptr) {
    const int needed = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() +
                       sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    splitter->setSizes({needed, width - needed});
  }
}

QIcon StelvarIcon() { return QIcon(QStringLiteral(":/stelvar/stelvar.svg")); }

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
  setWindowIcon(StelvarIcon());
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
