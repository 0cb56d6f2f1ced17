// The real file dialogs (no hook): Czech under an English system locale, and
// each kind of file starting in the folder last used for it, also in a new
// main window (the folders outlive the window in the settings, which the test
// program keeps in a folder of its own).

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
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
};

}  // namespace stelvar::testing

QObject* NewFileDialogsTest() { return new stelvar::testing::FileDialogsTest; }

#include "file_dialogs_test.moc"
