#include "app/quorvan.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QComboBox>
#include <QCloseEvent>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTime>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#if STELVAR_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include "app/about.h"
#include "app/application.h"
#include "app/chooser.h"
#include "app/modal.h"
#include "app/point_dialogs.h"
#include "app/point_display.h"
#include "app/plot_window.h"
#include "app/photo_window.h"
#include "numeric/number_text.h"

namespace stelvar {

namespace {

const char kApplicationTitle[] = "Quorvan";

// A computation shorter than this shows no progress dialog.
constexpr int kProgressDelayMs = 500;

// Whether `target` is `widget` or lies inside it. Real input reaches a
// top-level widget's QWindow before the widget, and a key shortcut reaches
// its QShortcut object: both count as the widget's.
bool Within(const QObject* target, const QWidget* widget) {
  if (widget == nullptr) return false;
  for (const QObject* object = target; object != nullptr; object = object->parent()) {
    if (object == widget) return true;
    if (qobject_cast<const QWindow*>(object) != nullptr) {
      return widget->isWindow() && widget->windowHandle() == object;
    }
  }
  return false;
}

// The user's input while a computation runs goes nowhere, except to the
// progress dialog once it is there: every command stays unavailable without
// the window changing its look for a short run. Closing the main window
// asks for the stop; the window closes once the method has stopped.
class InputBlocker : public QObject {
 public:
  InputBlocker(const QWidget& main, std::function<void()> closeRequested)
      : main_(main), closeRequested_(std::move(closeRequested)) {}

  QWidget* allowed = nullptr;

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        if (Within(watched, allowed)) return false;  // the progress dialog's own close is its Storno
        if (watched == &main_ || (main_.windowHandle() != nullptr && watched == main_.windowHandle())) {
          closeRequested_();
        }
        event->ignore();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        if (Within(watched, allowed)) return false;
        event->ignore();
        return true;
      default:
        return false;
    }
  }

 private:
  const QWidget& main_;
  std::function<void()> closeRequested_;
};

#if STELVAR_HAVE_XCB
// A window manager's close button does not reach a window that a modal
// dialog blocks: Qt drops the request before any event is made of it. During
// a computation the point-selection dialog is modal, so the request is
// caught here, where the X server hands it over.
class X11CloseWatch : public QAbstractNativeEventFilter {
 public:
  X11CloseWatch(const QWidget& main, std::function<void()> closeRequested)
      : closeRequested_(std::move(closeRequested)) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || main.windowHandle() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    protocols_ = Atom(connection, "WM_PROTOCOLS");
    deleteWindow_ = Atom(connection, "WM_DELETE_WINDOW");
    window_ = static_cast<xcb_window_t>(main.winId());
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11CloseWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  X11CloseWatch(const X11CloseWatch&) = delete;
  X11CloseWatch& operator=(const X11CloseWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (protocols_ == XCB_ATOM_NONE || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->window != window_ || client->type != protocols_ || client->format != 32 ||
        client->data.data32[0] != deleteWindow_) {
      return false;
    }
    closeRequested_();
    return true;
  }

 private:
  static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }

  std::function<void()> closeRequested_;
  xcb_atom_t protocols_ = XCB_ATOM_NONE;
  xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
  xcb_window_t window_ = 0;
};
#endif

// Client area of the main window; the window itself is fixed to it.
constexpr int kClientWidth = 938;
constexpr int kClientHeight = 386;

// The list shows at most this many lines; the oldest goes first.
constexpr int kStatusLines = 11;

struct EditPlace {
  const char* label;
  int labelX, labelWidth, editX, editWidth, y;
};

// LabeledEdit1 .. LabeledEdit8 inside GroupBox1: the camera constant, the
// principal point x and y side by side, then the five coefficients.
const EditPlace kEditPlaces[8] = {
    {"Konstanta komory ", 10, 112, 125, 160, 24},
    {"X", 10, 12, 24, 115, 76},
    {"Y", 152, 12, 166, 119, 76},
    {"Konstanta k1", 10, 112, 125, 160, 128},
    {"Konstanta k2", 10, 112, 125, 160, 152},
    {"Konstanta k3", 10, 112, 125, 160, 176},
    {"Konstanta p1", 10, 112, 125, 160, 200},
    {"Konstanta p2", 10, 112, 125, 160, 224},
};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString StatusTimeFormat(const QString& longTimeFormat) {
  // Drop the zone letters ('t' outside quotes); quoted literals stay as they are.
  QString result;
  bool quoted = false;
  for (const QChar ch : longTimeFormat) {
    if (ch == QLatin1Char('\'')) {
      quoted = !quoted;
      result += ch;
    } else if (!quoted && ch == QLatin1Char('t')) {
      continue;
    } else {
      result += ch;
    }
  }
  result = result.trimmed();
  while (result.contains(QStringLiteral("  "))) {
    result.replace(QStringLiteral("  "), QStringLiteral(" "));
  }
  return result.isEmpty() ? QStringLiteral("HH:mm:ss") : result;
}

char DecimalSeparatorOf(const QString& decimalPoint) {
  if (decimalPoint.size() == 1 && decimalPoint.at(0).unicode() > 32 && decimalPoint.at(0).unicode() < 127) {
    return static_cast<char>(decimalPoint.at(0).unicode());
  }
  return '.';
}

TQuorvan::TQuorvan(QWidget* parent) : QMainWindow(parent), workbench_(*this) {
  setObjectName(QStringLiteral("Quorvan"));
  setWindowTitle(QStringLiteral("Stelvar"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  // Fixed size: system menu and minimise only, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  workbench_.SetCrsService(&crsService_);
  BuildWidgets();
  BuildMenu();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  setFixedSize(sizeHint());
  move(223, 229);
  MenuStateChanged(workbench_.Menu());
  workbench_.Start();
}

TQuorvan::~TQuorvan() = default;

void TQuorvan::SetDialogs(TForm5* about, TForm4* chooser, TForm11* pointDisplay, TForm12* resection) {
  about_ = about;
  chooser_ = chooser;
  pointDisplay_ = pointDisplay;
  resectionDialog_ = resection;
}

void TQuorvan::BuildWidgets() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  auto* groupBox1 = new QGroupBox(QStringLiteral("Parametry kamery"), client);
  groupBox1->setObjectName(QStringLiteral("GroupBox1"));
  groupBox1->setGeometry(8, 4, 297, 254);

  auto* label1 = new QLabel(QStringLiteral("Hlavní snímkový bod"), groupBox1);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setGeometry(10, 54, 275, 18);
  auto* label2 = new QLabel(QStringLiteral("Koeficienty pro opravu distorze objektivu"), groupBox1);
  label2->setObjectName(QStringLiteral("Label2"));
  label2->setGeometry(10, 104, 275, 18);

  for (int i = 0; i < 8; ++i) {
    const EditPlace& place = kEditPlaces[i];
    const QString name = QStringLiteral("LabeledEdit%1").arg(i + 1);
    auto* edit = new QLineEdit(groupBox1);
    edit->setObjectName(name);
    edit->setGeometry(place.editX, place.y, place.editWidth, 21);
    auto* label = new QLabel(QString::fromUtf8(place.label), groupBox1);
    label->setObjectName(name + QStringLiteral("Label"));
    label->setGeometry(place.labelX, place.y, place.labelWidth, 21);
    label->setBuddy(edit);
    labeledEdits_[i] = edit;
    // Every edit goes into the Workbench at once: the fields are what the
    // computing commands read.
    connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
      workbench_.SetCameraField(i + 1, text.toStdString());
      // The measuring view's guidance orients with the fields as they are.
      if (photoWindow_ != nullptr) photoWindow_->CameraChanged();
    });
  }
  seedCameraWidgets_ = {label1, label2};
  for (QLineEdit* edit : labeledEdits_)
    seedCameraWidgets_ << edit
                       << edit->parentWidget()->findChild<QLabel*>(edit->objectName() + QStringLiteral("Label"));
  // A field model's camera shows its own fields here in place of the eight.
  modelPanel_ = new QWidget(groupBox1);
  modelPanel_->setObjectName(QStringLiteral("CameraModelFields"));
  modelPanel_->setGeometry(0, 0, 297, 254);
  modelPanel_->hide();

  memo2_ = new QPlainTextEdit(client);
  memo2_->setObjectName(QStringLiteral("Memo2"));
  memo2_->setGeometry(313, 9, 617, 249);
  memo2_->setFont(MonospaceFont(8));
  memo2_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo2_->setWordWrapMode(QTextOption::NoWrap);
  memo2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  uloz_ = new QPushButton(QStringLiteral("Ulož protokol"), client);
  uloz_->setObjectName(QStringLiteral("Ulož"));
  uloz_->setGeometry(8, 264, 120, 25);
  connect(uloz_, &QPushButton::clicked, this, &TQuorvan::UlozClick);

  button1_ = new QPushButton(QStringLiteral("Vymaž protokol"), client);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setGeometry(136, 264, 120, 25);
  connect(button1_, &QPushButton::clicked, this, &TQuorvan::Button1Click);

  // The points' frame beside the commands that use it; the computations take
  // it from the Workbench.
  auto* frameLabel = new QLabel(QStringLiteral("Soustava souřadnic"), client);
  frameLabel->setGeometry(264, 266, 112, 21);
  comboBoxFrame_ = new QComboBox(client);
  comboBoxFrame_->setObjectName(QStringLiteral("ComboBoxFrame"));
  comboBoxFrame_->addItem(QStringLiteral("pravotočivá"));
  comboBoxFrame_->addItem(QStringLiteral("levotočivá (např. S-JTSK: X k jihu, Y k západu)"));
  comboBoxFrame_->setGeometry(378, 265, 286, 23);
  frameLabel->setBuddy(comboBoxFrame_);
  connect(comboBoxFrame_, &QComboBox::currentIndexChanged, this, [this](int index) {
    ObjectFrame frame = workbench_.GetObjectFrame();
    frame.handedness = index == 1 ? Handedness::Left : Handedness::Right;
    workbench_.SetObjectFrame(frame);
  });
  // The reference system by its code, typed or chosen: a projected one sets
  // the frame above (which it then decides alone), a geographic one is
  // converted for the computations.
  auto* crsLabel = new QLabel(QStringLiteral("Souřadnicový systém"), client);
  crsLabel->setGeometry(672, 266, 126, 21);
  comboBoxCrs_ = new QComboBox(client);
  comboBoxCrs_->setObjectName(QStringLiteral("ComboBoxCrs"));
  comboBoxCrs_->setEditable(true);
  comboBoxCrs_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* code : {"", "EPSG:5513", "EPSG:5514", "EPSG:4326", "EPSG:4937", "EPSG:4978"}) {
    comboBoxCrs_->addItem(QString::fromLatin1(code));
  }
  comboBoxCrs_->setToolTip(
      QStringLiteral("EPSG:5513 S-JTSK / Krovak, EPSG:5514 S-JTSK / Krovak East North, "
                     "EPSG:4326 WGS 84, EPSG:4937 ETRS89, EPSG:4978 WGS 84 geocentrický"));
  comboBoxCrs_->setGeometry(800, 265, 130, 23);
  crsLabel->setBuddy(comboBoxCrs_);
  connect(comboBoxCrs_->lineEdit(), &QLineEdit::editingFinished, this, &TQuorvan::ApplyCrs);
  connect(comboBoxCrs_, &QComboBox::activated, this, [this](int) { ApplyCrs(); });

  listBox1_ = new QListWidget(client);
  listBox1_->setObjectName(QStringLiteral("ListBox1"));
  listBox1_->setGeometry(8, 296, 922, 84);
  listBox1_->setFont(MonospaceFont(10));
  listBox1_->setStyleSheet(QStringLiteral("QListWidget { color: lime; background-color: black; }"));
}

void TQuorvan::ApplyCrs() {
  const QString text = comboBoxCrs_->currentText().trimmed();
  const ObjectFrame& frame = workbench_.GetObjectFrame();
  const QString current = frame.crs ? QString::fromStdString(frame.crs->code) : QString();
  if (text == current) return;
  if (!workbench_.SetCrs(text.toStdString())) {
    // Refused: the box shows the system still in force.
    const QSignalBlocker quiet(comboBoxCrs_);
    comboBoxCrs_->setCurrentText(current);
    return;
  }
  const QSignalBlocker quiet(comboBoxFrame_);
  comboBoxFrame_->setCurrentIndex(IsLeftHanded(workbench_.GetObjectFrame()) ? 1 : 0);
  comboBoxFrame_->setEnabled(!workbench_.GetObjectFrame().crs);
}

void TQuorvan::BuildMenu() {
  auto makeAction = [this](const char* name, const char* caption, void (TQuorvan::*handler)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromUtf8(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  nastkameru1_ = makeAction("Nastkameru1", "Načíst kameru", &TQuorvan::Nastkameru1Click);
  uloitkameru1_ = makeAction("Uloitkameru1", "Uložit kameru", &TQuorvan::Uloitkameru1Click);
  nastorientaci1_ = makeAction("Nastorientaci1", "Načíst orientaci", &TQuorvan::Nastorientaci1Click);
  z1_ = makeAction("Z1", "Zobrazit orientaci", &TQuorvan::Z1Click);
  nactsnimek1_ = makeAction("Nactsnimek1", "Načíst snímek", &TQuorvan::Nactsnimek1Click);
  nactPredmetoveBody1_ =
      makeAction("NactPredmetoveBody1", "Načíst předmětové body", &TQuorvan::NactPredmetoveBody1Click);
  ulozitMereni1_ = makeAction("UlozitMereni1", "Uložit měření", &TQuorvan::UlozitMereni1Click);
  konec1_ = makeAction("Konec1", "Konec", &TQuorvan::Konec1Click);
  opravadistorze1_ = makeAction("Opravadistorze1", "Oprava distorze", &TQuorvan::Opravadistorze1Click);
  vnjorientace1_ = makeAction("vnjorientace1", "Vnější orientace", &TQuorvan::vnjorientace1Click);
  vyrovnani1_ = makeAction("Vyrovnani1", "Vyrovnání vnější orientace", &TQuorvan::Vyrovnani1Click);
  opravadistorze2_ = makeAction("Opravadistorze2", "Oprava distorze", &TQuorvan::Opravadistorze2Click);
  grafika1_ = makeAction("Grafika1", "Grafické zobrazení", &TQuorvan::Grafika1Click);
  prekresleni1_ = makeAction("Prekresleni1", "Překreslení", &TQuorvan::Prekresleni1Click);
  ortofoto1_ = makeAction("Ortofoto1", "Ortofoto", &TQuorvan::Ortofoto1Click);
  help1_ = makeAction("Help1", "O programu", &TQuorvan::Help1Click);

  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* soubor = bar->addMenu(QStringLiteral("Soubor"));
  soubor->addActions(
      {nastkameru1_, uloitkameru1_, nastorientaci1_, z1_, nactsnimek1_, nactPredmetoveBody1_, ulozitMereni1_, konec1_});
  QMenu* vypocty = bar->addMenu(QStringLiteral("Výpočty"));
  vypocty->addActions({opravadistorze1_, vnjorientace1_, vyrovnani1_});
  QMenu* vysledky = bar->addMenu(QStringLiteral("Výsledky"));
  vysledky->addActions({opravadistorze2_, grafika1_});
  // The photograph redrawn through the final orientation.
  vysledky->addSeparator();
  vysledky->addActions({prekresleni1_, ortofoto1_});
  bar->addAction(help1_);
}

// ---- WorkbenchFace -----------------------------------------------------------

void TQuorvan::WriteStatus(const std::string& text) {
  while (listBox1_->count() >= kStatusLines) {
    delete listBox1_->takeItem(listBox1_->count() - 1);
  }
  const QLocale locale;
  const QString time = locale.toString(QTime::currentTime(), StatusTimeFormat(locale.timeFormat(QLocale::LongFormat)));
  listBox1_->insertItem(0, time + QStringLiteral(": ") + FromUtf8(text));
  // A click on a line lets the list scroll it into view; the newest line,
  // at the top, must come back into sight.
  listBox1_->scrollToTop();
  // A command's later steps (protocol writing, a file read) still run on
  // this thread: let the new line be painted now. Input waits, so no second
  // command can start inside a running one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQuorvan::AppendProtocolLine(const std::string& text) {
  if (memo2_->document()->isEmpty()) {
    // An empty edit is either the starting area of one empty line or a
    // cleared area of none; the first line goes below, or in place of, it.
    memo2_->setPlainText(protocolCleared_ ? FromUtf8(text) : QStringLiteral("\n") + FromUtf8(text));
  } else {
    memo2_->appendPlainText(FromUtf8(text));
  }
  protocolCleared_ = false;
}

void TQuorvan::ClearProtocol() {
  memo2_->clear();
  protocolCleared_ = true;
}

std::vector<std::string> TQuorvan::ProtocolLines() const {
  std::vector<std::string> lines;
  const QTextDocument* document = memo2_->document();
  if (protocolCleared_ && document->isEmpty()) {
    return lines;
  }
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    lines.push_back(block.text().toStdString());
  }
  return lines;
}

void TQuorvan::ShowMessage(const std::string& text) {
  if (messageHook_) {
    messageHook_(FromUtf8(text));
    return;
  }
  QWidget* parent = QApplication::activeModalWidget();
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), FromUtf8(text), QMessageBox::Ok,
                  parent ? parent : this);
  box.exec();
}

std::optional<std::string> TQuorvan::ChooseOpenFile(FileDialog which) { return ChooseFile(which, false); }

std::optional<std::string> TQuorvan::ChooseSaveFile(FileDialog which) { return ChooseFile(which, true); }

std::optional<std::string> TQuorvan::ChooseFile(FileDialog which, bool save) {
  std::optional<QString> chosen;
  if (fileHook_) {
    chosen = fileHook_(which);
  } else {
    QWidget* parent = QApplication::activeModalWidget();
    QFileDialog dialog(parent ? parent : this);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // Qt's own dialog, which speaks the program's Czech; a desktop's native
    // one would speak the system's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    MakeFileDialogCzech(dialog);
    const QString key = QStringLiteral("folders/") + QString::fromLatin1(FolderKind(which));
    const QString folder = QSettings().value(key).toString();
    // A kind not used yet starts in the working folder, not in the folder
    // the last dialog of another kind visited.
    dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath());
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (which == FileDialog::SavePicture) {
      dialog.setNameFilters({QStringLiteral("PNG (*.png)"), QStringLiteral("SVG (*.svg)")});
      dialog.setDefaultSuffix(QStringLiteral("png"));
    } else if (save) {
      // SaveDialog1 and SaveDialog2: text files, replaced without a question.
      dialog.setNameFilter(QStringLiteral("*.txt (*.txt)"));
      dialog.setDefaultSuffix(QStringLiteral("txt"));
      dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().constFirst();
      QSettings().setValue(key, QFileInfo(*chosen).absolutePath());
    }
  }
  if (!chosen || chosen->isEmpty()) {
    return std::nullopt;
  }
  const QByteArray name = QFile::encodeName(*chosen);
  return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

const char* TQuorvan::FolderKind(FileDialog which) const {
  switch (which) {
    case FileDialog::OpenDialog1:
    case FileDialog::SaveDialog1:
      return "camera";
    case FileDialog::OpenDialog3:
      return "points";
    case FileDialog::SaveDialog2:
      return saveDialog2Kind_;  // protocol, export or measurements
    case FileDialog::SavePicture:
      return "pictures";
  }
  return "other";
}

char TQuorvan::DecimalSeparator() const { return DecimalSeparatorOf(QLocale().decimalPoint()); }

void TQuorvan::CameraFieldsChanged(const CameraFieldTexts& fields) {
  for (int i = 0; i < 8; ++i) {
    const QString text = FromUtf8(fields[static_cast<std::size_t>(i)]);
    if (labeledEdits_[i]->text() != text) {
      labeledEdits_[i]->setText(text);
    }
  }
}

// Two name-value pairs a row under the model's name; the frame on rows of
// its own.
void TQuorvan::CameraModelChanged(const std::optional<ModelFieldTexts>& fields) {
  for (QWidget* child : modelPanel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  for (QWidget* widget : seedCameraWidgets_) widget->setVisible(!fields);
  modelPanel_->setVisible(fields.has_value());
  if (!fields) return;
  auto* model = new QLabel(QStringLiteral("Model kamery: ") + FromUtf8(ModelDisplayName(fields->model)), modelPanel_);
  model->setObjectName(QStringLiteral("CameraModelLabel"));
  model->setGeometry(10, 22, 275, 18);
  const std::vector<std::pair<std::string, std::string>> named = NamedModelFields(*fields);
  const std::size_t parameters = fields->values.size();
  for (std::size_t i = 0; i < named.size(); ++i) {
    const std::size_t slot = i < parameters ? i : (parameters + 1) / 2 * 2 + (i - parameters);
    const int x = 10 + static_cast<int>(slot % 2) * 142;
    const int y = 46 + static_cast<int>(slot / 2) * 26;
    const QString name = i < parameters ? FromUtf8(named[i].first)
                                        : (i == parameters ? QStringLiteral("width") : QStringLiteral("height"));
    auto* edit = new QLineEdit(FromUtf8(named[i].second), modelPanel_);
    edit->setObjectName(QStringLiteral("ModelEdit_") + name);
    edit->setGeometry(x + 50, y, 85, 21);
    auto* label = new QLabel(FromUtf8(named[i].first), modelPanel_);
    label->setObjectName(QStringLiteral("ModelEdit_") + name + QStringLiteral("Label"));
    label->setGeometry(x, y, 48, 21);
    label->setBuddy(edit);
    connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
      workbench_.SetModelField(i, text.toStdString());
      if (photoWindow_ != nullptr) photoWindow_->CameraChanged();
    });
    label->show();
    edit->show();
  }
  model->show();
}

void TQuorvan::MenuStateChanged(const MenuState& menu) {
  z1_->setEnabled(menu.z1);
  opravadistorze1_->setEnabled(menu.opravadistorze1);
  vnjorientace1_->setEnabled(menu.vnjorientace1);
  // The final orientation needs what the approximate ones need.
  vyrovnani1_->setEnabled(menu.vnjorientace1);
  opravadistorze2_->setEnabled(menu.opravadistorze2);
  UpdateResultItems();
}

void TQuorvan::ResultsChanged() {
  UpdateResultItems();
  if (plotWindow_ != nullptr && plotWindow_->isVisible()) {
    plotWindow_->Refresh();
  }
}

void TQuorvan::RunComputation(const std::function<void()>& work, CancelToken& cancel) {
  std::unique_ptr<QProgressDialog> progress;
  bool closeRequested = false;
  const auto requestClose = [&] {
    closeRequested = true;
    cancel.Cancel();
    if (progress) progress->setLabelText(QStringLiteral("Výpočet se přerušuje ..."));
  };
  InputBlocker blocker(*this, requestClose);
  QCoreApplication::instance()->installEventFilter(&blocker);
#if STELVAR_HAVE_XCB
  const X11CloseWatch closeWatch(*this, requestClose);
#endif
  QApplication::setOverrideCursor(Qt::WaitCursor);

  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    if (computationHook_) computationHook_(cancel);
    work();
    finished = true;
    // By name: the call is queued and made by QtCore alone. A functor would
    // be allocated here and read on the window's thread through Qt's event
    // queue, whose lock ThreadSanitizer does not see.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });

  QTimer later;
  later.setSingleShot(true);
  // A coarse timer may fire a little early; a run under half a second must
  // not see the dialog.
  later.setTimerType(Qt::PreciseTimer);
  connect(&later, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    progress = std::make_unique<QProgressDialog>(QStringLiteral("Probíhá výpočet ..."), QStringLiteral("Storno"), 0, 0,
                                                 modal != nullptr ? modal : this);
    progress->setObjectName(QStringLiteral("ProgressDialog"));
    progress->setWindowTitle(QString::fromUtf8(kApplicationTitle));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    if (cancel.Cancelled()) progress->setLabelText(QStringLiteral("Výpočet se přerušuje ..."));
    blocker.allowed = progress.get();
    connect(progress.get(), &QProgressDialog::canceled, this, [&] {
      cancel.Cancel();
      progress->setLabelText(QStringLiteral("Výpočet se přerušuje ..."));
    });
    menuBar()->setEnabled(false);
    centralWidget()->setEnabled(false);
    progress->show();
  });
  later.start(kProgressDelayMs);
  // A run that counts its steps fills the bar; the bar is set itself, as the
  // dialog's setValue would run the event loop from inside this one.
  QTimer counting;
  counting.setInterval(100);
  connect(&counting, &QTimer::timeout, this, [&] {
    const int percent = computationPercent_.load();
    auto* bar = progress ? progress->findChild<QProgressBar*>() : nullptr;
    if (percent < 0 || bar == nullptr) return;
    bar->setRange(0, 100);
    bar->setValue(percent);
  });
  counting.start();

  loop.exec();
  // The loop also ends when the application is told to quit: the method is
  // then stopped rather than waited for.
  if (!finished) cancel.Cancel();
  worker.join();

  later.stop();
  counting.stop();
  computationPercent_ = -1;
  blocker.allowed = nullptr;
  progress.reset();
  menuBar()->setEnabled(true);
  centralWidget()->setEnabled(true);
  QApplication::restoreOverrideCursor();
  QCoreApplication::instance()->removeEventFilter(&blocker);
  // The stopped run still reports and closes its dialogs first; the window
  // closes when control is back in the event loop, as the user asked.
  if (closeRequested) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TQuorvan::UpdateResultItems() {
  // The pictures need a result: solution rows or a final orientation.
  grafika1_->setEnabled(workbench_.OrientationSolutions() != nullptr || workbench_.FinalOrientation().has_value());
  // The products project through the final orientation only.
  prekresleni1_->setEnabled(workbench_.FinalOrientation().has_value());
  ortofoto1_->setEnabled(workbench_.FinalOrientation().has_value());
}

// ---- commands ----------------------------------------------------------------

void TQuorvan::Nastkameru1Click() {
  // A camera loaded after the photograph is held against it as well.
  if (workbench_.LoadCamera()) CheckPhotoFrame();
  if (photoWindow_ != nullptr) photoWindow_->SetCameraGuessOffered(!workbench_.CameraLoaded());
}

void TQuorvan::Uloitkameru1Click() { workbench_.SaveCamera(); }

void TQuorvan::Nastorientaci1Click() {
  if (!MayLeaveMeasurements()) return;
  workbench_.LoadControlPoints();
  // A load replaces the points (or, failed, discards them) whether or not
  // the menu changes with it.
  ShowPointsOnPhoto();
}

void TQuorvan::Z1Click() {
  std::optional<std::vector<std::array<std::string, 6>>> grid = workbench_.PointDisplayGrid();
  if (!grid || pointDisplay_ == nullptr) {
    return;
  }
  pointDisplay_->Fill(std::move(*grid));
  ShowModalCentred(*pointDisplay_);
}

void TQuorvan::Konec1Click() {
  if (MayLeaveMeasurements()) QCoreApplication::exit(0);
}

void TQuorvan::closeEvent(QCloseEvent* event) {
  if (MayLeaveMeasurements()) {
    QMainWindow::closeEvent(event);
  } else {
    event->ignore();
  }
}

bool TQuorvan::MayLeaveMeasurements() { return photoWindow_ == nullptr || photoWindow_->MayLeaveMeasurements(); }

void TQuorvan::NactPredmetoveBody1Click() {
  if (!MayLeaveMeasurements()) return;
  if (workbench_.LoadObjectPoints()) ShowPointsOnPhoto();
}

void TQuorvan::UlozitMereni1Click() {
  if (photoWindow_ != nullptr) {
    photoWindow_->SaveMeasurements();
  } else {
    SaveMeasurementsFile();
  }
}

bool TQuorvan::SaveMeasurementsFile() {
  saveDialog2Kind_ = "measurements";
  return workbench_.SaveMeasurements();
}

void TQuorvan::Opravadistorze1Click() { workbench_.CorrectDistortionCommand(); }

void TQuorvan::vnjorientace1Click() {
  if (chooser_ != nullptr) {
    ShowModalCentred(*chooser_);
  }
}

void TQuorvan::Vyrovnani1Click() {
  if (resectionDialog_ == nullptr || !workbench_.OfferPointSelection()) {
    return;
  }
  if (resectionDialog_->Fill(workbench_)) {
    ShowModalCentred(*resectionDialog_);
  }
}

void TQuorvan::Opravadistorze2Click() {
  saveDialog2Kind_ = "export";
  workbench_.ExportCorrected();
}

void TQuorvan::Grafika1Click() {
  if (plotWindow_ == nullptr) {
    plotWindow_ = new TPlotWindow(
        workbench_, [this] { return ChoosePicture(); }, this);
    connect(plotWindow_, &TPlotWindow::Status, this, [this](const QString& text) { WriteStatus(text.toStdString()); });
  }
  plotWindow_->show();
  plotWindow_->raise();
  plotWindow_->Refresh();
}

std::optional<QString> TQuorvan::ChoosePicture() {
  const std::optional<std::string> file = ChooseFile(FileDialog::SavePicture, true);
  if (!file) return std::nullopt;
  return QFile::decodeName(QByteArray(file->data(), static_cast<qsizetype>(file->size())));
}

void TQuorvan::Nactsnimek1Click() {
  const std::optional<QString> file = ChoosePhoto();
  if (!file) return;
  if (photoWindow_ == nullptr) {
    photoWindow_ = new TPhotoWindow(this);
    connect(photoWindow_, &TPhotoWindow::CameraGuessTaken, this, &TQuorvan::TakeCameraGuess);
    connect(photoWindow_, &TPhotoWindow::Status, this,
            [this](const QString& text) { WriteStatus(text.toStdString()); });
    photoWindow_->SetWorkbench(&workbench_, [this] { return SaveMeasurementsFile(); });
    photoWindow_->SetMainActions({nastkameru1_, nastorientaci1_, nactsnimek1_, nactPredmetoveBody1_}, vyrovnani1_);
  } else if (photoWindow_->CurrentPhoto() != nullptr && !photoWindow_->MayLeaveMeasurements()) {
    return;
  }
  // A large photograph takes a few seconds to decode.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TPhotoWindow::Opened opened = photoWindow_->Open(*file);
  QApplication::restoreOverrideCursor();
  if (!opened.ok) {
    // The photograph shown before, if any, stays.
    WriteStatus("Chyba - " + opened.failure.toStdString());
    ShowMessage(opened.failure.toStdString());
    return;
  }
  WriteStatus("Načten snímek: " + photoWindow_->CurrentPhoto()->FileName().toStdString());
  for (const QString& note : opened.notes) WriteStatus(note.toStdString());
  if (workbench_.CameraLoaded()) CheckPhotoFrame();
  ShowPointsOnPhoto();
  photoWindow_->show();
  photoWindow_->raise();
  photoWindow_->activateWindow();
}

void TQuorvan::CheckPhotoFrame() {
  if (photoWindow_ == nullptr || photoWindow_->CurrentPhoto() == nullptr) return;
  const CameraParameters& camera = workbench_.Camera();
  if (const std::optional<QString> line =
          FrameMismatchLine(photoWindow_->CurrentPhoto()->Size(), camera, DecimalSeparator())) {
    WriteStatus(line->toStdString());
  }
}

void TQuorvan::ShowPointsOnPhoto() {
  if (photoWindow_ == nullptr) return;
  photoWindow_->PointsReplaced();
  photoWindow_->SetCameraGuessOffered(!workbench_.CameraLoaded());
}

// The metadata's camera goes into the fields, as if typed: the constant and
// the principal point at the frame's centre; distortion coefficients only
// where a field is empty, as none. The fields are what every computation
// reads, so the status line says plainly that this is no calibration.
void TQuorvan::TakeCameraGuess(double c, double x0, double y0) {
  // The guess is of Stelvar's model: its eight fields again.
  workbench_.UseStelvarModel();
  const char decimal = DecimalSeparator();
  const auto text = [decimal](double value) { return FromUtf8(FormatGeneral(std::round(value * 10) / 10, decimal)); };
  labeledEdits_[0]->setText(text(c));
  labeledEdits_[1]->setText(text(x0));
  labeledEdits_[2]->setText(text(y0));
  for (int i = 3; i < 8; ++i) {
    if (labeledEdits_[i]->text().trimmed().isEmpty()) labeledEdits_[i]->setText(QStringLiteral("0"));
  }
  WriteStatus("Odhad kamery z metadat snímku: c = " + text(c).toStdString() + ", x0 = " + text(x0).toStdString() +
              ", y0 = " + text(y0).toStdString() + " - pouze odhad, ne kalibrace");
}

std::optional<QString> TQuorvan::ChoosePhoto() {
  if (photoFileHook_) return photoFileHook_();
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("FileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  MakeFileDialogCzech(dialog);
  const QString key = QStringLiteral("folders/photos");
  const QString folder = QSettings().value(key).toString();
  dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(
      {QStringLiteral("Snímky (*.jpg *.jpeg *.JPG *.JPEG *.png *.PNG *.tif *.tiff *.TIF *.TIFF *.bmp *.BMP)"),
       QStringLiteral("Všechny soubory (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  QSettings().setValue(key, QFileInfo(chosen).absolutePath());
  return chosen;
}

void TQuorvan::Help1Click() {
  if (about_ != nullptr) {
    ShowModalCentred(*about_);
  }
}

void TQuorvan::UlozClick() {
  saveDialog2Kind_ = "protocol";
  workbench_.SaveProtocol();
}

void TQuorvan::Button1Click() { workbench_.ClearProtocolCommand(); }

}  // namespace stelvar
