// Runs the window test classes; the first argument, when given, names the
// one class to run (each ctest entry runs one class in its own process).

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/application.h"

QObject* NewMainWindowTest();
QObject* NewPointDialogsTest();
QObject* NewDecimalCommaTest();
QObject* NewPlotTest();
QObject* NewFileDialogsTest();
QObject* NewLongComputationTest();
QObject* NewPhotoTest();
QObject* NewRectifyWindowTest();

int main(int argc, char* argv[]) {
  // The windows remember folders in the user's settings: the tests keep
  // theirs in a folder of their own, never the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvan"));
  QApplication::setOrganizationName(QStringLiteral("Stelvar"));
  stelvar::InstallCzechTexts(application);

  struct Suite {
    const char* name;
    std::function<QObject*()> make;
    QLocale locale;
  };
  // Results must not depend on the machine's locale: a decimal point for the
  // first two, the Czech decimal comma for the third.
  const std::vector<Suite> suites{
      {"MainWindowTest", NewMainWindowTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"PointDialogsTest", NewPointDialogsTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"DecimalCommaTest", NewDecimalCommaTest, QLocale(QLocale::Czech, QLocale::CzechRepublic)},
      {"PlotTest", NewPlotTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"FileDialogsTest", NewFileDialogsTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"LongComputationTest", NewLongComputationTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"PhotoTest", NewPhotoTest, QLocale(QLocale::English, QLocale::UnitedStates)},
      {"RectifyWindowTest", NewRectifyWindowTest, QLocale(QLocale::Czech, QLocale::CzechRepublic)},
  };

  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  QStringList arguments{QString::fromLocal8Bit(argv[0])};
  for (int i = only ? 2 : 1; i < argc; ++i) {
    arguments.push_back(QString::fromLocal8Bit(argv[i]));
  }

  int failures = 0;
  for (const Suite& suite : suites) {
    if (only != nullptr && std::strcmp(only, suite.name) != 0) {
      continue;
    }
    QLocale::setDefault(suite.locale);
    std::unique_ptr<QObject> test(suite.make());
    failures += QTest::qExec(test.get(), arguments);
  }
  return failures == 0 ? 0 : 1;
}
