#include "app/plot_window.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "workbench/workbench.h"

namespace stelvar {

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

void PlotWidget::Fit() {
  view_ = FitView(kind_ == PlotKind::Photo ? PhotoBounds(photo_) : PlanBounds(plan_), size());
  fitted_ = true;
  update();
}

void PlotWidget::Paint(QPainter& painter, const QSize& size) const {
  if (kind_ == PlotKind::Photo) {
    DrawPhoto(painter, photo_, view_, size);
  } else {
    DrawPlan(painter, plan_, view_, size);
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
  const PhotoScene photo = PhotoSceneOf(bench_);
  const PlanScene plan = PlanSceneOf(bench_);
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
  QString error;
  if (SavePicture(*file, view.size(), [&](QPainter& painter, const QSize& size) { view.Paint(painter, size); },
                  error)) {
    emit Status(QStringLiteral("Uložen obrázek: ") + *file);
  } else {
    emit Status(error);
  }
}

}  // namespace stelvar
