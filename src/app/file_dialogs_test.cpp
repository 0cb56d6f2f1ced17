// The real file dialogs (no hook): Czech under an English system locale, and
// each kind of file starting in the folder last used for it, also in a new
// main window (the folders outlive the window in the settings, which the test
// program keeps in a folder of its own).

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QSettings>
#include <QTreeView>
#include <QLineEdit>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include "app/app_test_support.h"
#include "app/quorvan.h"

namespace stelvar::testing {

class FileDialogsTest : public QObject {
  Q_OBJECT

 private:
  struct Seen {
    QString folder;
    QStringList buttons;
  };

  // Answers the next file dialog once it is on screen: notes its folder and
  // button texts, then chooses `file` (an empty name: Storno). A dialog still
  // reading its folder may ignore an accept (it has no selected file yet), so
  // the answer is repeated until that dialog has closed; after ten seconds it
  // is rejected, so a fault fails the test instead of hanging it.
  static void AnswerDialog(Seen& seen, const QString& file) {
    // Owned by the application, so a timer still waiting when the test ends
    // goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    auto answering = std::make_shared<QPointer<QFileDialog>>();
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, file, answering, ticks] {
      QPointer<QFileDialog>& dialog = *answering;
      if (*ticks > 0 && (dialog.isNull() || !dialog->isVisible())) {
        timer->stop();
        timer->deleteLater();
        return;
      }
      if (dialog.isNull()) {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (shown == nullptr || !shown->isVisible()) return;
        dialog = shown;
        seen.folder = QDir(dialog->directory()).canonicalPath();
        seen.buttons.clear();
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
          seen.buttons.push_back(button->text().remove(QLatin1Char('&')));
        }
      }
      if (file.isEmpty() || *ticks > 1000) {
        ++*ticks;
        dialog->reject();
      } else {
        ++*ticks;
        // Typed as a user types it: selectFile() with a path in another
        // folder changes the folder first, and a busy dialog may not have
        // done so when accept() reads the name back.
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          edit->setText(file);
        } else {
          dialog->selectFile(file);
        }
        static_cast<QDialog*>(dialog.data())->accept();  // as the Otevřít button does
      }
    });
    timer->start();
  }

 private slots:
  void dialogsSpeakCzechAndRememberTheirFolders() {
    auto app = std::make_unique<AppFixture>();
    QVERIFY(QDir().mkpath(app->PathOf(QStringLiteral("kamera"))));
    QVERIFY(QDir().mkpath(app->PathOf(QStringLiteral("protokoly"))));
    const QString camera = app->Write(QStringLiteral("kamera/c.txt"), kCameraFile);
    const QString cameraFolder = QDir(app->PathOf(QStringLiteral("kamera"))).canonicalPath();
    const QString protocolFolder = QDir(app->PathOf(QStringLiteral("protokoly"))).canonicalPath();
    app->Main().SetFileHook(nullptr);

    Seen seen;
    AnswerDialog(seen, camera);
    app->Trigger("Nastkameru1");
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Parametry kamery načteny"));
    QVERIFY2(seen.buttons.contains(QStringLiteral("Otevřít")), qPrintable(seen.buttons.join(u'|')));
    QVERIFY2(seen.buttons.contains(QStringLiteral("Storno")), qPrintable(seen.buttons.join(u'|')));

    // Another kind of file does not start in the camera's folder.
    AnswerDialog(seen, QString());
    app->Trigger("Nastorientaci1");
    QVERIFY(seen.folder != cameraFolder);

    AnswerDialog(seen, protocolFolder + QStringLiteral("/p.txt"));
    app->Main().UlozClick();
    QVERIFY2(seen.buttons.contains(QStringLiteral("Uložit")), qPrintable(seen.buttons.join(u'|')));
    QVERIFY(QFile::exists(protocolFolder + QStringLiteral("/p.txt")));

    // The camera's dialog, saving too, starts where the camera came from.
    AnswerDialog(seen, QString());
    app->Trigger("Uloitkameru1");
    QCOMPARE(seen.folder, cameraFolder);

    // A new main window, as at the next start: the folders are still known.
    auto next = std::make_unique<AppFixture>();
    next->Main().SetFileHook(nullptr);
    AnswerDialog(seen, QString());
    next->Trigger("Nastkameru1");
    QCOMPARE(seen.folder, cameraFolder);
    AnswerDialog(seen, QString());
    next->Main().UlozClick();
    QCOMPARE(seen.folder, protocolFolder);
  }

  // Sizes, dates and types written in Czech whatever the system's locale
  // (the test runs under an English and under the C locale), in columns
  // wide enough for them.
  void sizesDatesAndTypesAreCzech() {
    auto app = std::make_unique<AppFixture>();
    const QString camera = app->Write(QStringLiteral("c.txt"), kCameraFile);
    QSettings().setValue(QStringLiteral("folders/camera"), QFileInfo(camera).absolutePath());
    app->Main().SetFileHook(nullptr);

    QStringList row;
    QStringList cut;
    int ticks = 0;
    int seen = 0;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      const QAbstractItemModel* model = view->model();
      int found = -1;
      for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
        if (model->index(r, 0, view->rootIndex()).data().toString() == QStringLiteral("c.txt")) found = r;
      }
      // The folder is read in the background; a few more rounds let the
      // columns fit what came in.
      if ((found < 0 || ++seen < 5) && ++ticks < 500) return;
      for (int c = 0; found >= 0 && c < model->columnCount(view->rootIndex()); ++c) {
        row.push_back(model->index(found, c, view->rootIndex()).data().toString());
        // What the column's contents need, as the view measures them.
        const int needed = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c);
        if (view->header()->sectionSize(c) < needed) {
          cut.push_back(model->headerData(c, Qt::Horizontal).toString());
        }
      }
      auto* sidebar = dialog->findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
      if (sidebar->viewport()->width() < sidebar->sizeHintForColumn(0)) cut.push_back(QStringLiteral("sidebar"));
      timer->stop();
      timer->deleteLater();
      dialog->reject();
    });
    timer->start();
    app->Trigger("Nastkameru1");

    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    const QFileInfo info(camera);
    QCOMPARE(row.size(), 4);
    QCOMPARE(row.at(1), czech.formattedDataSize(info.size()));
    QCOMPARE(row.at(2), QStringLiteral("Soubor TXT"));
    QCOMPARE(row.at(3), czech.toString(info.lastModified(), QLocale::ShortFormat));
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut columns: ") + cut.join(u'|')));
  }
};

}  // namespace stelvar::testing

QObject* NewFileDialogsTest() { return new stelvar::testing::FileDialogsTest; }

#include "file_dialogs_test.moc"
