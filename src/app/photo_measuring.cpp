// Measuring on the photograph: the list of points beside the view, a click
// that measures the chosen point, a dragged symbol that moves it, and every
// such edit an undoable step over the Workbench's point edits.

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QLineF>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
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
#include "core/operations.h"
#include "core/prediction.h"
#include "resection/resection_protocol.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

enum Column { kNumber, kX, kY, kZ, kx, ky, kVx, kVy, kStandardised, kColumns };

// A measured coordinate as the saved file holds it and "Načíst orientaci"
// reads it back: the points measured here and those of the saved file are
// then the same numbers, for every command.
long double AsSaved(double value) {
  // The dump right-aligns its numbers; the number alone is read back.
  const std::string text = FormatFixedFive(value);
  long double read = 0;
  return ParseFileNumber(text.substr(std::min(text.find_first_not_of(' '), text.size())), read) ? read : value;
}

const ControlPoint* Find(const std::vector<ControlPoint>& points, long double number) {
  const auto found =
      std::find_if(points.begin(), points.end(), [&](const ControlPoint& p) { return p.number == number; });
  return found == points.end() ? nullptr : &*found;
}

}  // namespace

// One step of measuring: the measurements of one or more points changed,
// from `before` to `after` (nothing: not measured), undone and redone
// together.
class PointEdit : public QUndoCommand {
 public:
  struct Change {
    long double number;
    std::optional<ImagePoint> before, after;
  };
  PointEdit(TPhotoWindow& window, std::vector<Change> changes) : window_(window), changes_(std::move(changes)) {}
  void redo() override { Apply(false); }
  void undo() override { Apply(true); }

 private:
  void Apply(bool back) {
    std::vector<TPhotoWindow::Edit> edits;
    for (const Change& c : changes_) edits.push_back({c.number, back ? c.before : c.after});
    window_.ApplyEdits(edits);
  }
  TPhotoWindow& window_;
  std::vector<Change> changes_;
};

void TPhotoWindow::BuildMeasuring() {
  undo_ = new QUndoStack(this);
  list_->setObjectName(QStringLiteral("PhotoPoints"));
  list_->setHorizontalHeaderLabels({QStringLiteral("Č.b"), QStringLiteral("X [m]"), QStringLiteral("Y [m]"),
                                    QStringLiteral("Z [m]"), QStringLiteral("x [pixel]"), QStringLiteral("y [pixel]"),
                                    QStringLiteral("vx"), QStringLiteral("vy"), QStringLiteral("v/σ")});
  list_->verticalHeader()->hide();
  for (int c = kVx; c <= kStandardised; ++c) {
    list_->horizontalHeaderItem(c)->setToolTip(QStringLiteral("Kliknutím řadit podle velikosti (znovu: podle čísla)"));
  }
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The measured columns as wide as their widest values from the start:
  // the list must not widen (and the photograph refit) as points are measured.
  const QFontMetrics metrics(list_->font());
  for (const auto& [column, sample] : {std::pair{kx, "00000,00"}, std::pair{ky, "00000,00"}, std::pair{kVx, "+0000,00"},
                                       std::pair{kVy, "+0000,00"}, std::pair{kStandardised, "+000,0"}}) {
    list_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    list_->setColumnWidth(column, metrics.horizontalAdvance(QString::fromLatin1(sample)) + 14);
  }
  connect(list_, &QTableWidget::itemSelectionChanged, this, &TPhotoWindow::ShowMarks);
  connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    const auto row = static_cast<std::size_t>(item->row());
    if (item->column() == kNumber && row < listed_.size()) SetUsed(listed_[row], item->checkState() == Qt::Checked);
  });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (column != kNumber && column < kVx) return;
    sortColumn_ = column == sortColumn_ ? kNumber : column;
    FillList();
  });
  // A row chosen by hand brings its point into view.
  connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (static_cast<std::size_t>(row) < listed_.size()) GoToPoint(listed_[static_cast<std::size_t>(row)]);
  });

  const auto shortcut = [this](const QList<QKeySequence>& keys, auto slot) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
  };
  // Each mode undoes its own edits.
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { (Mapping() ? featureUndo_ : undo_)->undo(); });
  shortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
           [this] { (Mapping() ? featureUndo_ : undo_)->redo(); });
  shortcut({QKeySequence(Qt::Key_Delete)}, [this] {
    if (const std::optional<long double> number = SelectedPoint()) Unmeasure(*number);
  });
  shortcut({QKeySequence(Qt::Key_N)}, [this] { GoToNextPrediction(); });
  shortcut({QKeySequence(Qt::Key_H)}, [this] { GoToNextGrossError(); });
  guidance_ = new QFutureWatcher<GuidanceResult>(this);
  connect(guidance_, &QFutureWatcher<GuidanceResult>::finished, this, &TPhotoWindow::GuidanceDone);
  connect(view_, &PhotoView::ImageClicked, this,
          [this](QPointF image, Qt::KeyboardModifiers modifiers) { Clicked(image, modifiers & Qt::AltModifier); });
  connect(view_, &PhotoView::MarkDragged, this, &TPhotoWindow::Dragged);
}

void TPhotoWindow::SetWorkbench(Workbench* bench, std::function<bool()> save) {
  bench_ = bench;
  save_ = std::move(save);
  PointsReplaced();
}

void TPhotoWindow::PointsReplaced() {
  undo_->clear();
  excluded_.clear();
  StartGuidance();
  ShowMeasuring();
}

void TPhotoWindow::StartGuidance() {
  std::optional<GuidanceInput> input = bench_ ? GuidanceInputOf(*bench_, WindowDecimal(), excluded_) : std::nullopt;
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
  undo_->push(new PointEdit(*this, {{number, point->image, ImagePoint{AsSaved(image.x()), AsSaved(image.y())}}}));
  return true;
}

bool TPhotoWindow::Unmeasure(long double number) {
  if (bench_ == nullptr) return false;
  const std::vector<ControlPoint> points = bench_->Points();
  const ControlPoint* point = Find(points, number);
  if (point == nullptr || !point->image) return false;
  undo_->push(new PointEdit(*this, {{number, point->image, std::nullopt}}));
  return true;
}

void TPhotoWindow::ApplyEdits(const std::vector<Edit>& edits) {
  for (const Edit& edit : edits) {
    if (edit.image) {
      bench_->SetImagePoint(edit.number, edit.image->x, edit.image->y);
    } else {
      bench_->RemoveImagePoint(edit.number);
    }
  }
  StartGuidance();
  ShowMeasuring();
}

PixelView TPhotoWindow::PixelsForCentring() {
  PixelView view;
  if (!photo_) return view;
  const QImage& image = photo_->Level(0);
  if (image.format() == QImage::Format_Grayscale8) {
    view.data = image.constBits();
    view.stride = image.bytesPerLine();
  } else {
    // The colour photograph in grey once, by the centring's own weights.
    if (grey_.isNull()) grey_ = image.convertToFormat(QImage::Format_Grayscale8);
    view.data = grey_.constBits();
    view.stride = grey_.bytesPerLine();
  }
  view.width = image.width();
  view.height = image.height();
  view.channels = 1;
  view.bits = 8;
  return view;
}

bool TPhotoWindow::MeasureAt(long double number, const QPointF& image, bool raw) {
  if (bench_ == nullptr) return false;
  const std::vector<ControlPoint> before = bench_->Points();
  const ControlPoint* point = Find(before, number);
  if (point == nullptr) return false;
  const std::optional<ImagePoint> was = point->image;
  const QString name = QString::fromStdString(FormatGeneral(number, WindowDecimal()));
  const char decimal = WindowDecimal();
  QPointF at = image;
  QString how;
  if (raw || !Snapping()) {
    how = raw ? QStringLiteral("kliknutím (Alt: bez vystředění)") : QStringLiteral("kliknutím");
  } else {
    // The window grows until it holds the target and its ring, a bounded
    // few times: a click lies on or beside its target, whatever its size.
    TargetCentre found;
    const PixelView pixels = PixelsForCentring();
    for (double radius = 16; radius <= kMaxTargetSearchRadius; radius *= 2) {
      found = CentreTarget(pixels, TargetSearch{image.x(), image.y(), radius, TargetPolarity::Auto});
      if (found.found) break;
    }
    // A target beside the click, not under it, is not the one meant; a
    // screen pixel and a half of slack, as a small target at a small zoom
    // is hard to hit.
    const double off = found.found ? QLineF(image, QPointF(found.x, found.y)).length() : 0;
    if (found.found && off <= found.a + std::max(2.0, 1.5 / view_->Scale())) {
      at = QPointF(found.x, found.y);
      largestTarget_ = std::max(largestTarget_, 2 * found.a);
      how = QStringLiteral("vystředěn na terč, posun od kliknutí %1 px").arg(FixedText(off, 2, decimal));
    } else {
      PredictedTarget reason;
      reason.centre = found;
      how = QStringLiteral("kliknutím - terč nevystředěn (%1)")
                .arg(found.found ? QStringLiteral("pod kliknutím není terč")
                                 : QString::fromStdString(messages::TargetNotCentredReason(reason)));
    }
  }
  if (!Measure(number, at)) return false;
  QString text = QStringLiteral("Bod %1 změřen %2").arg(name, how);
  if (was) {
    // A measured point measured again: no question, but said, and Ctrl+Z
    // gives the old position back.
    const double moved = QLineF(QPointF(static_cast<double>(was->x), static_cast<double>(was->y)), at).length();
    text = QStringLiteral("Bod %1 změřen znovu %2; původní poloha o %3 px jinde (Ctrl+Z ji vrátí)")
               .arg(name, how, FixedText(moved, 2, decimal));
  }
  Say(text);
  return true;
}

int TPhotoWindow::MeasureRemaining() {
  if (bench_ == nullptr || !photo_) return 0;
  if (predictions_.empty()) {
    Say(orientation_ || !GuidanceInputOf(*bench_, WindowDecimal(), excluded_)
            ? QStringLiteral("Změřit zbývající body: nejdřív změřte alespoň 4 body (3 s přibližnou orientací)")
            : QStringLiteral("Změřit zbývající body: orientace změřených bodů se nezdařila - zkontrolujte body a "
                             "kameru"));
    return 0;
  }
  const PixelView pixels = PixelsForCentring();
  const std::vector<ControlPoint> points = bench_->Points();
  const char decimal = WindowDecimal();
  std::vector<PointEdit::Change> changes;
  QStringList missed;
  int searched = 0;
  for (const ControlPoint& p : points) {
    if (p.image) continue;
    const auto prediction = predictions_.find(p.number);
    if (prediction == predictions_.end()) continue;
    const QPointF at = prediction->second.at;
    if (!(at.x() >= 0 && at.y() >= 0 && at.x() < photo_->Width() && at.y() < photo_->Height())) continue;
    ++searched;
    const PredictedPoint* region = prediction->second.region ? &*prediction->second.region : nullptr;
    const PredictedTarget found = FindPredictedTarget(pixels, ImagePoint{at.x(), at.y()}, region, largestTarget_);
    const QString name = QString::fromStdString(FormatGeneral(p.number, decimal));
    if (!found.Found()) {
      missed << QStringLiteral("%1 (%2)").arg(name, QString::fromStdString(messages::TargetNotCentredReason(found)));
      continue;
    }
    changes.push_back({p.number, std::nullopt, ImagePoint{AsSaved(found.centre.x), AsSaved(found.centre.y)}});
  }
  const int measured = static_cast<int>(changes.size());
  if (!changes.empty()) undo_->push(new PointEdit(*this, std::move(changes)));
  QString text = QStringLiteral("Změřit zbývající body: vystředěno %1 z %2 bodů na snímku").arg(measured).arg(searched);
  if (!missed.isEmpty()) text += QStringLiteral("; nenalezeny: ") + missed.join(QStringLiteral(", "));
  Say(text);
  return measured;
}

void TPhotoWindow::Say(const QString& text) {
  message_->setText(text.isEmpty() ? QStringLiteral(" ") : text);
  if (!text.isEmpty()) emit Status(text);
}

QString TPhotoWindow::MessageText() const { return message_->text().trimmed(); }

void TPhotoWindow::SetUsed(long double number, bool used) {
  if (used == (excluded_.count(number) == 0)) return;
  if (used) {
    excluded_.erase(number);
  } else {
    excluded_.insert(number);
  }
  StartGuidance();
  ShowMeasuring();
}

bool TPhotoWindow::Snapping() const { return snap_->isChecked(); }

void TPhotoWindow::SetSnapping(bool on) { snap_->setChecked(on); }

bool TPhotoWindow::HasUnsavedMeasurements() const { return !undo_->isClean(); }

bool TPhotoWindow::SaveMeasurements() {
  if (!save_ || !save_()) return false;
  undo_->setClean();
  return true;
}

bool TPhotoWindow::MayLeaveMeasurements() {
  const bool measurements = HasUnsavedMeasurements(), features = HasUnsavedFeatures();
  if (!measurements && !features) return true;
  Answer answer = Answer::Cancel;
  if (questionHook_) {
    answer = questionHook_();
  } else {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Stelvar"), QStringLiteral("Uložit změny?"),
                    QMessageBox::NoButton, isVisible() ? this : parentWidget());
    QStringList unsaved;
    if (measurements) unsaved << QStringLiteral("Měření bodů na snímku nebylo uloženo.");
    if (features) unsaved << QStringLiteral("Mapované prvky nebyly uloženy.");
    box.setInformativeText(unsaved.join(QLatin1Char('\n')));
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
      return (!measurements || SaveMeasurements()) && (!features || SaveFeatures());
    case Answer::Discard:
      // Back to the points and features as they were loaded or last saved.
      for (QUndoStack* stack : {undo_, featureUndo_}) {
        if (stack->cleanIndex() >= 0) stack->setIndex(stack->cleanIndex());
        stack->setClean();
      }
      surfaceChanged_ = false;
      return true;
    case Answer::Cancel:
      break;
  }
  return false;
}

void TPhotoWindow::Clicked(const QPointF& image, bool raw) {
  if (Mapping()) {
    AddVertex(image);
    return;
  }
  if (bench_ == nullptr || !photo_ || image.x() < 0 || image.y() < 0 || image.x() >= photo_->Width() ||
      image.y() >= photo_->Height()) {
    return;
  }
  std::optional<long double> number = SelectedPoint();
  if (!number) {
    number = NextUnmeasured(std::nullopt);
    if (!number || !Offer(*number, image)) return;
  }
  if (MeasureAt(*number, image, raw)) SelectPoint(NextUnmeasured(*number));
}

void TPhotoWindow::Dragged(int index, const QPointF& image) {
  if (Mapping()) {
    MapDragged(index, image);
    return;
  }
  const auto i = static_cast<std::size_t>(index);
  // A symbol let go off the photograph goes back where it was.
  if (!photo_ || i >= marked_.size() || image.x() < 0 || image.y() < 0 || image.x() >= photo_->Width() ||
      image.y() >= photo_->Height() ||
      !MeasureAt(marked_[i], image, QGuiApplication::keyboardModifiers() & Qt::AltModifier)) {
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
  if (sortColumn_ >= kVx) {
    // The largest first; points without the value after them, by number.
    const auto key = [this](const ControlPoint& p) -> std::optional<double> {
      const std::optional<PointResidual> r = p.image ? ResidualOf(p.number) : std::nullopt;
      if (!r || !r->hasResidual) return std::nullopt;
      if (sortColumn_ == kVx) return std::fabs(r->vx);
      if (sortColumn_ == kVy) return std::fabs(r->vy);
      return r->hasStandardised ? std::optional(std::fabs(r->standardised)) : std::nullopt;
    };
    std::stable_sort(points.begin(), points.end(), [&key](const ControlPoint& a, const ControlPoint& b) {
      const std::optional<double> ka = key(a), kb = key(b);
      return ka && (!kb || *ka > *kb);
    });
  }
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
    // Signed as in the protocol, a rounded zero "+0,00".
    const auto signedText = [decimal](double v, int decimals) {
      return QString::fromStdString(FormatSignedFixed(v, decimals, decimal));
    };
    cells << (shown ? signedText(residual->vx, 2) : QString()) << (shown ? signedText(residual->vy, 2) : QString())
          << (shown && residual->hasStandardised ? signedText(residual->standardised, 1) : QString());
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (shown && residual->role == PointRole::GrossError) item->setForeground(Qt::red);
      if (c == kNumber) {
        // Used by the orientation, or left out of it as a check point.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(excluded_.count(p.number) ? Qt::Unchecked : Qt::Checked);
        item->setToolTip(QStringLiteral("Změřený bod použít v orientaci okna"));
      }
      list_->setItem(static_cast<int>(i), c, item);
    }
  }
  // Every column in sight, the view taking the rest.
  list_->setMinimumWidth(list_->horizontalHeader()->length() + list_->verticalScrollBar()->sizeHint().width() +
                         2 * list_->frameWidth());
  list_->setVisible(!points.empty() && !Mapping());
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
    mark.unused = p.image && excluded_.count(p.number) != 0;
    if (p.image) {
      mark.image = QPointF(static_cast<double>(p.image->x), static_cast<double>(p.image->y));
      const std::optional<PointResidual> r = ResidualOf(p.number);
      if (r && r->hasResidual) {
        const bool setAside = r->role == PointRole::GrossError;
        const double factor = setAside ? gross : used;
        if (setAside) mark.kind = PhotoPointMark::Kind::SetAside;
        if (factor > 0) {
          mark.residualTip = mark.image + factor * QPointF(r->vx, -r->vy);
          mark.residualFactor = factor;
        }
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
  if (Mapping()) {
    // The mapping's symbols in place of the points'.
    ShowMapping();
  } else {
    view_->SetPoints(std::move(marks));
    view_->SetPlacing(selected.has_value());
  }
  ShowSummary();
  UpdateInfo();
}

void TPhotoWindow::BuildMenu() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("PhotoMenu"));
  layout()->setMenuBar(bar);
  QMenu* file = bar->addMenu(QStringLiteral("&Soubor"));
  loadMenu_ = file->addMenu(QStringLiteral("Načíst…"));
  loadMenu_->setObjectName(QStringLiteral("PhotoLoad"));
  QAction* save = file->addAction(QStringLiteral("Uložit měření"), this, [this] { SaveMeasurements(); });
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save->setObjectName(QStringLiteral("PhotoSave"));
  measureMenu_ = bar->addMenu(QStringLiteral("&Měření"));
  remaining_ = measureMenu_->addAction(QStringLiteral("Změřit zbývající body"), this, [this] { MeasureRemaining(); });
  remaining_->setObjectName(QStringLiteral("PhotoRemaining"));
  remaining_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  remaining_->setToolTip(
      QStringLiteral("Body, které orientace předpovídá na snímku, vyhledat v jejich elipse a "
                     "vystředit na terč (jeden krok zpět)"));
  QAction* next =
      measureMenu_->addAction(QStringLiteral("Další předpovězený bod\tN"), this, [this] { GoToNextPrediction(); });
  next->setObjectName(QStringLiteral("PhotoNext"));
  QAction* gross =
      measureMenu_->addAction(QStringLiteral("Další hrubá chyba\tH"), this, [this] { GoToNextGrossError(); });
  gross->setObjectName(QStringLiteral("PhotoNextGross"));
  measureMenu_->addSeparator();
  snap_ = measureMenu_->addAction(QStringLiteral("Přichytit k terči"));
  snap_->setObjectName(QStringLiteral("PhotoSnap"));
  snap_->setCheckable(true);
  snap_->setToolTip(
      QStringLiteral("Kliknutí se vystředí na terč pod ním (Alt+klik: bez vystředění); "
                     "pro přirozené body vypněte"));
  snap_->setChecked(QSettings().value(QStringLiteral("measuring/snap"), true).toBool());
  connect(snap_, &QAction::toggled, this, [](bool on) { QSettings().setValue(QStringLiteral("measuring/snap"), on); });

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("PhotoToolbar"));
  toolbar_->setFocusPolicy(Qt::NoFocus);
  auto* loadButton = new QToolButton(toolbar_);
  loadButton->setText(QStringLiteral("Načíst…"));
  loadButton->setMenu(loadMenu_);
  loadButton->setPopupMode(QToolButton::InstantPopup);
  loadButton->setFocusPolicy(Qt::NoFocus);
  toolbar_->addWidget(loadButton);
  toolbar_->addAction(save);
  toolbar_->addAction(remaining_);
  toolbar_->addAction(snap_);
  toolbar_->addSeparator();
  // Brightness and contrast of the view only: a dark target made visible.
  const auto slider = [this](const QString& name, int from, int to, int value) {
    toolbar_->addWidget(new QLabel(QStringLiteral(" %1 ").arg(name), toolbar_));
    auto* s = new QSlider(Qt::Horizontal, toolbar_);
    s->setObjectName(QStringLiteral("Photo") + name);
    s->setRange(from, to);
    s->setValue(value);
    s->setFixedWidth(90);
    s->setFocusPolicy(Qt::NoFocus);
    toolbar_->addWidget(s);
    return s;
  };
  QSlider* brightness = slider(QStringLiteral("Jas"), -100, 100, 0);
  QSlider* contrast = slider(QStringLiteral("Kontrast"), -100, 100, 0);
  const auto tone = [this, brightness, contrast] {
    view_->SetTone(brightness->value(), std::pow(5.0, contrast->value() / 100.0));
  };
  connect(brightness, &QSlider::valueChanged, this, tone);
  connect(contrast, &QSlider::valueChanged, this, tone);
  for (QWidget* w : toolbar_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
  static_cast<QVBoxLayout*>(layout())->addWidget(toolbar_);
}

void TPhotoWindow::SetMainActions(const QList<QAction*>& loads, QAction* adjustment) {
  loadMenu_->clear();
  loadMenu_->addActions(loads);
  if (adjustment_ != nullptr) {
    measureMenu_->removeAction(adjustment_);
    toolbar_->removeAction(adjustment_);
  }
  adjustment_ = adjustment;
  if (adjustment_ != nullptr) {
    auto* bar = static_cast<QMenuBar*>(layout()->menuBar());
    bar->addAction(adjustment_);
    toolbar_->addAction(adjustment_);
    for (QWidget* w : toolbar_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
  }
}

void TPhotoWindow::GoToPoint(long double number) {
  if (bench_ == nullptr || !photo_) return;
  const std::vector<ControlPoint> points = bench_->Points();
  const ControlPoint* point = Find(points, number);
  if (point == nullptr) return;
  std::optional<QPointF> at;
  if (point->image) {
    at = QPointF(static_cast<double>(point->image->x), static_cast<double>(point->image->y));
  } else if (const auto prediction = predictions_.find(number); prediction != predictions_.end()) {
    at = prediction->second.at;
  }
  if (!at) return;
  // Close enough that the target shows well, not so close that its ring does not.
  const double scale = std::clamp(view_->Scale(), 2.0, PhotoView::kMaxScale);
  const QPointF centre(view_->width() / 2.0, view_->height() / 2.0);
  view_->ZoomTo(scale, centre);
  view_->PanBy(centre - view_->WidgetAt(*at));
}

void TPhotoWindow::GoToNextGrossError() {
  if (!orientation_ || listed_.empty()) return;
  const std::optional<long double> selected = SelectedPoint();
  const auto start = selected ? std::find(listed_.begin(), listed_.end(), *selected) : listed_.end();
  const std::size_t first = start == listed_.end() ? 0 : static_cast<std::size_t>(start - listed_.begin()) + 1;
  for (std::size_t k = 0; k < listed_.size(); ++k) {
    const long double number = listed_[(first + k) % listed_.size()];
    const std::optional<PointResidual> r = ResidualOf(number);
    if (!r || !r->hasResidual || r->role != PointRole::GrossError) continue;
    SelectPoint(number);
    GoToPoint(number);
    return;
  }
  Say(QStringLiteral("Žádný bod není vyloučen jako hrubá chyba"));
}

bool TPhotoWindow::CameraSuspected() const {
  if (!orientation_) return false;
  const int used = orientation_->usedCount, gross = orientation_->grossCount;
  // Half the points or more set aside: no longer a few wrong points.
  return used + gross >= 6 && 2 * gross >= used + gross;
}

QString TPhotoWindow::SummaryText() const { return summary_->text().trimmed(); }

void TPhotoWindow::ShowSummary() {
  const char decimal = WindowDecimal();
  QString text;
  if (bench_ == nullptr || bench_->Points().empty()) {
    text.clear();
  } else if (!orientation_) {
    text = QStringLiteral("Orientace: zatím žádná (třeba 4 změřené body, 3 s přibližnou orientací)");
  } else {
    const ResectionResult& r = *orientation_;
    const auto m = [decimal](long double v, int d) { return FixedText(static_cast<double>(v), d, decimal); };
    text = r.hasPrecision ? QStringLiteral("σ0 = %1 px   ").arg(m(r.sigma0Px, 2))
                          : QStringLiteral("bez přesnosti (3 body)   ");
    text += QStringLiteral("použito %1, vyloučeno %2   ").arg(r.usedCount).arg(r.grossCount);
    text += QStringLiteral("střed X0 = %1  Y0 = %2  Z0 = %3 m")
                .arg(m(r.centre[0], 3), m(r.centre[1], 3), m(r.centre[2], 3));
    if (r.hasPrecision) {
      text += QStringLiteral(" (± %1 / %2 / %3 m)").arg(m(r.stdDev[3], 4), m(r.stdDev[4], 4), m(r.stdDev[5], 4));
    }
  }
  const bool suspected = CameraSuspected();
  if (suspected) {
    text += QStringLiteral(
        "   Většina bodů vybočuje najednou: pravděpodobnější příčinou je kamera "
        "(c nebo hlavní bod), ne body");
  }
  summary_->setText(text.isEmpty() ? QStringLiteral(" ") : text);
  estimate_->setVisible(suspected);
  if (suspected && !suspectedSaid_) {
    emit Status(
        QStringLiteral("Většina bodů vybočuje najednou: pravděpodobnější příčinou je kamera (c nebo "
                       "hlavní bod) - \"Odhadnout kameru z bodů\" ji určí"));
  }
  suspectedSaid_ = suspected;
}

void TPhotoWindow::EstimateCamera() {
  if (bench_ == nullptr) return;
  const std::optional<GuidanceInput> input = GuidanceInputOf(*bench_, WindowDecimal(), excluded_);
  if (!input) return;
  Photograph photograph{input->camera, {}, input->frame};
  for (const ControlPoint& p : input->points) {
    if (p.image && excluded_.count(p.number) == 0) photograph.points.push_back(p);
  }
  // c with the principal point where the points determine it, else c alone.
  for (const InteriorMask mask :
       {InteriorMask(InteriorBit(kInteriorC) | InteriorBit(kInteriorX0) | InteriorBit(kInteriorY0)),
        InteriorMask(InteriorBit(kInteriorC))}) {
    ResectionSettings settings;
    settings.seed = 1;
    settings.calibrate = mask;
    const Expected<ResectionResult> r = FinalOrientation(photograph, {}, settings, nullptr);
    if (!r || !r->ok || r->interior.estimated == 0 || !r->interior.warning.empty()) continue;
    const char decimal = WindowDecimal();
    const CameraFieldTexts fields =
        WithEstimatedInterior(bench_->CameraFields(), RoundedInterior(r->interior), decimal);
    QStringList values;
    for (int i = 0; i < kInteriorCount; ++i) {
      if (r->interior.estimated & InteriorBit(i)) {
        values << QStringLiteral("%1 = %2").arg(QString::fromUtf8(kInteriorNames[static_cast<std::size_t>(i)]),
                                                QString::fromStdString(fields[static_cast<std::size_t>(i)]));
      }
    }
    bench_->TakeCameraFields(fields);
    CameraChanged();
    Say(QStringLiteral("Kamera odhadnuta z bodů (samokalibrace): %1; Soubor > Uložit kameru ji uloží")
            .arg(values.join(QStringLiteral(", "))));
    return;
  }
  Say(QStringLiteral("Kameru nelze z těchto bodů odhadnout"));
}

}  // namespace stelvar
