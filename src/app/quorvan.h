#pragma once
// TQuorvan: the main window. It shows the Workbench's state (camera fields,
// protocol area, status list, menu) and hands every command to it; the
// Workbench keeps every rule and reports back through WorkbenchFace.

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workbench/face.h"
#include "workbench/workbench.h"

class QAction;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace stelvar {

class TForm4;
class TForm5;
class TForm11;
class TForm12;

// The locale's long time format without its time-zone part: the status list
// shows hours, minutes and seconds (and AM/PM where the locale uses them).
QString StatusTimeFormat(const QString& longTimeFormat);

// The first character of the locale's decimal point when it is a single
// plain character; '.' otherwise, as the number text only knows one byte.
char DecimalSeparatorOf(const QString& decimalPoint);

class TQuorvan : public QMainWindow, public WorkbenchFace {
  Q_OBJECT

 public:
  // Writes the start-up status line, as the main window does when created.
  explicit TQuorvan(QWidget* parent = nullptr);
  ~TQuorvan() override;

  // The dialogs the menu opens; created after the main window.
  void SetDialogs(TForm5* about, TForm4* chooser, TForm11* pointDisplay, TForm12* resection);

  Workbench& Bench() { return workbench_; }

  // WorkbenchFace
  void WriteStatus(const std::string& text) override;
  void AppendProtocolLine(const std::string& text) override;
  void ClearProtocol() override;
  std::vector<std::string> ProtocolLines() const override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> ChooseOpenFile(FileDialog which) override;
  std::optional<std::string> ChooseSaveFile(FileDialog which) override;
  char DecimalSeparator() const override;
  void CameraFieldsChanged(const CameraFieldTexts& fields) override;
  void MenuStateChanged(const MenuState& menu) override;

  // Replace the modal message box and the file dialogs, so automated runs
  // answer them without a person at the screen.
  using MessageHook = std::function<void(const QString& text)>;
  using FileHook = std::function<std::optional<QString>(FileDialog which)>;
  void SetMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
  void SetFileHook(FileHook hook) { fileHook_ = std::move(hook); }

 public slots:
  void Nastkameru1Click();
  void Uloitkameru1Click();
  void Nastorientaci1Click();
  void Z1Click();
  void Konec1Click();
  void Opravadistorze1Click();
  void vnjorientace1Click();
  void Vyrovnani1Click();  // "Vyrovnání vnější orientace"
  void Opravadistorze2Click();
  void Help1Click();
  void UlozClick();    // "Ulož protokol"
  void Button1Click();  // "Vymaž protokol"

 private:
  void BuildWidgets();
  void BuildMenu();
  std::optional<std::string> ChooseFile(FileDialog which, bool save);

  QLineEdit* labeledEdits_[8] = {};
  QPlainTextEdit* memo2_ = nullptr;
  QListWidget* listBox1_ = nullptr;
  QPushButton* uloz_ = nullptr;
  QPushButton* button1_ = nullptr;
  QAction* nastkameru1_ = nullptr;
  QAction* uloitkameru1_ = nullptr;
  QAction* nastorientaci1_ = nullptr;
  QAction* z1_ = nullptr;
  QAction* konec1_ = nullptr;
  QAction* opravadistorze1_ = nullptr;
  QAction* vnjorientace1_ = nullptr;
  QAction* vyrovnani1_ = nullptr;
  QAction* opravadistorze2_ = nullptr;
  QAction* help1_ = nullptr;

  // After "Vymaž protokol" the area holds no line at all, which an empty
  // text edit cannot tell apart from one empty line.
  bool protocolCleared_ = false;

  TForm5* about_ = nullptr;
  TForm4* chooser_ = nullptr;
  TForm11* pointDisplay_ = nullptr;
  TForm12* resectionDialog_ = nullptr;

  MessageHook messageHook_;
  FileHook fileHook_;

  Workbench workbench_;
};

}  // namespace stelvar
