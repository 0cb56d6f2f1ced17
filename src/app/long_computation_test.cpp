// A long computation off the window's thread: the window keeps painting,
// takes no commands, shows the busy cursor and after half a second a progress
// dialog whose "Storno" (clicked, Escape, or the dialog closed) ends the
// method with its own status line, the previous protocol and results kept.
// Closing the main window stops the method too, then closes the window.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "workbench/workbench.h"

namespace stelvar::testing {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

std::vector<long double> Rows(const Matice* m) {
  std::vector<long double> values;
  for (int i = 1; m != nullptr && i <= m->r(); ++i) {
    for (int j = 1; j <= m->s(); ++j) values.push_back(m->GetPrvek(i, j));
  }
  return values;
}

}  // namespace

class LongComputationTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  void StartGenetic() {
    app->Trigger("vnjorientace1");
    app->Windows().Form4().findChild<QRadioButton*>(QStringLiteral("RadioButton2"))->setChecked(true);
    app->Windows().Form4().Button1Click();
    app->Windows().Form7().Button2Click();
  }

  // The method is held back until stopped; it gives up after ten seconds so
  // that a failing test cannot hang.
  void HoldTheMethod() {
    app->Main().SetComputationHook([](const CancelToken& cancel) {
      for (int i = 0; i < 1000 && !cancel.Cancelled(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  // Runs the genetic method held back, and once the progress dialog is on
  // screen calls `act` with it, once. Returns how long the run took.
  std::chrono::steady_clock::duration RunHeld(const std::function<void(QProgressDialog&)>& act) {
    TQuorvan& main = app->Main();
    HoldTheMethod();
    bool acted = false;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, [&] {
      auto* progress = main.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
      if (progress == nullptr || !progress->isVisible() || acted) return;
      acted = true;
      act(*progress);
    });
    watcher.start();
    const auto started = std::chrono::steady_clock::now();
    StartGenetic();
    watcher.stop();
    return std::chrono::steady_clock::now() - started;
  }

  void ShowMain() {
    app->Main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&app->Main()));
  }

 private slots:
  void init() {
    app = std::make_unique<AppFixture>();
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
  }
  void cleanup() { app.reset(); }

  // Every stop goes in as real input does: to the progress dialog's QWindow
  // first, which hands it on to the dialog's widgets.
  void stornoEndsTheRunAndKeepsTheLastResults_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click on Storno") << QStringLiteral("click");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("the dialog's window closed") << QStringLiteral("close");
  }
  void stornoEndsTheRunAndKeepsTheLastResults() {
    QFETCH(QString, how);
    TQuorvan& main = app->Main();
    ShowMain();
    StartGenetic();  // a first result, quick
    QCOMPARE(app->Windows().Form7().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    const std::vector<std::string> protocol = main.ProtocolLines();
    const std::vector<long double> solutions = Rows(main.Bench().OrientationSolutions());

    PaintCounter counter;
    auto* memo = main.findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    memo->viewport()->installEventFilter(&counter);
    QTimer repaint;
    repaint.setInterval(20);
    // Asks for paints the running window must deliver.
    connect(&repaint, &QTimer::timeout, [&] { memo->viewport()->update(); });
    repaint.start();
    bool busyCursor = false, commandsDisabled = false, inputRefused = false, stornoPressed = false;
    const auto took = RunHeld([&](QProgressDialog& progress) {
      busyCursor =
          QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      commandsDisabled = !main.menuBar()->isEnabled() && !main.centralWidget()->isEnabled();
      // A click on "Vymaž protokol" does nothing meanwhile.
      auto* clear = main.findChild<QPushButton*>(QStringLiteral("Button1"));
      QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        clear->mapTo(&main, clear->rect().center()));
      inputRefused = main.ProtocolLines() == protocol;
      auto* storno = progress.findChild<QPushButton*>();
      QCOMPARE(storno->text(), QStringLiteral("Storno"));
      connect(storno, &QPushButton::pressed, [&] { stornoPressed = true; });
      QWindow* window = progress.windowHandle();
      if (how == QLatin1String("click")) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, storno->mapTo(&progress, storno->rect().center()));
      } else if (how == QLatin1String("escape")) {
        progress.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
      } else {
        window->close();
      }
    });
    repaint.stop();

    QVERIFY(took >= std::chrono::milliseconds(500));
    QVERIFY2(took < std::chrono::seconds(5), "the run was not stopped");
    QVERIFY(busyCursor);
    QVERIFY(commandsDisabled);
    QVERIFY(inputRefused);
    QCOMPARE(stornoPressed, how == QLatin1String("click"));
    QVERIFY(counter.paints > 3);
    QCOMPARE(app->Windows().Form7().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::MethodFailed));
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Chyba - výpočet přerušen"));
    QCOMPARE(main.ProtocolLines(), protocol);
    QCOMPARE(Rows(main.Bench().OrientationSolutions()), solutions);
    // Everything as before the run.
    QVERIFY(main.menuBar()->isEnabled() && main.centralWidget()->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(main.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog")) == nullptr);
    QVERIFY(!app->Windows().Form7().isVisible());
    QVERIFY(main.isVisible());
  }

  // Closing the main window, before the progress dialog is there or while
  // it is: the run stops, reports, and then the window closes.
  void closingTheWindowStopsTheRunThenCloses_data() {
    QTest::addColumn<bool>("beforeTheDialog");
    QTest::newRow("before the progress dialog") << true;
    QTest::newRow("with the progress dialog") << false;
  }
  void closingTheWindowStopsTheRunThenCloses() {
    QFETCH(bool, beforeTheDialog);
    TQuorvan& main = app->Main();
    ShowMain();
    std::chrono::steady_clock::duration took{};
    if (beforeTheDialog) {
      HoldTheMethod();
      QTimer::singleShot(100, [&main] { main.windowHandle()->close(); });
      const auto started = std::chrono::steady_clock::now();
      StartGenetic();
      took = std::chrono::steady_clock::now() - started;
    } else {
      took = RunHeld([&main](QProgressDialog&) { main.windowHandle()->close(); });
    }
    QVERIFY2(took < std::chrono::seconds(5), "the run was not stopped");
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Chyba - výpočet přerušen"));
    QVERIFY(!app->Windows().Form7().isVisible());
    QTRY_VERIFY(!main.isVisible());
  }

  void aShortRunShowsNoProgressDialog() {
    TQuorvan& main = app->Main();
    bool progressSeen = false;
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, [&] {
      progressSeen = progressSeen || main.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog")) != nullptr ||
                     !main.menuBar()->isEnabled();
    });
    watcher.start();
    main.SetComputationHook([](const CancelToken&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    StartGenetic();
    watcher.stop();
    QCOMPARE(app->Windows().Form7().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Přibližná orientace - výpočet proveden"));
    QVERIFY(!progressSeen);
  }
};

}  // namespace stelvar::testing

QObject* NewLongComputationTest() { return new stelvar::testing::LongComputationTest; }

#include "long_computation_test.moc"
