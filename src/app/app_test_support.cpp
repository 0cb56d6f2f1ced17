#include "app/app_test_support.h"

#include <QFile>
#include <QListWidget>
#include <QTest>

#include "app/quorvan.h"

namespace stelvar::testing {

const char kCameraFile[] = "50.5\n-2.4\n1.75\n-2.1E-8\n0\n0\n1e-7\n0\n";

QByteArray ExampleFile(const char* name) {
  QFile file(QStringLiteral(STELVAR_EXAMPLES_DIR "/") + QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) {
    qFatal("no example file %s", name);
  }
  return file.readAll();
}

QByteArray PointsFile(int n) {
  QByteArray bytes;
  for (int i = 1; i <= n; ++i) {
    bytes += QByteArray::number(i) + " " + QByteArray::number(100 + i) + ".25 " + QByteArray::number(200 + i) + ".5 " +
             QByteArray::number(30 + i) + " " + QByteArray::number(1000 + 10 * i) + ".125 " +
             QByteArray::number(800 + 7 * i) + ".75\n";
  }
  return bytes;
}

AppFixture::AppFixture() : windows_(std::make_unique<StelvarWindows>()) {
  Main().SetMessageHook([this](const QString& text) { messages_.push_back(text); });
  Main().SetFileHook([this](FileDialog which) -> std::optional<QString> {
    auto& queue = answers_[which];
    if (queue.empty()) {
      return std::nullopt;
    }
    const QString next = queue.front();
    queue.pop_front();
    if (next.isEmpty()) {
      return std::nullopt;
    }
    return next;
  });
}

AppFixture::~AppFixture() = default;

TQuorvan& AppFixture::Main() { return windows_->Quorvan(); }

QString AppFixture::Write(const QString& name, const QByteArray& bytes) {
  const QString path = dir_.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write the test file %s", qPrintable(path));
  }
  return path;
}

QAction* AppFixture::Action(const char* actionName) {
  auto* action = Main().findChild<QAction*>(QString::fromUtf8(actionName));
  if (action == nullptr) {
    qFatal("no action %s", actionName);
  }
  return action;
}

void AppFixture::Trigger(const char* actionName) {
  QAction* action = Action(actionName);
  // A disabled item cannot be chosen, as in the real menu.
  action->trigger();
}

void AppFixture::LoadCamera(const QByteArray& bytes) {
  Answer(FileDialog::OpenDialog1, Write(QStringLiteral("camera.txt"), bytes));
  Trigger("Nastkameru1");
}

void AppFixture::LoadPoints(const QByteArray& bytes) {
  Answer(FileDialog::OpenDialog3, Write(QStringLiteral("points.txt"), bytes));
  Trigger("Nastorientaci1");
}

QStringList AppFixture::StatusLines() {
  QStringList lines;
  const auto* list = Main().findChild<QListWidget*>(QStringLiteral("ListBox1"));
  for (int i = 0; i < list->count(); ++i) {
    lines.push_back(list->item(i)->text());
  }
  return lines;
}

QStringList AppFixture::StatusTexts() {
  QStringList texts;
  for (const QString& line : StatusLines()) {
    const qsizetype at = line.indexOf(QStringLiteral(": "));
    texts.push_back(at < 0 ? line : line.mid(at + 2));
  }
  return texts;
}

}  // namespace stelvar::testing
