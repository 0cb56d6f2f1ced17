// The main window: start-up state, the menu's enabling as the Workbench
// reports it, the status list, the protocol area and its save and clear, the
// About box and the point display.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include "app/about.h"
#include "app/app_test_support.h"
#include "app/chooser.h"
#include "app/point_display.h"
#include "app/quorvan.h"
#include "workbench/workbench.h"

namespace stelvar::testing {
namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A status line: the time (hours, minutes, seconds, maybe AM/PM), ": ", the text.
const QRegularExpression kStatusLine(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?: (.*)$"));

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  QPlainTextEdit* Memo() { return app->Main().findChild<QPlainTextEdit*>(QStringLiteral("Memo2")); }
  QPushButton* Button(const char* name) { return app->Main().findChild<QPushButton*>(QString::fromUtf8(name)); }
  QString MenuState() {
    QString state;
    for (const char* name : {"Z1", "Opravadistorze1", "vnjorientace1", "Opravadistorze2", "Vyrovnani1"}) {
      state += app->Action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
  }

 private slots:
  void init() { app = std::make_unique<AppFixture>(); }
  void cleanup() { app.reset(); }

  void startsWithOneStatusLineAndTheAlwaysAvailableCommands() {
    TQuorvan& main = app->Main();
    QCOMPARE(main.objectName(), QStringLiteral("Quorvan"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Stelvar"));
    QCOMPARE(main.centralWidget()->size(), QSize(938, 386));
    QCOMPARE(main.minimumSize(), main.maximumSize());

    const QStringList lines = app->StatusLines();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = kStatusLine.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(2), QStringLiteral("Program Stelvar 1.0 spuštěn."));

    for (const char* name : {"Nastkameru1", "Uloitkameru1", "Nastorientaci1", "Konec1", "Help1"}) {
      QVERIFY2(app->Action(name)->isEnabled(), name);
    }
    QCOMPARE(MenuState(), QStringLiteral("00000"));

    QCOMPARE(main.ProtocolLines(), std::vector<std::string>{""});
    QCOMPARE(Memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QFontMetrics metrics(Memo()->font());
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));

    const char* labels[8] = {"Konstanta komory ", "X",           "Y", "Konstanta k1", "Konstanta k2", "Konstanta k3",
                             "Konstanta p1",      "Konstanta p2"};
    for (int i = 0; i < 8; ++i) {
      const QString name = QStringLiteral("LabeledEdit%1").arg(i + 1);
      auto* edit = main.findChild<QLineEdit*>(name);
      QVERIFY(edit != nullptr);
      QVERIFY(edit->text().isEmpty());
      auto* label = main.findChild<QLabel*>(name + QStringLiteral("Label"));
      QCOMPARE(label->text(), QString::fromUtf8(labels[i]));
      QCOMPARE(label->buddy(), edit);
    }
    QCOMPARE(Button("Ulož")->text(), QStringLiteral("Ulož protokol"));
    QCOMPARE(Button("Button1")->text(), QStringLiteral("Vymaž protokol"));

    for (QWidget* dialog :
         std::initializer_list<QWidget*>{&app->Windows().Form5(), &app->Windows().Form4(), &app->Windows().Form11()}) {
      QVERIFY(!dialog->isVisible());
    }
  }

  void statusTimeDropsTheZone_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("C") << "HH:mm:ss t"
                       << "HH:mm:ss";
    QTest::newRow("en_US") << "h:mm:ss AP t"
                           << "h:mm:ss AP";
    QTest::newRow("zone first") << "t HH:mm:ss"
                                << "HH:mm:ss";
    QTest::newRow("zone between") << "h:mm:ss t AP"
                                  << "h:mm:ss AP";
    QTest::newRow("quoted t stays") << "HH'at'mm:ss t"
                                    << "HH'at'mm:ss";
    QTest::newRow("only a zone") << "t"
                                 << "HH:mm:ss";
  }
  void statusTimeDropsTheZone() {
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(StatusTimeFormat(format), expected);
  }

  // The window's actions follow the Workbench's menu state (its rules are
  // tested there): "1" enabled, in the order Zobrazit orientaci, Oprava
  // distorze (Výpočty), Vnější orientace, Oprava distorze (Výsledky),
  // Vyrovnání vnější orientace (which follows Vnější orientace).
  void menuFollowsTheLoads_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("points only") << "P"
                                 << "10000";
    QTest::newRow("correction") << "CPK"
                                << "11111";
    QTest::newRow("correction, then a bad camera field") << "CPKk"
                                                         << "11111";
    QTest::newRow("too few points, then the camera again") << "CPpC"
                                                           << "11000";
  }
  void menuFollowsTheLoads() {
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    for (const QChar step : steps) {
      switch (step.toLatin1()) {
        case 'C':
          app->LoadCamera(kCameraFile);
          break;
        case 'c':
          app->LoadCamera("50,5\n");
          break;
        case 'P':
          app->LoadPoints(PointsFile(5));
          break;
        case 'p':
          app->LoadPoints(PointsFile(2));
          break;
        case 'x':
          app->Trigger("Nastorientaci1");  // no answer queued: cancelled
          break;
        case 'K':
          app->Trigger("Opravadistorze1");
          break;
        case 'k':
          app->Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit4"))->setText(QStringLiteral("abc"));
          app->Trigger("Opravadistorze1");
          break;
      }
    }
    QCOMPARE(MenuState(), expected);
  }

  void loadedCameraFillsTheFieldsAndTypingGoesToTheWorkbench() {
    app->LoadCamera(kCameraFile);
    const QStringList shown{"50.5", "-2.4", "1.75", "-2.1E-8", "0", "0", "1E-7", "0"};
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(app->Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit%1").arg(i + 1))->text(), shown[i]);
    }
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Parametry kamery načteny"));
    QCOMPARE(app->StatusTexts().at(1), QStringLiteral("Načten soubor: ") + app->PathOf(QStringLiteral("camera.txt")));

    auto* edit = app->Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("12.5"));
    QCOMPARE(app->Main().Bench().CameraFields()[0], std::string("12.5"));
  }

  // Another program's camera shows its model and its own fields in place of
  // the eight, laid out inside the box without overlapping; typing goes to
  // the Workbench; a Stelvar camera file brings the eight back.
  void aFieldModelsCameraShowsItsOwnFields() {
    TQuorvan& main = app->Main();
    app->LoadCamera(kCameraFile);
    app->LoadCamera("1 OPENCV 4000 3000 3100 3110 2000 1500 -0.1 0.02 1e-4 -2e-4\n");
    QVERIFY(!main.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"))->isVisibleTo(&main));
    QVERIFY(!main.findChild<QLabel*>(QStringLiteral("Label2"))->isVisibleTo(&main));
    auto* model = main.findChild<QLabel*>(QStringLiteral("CameraModelLabel"));
    QVERIFY(model != nullptr && model->isVisibleTo(&main));
    QCOMPARE(model->text(), QStringLiteral("Model kamery: COLMAP OPENCV"));
    const std::pair<const char*, const char*> shown[] = {
        {"fx", "3100"}, {"fy", "3110"},   {"cx", "2000"},    {"cy", "1500"},    {"k1", "-0.1"},
        {"k2", "0.02"}, {"p1", "0.0001"}, {"p2", "-0.0002"}, {"width", "4000"}, {"height", "3000"},
    };
    auto* box = main.findChild<QWidget*>(QStringLiteral("GroupBox1"));
    QList<QRect> taken;
    for (const auto& [name, text] : shown) {
      auto* edit = main.findChild<QLineEdit*>(QStringLiteral("ModelEdit_") + QLatin1String(name));
      QVERIFY2(edit != nullptr && edit->isVisibleTo(&main), name);
      QCOMPARE(edit->text(), QLatin1String(text));
      auto* label =
          main.findChild<QLabel*>(QStringLiteral("ModelEdit_") + QLatin1String(name) + QStringLiteral("Label"));
      QVERIFY2(label != nullptr && label->buddy() == edit, name);
      for (QWidget* widget : {static_cast<QWidget*>(edit), static_cast<QWidget*>(label)}) {
        const QRect place(widget->mapTo(box, QPoint(0, 0)), widget->size());
        QVERIFY2(box->rect().contains(place), name);
        for (const QRect& other : taken) QVERIFY2(!other.intersects(place), name);
        taken << place;
      }
    }
    QCOMPARE(main.findChild<QLabel*>(QStringLiteral("ModelEdit_widthLabel"))->text(), QStringLiteral("šířka"));

    auto* k1 = main.findChild<QLineEdit*>(QStringLiteral("ModelEdit_k1"));
    k1->clear();
    QTest::keyClicks(k1, QStringLiteral("-0.2"));
    QCOMPARE(main.Bench().ModelFields()->values[4], std::string("-0.2"));

    app->LoadCamera(kCameraFile);
    QVERIFY(main.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"))->isVisibleTo(&main));
    QVERIFY(main.findChild<QLabel*>(QStringLiteral("CameraModelLabel")) == nullptr);
    QCOMPARE(main.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"))->text(), QStringLiteral("50.5"));
  }

  void tooFewPointsShowTheMessageBox() {
    app->LoadPoints(PointsFile(2));
    QCOMPARE(app->Messages(), QStringList{QStringLiteral("Chyba v minimálním počtu vlícovacích bodů - snímek 1")});
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Chyba - Vlícovací body nenačteny do programu"));
  }

  void twelveStatusLinesLeaveTheNewestEleven() {
    for (int i = 1; i <= 11; ++i) {
      app->Main().WriteStatus("řádek " + std::to_string(i));
    }
    const QStringList texts = app->StatusTexts();
    QCOMPARE(texts.size(), 11);
    QCOMPARE(texts.first(), QStringLiteral("řádek 11"));
    QCOMPARE(texts.last(), QStringLiteral("řádek 1"));
    app->Main().WriteStatus("řádek 12");
    QCOMPARE(app->StatusTexts().size(), 11);
    QCOMPARE(app->StatusTexts().last(), QStringLiteral("řádek 2"));
  }

  void theNewestStatusLineStaysInSightAfterAClick() {
    TQuorvan& main = app->Main();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* list = main.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    for (int i = 1; i <= 10; ++i) {
      main.WriteStatus("řádek " + std::to_string(i));
    }
    // The lowest line in view, only partly shown: a click brings it into
    // view, through the window's real input path.
    const QPoint lowest(10, list->viewport()->height() - 2);
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, list->viewport()->mapTo(&main, lowest));
    QTRY_VERIFY2(list->verticalScrollBar()->value() > 0, "the click did not scroll the list");
    main.WriteStatus("nejnovější");
    QCoreApplication::processEvents();
    QCOMPARE(list->item(0)->text().section(QStringLiteral(": "), 1), QStringLiteral("nejnovější"));
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(0))));
  }

  void savingTheProtocolReplacesAnExistingFile() {
    const QString path = app->Write(QStringLiteral("protokol.txt"), "old content that is longer than the new\n");
    app->Main().AppendProtocolLine("Přibližná orientace");
    app->Main().AppendProtocolLine("  1.5");
    app->Answer(FileDialog::SaveDialog2, path);
    QTest::mouseClick(Button("Ulož"), Qt::LeftButton);

    // One empty first line, CP1250, CR LF after every line.
    QCOMPARE(ReadFile(path), QByteArray("\r\nP\xF8\x69\x62li\x9En\xE1 orientace\r\n  1.5\r\n"));
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Uložen protokol: ") + path);
    QVERIFY(app->Messages().isEmpty());
  }

  void aProtocolThatCannotBeWrittenShowsAMessageOnly() {
    app->Main().AppendProtocolLine("řádek");
    const QStringList before = app->StatusLines();
    app->Answer(FileDialog::SaveDialog2, app->PathOf(QStringLiteral("missing-folder/protokol.txt")));
    QTest::mouseClick(Button("Ulož"), Qt::LeftButton);
    QCOMPARE(app->Messages().size(), 1);
    QCOMPARE(app->StatusLines(), before);
    QCOMPARE(app->Main().ProtocolLines(), (std::vector<std::string>{"", "řádek"}));
  }

  void clearingLeavesNoLineAndTheNextLineComesFirst() {
    app->Main().AppendProtocolLine("a");
    QTest::mouseClick(Button("Button1"), Qt::LeftButton);
    QCOMPARE(app->Main().ProtocolLines(), std::vector<std::string>{});
    app->Main().AppendProtocolLine(" ");
    app->Main().AppendProtocolLine("b");
    QCOMPARE(app->Main().ProtocolLines(), (std::vector<std::string>{" ", "b"}));
    QCOMPARE(Memo()->toPlainText(), QStringLiteral(" \nb"));

    // A cleared protocol saves as an empty file.
    QTest::mouseClick(Button("Button1"), Qt::LeftButton);
    const QString path = app->PathOf(QStringLiteral("empty.txt"));
    app->Answer(FileDialog::SaveDialog2, path);
    QTest::mouseClick(Button("Ulož"), Qt::LeftButton);
    QVERIFY(QFile::exists(path));
    QCOMPARE(ReadFile(path), QByteArray());
  }

  void aboutBoxOpensAndCloses() {
    TForm5& about = app->Windows().Form5();
    app->Trigger("Help1");
    QVERIFY(about.isVisible());
    QVERIFY(about.isModal());
    QCOMPARE(about.windowTitle(), QStringLiteral("O programu"));
    QCOMPARE(about.size(), QSize(329, 166));
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
      texts.push_back(label->text());
    }
    QVERIFY(texts.contains(QStringLiteral("Verze programu: Stelvar 1.0")));
    QVERIFY(texts.contains(QStringLiteral("2011")));
    auto* close = about.findChild<QPushButton*>(QStringLiteral("Button1"));
    QCOMPARE(close->text(), QStringLiteral("Zavřít"));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }

  void pointDisplayShowsImageOne() {
    app->LoadPoints(PointsFile(12));
    app->Trigger("Z1");
    TForm11& display = app->Windows().Form11();
    QVERIFY(display.isVisible());
    QCOMPARE(display.windowTitle(), QStringLiteral("Orientace"));
    QCOMPARE(display.RowCount(), 13);
    const QStringList header{"Č.b", "X [m]", "Y [m]", "Z [m]", "x [pixel]", "y [pixel]"};
    for (int c = 0; c < 6; ++c) {
      QCOMPARE(display.Cell(c, 0), header[c]);
    }
    const QStringList row12{"12", "112.25", "212.5", "42", "1120.125", "884.75"};
    for (int c = 0; c < 6; ++c) {
      QCOMPARE(display.Cell(c, 12), row12[c]);
    }
    display.close();

    // After a failed load discarded the tables the item stays enabled but refuses.
    app->LoadPoints(PointsFile(2));
    app->Trigger("Z1");
    QVERIFY(!display.isVisible());
    QVERIFY(app->StatusTexts().at(0).startsWith(QStringLiteral("Chyba")));
  }

  void distortionItemsCorrectAndExport() {
    app->LoadCamera(kCameraFile);
    app->LoadPoints(PointsFile(5));
    app->Trigger("Opravadistorze1");
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Oprava o distorze provedena - orientace"));
    const QString path = app->PathOf(QStringLiteral("opravene.txt"));
    app->Answer(FileDialog::SaveDialog2, path);
    app->Trigger("Opravadistorze2");
    QVERIFY(ReadFile(path).startsWith("Snimek 1"));
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Uloženy vlícovací body: ") + path);
    QCOMPARE(app->Main().ProtocolLines(),
             (std::vector<std::string>{"Oprava vlícovacích bodů o distorzi objektivu", std::string(44, '*'),
                                       "Počet vypočtených bodů: 5"}));
  }

  void theFrameChosenByKeyIsTheOneTheComputationsTake() {
    auto* frame = app->Main().findChild<QComboBox*>(QStringLiteral("ComboBoxFrame"));
    QVERIFY(frame != nullptr);
    QCOMPARE(frame->currentText(), QStringLiteral("pravotočivá"));
    QVERIFY(!IsLeftHanded(app->Main().Bench().GetObjectFrame()));
    frame->setFocus();
    QTest::keyClick(frame, Qt::Key_Down);
    QCOMPARE(frame->currentText(), QStringLiteral("levotočivá (např. S-JTSK: X k jihu, Y k západu)"));
    QVERIFY(IsLeftHanded(app->Main().Bench().GetObjectFrame()));
    QTest::keyClick(frame, Qt::Key_Up);
    QVERIFY(!IsLeftHanded(app->Main().Bench().GetObjectFrame()));
  }

  // Typed into "Souřadnicový systém" and confirmed by Return: a projected
  // left-handed system sets the frame, which it then decides alone; a code
  // PROJ does not know leaves the system in force, with its line.
  void theReferenceSystemIsTypedAndSetsTheFrame() {
    auto* crs = app->Main().findChild<QComboBox*>(QStringLiteral("ComboBoxCrs"));
    auto* frame = app->Main().findChild<QComboBox*>(QStringLiteral("ComboBoxFrame"));
    QVERIFY(crs != nullptr && frame != nullptr);
    crs->setFocus();
    QTest::keyClicks(crs, QStringLiteral("EPSG:5513"));
    QTest::keyClick(crs, Qt::Key_Return);
    QVERIFY(app->Main().Bench().GetObjectFrame().crs.has_value());
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Souřadnicový systém: EPSG:5513 (S-JTSK / Krovak)"));
    QCOMPARE(frame->currentIndex(), 1);
    QVERIFY(!frame->isEnabled());
    QVERIFY(IsLeftHanded(app->Main().Bench().GetObjectFrame()));
    crs->lineEdit()->selectAll();
    QTest::keyClicks(crs, QStringLiteral("EPSG:99999"));
    QTest::keyClick(crs, Qt::Key_Return);
    QVERIFY(app->StatusTexts().at(0).startsWith(QStringLiteral("Chyba - souřadnicový systém EPSG:99999 nelze")));
    QCOMPARE(crs->currentText(), QStringLiteral("EPSG:5513"));
    crs->lineEdit()->selectAll();
    QTest::keyClick(crs, Qt::Key_Delete);
    QTest::keyClick(crs, Qt::Key_Return);
    QVERIFY(!app->Main().Bench().GetObjectFrame().crs.has_value());
    QVERIFY(frame->isEnabled());
  }

  void orientationOpensTheChooser() {
    app->LoadCamera(kCameraFile);
    app->LoadPoints(PointsFile(5));
    app->Trigger("vnjorientace1");
    TForm4& chooser = app->Windows().Form4();
    QVERIFY(chooser.isVisible());
    QCOMPARE(chooser.windowTitle(), QStringLiteral("Přibližná vnější orientace"));
    QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    QVERIFY(!chooser.isVisible());
  }
};

}  // namespace stelvar::testing

QObject* NewMainWindowTest() { return new stelvar::testing::MainWindowTest; }

#include "quorvan_test.moc"
