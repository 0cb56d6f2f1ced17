#include "app/point_dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/chooser.h"
#include "app/grid_models.h"
#include "app/interior_row.h"
#include "app/quorvan.h"
#include "matrix/matice.h"
#include "workbench/methods.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

constexpr int kColumnWidth = 84;

// The lists are written with a decimal comma; shown with the locale's own
// separator, so the offered values convert in every locale.
QString LocaleNumberText(const char* text, QChar separator) {
  QString result = QString::fromUtf8(text);
  result.replace(QLatin1Char(','), separator);
  return result;
}

}  // namespace

PointSelectionDialog::PointSelectionDialog(Workbench& workbench, TForm4* chooser, const MethodInfo& info,
                                           QWidget* parent)
    : QDialog(parent), workbench_(workbench), chooser_(chooser), method_(info.method), requiredMarks_(info.marks) {
  setObjectName(QString::fromUtf8(info.dialogObjectName));
  setWindowTitle(QString::fromUtf8(info.dialogCaption));
  const std::vector<MethodSetting>& settings = info.settings;

  model_ = new PointGridModel(this);
  stringGrid1_ = new QTableView(this);
  stringGrid1_->setObjectName(QStringLiteral("StringGrid1"));
  stringGrid1_->setModel(model_);
  stringGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stringGrid1_->setSelectionMode(QAbstractItemView::NoSelection);
  // Nothing in the grid is edited or selected: Tab goes on to the settings
  // instead of walking its cells.
  stringGrid1_->setTabKeyNavigation(false);
  stringGrid1_->verticalHeader()->hide();
  stringGrid1_->verticalHeader()->setDefaultSectionSize(20);
  stringGrid1_->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
  stringGrid1_->horizontalHeader()->setSectionsClickable(false);
  stringGrid1_->setMinimumSize(PointGridModel::kColumns * kColumnWidth + 24, 240);
  stringGrid1_->viewport()->installEventFilter(this);

  auto* column = new QVBoxLayout(this);
  column->addWidget(stringGrid1_, 1);

  auto* form = new QFormLayout;
  const QChar separator(DecimalSeparatorOf(QLocale().decimalPoint()));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const MethodSetting& setting = settings[i];
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
    combo->setEditable(true);
    // The lists stay as given: typed text is used but never added to them.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : setting.items) {
      combo->addItem(LocaleNumberText(item, separator));
    }
    combo->setCurrentIndex(combo->findText(LocaleNumberText(setting.initial, separator), Qt::MatchExactly));
    combo->setMinimumWidth(120);
    auto* label = new QLabel(QString::fromUtf8(setting.label), this);
    label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    label->setBuddy(combo);
    form->addRow(label, combo);
    comboBoxes_.push_back(combo);
  }
  column->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* button2 = new QPushButton(QStringLiteral("Výpočet"), this);
  button2->setObjectName(QStringLiteral("Button2"));
  auto* button1 = new QPushButton(QStringLiteral("Storno"), this);
  button1->setObjectName(QStringLiteral("Button1"));
  // Enter in a combo box must not run or cancel anything by itself.
  button1->setAutoDefault(false);
  button2->setAutoDefault(false);
  buttons->addWidget(button2);
  buttons->addWidget(button1);
  column->addLayout(buttons);
  connect(button1, &QPushButton::clicked, this, &PointSelectionDialog::Button1Click);
  connect(button2, &QPushButton::clicked, this, &PointSelectionDialog::Button2Click);
}

bool PointSelectionDialog::Fill(const Workbench& workbench) {
  const Matice* table = workbench.ControlPointTable();
  if (table == nullptr) {
    return false;
  }
  const ImageRowSpan rows = workbench.ImageOneRows();
  const int marked = requiredMarks_ == kEveryMarkedPoint ? rows.Count() : requiredMarks_;
  model_->Reset(*table, rows, marked, DecimalSeparatorOf(QLocale().decimalPoint()));
  stringGrid1_->scrollToTop();
  // Measures only the rows in view, so a long table costs nothing here.
  stringGrid1_->resizeColumnsToContents();
  for (int c = 0; c < PointGridModel::kColumns; ++c) {
    stringGrid1_->setColumnWidth(c, std::max(kColumnWidth, stringGrid1_->columnWidth(c)));
  }
  lastOutcome_.reset();
  return true;
}

int PointSelectionDialog::RowCount() const { return model_->DataRows() + 1; }

QString PointSelectionDialog::Cell(int column, int row) const {
  if (row == 0) {
    return column >= 0 && column < PointGridModel::kColumns ? PointGridModel::Headers().at(column) : QString();
  }
  return model_->CellText(column, row);
}

bool PointSelectionDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stringGrid1_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    StringGrid1MouseDown(mouse->button(), mouse->position().toPoint());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void PointSelectionDialog::StringGrid1MouseDown(Qt::MouseButton /*button*/, const QPoint& pos) {
  // The header is a separate widget, so every valid index here is a data row.
  const QModelIndex cell = stringGrid1_->indexAt(pos);
  if (cell.isValid()) {
    model_->ToggleMark(cell.row() + 1);
  }
}

void PointSelectionDialog::Button1Click() { close(); }

void PointSelectionDialog::Button2Click() {
  ComputeRequest request;
  request.method = method_;
  const int rows = model_->DataRows();
  request.marked.reserve(static_cast<std::size_t>(rows));
  for (int row = 1; row <= rows; ++row) {
    request.marked.push_back(model_->Marked(row));
  }
  for (const QComboBox* combo : comboBoxes_) {
    request.comboTexts.push_back(combo->currentText().toStdString());
  }

  BeforeCompute();
  const ComputeOutcome outcome = workbench_.ComputeOrientation(request);
  lastOutcome_ = outcome;
  // A setting that does not convert leaves both dialogs open for correction.
  if (outcome == ComputeOutcome::ConversionError) {
    return;
  }
  close();
  if (chooser_ != nullptr) {
    chooser_->close();
  }
  AfterCompute(outcome);
}

// ---- the final orientation's dialog -------------------------------------------

TForm12::TForm12(Workbench& workbench, QWidget* parent)
    : PointSelectionDialog(workbench, nullptr, MethodOf(OrientationMethod::Resection), parent), bench_(workbench) {
  interior_ = new InteriorRow(this);
  // Above the buttons, and after the settings in the order of Tab.
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->insertWidget(column->count() - 1, interior_);
  interior_->PlaceInTabOrder(findChild<QWidget*>(QStringLiteral("ComboBox2")),
                             findChild<QWidget*>(QStringLiteral("Button2")));
}

void TForm12::BeforeCompute() { bench_.SetCalibration(interior_->Mask()); }

void TForm12::AfterCompute(ComputeOutcome outcome) {
  if (outcome == ComputeOutcome::Success) OfferEstimatedCamera(bench_, parentWidget());
}

}  // namespace stelvar
