#pragma once
// TQuorvan: the main window. It shows the Workbench's state (camera fields,
// protocol area, status list, menu) and hands every command to it; the
// Workbench keeps every rule and reports back through WorkbenchFace.

#include <QList>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crs/proj_service.h"
#include "workbench/face.h"
#include "workbench/workbench.h"

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace stelvar {

class TForm4;
class TForm5;
class TForm11;
class TForm12;
class TPlotWindow;
class TPhotoWindow;
class TRectifiedWindow;
class TRectifyDialog;
struct ProductSettings;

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
  void CameraModelChanged(const std::optional<ModelFieldTexts>& fields) override;
  void MenuStateChanged(const MenuState& menu) override;
  void ResultsChanged() override;
  // Off this thread: the window stays painted, takes no input but the
  // progress dialog's, which appears after half a second with "Storno".
  void RunComputation(const std::function<void()>& work, CancelToken& cancel) override;

  // Runs on the worker thread before each method, given its token: tests make
  // a method as slow as they need with it.
  using ComputationHook = std::function<void(const CancelToken& cancel)>;
  void SetComputationHook(ComputationHook hook) { computationHook_ = std::move(hook); }

  // "Grafické zobrazení", created when first opened.
  TPlotWindow* PlotWindow() const { return plotWindow_; }
  // "Měření snímku", created when a photograph is first opened.
  TPhotoWindow* PhotoWindow() const { return photoWindow_; }
  // The dialogs of "Překreslení" and "Ortofoto" and the window of their
  // result, created when first opened.
  TRectifyDialog* RectifyDialog() const { return rectifyDialog_; }
  TRectifyDialog* OrthophotoDialog() const { return orthophotoDialog_; }
  TRectifiedWindow* RectifiedWindow() const { return rectifiedWindow_; }

  // Replace the modal message box and the file dialogs, so automated runs
  // answer them without a person at the screen.
  using MessageHook = std::function<void(const QString& text)>;
  using FileHook = std::function<std::optional<QString>(FileDialog which)>;
  void SetMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
  void SetFileHook(FileHook hook) { fileHook_ = std::move(hook); }
  // The photograph's open dialog, which is not one of the Workbench's.
  using PhotoFileHook = std::function<std::optional<QString>()>;
  void SetPhotoFileHook(PhotoFileHook hook) { photoFileHook_ = std::move(hook); }

 public slots:
  void Nastkameru1Click();
  void Uloitkameru1Click();
  void Nastorientaci1Click();
  void Z1Click();
  void Nactsnimek1Click();          // "Načíst snímek"
  void NactPredmetoveBody1Click();  // "Načíst předmětové body"
  void UlozitMereni1Click();        // "Uložit měření"
  void Konec1Click();
  void Opravadistorze1Click();
  void vnjorientace1Click();
  void Vyrovnani1Click();  // "Vyrovnání vnější orientace"
  void Opravadistorze2Click();
  void Grafika1Click();      // "Grafické zobrazení"
  void Prekresleni1Click();  // "Překreslení"
  void Ortofoto1Click();     // "Ortofoto"
  void Help1Click();
  void UlozClick();     // "Ulož protokol"
  void Button1Click();  // "Vymaž protokol"

 private:
  void closeEvent(QCloseEvent* event) override;
  void BuildWidgets();
  void BuildMenu();
  // "Souřadnicový systém" as its box stands, once typed or chosen.
  void ApplyCrs();
  std::optional<std::string> ChooseFile(FileDialog which, bool save);
  std::optional<QString> ChoosePicture();
  std::optional<QString> ChoosePhoto();
  void ShowPointsOnPhoto();
  // The status line of a photograph whose size is not the camera's frame.
  void CheckPhotoFrame();
  void TakeCameraGuess(double c, double x0, double y0);
  // True when no measurement on the photograph would be lost, or the user
  // saved or discarded them.
  bool MayLeaveMeasurements();
  bool SaveMeasurementsFile();
  // The kind of file a dialog asks for, under which its last folder is kept.
  const char* FolderKind(FileDialog which) const;
  void UpdateResultItems();
  // The rectified image or orthophoto of `settings` through the final
  // orientation, on a worker thread; its result shown. False, nothing
  // written, with the status line and message of a refusal or a stop.
  bool RunProduct(const ProductSettings& settings);
  void OpenProductDialog(TRectifyDialog*& dialog, bool ortho);

  QLineEdit* labeledEdits_[8] = {};
  // The eight fields with their labels, hidden while a field model's own
  // fields show in modelPanel_.
  QList<QWidget*> seedCameraWidgets_;
  QWidget* modelPanel_ = nullptr;
  QPlainTextEdit* memo2_ = nullptr;
  QListWidget* listBox1_ = nullptr;
  QPushButton* uloz_ = nullptr;
  QPushButton* button1_ = nullptr;
  QComboBox* comboBoxFrame_ = nullptr;
  QComboBox* comboBoxCrs_ = nullptr;
  QAction* nastkameru1_ = nullptr;
  QAction* uloitkameru1_ = nullptr;
  QAction* nastorientaci1_ = nullptr;
  QAction* z1_ = nullptr;
  QAction* nactsnimek1_ = nullptr;
  QAction* nactPredmetoveBody1_ = nullptr;
  QAction* ulozitMereni1_ = nullptr;
  QAction* konec1_ = nullptr;
  QAction* opravadistorze1_ = nullptr;
  QAction* vnjorientace1_ = nullptr;
  QAction* vyrovnani1_ = nullptr;
  QAction* opravadistorze2_ = nullptr;
  QAction* grafika1_ = nullptr;
  QAction* prekresleni1_ = nullptr;
  QAction* ortofoto1_ = nullptr;
  QAction* help1_ = nullptr;

  // After "Vymaž protokol" the area holds no line at all, which an empty
  // text edit cannot tell apart from one empty line.
  bool protocolCleared_ = false;
  // SaveDialog2 serves the protocol and the export; each keeps its own folder.
  const char* saveDialog2Kind_ = "protocol";

  TForm5* about_ = nullptr;
  TForm4* chooser_ = nullptr;
  TForm11* pointDisplay_ = nullptr;
  TForm12* resectionDialog_ = nullptr;
  TPlotWindow* plotWindow_ = nullptr;
  TPhotoWindow* photoWindow_ = nullptr;
  TRectifyDialog* rectifyDialog_ = nullptr;
  TRectifyDialog* orthophotoDialog_ = nullptr;
  TRectifiedWindow* rectifiedWindow_ = nullptr;

  MessageHook messageHook_;
  FileHook fileHook_;
  PhotoFileHook photoFileHook_;
  ComputationHook computationHook_;
  // How far a run that counts its steps is, in per cent, for the progress
  // dialog's bar (written by the worker); below zero a run that does not.
  std::atomic<int> computationPercent_{-1};

  // The reference systems the Workbench resolves "Souřadnicový systém" with;
  // declared before it, so it outlives the Workbench's use of it.
  ProjService crsService_;
  Workbench workbench_;
};

}  // namespace stelvar
