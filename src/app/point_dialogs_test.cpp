// The method chooser and the three point-selection dialogs: filling, marks,
// settings, and the outcome of "Výpočet".

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "app/app_test_support.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "data/test_files.h"
#include "matrix/matice.h"
#include "workbench/workbench.h"

namespace stelvar::testing {

// Drives the method chooser and the point-selection dialogs through the real menu actions and
// mouse clicks of a running main window, then reads back grid cells, status lines, protocol lines
// and the chosen-point slots. QtTest calls init before and cleanup after each test and each data
// row, so no window state or loaded table passes from one to the next. Open brings a dialog up the
// way a user would; Click and Marks then work on its grid, with rows counted from 1 because row 0
// is the header.
class PointDialogsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  TForm4& Chooser() { return app->Windows().Form4(); }
  // 1 .. 3: the chooser's radio buttons; 4: the final orientation.
  PointSelectionDialog& Dialog(int radio) {
    // The final orientation has its own dialog with no radio button behind it; the number 4 exists
    // just in these tests. Whatever is not 4, 1 or 2 falls through to the dialog of radio button
    // 3.
    if (radio == 4) return app->Windows().Form12();
    if (radio == 1) return app->Windows().Form6();
    if (radio == 2) return app->Windows().Form7();
    return app->Windows().Form8();
  }
  // "Vnější orientace", the radio button, "Dále".
  PointSelectionDialog& Open(int radio) {
    // The final orientation starts from its own menu command, so the chooser is never shown on
    // this path.
    if (radio == 4) {
      app->Trigger("Vyrovnani1");
      return Dialog(radio);
    }
    app->Trigger("vnjorientace1");
    // The button is set explicitly on each opening, because the chooser remembers the last choice
    // and starts on button 3.
    Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(radio))->setChecked(true);
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    return Dialog(radio);
  }
  static QPoint CellCentre(PointSelectionDialog& dialog, int column, int row) {
    QTableView* grid = dialog.Grid();
    // The model holds data rows only, the titles being its horizontal header: grid row 1 is model
    // row 0, and row 8 is model row 7.
    const QModelIndex index = grid->model()->index(row - 1, column);
    // The cell has to be scrolled into view first; visualRect of a row below the visible part
    // would give a point outside the viewport, and the click would miss it.
    grid->scrollTo(index);
    return grid->visualRect(index).center();
  }
  static void Click(PointSelectionDialog& dialog, int column, int row, Qt::MouseButton button = Qt::LeftButton) {
    // The event goes to the viewport, not to the table itself, since visualRect gives viewport
    // coordinates and item views take their mouse input there.
    QTest::mouseClick(dialog.Grid()->viewport(), button, {}, CellCentre(dialog, column, row));
  }
  static QStringList Marks(PointSelectionDialog& dialog) {
    QStringList marks;
    // RowCount includes the header, so ten points give 11 and the loop visits rows 1 to 10. Column
    // 6 is "Použít".
    for (int row = 1; row < dialog.RowCount(); ++row) {
      marks.push_back(dialog.Cell(6, row));
    }
    return marks;
  }

 private slots:
  void init() {
    app = std::make_unique<AppFixture>();
    // Both tables are needed before the orientation commands can be used; tests that want other
    // data load it over these.
    app->LoadCamera(kCameraFile);
    app->LoadPoints(PointsFile(10));
  }
  // Destroying the fixture here, not when the next one is built, means two sets of windows do not
  // exist at once.
  void cleanup() { app.reset(); }

  // QtTest pairs the two by name: computeOutcomes runs once for each row that computeOutcomes_data
  // adds.
  void computeOutcomes_data();
  void computeOutcomes();
  void theThresholdIsAutomaticUnlessTyped();
  void aConversionErrorLeavesBothDialogsOpen();
  void wrongCountClosesAndKeepsTheSlots();

  void chooserStartsWithLeastSquaresAndKeepsTheChoice() {
    app->Trigger("vnjorientace1");
    const char* captions[3] = {"Voxelová metoda - minimální počet bodů 3", "Genetická metoda - minimální počet bodů 4",
                               "Vyrovnání MNČ - minimální počet bodů 4"};
    for (int i = 1; i <= 3; ++i) {
      auto* radio = Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(i));
      QCOMPARE(radio->text(), QString::fromUtf8(captions[i - 1]));
      // Exactly one button, the third, may be checked at the first opening.
      QCOMPARE(radio->isChecked(), i == 3);
    }
    QCOMPARE(Chooser().findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("Dále"));
    // Choosing a button other than the default makes the last check meaningful: a chooser that
    // reset itself would show button 3 again.
    Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    app->Trigger("vnjorientace1");
    QVERIFY(Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->isChecked());
  }

  // A failed load discards the tables: a camera loaded afterwards must not
  // offer the orientation again, and "Dále" (reached from a chooser left
  // open) says why nothing opens.
  void afterAFailedPointLoadNothingOpensSilently() {
    app->LoadPoints(PointsFile(2));
    app->LoadCamera(kCameraFile);
    QVERIFY(!app->Action("vnjorientace1")->isEnabled());
    // The slot is called directly, since the disabled menu command can no longer bring the chooser
    // up.
    Chooser().Button1Click();
    // Index 0 is the newest status line, because WriteStatus inserts at the top of the list.
    QCOMPARE(app->StatusTexts().at(0), QStringLiteral("Chyba - nejsou načteny vlícovací body"));
    for (int radio = 1; radio <= 3; ++radio) {
      QVERIFY(!Dialog(radio).isVisible());
    }
  }

  void dialogsFillTheGrid_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("marked");
    QTest::newRow("voxel") << 1 << "Voxelová metoda - nastavení" << 3;
    QTest::newRow("genetic") << 2 << "Genetická metoda - nastavení" << 4;
    QTest::newRow("least squares") << 3 << "Vyrovnání MNČ - nastavení" << 4;
    // All ten points of the fixture start marked here, while the approximate methods start with as
    // many as the chooser's captions give as their minimum.
    QTest::newRow("final orientation") << 4 << "Vyrovnání vnější orientace - nastavení" << 10;
  }
  void dialogsFillTheGrid() {
    QFETCH(int, radio);
    QFETCH(QString, caption);
    QFETCH(int, marked);
    PointSelectionDialog& dialog = Open(radio);
    const bool fromChooser = radio != 4;  // the final orientation opens straight from the menu
    QVERIFY(dialog.isVisible());
    // A dialog opened with "Dále" leaves the chooser visible behind it.
    QCOMPARE(Chooser().isVisible(), fromChooser);
    QCOMPARE(dialog.windowTitle(), caption);
    // Ten points plus the header row.
    QCOMPARE(dialog.RowCount(), 11);
    const QStringList header{"Č.b", "X [m]", "Y [m]", "Z [m]", "x [pixel]", "y [pixel]", "Použít"};
    for (int c = 0; c < 7; ++c) {
      QCOMPARE(dialog.Cell(c, 0), header[c]);
      // The titles are compared twice, through Cell and through the model's header, so that the
      // two views of row 0 cannot drift apart.
      QCOMPARE(dialog.Grid()->model()->headerData(c, Qt::Horizontal).toString(), header[c]);
    }
    const QStringList row3{"3", "103.25", "203.5", "33", "1030.125", "821.75"};
    for (int c = 0; c < 6; ++c) {
      QCOMPARE(dialog.Cell(c, 3), row3[c]);
    }
    QStringList expected;
    // The first rows are the marked ones: with marked = 4, rows 1 to 4 say ANO and rows 5 to 10
    // say NE.
    for (int row = 1; row <= 10; ++row) {
      expected.push_back(row <= marked ? QStringLiteral("ANO") : QStringLiteral("NE"));
    }
    QCOMPARE(Marks(dialog), expected);

    // Marks never survive a reopening.
    Click(dialog, 2, 8);
    // The click just made changed row 8 to ANO, or to NE in the final orientation, where every row
    // starts marked. Either way a mark that survived would break the last comparison.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);  // Storno
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Chooser().isVisible(), fromChooser);
    // The chooser is still open with its button checked, so "Dále" alone brings the dialog back;
    // the final orientation has to go through the menu again.
    if (fromChooser) {
      QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    } else {
      Open(radio);
    }
    QCOMPARE(Marks(dialog), expected);
  }

  void anyButtonAnywhereInADataRowToggles() {
    PointSelectionDialog& dialog = Open(3);
    // Least squares starts with rows 1 to 4 marked, so row 5 goes from NE to ANO here and back to
    // NE with the next click, made in another column with another button.
    Click(dialog, 0, 5);
    QCOMPARE(dialog.Cell(6, 5), QStringLiteral("ANO"));
    Click(dialog, 3, 5, Qt::RightButton);
    QCOMPARE(dialog.Cell(6, 5), QStringLiteral("NE"));
    // Row 1 starts as ANO, so a single click on the mark column itself must leave NE.
    Click(dialog, 6, 1, Qt::MiddleButton);
    QCOMPARE(dialog.Cell(6, 1), QStringLiteral("NE"));

    // The header row and the empty space below the rows change nothing.
    const QStringList before = Marks(dialog);
    QHeaderView* header = dialog.Grid()->horizontalHeader();
    // The point lies 5 pixels inside the title of "Použít", the column where a click would most
    // plausibly be taken for a toggle.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(6) + 5, 5));
    QCOMPARE(Marks(dialog), before);
  }

  void settingsHaveTheirListsAndKeepTheUsersText_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("combo");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("initial");
    QStringList decimals;
    for (int i = 1; i <= 15; ++i) {
      decimals.push_back(QString::number(i));
    }
    // The list ends with an empty item, twenty in all. aConversionErrorLeavesBothDialogsOpen
    // relies on it being the last one.
    decimals << "18"
             << "20"
             << "25"
             << "30"
             << "";
    QTest::newRow("voxel distance") << 1 << 1 << "Přibližná vzdálenost kamery od objektu v metrech"
                                    << QStringList{"1",  "2",  "3",  "4",   "5",   "7",   "10",  "15",  "20",
                                                   "25", "35", "50", "100", "200", "500", "800", "1000"}
                                    << "5";
    QTest::newRow("voxel decimals") << 1 << 2 << "Faktor přesnosti výpočtu v počtu desetinných míst" << decimals
                                    << "11";
    QTest::newRow("genetic failures") << 2 << 1 << "Počet špatných pokusů - půlení kroku"
                                      << QStringList{"1", "5", "10", "15", "20", "25", "35", "50", "100"} << "15";
    QTest::newRow("genetic distance") << 2 << 2 << "Přibližná vzdálenost kamery od objektu v metrech"
                                      << QStringList{"1",  "2",  "3",  "4",   "5",   "7",   "10",  "15",
                                                     "20", "30", "50", "100", "250", "500", "1000"}
                                      << "5";
    // Shown with the locale's separator: a decimal point in this suite.
    QTest::newRow("genetic tolerance") << 2 << 3 << "Tolerance výpočtu - přesnost vstupní pupily"
                                       << QStringList{"1",       "0.1",      "0.01",      "0.001",     "0.0001",
                                                      "0.00001", "0.000001", "0.0000001", "0.00000001"}
                                       << "0.0001";
    QTest::newRow("least-squares tolerance")
        << 3 << 1 << "Tolerance výpočtu"
        << QStringList{"100", "10", "1", "0.1", "0.01", "0.001", "0.0001", "0.00001", "0.000001"} << "0.1";
  }
  void settingsHaveTheirListsAndKeepTheUsersText() {
    QFETCH(int, radio);
    QFETCH(int, combo);
    QFETCH(QString, label);
    QFETCH(QStringList, items);
    QFETCH(QString, initial);
    PointSelectionDialog& dialog = Open(radio);
    // ComboBoxN and LabelN belong together by number; the buddy check below confirms the pairing.
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox%1").arg(combo));
    QVERIFY(box != nullptr);
    // Only an editable box has a line edit, which the typing below needs.
    QVERIFY(box->isEditable());
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) {
      shown.push_back(box->itemText(i));
    }
    QCOMPARE(shown, items);
    QCOMPARE(box->currentText(), initial);
    auto* caption = dialog.findChild<QLabel*>(QStringLiteral("Label%1").arg(combo));
    QCOMPARE(caption->text(), label);
    QCOMPARE(caption->buddy(), box);

    // Selecting everything makes the typed text replace the initial value; otherwise the digits
    // would be added to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("77"));
    // Return is the key at which an editable combo box may insert its text as a new item. 77 is in
    // none of the lists, so an insertion would raise the count.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), items.size());  // typed text is not added to the list
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    // Reopening through the chooser works because the data rows use buttons 1 to 3 only.
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QCOMPARE(box->currentText(), QStringLiteral("77"));
  }
};

// ---- "Výpočet" ------------------------------------------------------------------

namespace {

// The facade of the examples with its first three points moved onto one line
// along the cornice: no voxel solution exists for them.
QByteArray CollinearPoints() {
  // Points 1 to 3 share Y = 1250 and Z = 255 and differ only in X: 1000, 1010, 1020. The voxel
  // dialog marks the first three rows by itself, so it picks exactly these.
  return "1 1000 1250 255 1116.02 541.43\n"
         "2 1010 1250 255 3300.50 450.10\n"
         "3 1020 1250 255 5551.29 358.26\n"
         "4 1022.950 1250.000 240.315 5719.12 3466.82\n"
         "5 1001.130 1250.000 240.302 1155.95 3549.42\n";
}

}  // namespace

void PointDialogsTest::computeOutcomes_data() {
  QTest::addColumn<int>("radio");
  QTest::addColumn<QByteArray>("points");
  QTest::addColumn<QString>("cameraField3");  // replaces LabeledEdit3 when not empty
  QTest::addColumn<QStringList>("settings");  // ComboBox1, 2, ... texts; empty keeps a box
  QTest::addColumn<int>("outcome");
  QTest::addColumn<QStringList>("newStatus");  // newest first
  QTest::addColumn<bool>("protocolGrows");

  const QByteArray examples = ExampleFile("points.txt");
  // Newest first means the distortion correction, listed second, was reported before the
  // orientation.
  const QStringList done{"Přibližná orientace - výpočet proveden", "Oprava o distorze provedena"};
  const QStringList failed{"Chyba - Přibližná orientace - výpočet nelze provést"};
  const QStringList badCamera{"Chyba - Špatné hodnoty parametrů kamery"};
  const auto success = static_cast<int>(ComputeOutcome::Success);
  QTest::newRow("voxel") << 1 << examples << "" << QStringList{"", ""} << success << done << true;
  QTest::newRow("genetic") << 2 << examples << "" << QStringList{"", "", ""} << success << done << true;
  QTest::newRow("least squares") << 3 << examples << "" << QStringList{""} << success << done << true;
  // The third field is the principal point's Y. Text that is no number must stop the run with one
  // status line and nothing in the protocol.
  QTest::newRow("bad camera field") << 3 << examples << "abc" << QStringList{""}
                                    << static_cast<int>(ComputeOutcome::BadCamera) << badCamera << false;
  // Only ComboBox1, the approximate distance, is set to 35; the empty second text leaves the
  // decimals at their initial value.
  QTest::newRow("voxel on collinear points") << 1 << CollinearPoints() << "" << QStringList{"35", ""}
                                             << static_cast<int>(ComputeOutcome::MethodFailed) << failed << false;
  QTest::newRow("final orientation") << 4 << examples << "" << QStringList{"", ""} << success
                                     << QStringList{"Vyrovnání vnější orientace - výpočet proveden",
                                                    "Oprava o distorze provedena"}
                                     << true;
  // Image coordinates that no single camera could have seen: the reason, then the failure.
  QTest::newRow("final orientation on inconsistent points")
      << 4 << CollinearPoints() << "" << QStringList{"", ""} << static_cast<int>(ComputeOutcome::MethodFailed)
      << QStringList{"Chyba - Vyrovnání vnější orientace - výpočet nelze provést",
                     "Chyba - žádná orientace nesouhlasí alespoň se 4 body v mezích hranice hrubé chyby"}
      << false;
}

void PointDialogsTest::computeOutcomes() {
  QFETCH(int, radio);
  QFETCH(QByteArray, points);
  QFETCH(QString, cameraField3);
  QFETCH(QStringList, settings);
  QFETCH(int, outcome);
  QFETCH(QStringList, newStatus);
  QFETCH(bool, protocolGrows);

  // These loads replace the tables that init put in.
  app->LoadCamera(ExampleFile("camera.txt"));
  app->LoadPoints(points);
  // The field is overwritten after the camera is loaded, because loading fills the fields and
  // would undo it.
  if (!cameraField3.isEmpty()) {
    app->Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit3"))->setText(cameraField3);
  }
  PointSelectionDialog& dialog = Open(radio);
  // Settings count from 0 and the boxes from 1: settings[0] goes to ComboBox1.
  for (int i = 0; i < settings.size(); ++i) {
    if (!settings[i].isEmpty()) {
      dialog.findChild<QComboBox*>(QStringLiteral("ComboBox%1").arg(i + 1))->setCurrentText(settings[i]);
    }
  }
  // Taken after the dialog is open, so that only what "Výpočet" itself writes counts as new.
  const QStringList statusBefore = app->StatusTexts();
  const std::size_t protocolBefore = app->Main().ProtocolLines().size();

  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);

  // RunComputation waits in a nested event loop and joins its worker before returning, so the
  // outcome is already there when mouseClick returns. The check also guards the dereference on the
  // next line.
  QVERIFY(dialog.LastOutcome().has_value());
  QCOMPARE(static_cast<int>(*dialog.LastOutcome()), outcome);
  QVERIFY(app->Messages().isEmpty());
  QCOMPARE(app->StatusTexts().mid(0, newStatus.size()), newStatus);
  // The lines right under the new ones must be the former top three, which shows that no extra
  // line was written. With two new lines, entries 2 to 4 must equal the old 0 to 2. The full lists
  // could differ, since the status list drops its oldest line beyond eleven.
  QCOMPARE(app->StatusTexts().mid(newStatus.size(), 3), statusBefore.mid(0, 3));
  QCOMPARE(app->Main().ProtocolLines().size() > protocolBefore, protocolGrows);
  QVERIFY(!dialog.isVisible());
  // Success, a bad camera and a failed method all close both windows; only a conversion error,
  // tested separately, leaves them open.
  QVERIFY(!Chooser().isVisible());
}

// The example house measured to about 2 px. The threshold box starts at
// "auto", the first item, and the protocol says what it chose; a typed 3 is
// 3 pix exactly and cuts good points.
void PointDialogsTest::theThresholdIsAutomaticUnlessTyped() {
  app->LoadCamera(ExampleFile("camera.txt"));
  app->LoadPoints(testing::kNoisyHousePoints);
  // Runs the final orientation once; an empty text leaves the threshold box as it is. A failed
  // check inside returns from the lambda only, though QtTest still records the failure.
  const auto run = [&](const QString& typed) {
    PointSelectionDialog& dialog = Open(4);
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    QCOMPARE(box->itemText(0), QStringLiteral("auto"));
    // Checked only when nothing is typed, on the first run, while the box still has its initial
    // text.
    if (typed.isEmpty()) QCOMPARE(box->currentText(), QStringLiteral("auto"));
    if (!typed.isEmpty()) {
      box->lineEdit()->selectAll();
      QTest::keyClicks(box->lineEdit(), typed);
    }
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    QCOMPARE(dialog.LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
  };
  const auto lineStarting = [&](const std::string& start) {
    std::string found;
    for (const std::string& line : app->Main().ProtocolLines()) {
      // rfind with position 0 matches at the start of the line only. The protocol grows at its
      // end, so the last match belongs to the latest run; without a match the result is empty.
      if (line.rfind(start, 0) == 0) found = line;  // the newest
    }
    return found;
  };
  run(QString());
  const std::string automatic = lineStarting("Hranice hrubé chyby [pix]: +");
  const std::string note = " (určena automaticky ze snímku)";
  // The size is compared first, because the subtraction would wrap around for a line shorter than
  // the note.
  QVERIFY2(automatic.size() > note.size() && automatic.substr(automatic.size() - note.size()) == note,
           automatic.c_str());
  // Positions are bytes: the prefix takes 29, as é needs two in UTF-8, so position 28 is the plus
  // sign. stod accepts the sign and stops at the blank before the note.
  QVERIFY(std::stod(automatic.substr(28)) > 5.0);
  QCOMPARE(lineStarting("Počet použitých bodů: "), std::string("Počet použitých bodů: 10"));

  run(QStringLiteral("3"));
  // The whole line is compared, so the note about the automatic choice must be absent for a typed
  // value.
  QCOMPARE(lineStarting("Hranice hrubé chyby [pix]: "), std::string("Hranice hrubé chyby [pix]: +3.000"));
  QVERIFY(lineStarting("Počet použitých bodů: ") != "Počet použitých bodů: 10");
}

void PointDialogsTest::aConversionErrorLeavesBothDialogsOpen() {
  PointSelectionDialog& dialog = Open(1);
  auto* decimals = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
  // The list has twenty items, so this is index 19.
  decimals->setCurrentIndex(decimals->count() - 1);  // the empty item
  QCOMPARE(decimals->currentText(), QString());
  const QStringList statusBefore = app->StatusLines();
  const std::vector<std::string> protocolBefore = app->Main().ProtocolLines();

  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);

  QCOMPARE(dialog.LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::ConversionError));
  QCOMPARE(app->Messages().size(), 1);
  // The wording is left open; the message just may not be empty.
  QVERIFY(!app->Messages().first().isEmpty());
  QCOMPARE(app->StatusLines(), statusBefore);
  QCOMPARE(app->Main().ProtocolLines(), protocolBefore);
  QVERIFY(dialog.isVisible());
  QVERIFY(Chooser().isVisible());
  // The slots were written before the settings were read.
  const Matice* chosen = app->Main().Bench().ChosenPointNumbers();
  QCOMPARE(static_cast<double>(chosen->GetPrvek(1, 1)), 1.0);
  QCOMPARE(static_cast<double>(chosen->GetPrvek(3, 1)), 3.0);
  // The voxel method starts with three marks, so the fourth slot holds 0.
  QCOMPARE(static_cast<double>(chosen->GetPrvek(4, 1)), 0.0);
}

void PointDialogsTest::wrongCountClosesAndKeepsTheSlots() {
  PointSelectionDialog& dialog = Open(2);
  // The genetic dialog opens with rows 1 to 4 marked; row 7 makes five, which it refuses.
  Click(dialog, 1, 7);  // a fifth mark
  const QStringList statusBefore = app->StatusLines();
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);

  QCOMPARE(dialog.LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::WrongCount));
  QCOMPARE(app->Messages(), QStringList{QStringLiteral("Chyba - špatný počet vlícovacích bodů")});
  QCOMPARE(app->StatusLines(), statusBefore);
  // Unlike a conversion error, a wrong count closes both windows.
  QVERIFY(!dialog.isVisible());
  QVERIFY(!Chooser().isVisible());
  const Matice* chosen = app->Main().Bench().ChosenPointNumbers();
  // The slots hold the first four marked numbers, 1 to 4; the fifth mark, point 7, displaces none
  // of them.
  for (int slot = 1; slot <= 4; ++slot) {
    QCOMPARE(static_cast<double>(chosen->GetPrvek(slot, 1)), static_cast<double>(slot));
  }
}

}  // namespace stelvar::testing

// The class is declared in this source file, so other sources get the test through this function.
// The object has no parent, and whoever calls this owns it.
QObject* NewPointDialogsTest() { return new stelvar::testing::PointDialogsTest; }

#include "point_dialogs_test.moc"
