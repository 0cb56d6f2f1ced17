// A long computation off the window's thread: the window keeps painting,
// takes no commands, shows the busy cursor and after half a second a progress
// dialog whose "Storno" ends the method with its own status line, the
// previous protocol and results kept.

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

#include <chrono>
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

 private slots:
  void init() {
    app = std::make_unique<AppFixture>();
    app->LoadCamera(ExampleFile("camera.txt"));
    app->LoadPoints(ExampleFile("points.txt"));
  }
  void cleanup() { app.reset(); }

  void stornoEndsTheRunAndKeepsTheLastResults() {
    TQuorvan& main = app->Main();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    StartGenetic();  // a first result, quick
    QCOMPARE(app->Windows().Form7().LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    const std::vector<std::string> protocol = main.ProtocolLines();
    const std::vector<long double> solutions = Rows(main.Bench().OrientationSolutions());

    // The method is held back until Storno; it gives up after ten seconds so
    // that a failing test cannot hang.
    main.SetComputationHook([](const CancelToken& cancel) {
      for (int i = 0; i < 1000 && !cancel.Cancelled(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    PaintCounter counter;
    auto* memo = main.findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    memo->viewport()->installEventFilter(&counter);
    bool busyCursor = false, commandsDisabled = false, inputRefused = false, sawProgress = false;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, [&] {
      memo->viewport()->update();  // asks for a paint the running window must deliver
      auto* progress = main.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
      if (progress == nullptr || !progress->isVisible() || sawProgress) return;
      sawProgress = true;
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      commandsDisabled = !main.menuBar()->isEnabled() && !main.centralWidget()->isEnabled();
      // A click on "Vymaž protokol" does nothing meanwhile.
      QTest::mouseClick(main.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
      inputRefused = main.ProtocolLines() == protocol;
      auto* storno = progress->findChild<QPushButton*>();
      QCOMPARE(storno->text(), QStringLiteral("Storno"));
      QTest::mouseClick(storno, Qt::LeftButton);
    });
    watcher.start();
    const auto started = std::chrono::steady_clock::now();
    StartGenetic();
    watcher.stop();
    const auto took = std::chrono::steady_clock::now() - started;

    QVERIFY(sawProgress);
    QVERIFY(took >= std::chrono::milliseconds(500));
    QVERIFY(took < std::chrono::seconds(5));
    QVERIFY(busyCursor);
    QVERIFY(commandsDisabled);
    QVERIFY(inputRefused);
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
