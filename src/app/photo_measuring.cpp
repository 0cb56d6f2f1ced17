// Measuring on the photograph: the list of points beside the view, a click
// that measures the chosen point, a dragged symbol that moves it, and every
// such edit an undoable step over the Workbench's point edits.

#include <QAction>
#include <QCoreApplication>
#include <QLineF>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/photo_image.h"
#include "app/photo_window.h"
#include "app/plot_scene.h"
#include "numeric/number_text.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

enum Column { kNumber, kX, kY, kZ, kx, ky, kVx, kVy, kStandardised, kColumns };

// A measured coordinate as the saved file holds it and "Načíst orientaci"
// reads it back: the points measured here and those of the saved file are
// then the same numbers, for every command.
long double AsSaved(double value) {
  long double read = 0;
  return ParseFileNumber(FormatFixedFive(value), read) ? read : value;
}

const ControlPoint* Find(const std::vector<ControlPoint>& points, long double number) {
  const auto found =
      std::find_if(points.begin(), points.end(), [&](const ControlPoint& p) { return p.number == number; });
  return found == points.end() ? nullptr : &*found;
}

}  // namespace

// One change of a point's measurement, from `before` to `after` (nothing:
// not measured).
class PointEdit : public QUndoCommand {
 public:
  PointEdit(TPhotoWindow& window, long double number, std::optional<ImagePoint> before, std::optional<ImagePoint> after)
      : window_(window), number_(number), before_(before), after_(after) {}
  void redo() override { window_.ApplyEdit(number_, after_); }
  void undo() override { window_.ApplyEdit(number_, before_); }

 private:
  TPhotoWindow& window_;
  long double number_;
  std::optional<ImagePoint> before_, after_;
};

void TPhotoWindow::BuildMeasuring() {
  undo_ = new QUndoStack(this);
  list_->setObjectName(QStringLiteral("PhotoPoints"));
  list_->setHorizontalHeaderLabels({QStringLiteral("Č.b"), QStringLiteral("X [m]"), QStringLiteral("Y [m]"),
                                    QStringLiteral("Z [m]"), QStringLiteral("x [pixel]"), QStringLiteral("y [pixel]"),
                                    QStringLiteral("vx"), QStringLiteral("vy"), QStringLiteral("v/σ")});
  list_->verticalHeader()->hide();
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  connect(list_, &QTableWidget::itemSelectionChanged, this, &TPhotoWindow::ShowMarks);

  const auto shortcut = [this](const QList<QKeySequence>& keys, auto slot) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
  };
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { undo_->undo(); });
  shortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
           [this] { undo_->redo(); });
  shortcut({QKeySequence(Qt::Key_Delete)}, [this] {
    if (const std::optional<long double> number = SelectedPoint()) Unmeasure(*number);
  });
  shortcut({QKeySequence(Qt::Key_N)}, [this] { GoToNextPrediction(); });
  guidance_ = new QFutureWatcher<GuidanceResult>(this);
  connect(guidance_, &QFutureWatcher<GuidanceResult>::finished, this, &TPhotoWindow::GuidanceDone);
  connect(view_, &PhotoView::ImageClicked, this, [this](QPointF image, Qt::KeyboardModifiers) { Clicked(image); });
  connect(view_, &PhotoView::MarkDragged, this, &TPhotoWindow::Dragged);
}

void TPhotoWindow::SetWorkbench(Workbench* bench, std::function<bool()> save) {
  bench_ = bench;
  save_ = std::move(save);
  PointsReplaced();
}

void TPhotoWindow::PointsReplaced() {
  undo_->clear();
  StartGuidance();
  ShowMeasuring();
}

void TPhotoWindow::StartGuidance() {
  std::optional<GuidanceInput> input = bench_ ? GuidanceInputOf(*bench_, WindowDecimal()) : std::nullopt;
  if (guidanceBusy_) {
    guidancePending_ = true;
    return;
  }
  if (!input) {
    // Too few points to orient: nothing left of an earlier orientation.
    orientation_.reset();
    predictions_.clear();
    return;
  }
  guidanceBusy_ = true;
  guidance_->setFuture(QtConcurrent::run([input = std::move(*input)] { return ComputeGuidance(input); }));
}

void TPhotoWindow::GuidanceDone() {
  guidanceBusy_ = false;
  if (guidancePending_) {
    // The points changed while it ran: its result is for points gone.
    guidancePending_ = false;
    StartGuidance();
    ShowMeasuring();
    return;
  }
  const GuidanceResult result = guidance_->result();
  orientation_ = result.orientation;
  predictions_ = result.predictions;
  ShowMeasuring();
}

void TPhotoWindow::WaitForGuidance() {
  while (guidanceBusy_) {
    guidance_->waitForFinished();
    // The finished signal comes through the event loop.
    QCoreApplication::sendPostedEvents(guidance_);
  }
}

void TPhotoWindow::GoToNextPrediction() {
  if (listed_.empty() || predictions_.empty()) return;
  const std::optional<long double> selected = SelectedPoint();
  const auto start = selected ? std::find(listed_.begin(), listed_.end(), *selected) : listed_.end();
  const std::size_t first = start == listed_.end() ? 0 : static_cast<std::size_t>(start - listed_.begin());
  const QPointF centre(view_->width() / 2.0, view_->height() / 2.0);
  const std::vector<ControlPoint> points = bench_->Points();
  for (std::size_t k = 0; k < listed_.size(); ++k) {
    const long double number = listed_[(first + k) % listed_.size()];
    const auto prediction = predictions_.find(number);
    const ControlPoint* point = Find(points, number);
    if (prediction == predictions_.end() || point == nullptr || point->image) continue;
    // The chosen point already in the middle: N goes on to the next.
    if (view_->Scale() == 1.0 && QLineF(view_->WidgetAt(prediction->second.at), centre).length() < 1 &&
        selected == number) {
      continue;
    }
    SelectPoint(number);
    view_->ZoomTo(1.0, centre);
    view_->PanBy(centre - view_->WidgetAt(prediction->second.at));
    return;
  }
}

void TPhotoWindow::CameraChanged() {
  StartGuidance();
  ShowMeasuring();
}

std::optional<long double> TPhotoWindow::SelectedPoint() const {
  const QList<QTableWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const auto row = static_cast<std::size_t>(selected.first()->row());
  return row < listed_.size() ? std::optional(listed_[row]) : std::nullopt;
}

void TPhotoWindow::SelectPoint(std::optional<long double> number) {
  const auto found = number ? std::find(listed_.begin(), listed_.end(), *number) : listed_.end();
  if (found == listed_.end()) {
    list_->clearSelection();
  } else {
    const int row = static_cast<int>(found - listed_.begin());
    list_->selectRow(row);
    list_->scrollToItem(list_->item(row, 0));
  }
}

bool TPhotoWindow::Measure(long double number, const QPointF& image) {
  if (bench_ == nullptr || !std::isfinite(image.x()) || !std::isfinite(image.y())) return false;
  const std::vector<ControlPoint> points = bench_->Points();
  const ControlPoint* point = Find(points, number);
  if (point == nullptr) return false;
  undo_->push(new PointEdit(*this, number, point->image, ImagePoint{AsSaved(image.x()), AsSaved(image.y())}));
  return true;
}

bool TPhotoWindow::Unmeasure(long double number) {
  if (bench_ == nullptr) return false;
  const std::vector<ControlPoint> points = bench_->Points();
  const ControlPoint* point = Find(points, number);
  if (point == nullptr || !point->image) return false;
  undo_->push(new PointEdit(*this, number, point->image, std::nullopt));
  return true;
}

void TPhotoWindow::ApplyEdit(long double number, const std::optional<ImagePoint>& image) {
  if (image) {
    bench_->SetImagePoint(number, image->x, image->y);
  } else {
    bench_->RemoveImagePoint(number);
  }
  StartGuidance();
  ShowMeasuring();
}

bool TPhotoWindow::HasUnsavedMeasurements() const { return !undo_->isClean(); }

bool TPhotoWindow::SaveMeasurements() {
  if (!save_ || !save_()) return false;
  undo_->setClean();
  return true;
}

bool TPhotoWindow::MayLeaveMeasurements() {
  if (!HasUnsavedMeasurements()) return true;
  Answer answer = Answer::Cancel;
  if (questionHook_) {
    answer = questionHook_();
  } else {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Stelvar"), QStringLiteral("Uložit změny?"),
                    QMessageBox::NoButton, isVisible() ? this : parentWidget());
    box.setInformativeText(QStringLiteral("Měření bodů na snímku nebylo uloženo."));
    QPushButton* save = box.addButton(QStringLiteral("Uložit"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Zahodit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Storno"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    answer = box.clickedButton() == save      ? Answer::Save
             : box.clickedButton() == discard ? Answer::Discard
                                              : Answer::Cancel;
  }
  switch (answer) {
    case Answer::Save:
      return SaveMeasurements();
    case Answer::Discard:
      // Back to the points as they were loaded or last saved.
      if (undo_->cleanIndex() >= 0) undo_->setIndex(undo_->cleanIndex());
      undo_->setClean();
      return true;
    case Answer::Cancel:
      break;
  }
  return false;
}

void TPhotoWindow::Clicked(const QPointF& image) {
  if (bench_ == nullptr || !photo_ || image.x() < 0 || image.y() < 0 || image.x() >= photo_->Width() ||
      image.y() >= photo_->Height()) {
    return;
  }
  std::optional<long double> number = SelectedPoint();
  if (!number) {
    number = NextUnmeasured(std::nullopt);
    if (!number || !Offer(*number, image)) return;
  }
  if (Measure(*number, image)) SelectPoint(NextUnmeasured(*number));
}

void TPhotoWindow::Dragged(int index, const QPointF& image) {
  const auto i = static_cast<std::size_t>(index);
  // A symbol let go off the photograph goes back where it was.
  if (!photo_ || i >= marked_.size() || image.x() < 0 || image.y() < 0 || image.x() >= photo_->Width() ||
      image.y() >= photo_->Height() || !Measure(marked_[i], image)) {
    ShowMarks();
  }
}

// The first unmeasured point after `after` in the list, round to its start.
std::optional<long double> TPhotoWindow::NextUnmeasured(std::optional<long double> after) const {
  if (bench_ == nullptr || listed_.empty()) return std::nullopt;
  const std::vector<ControlPoint> points = bench_->Points();
  const auto start = after ? std::find(listed_.begin(), listed_.end(), *after) : listed_.end();
  const std::size_t first = start == listed_.end() ? 0 : static_cast<std::size_t>(start - listed_.begin()) + 1;
  for (std::size_t k = 0; k < listed_.size(); ++k) {
    const long double number = listed_[(first + k) % listed_.size()];
    const ControlPoint* point = Find(points, number);
    if (point != nullptr && !point->image && (!after || number != *after)) return number;
  }
  return std::nullopt;
}

// A click with no point chosen offers the next unmeasured one in a menu at
// the pointer; Enter takes it.
bool TPhotoWindow::Offer(long double number, const QPointF& /*image*/) {
  if (offerHook_) return offerHook_(number);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("PhotoOffer"));
  QAction* take =
      menu.addAction(QStringLiteral("Změřit bod %1").arg(QString::fromStdString(FormatGeneral(number, '.'))));
  menu.addAction(QStringLiteral("Zrušit"));
  return menu.exec(QCursor::pos(), take) == take;
}

void TPhotoWindow::ShowMeasuring() {
  if (bench_ == nullptr) return;
  FillList();
  ShowMarks();
}

void TPhotoWindow::FillList() {
  const std::optional<long double> selected = SelectedPoint();
  std::vector<ControlPoint> points = bench_->Points();
  std::stable_sort(points.begin(), points.end(),
                   [](const ControlPoint& a, const ControlPoint& b) { return a.number < b.number; });
  const char decimal = WindowDecimal();
  const auto general = [decimal](long double v) { return QString::fromStdString(FormatGeneral(v, decimal)); };
  const QSignalBlocker quiet(list_);
  list_->setRowCount(static_cast<int>(points.size()));
  listed_.clear();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ControlPoint& p = points[i];
    listed_.push_back(p.number);
    QStringList cells{general(p.number), general(p.X), general(p.Y), general(p.Z)};
    cells << (p.image ? FixedText(static_cast<double>(p.image->x), 2, decimal) : QString())
          << (p.image ? FixedText(static_cast<double>(p.image->y), 2, decimal) : QString());
    const std::optional<PointResidual> residual = ResidualOf(p.number);
    const bool shown = p.image && residual && residual->hasResidual;
    cells << (shown ? FixedText(residual->vx, 2, decimal) : QString())
          << (shown ? FixedText(residual->vy, 2, decimal) : QString())
          << (shown && residual->hasStandardised ? FixedText(residual->standardised, 1, decimal) : QString());
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (shown && residual->role == PointRole::GrossError) item->setForeground(Qt::red);
      list_->setItem(static_cast<int>(i), c, item);
    }
  }
  // Every column in sight, the view taking the rest.
  list_->setMinimumWidth(list_->horizontalHeader()->length() + list_->verticalScrollBar()->sizeHint().width() +
                         2 * list_->frameWidth());
  list_->setVisible(!points.empty());
  SelectPoint(selected);
}

std::optional<PointResidual> TPhotoWindow::ResidualOf(long double number) const {
  if (!orientation_) return std::nullopt;
  const auto& residuals = orientation_->points;
  const auto found =
      std::find_if(residuals.begin(), residuals.end(), [&](const PointResidual& r) { return r.number == number; });
  return found == residuals.end() ? std::nullopt : std::optional(*found);
}

void TPhotoWindow::ShowMarks() {
  if (bench_ == nullptr) return;
  const std::optional<long double> selected = SelectedPoint();
  const std::vector<ControlPoint> points = bench_->Points();
  // The residual vectors magnified as the "Snímek" picture magnifies them,
  // the frame taken as the photograph.
  std::vector<PhotoPoint> vectors;
  for (const ControlPoint& p : points) {
    const std::optional<PointResidual> r = p.image ? ResidualOf(p.number) : std::nullopt;
    if (r && r->hasResidual) vectors.push_back({p.number, 0, 0, r->role, true, r->vx, -r->vy});
  }
  const double shorter = photo_ ? std::min(photo_->Width(), photo_->Height()) : 1000.0;
  const double used = ResidualMagnification(
      vectors, [](PointRole role) { return role != PointRole::GrossError; }, shorter / 16, shorter / 3);
  const double gross = ResidualMagnification(
      vectors, [](PointRole role) { return role == PointRole::GrossError; }, 0, shorter / 5);
  const char decimal = WindowDecimal();
  std::vector<PhotoPointMark> marks;
  marked_.clear();
  for (const ControlPoint& p : points) {
    PhotoPointMark mark;
    mark.number = QString::fromStdString(FormatGeneral(p.number, decimal));
    mark.selected = selected && *selected == p.number;
    if (p.image) {
      mark.image = QPointF(static_cast<double>(p.image->x), static_cast<double>(p.image->y));
      const std::optional<PointResidual> r = ResidualOf(p.number);
      if (r && r->hasResidual) {
        const bool setAside = r->role == PointRole::GrossError;
        const double factor = setAside ? gross : used;
        if (setAside) mark.kind = PhotoPointMark::Kind::SetAside;
        if (factor > 0) mark.residualTip = mark.image + factor * QPointF(r->vx, -r->vy);
      }
    } else if (const auto prediction = predictions_.find(p.number); prediction != predictions_.end()) {
      mark.kind = PhotoPointMark::Kind::Predicted;
      mark.image = prediction->second.at;
      mark.ellipse = prediction->second.ellipse;
    } else {
      continue;
    }
    marks.push_back(mark);
    marked_.push_back(p.number);
  }
  view_->SetPoints(std::move(marks));
  view_->SetPlacing(selected.has_value());
}

}  // namespace stelvar
