// The method chooser and the three point-selection dialogs: filling, marks,
// settings, and the outcome of "Výpočet".

#include <QComboBox>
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
#include "matrix/matice.h"
#include "workbench/workbench.h"

namespace stelvar::testing {

class PointDialogsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  TForm4& Chooser() { return app->Windows().Form4(); }
  PointSelectionDialog& Dialog(int radio) {
    if (radio == 1) return app->Windows().Form6();
    if (radio == 2) return app->Windows().Form7();
    return app->Windows().Form8();
  }
  // "Vnější orientace", the radio button, "Dále".
  PointSelectionDialog& Open(int radio) {
    app->Trigger("vnjorientace1");
    Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(radio))->setChecked(true);
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    return Dialog(radio);
  }
  static QPoint CellCentre(PointSelectionDialog& dialog, int column, int row) {
    QTableView* grid = dialog.Grid();
    const QModelIndex index = grid->model()->index(row - 1, column);
    grid->scrollTo(index);
    return grid->visualRect(index).center();
  }
  static void Click(PointSelectionDialog& dialog, int column, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(dialog.Grid()->viewport(), button, {}, CellCentre(dialog, column, row));
  }
  static QStringList Marks(PointSelectionDialog& dialog) {
    QStringList marks;
    for (int row = 1; row < dialog.RowCount(); ++row) {
      marks.push_back(dialog.Cell(6, row));
    }
    return marks;
  }

 private slots:
  void init() {
    app = std::make_unique<AppFixture>();
    app->LoadCamera(kCameraFile);
    app->LoadPoints(PointsFile(10));
  }
  void cleanup() { app.reset(); }

  void chooserStartsWithLeastSquaresAndKeepsTheChoice() {
    app->Trigger("vnjorientace1");
    const char* captions[3] = {"Voxelová metoda - minimální počet bodů 3", "Genetická metoda - minimální počet bodů 4",
                               "Vyrovnání MNČ - minimální počet bodů 4"};
    for (int i = 1; i <= 3; ++i) {
      auto* radio = Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(i));
      QCOMPARE(radio->text(), QString::fromUtf8(captions[i - 1]));
      QCOMPARE(radio->isChecked(), i == 3);
    }
    QCOMPARE(Chooser().findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("Dále"));
    Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    app->Trigger("vnjorientace1");
    QVERIFY(Chooser().findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->isChecked());
  }

  void dialogsFillTheGrid_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("marked");
    QTest::newRow("voxel") << 1 << "Voxelová metoda - nastavení" << 3;
    QTest::newRow("genetic") << 2 << "Genetická metoda - nastavení" << 4;
    QTest::newRow("least squares") << 3 << "Vyrovnání MNČ - nastavení" << 4;
  }
  void dialogsFillTheGrid() {
    QFETCH(int, radio);
    QFETCH(QString, caption);
    QFETCH(int, marked);
    PointSelectionDialog& dialog = Open(radio);
    QVERIFY(dialog.isVisible());
    QVERIFY(Chooser().isVisible());
    QCOMPARE(dialog.windowTitle(), caption);
    QCOMPARE(dialog.RowCount(), 11);
    const QStringList header{"Č.b", "X [m]", "Y [m]", "Z [m]", "x [pixel]", "y [pixel]", "Použít"};
    for (int c = 0; c < 7; ++c) {
      QCOMPARE(dialog.Cell(c, 0), header[c]);
      QCOMPARE(dialog.Grid()->model()->headerData(c, Qt::Horizontal).toString(), header[c]);
    }
    const QStringList row3{"3", "103.25", "203.5", "33", "1030.125", "821.75"};
    for (int c = 0; c < 6; ++c) {
      QCOMPARE(dialog.Cell(c, 3), row3[c]);
    }
    QStringList expected;
    for (int row = 1; row <= 10; ++row) {
      expected.push_back(row <= marked ? QStringLiteral("ANO") : QStringLiteral("NE"));
    }
    QCOMPARE(Marks(dialog), expected);

    // Marks never survive a reopening.
    Click(dialog, 2, 8);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);  // Storno
    QVERIFY(!dialog.isVisible());
    QVERIFY(Chooser().isVisible());
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QCOMPARE(Marks(dialog), expected);
  }

  void anyButtonAnywhereInADataRowToggles() {
    PointSelectionDialog& dialog = Open(3);
    Click(dialog, 0, 5);
    QCOMPARE(dialog.Cell(6, 5), QStringLiteral("ANO"));
    Click(dialog, 3, 5, Qt::RightButton);
    QCOMPARE(dialog.Cell(6, 5), QStringLiteral("NE"));
    Click(dialog, 6, 1, Qt::MiddleButton);
    QCOMPARE(dialog.Cell(6, 1), QStringLiteral("NE"));

    // The header row and the empty space below the rows change nothing.
    const QStringList before = Marks(dialog);
    QHeaderView* header = dialog.Grid()->horizontalHeader();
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
    decimals << "18" << "20" << "25" << "30" << "";
    QTest::newRow("voxel distance")
        << 1 << 1 << "Přibližná vzdálenost kamery od objektu v metrech"
        << QStringList{"1", "2", "3", "4", "5", "7", "10", "15", "20", "25", "35", "50", "100", "200", "500", "800",
                       "1000"}
        << "5";
    QTest::newRow("voxel decimals") << 1 << 2 << "Faktor přesnosti výpočtu v počtu desetinných míst" << decimals
                                    << "11";
    QTest::newRow("genetic failures") << 2 << 1 << "Počet špatných pokusů - půlení kroku"
                                      << QStringList{"1", "5", "10", "15", "20", "25", "35", "50", "100"} << "15";
    QTest::newRow("genetic distance")
        << 2 << 2 << "Přibližná vzdálenost kamery od objektu v metrech"
        << QStringList{"1", "2", "3", "4", "5", "7", "10", "15", "20", "30", "50", "100", "250", "500", "1000"}
        << "5";
    // Shown with the locale's separator: a decimal point in this suite.
    QTest::newRow("genetic tolerance")
        << 2 << 3 << "Tolerance výpočtu - přesnost vstupní pupily"
        << QStringList{"1", "0.1", "0.01", "0.001", "0.0001", "0.00001", "0.000001", "0.0000001", "0.00000001"}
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
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox%1").arg(combo));
    QVERIFY(box != nullptr);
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

    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("77"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), items.size());  // typed text is not added to the list
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QTest::mouseClick(Chooser().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QCOMPARE(box->currentText(), QStringLiteral("77"));
  }
};

}  // namespace stelvar::testing

QObject* NewPointDialogsTest() { return new stelvar::testing::PointDialogsTest; }

#include "point_dialogs_test.moc"
