#pragma once
// Shared set-up of the window tests: the whole set of windows as start-up
// creates it, with the message box and the file dialogs answered by the test.

#include <QAction>
#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "app/windows.h"
#include "workbench/face.h"

namespace stelvar::testing {

// Camera file: c, x0, y0, k1, k2, k3, p1, p2.
extern const char kCameraFile[];
// n control points numbered 1 .. n, with distinct fractional values.
QByteArray PointsFile(int n);
// The bytes of a file of examples/.
QByteArray ExampleFile(const char* name);

class AppFixture {
 public:
  AppFixture();
  ~AppFixture();

  StelvarWindows& Windows() { return *windows_; }
  TQuorvan& Main();

  // Writes a file into the fixture's own folder and returns its path.
  QString Write(const QString& name, const QByteArray& bytes);
  QString PathOf(const QString& name) const { return dir_.filePath(name); }
  // Queues the next answer of a file dialog; an empty name is a cancel.
  void Answer(FileDialog which, const QString& file) { answers_[which].push_back(file); }

  // Runs a menu item as the user would.
  void Trigger(const char* actionName);
  QAction* Action(const char* actionName);
  void LoadCamera(const QByteArray& bytes);
  void LoadPoints(const QByteArray& bytes);

  // Status list texts, newest first, without their time stamps.
  QStringList StatusTexts();
  QStringList StatusLines();
  const QStringList& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }

 private:
  QTemporaryDir dir_;
  std::map<FileDialog, std::deque<QString>> answers_;
  QStringList messages_;
  std::unique_ptr<StelvarWindows> windows_;
};

}  // namespace stelvar::testing
