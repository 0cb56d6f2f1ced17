#include "app/plot_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/quorvan.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

// "Rozlišení obrázku": the view's size times 1 .. 4, the picture as on
// screen at a higher resolution.
std::optional<int> AskResolution(QWidget* parent, const QSize& view) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("PictureResolution"));
  dialog.setWindowTitle(QStringLiteral("Rozlišení obrázku"));
  auto* layout = new QFormLayout(&dialog);
  auto* choice = new QComboBox(&dialog);
  choice->setObjectName(QStringLiteral("ComboBox1"));
  for (int k = 1; k <= 4; ++k) {
    choice->addItem(QStringLiteral("%1× (%2 × %3 pix)").arg(k).arg(view.width() * k).arg(view.height() * k), k);
  }
  layout->addRow(QStringLiteral("Velikost obrázku"), choice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Uložit"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Storno"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return choice->currentData().toInt();
}

}  // namespace

PlotWidget::PlotWidget(PlotKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(kind == PlotKind::Photo ? QStringLiteral("PhotoView") : QStringLiteral("PlanView"));
  setMinimumSize(320, 240);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
}

void PlotWidget::SetScenes(const PhotoScene& photo, const PlanScene& plan) {
  photo_ = photo;
  plan_ = plan;
  Fit();
}

PlotStyle PlotWidget::WindowStyle() {
  PlotStyle style;
  const QLocale locale;
  style.decimalPoint = QLatin1Char(DecimalSeparatorOf(locale.decimalPoint()));
  style.locale = locale;
  style.timeFormat = StatusTimeFormat(locale.timeFormat(QLocale::LongFormat));
  return style;
}

void PlotWidget::Fit() {
  view_ = kind_ == PlotKind::Photo ? FitPhoto(photo_, size()) : FitPlan(plan_, size());
  fitted_ = true;
  update();
}

void PlotWidget::Paint(QPainter& painter, const QSize& size) const {
  const PlotStyle style = WindowStyle();
  if (kind_ == PlotKind::Photo) {
    DrawPhoto(painter, photo_, view_, size, style);
  } else {
    DrawPlan(painter, plan_, view_, size, style);
  }
}

void PlotWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  Paint(painter, size());
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fitted_) Fit();
}

void PlotWidget::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) {
    view_.ZoomAt(event->position(), std::pow(1.25, steps));
    fitted_ = false;
    update();
  }
  event->accept();
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  }
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragFrom_) {
    view_.Pan(event->position() - *dragFrom_);
    dragFrom_ = event->position();
    fitted_ = false;
    update();
  }
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* /*event*/) {
  dragFrom_.reset();
  unsetCursor();
}

void PlotWidget::mouseDoubleClickEvent(QMouseEvent* /*event*/) { Fit(); }

TPlotWindow::TPlotWindow(const Workbench& bench, SaveChooser chooseFile, QWidget* parent)
    : QDialog(parent), bench_(bench), chooseFile_(std::move(chooseFile)) {
  setObjectName(QStringLiteral("PlotWindow"));
  setWindowTitle(QStringLiteral("Grafické zobrazení"));
  // A window of its own beside the main one, not a modal dialog.
  setWindowFlags(Qt::Window);
  resize(900, 650);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("PlotTabs"));
  photo_ = new PlotWidget(PlotKind::Photo, tabs_);
  plan_ = new PlotWidget(PlotKind::Plan, tabs_);
  tabs_->addTab(photo_, QStringLiteral("Snímek"));
  tabs_->addTab(plan_, QStringLiteral("Půdorys"));
  layout->addWidget(tabs_, 1);
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton(QStringLiteral("Uložit obrázek"), this);
  save->setObjectName(QStringLiteral("SavePicture"));
  connect(save, &QPushButton::clicked, this, &TPlotWindow::SaveClick);
  auto* closeButton = new QPushButton(QStringLiteral("Zavřít"), this);
  closeButton->setObjectName(QStringLiteral("ClosePlot"));
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(new QWidget(this), 1);
  buttons->addWidget(save);
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);
}

void TPlotWindow::Refresh() {
  const PictureSource source = bench_.PictureValues();
  const PhotoScene photo = PhotoSceneOf(source);
  const PlanScene plan = PlanSceneOf(source);
  photo_->SetScenes(photo, plan);
  plan_->SetScenes(photo, plan);
}

PlotWidget& TPlotWindow::Current() { return tabs_->currentWidget() == plan_ ? *plan_ : *photo_; }

void TPlotWindow::SaveClick() {
  const std::optional<QString> file = chooseFile_ ? chooseFile_() : std::nullopt;
  if (!file || file->isEmpty()) {
    return;
  }
  const PlotWidget& view = Current();
  // An SVG scales without loss; a PNG is drawn at the resolution asked.
  int times = 1;
  if (QFileInfo(*file).suffix().toLower() == QStringLiteral("png")) {
    const std::optional<int> chosen =
        chooseResolution_ ? chooseResolution_(view.size()) : AskResolution(this, view.size());
    if (!chosen) return;
    times = std::clamp(*chosen, 1, 4);
  }
  QString error;
  if (SavePicture(
          *file, view.size() * times, view.size(),
          [&](QPainter& painter, const QSize& size) { view.Paint(painter, size); }, error)) {
    emit Status(QStringLiteral("Uložen obrázek: ") + *file);
  } else {
    emit Status(error);
  }
}

}  // namespace stelvar
