// The window built with a dummy fourth method in the table: the chooser
// offers it as a fourth button and "Dále" opens its point-selection dialog,
// made from the row alone.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_test_support.h"
#include "app/application.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/quorvan.h"
#include "core/dummy_method.h"

namespace stelvar::testing {

class DummyMethodTest : public QObject {
  Q_OBJECT

 private slots:
  void theChooserOffersTheRowAndOpensItsDialog() {
    AppFixture app;
    app.LoadCamera(kCameraFile);
    app.LoadPoints(PointsFile(7));
    app.Trigger("vnjorientace1");
    TForm4& chooser = app.Windows().Form4();
    QCOMPARE(chooser.findChildren<QRadioButton*>().size(), 4);
    auto* dummy = chooser.findChild<QRadioButton*>(QStringLiteral("RadioButton4"));
    QVERIFY(dummy != nullptr);
    QCOMPARE(dummy->text(), QString::fromUtf8("Zkušební metoda - minimální počet bodů 5"));
    // The default stays least squares, the third button.
    QVERIFY(chooser.findChild<QRadioButton*>(QStringLiteral("RadioButton3"))->isChecked());
    QVERIFY(!dummy->isChecked());

    QTest::mouseClick(dummy, Qt::LeftButton, {}, QPoint(6, dummy->height() / 2));
    QVERIFY(dummy->isChecked());
    QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);

    PointSelectionDialog& dialog = app.Windows().Dialog(kDummyMethod);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.objectName(), QStringLiteral("FormDummy"));
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Zkušební metoda - nastavení"));
    QCOMPARE(dialog.RequiredMarks(), kDummyMarks);
    QStringList marks;
    for (int row = 1; row < dialog.RowCount(); ++row) marks.push_back(dialog.Cell(6, row));
    QCOMPARE(marks, QStringList({"ANO", "ANO", "ANO", "ANO", "ANO", "NE", "NE"}));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QString::fromUtf8("Rozptyl vzorků"));
    auto* spread = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    QCOMPARE(spread->count(), 3);
    QCOMPARE(spread->currentText(), QStringLiteral("2"));
    // A decimal point under the tests' English locale.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->currentText(), QStringLiteral("0.01"));
    QVERIFY(!app.Windows().Form8().isVisible());

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
  }
};

}  // namespace stelvar::testing

int main(int argc, char* argv[]) {
  // The windows remember folders in the user's settings: never the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvan"));
  QApplication::setOrganizationName(QStringLiteral("Stelvar"));
  stelvar::InstallCzechTexts(application);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  stelvar::testing::DummyMethodTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dummy_method_test.moc"
