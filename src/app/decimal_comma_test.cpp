// A run under the Czech locale: numbers in the fields, grids and settings
// with a decimal comma, and the status time in its long format.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include "app/app_test_support.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/point_display.h"
#include "app/quorvan.h"
#include "workbench/workbench.h"

namespace stelvar::testing {

class DecimalCommaTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> app;

  QLineEdit* Edit(int i) { return app->Main().findChild<QLineEdit*>(QStringLiteral("LabeledEdit%1").arg(i)); }

 private slots:
  void init() { app = std::make_unique<AppFixture>(); }
  void cleanup() { app.reset(); }

  void fieldsGridsAndSettingsUseTheComma() {
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    QCOMPARE(app->Main().DecimalSeparator(), ',');
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}: Program Stelvar 1.0 spuštěn.$"))
                .match(app->StatusLines().first())
                .hasMatch());

    app->LoadCamera(kCameraFile);
    const QStringList shown{"50,5", "-2,4", "1,75", "-2,1E-8", "0", "0", "1E-7", "0"};
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(Edit(i + 1)->text(), shown[i]);
    }

    app->LoadPoints(PointsFile(4));
    app->Trigger("Z1");
    QCOMPARE(app->Windows().Form11().Cell(1, 2), QStringLiteral("102,25"));
    app->Windows().Form11().close();

    app->Trigger("vnjorientace1");
    app->Windows().Form4().findChild<QRadioButton*>(QStringLiteral("RadioButton2"))->setChecked(true);
    QTest::mouseClick(app->Windows().Form4().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    PointSelectionDialog& genetic = app->Windows().Form7();
    QCOMPARE(genetic.Cell(4, 1), QStringLiteral("1010,125"));
    auto* tolerance = genetic.findChild<QComboBox*>(QStringLiteral("ComboBox3"));
    QCOMPARE(tolerance->currentText(), QStringLiteral("0,0001"));
    QCOMPARE(tolerance->itemText(1), QStringLiteral("0,1"));
  }

  void leastSquaresRunsWithTheOfferedTolerance() {
    auto example = [](const char* name) {
      QFile file(QStringLiteral(STELVAR_EXAMPLES_DIR "/") + QString::fromUtf8(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    app->LoadCamera(example("camera.txt"));
    app->LoadPoints(example("points.txt"));
    app->Trigger("vnjorientace1");
    QTest::mouseClick(app->Windows().Form4().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    PointSelectionDialog& leastSquares = app->Windows().Form8();
    QCOMPARE(leastSquares.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->currentText(), QStringLiteral("0,1"));
    QTest::mouseClick(leastSquares.findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    QCOMPARE(leastSquares.LastOutcome(), std::optional<ComputeOutcome>(ComputeOutcome::Success));
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Přibližná orientace - výpočet proveden"));
    // The protocol's numbers carry the comma as well.
    bool comma = false;
    for (const std::string& line : app->Main().ProtocolLines()) {
      comma = comma || QString::fromStdString(line).contains(QRegularExpression(QStringLiteral("\\d,\\d")));
    }
    QVERIFY(comma);
  }

  void aCameraFieldWithAPointIsRefused() {
    app->LoadCamera(kCameraFile);
    app->LoadPoints(PointsFile(4));
    Edit(1)->setText(QStringLiteral("50.5"));
    app->Trigger("Opravadistorze1");
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Chyba - Špatné hodnoty parametrů kamery"));
    app->Trigger("Uloitkameru1");
    QCOMPARE(app->StatusTexts().first(), QStringLiteral("Chyba - Špatně zadané hodnoty parametrů kamery"));

    // The same values typed with a comma save with '.' in the file.
    Edit(1)->setText(QStringLiteral("50,5"));
    const QString path = app->PathOf(QStringLiteral("kamera.txt"));
    app->Answer(FileDialog::SaveDialog1, path);
    app->Trigger("Uloitkameru1");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("50.5\r\n-2.4\r\n1.75\r\n-2.1E-8\r\n0\r\n0\r\n1E-7\r\n0\r\n"));

    // A file that cannot be written: the values are right, the reason is the write's.
    const QString missing = app->PathOf(QStringLiteral("chybi/kamera.txt"));
    app->Answer(FileDialog::SaveDialog1, missing);
    app->Trigger("Uloitkameru1");
    const QString status = app->StatusTexts().first();
    QVERIFY2(status.startsWith(QStringLiteral("Chyba - parametry kamery nebyly uloženy. Soubor \"") + missing +
                               QStringLiteral("\" nelze uložit")),
             qPrintable(status));
    QVERIFY2(status.endsWith(QStringLiteral("No such file or directory")), qPrintable(status));
  }
};

}  // namespace stelvar::testing

QObject* NewDecimalCommaTest() { return new stelvar::testing::DecimalCommaTest; }

#include "decimal_comma_test.moc"
