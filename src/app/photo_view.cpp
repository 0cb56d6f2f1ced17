#include "app/photo_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/photo_image.h"

namespace stelvar {

namespace {

// A press that moves less than this is a click, more a drag.
constexpr double kClickSlack = 3.0;
// Arrow keys pan by this share of the view.
constexpr double kArrowShare = 0.125;
constexpr int kLoupeSize = 168;        // screen pixels, square
constexpr int kLoupeMargin = 8;        // from the view's edge
constexpr double kSymbolRadius = 7.0;  // screen pixels, whatever the zoom
// A prediction's diamond: a 20-pixel target at 1:1 shows inside it whole.
constexpr double kPredictedRadius = 16.0;

const QColor kBackground(48, 48, 48);
const QColor kMeasuredColour(255, 210, 0);
const QColor kSelectedColour(0, 255, 120);
const QColor kSetAsideColour(255, 40, 40);
const QColor kPredictedColour(0, 220, 255);
const QColor kUnusedColour(190, 190, 190);
const QColor kResidualColour(255, 90, 255);

}  // namespace

PhotoView::PhotoView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PhotoView"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
}

void PhotoView::SetPhoto(const Photo* photo) {
  photo_ = photo;
  loupeAt_.reset();
  Fit();
}

void PhotoView::SetPoints(std::vector<PhotoPointMark> points) {
  points_ = std::move(points);
  update();
}

double PhotoView::FitScale() const {
  if (photo_ == nullptr || width() <= 0 || height() <= 0) return 1.0;
  return std::min(width() / static_cast<double>(photo_->Width()), height() / static_cast<double>(photo_->Height()));
}

double PhotoView::MinScale() const { return std::min(FitScale(), 1.0); }

void PhotoView::Fit() {
  fitted_ = true;
  scale_ = FitScale();
  if (photo_ != nullptr) ClampOffset();
  Changed();
}

void PhotoView::Changed() {
  update();
  UpdateLoupe(pointer_, QGuiApplication::keyboardModifiers());
  // The image position under a pointer that stayed where it was.
  if (pointer_ && photo_ != nullptr) emit PointerMoved(ImageAtEvent(*pointer_));
  emit ViewChanged();
}

double PhotoView::ResidualFactor() const {
  for (const PhotoPointMark& point : points_) {
    if (point.residualTip && point.residualFactor > 0) {
      return std::max(1.0, point.residualFactor * FitScale() / scale_);
    }
  }
  return 0;
}

QPointF PhotoView::TipAt(const PhotoPointMark& point) const {
  const double factor = std::max(1.0, point.residualFactor * FitScale() / scale_);
  return point.residualFactor > 0 ? point.image + (*point.residualTip - point.image) * (factor / point.residualFactor)
                                  : *point.residualTip;
}

void PhotoView::SetTone(int brightness, double contrast) {
  brightness_ = std::clamp(brightness, -100, 100);
  contrast_ = std::clamp(contrast, 0.2, 5.0);
  update();
}

void PhotoView::ZoomTo(double scale, const QPointF& anchor) {
  if (photo_ == nullptr) return;
  const double wanted = std::clamp(scale, MinScale(), kMaxScale);
  const QPointF image = ImageAt(anchor);
  scale_ = wanted;
  offset_ = anchor - image * scale_;
  fitted_ = false;
  ClampOffset();
  Changed();
}

void PhotoView::PanBy(const QPointF& delta) {
  if (photo_ == nullptr) return;
  offset_ += delta;
  fitted_ = false;
  ClampOffset();
  Changed();
}

void PhotoView::SetPlacing(bool placing) {
  placing_ = placing;
  UpdateLoupe(pointer_, Qt::NoModifier);
}

// A photograph larger than the view cannot be pushed off any edge; one
// smaller than the view stays centred in that direction. The photograph's
// corner lies on a whole screen pixel: Qt draws a magnified image from a
// whole pixel, so a fraction would shift every square by up to half a
// screen pixel against the mapping.
void PhotoView::ClampOffset() {
  const double w = scale_ * photo_->Width();
  const double h = scale_ * photo_->Height();
  offset_.setX(std::round(w <= width() ? (width() - w) / 2 : std::clamp(offset_.x(), width() - w, 0.0)));
  offset_.setY(std::round(h <= height() ? (height() - h) / 2 : std::clamp(offset_.y(), height() - h, 0.0)));
}

void PhotoView::resizeEvent(QResizeEvent* /*event*/) {
  if (photo_ == nullptr) return;
  if (fitted_) {
    Fit();
  } else {
    scale_ = std::max(scale_, MinScale());
    ClampOffset();
  }
}

void PhotoView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), kBackground);
  if (photo_ == nullptr) return;
  PaintPhoto(painter, event->rect());
  if (!overlay_.isNull()) {
    painter.drawImage(QRectF(WidgetAt(QPointF(0, 0)), WidgetAt(QPointF(photo_->Width(), photo_->Height()))), overlay_);
  }
  if (!lines_.empty()) {
    // Cyan over any photograph, under the vertices' symbols.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 230, 255), 2));
    for (const PhotoPolyline& line : lines_) {
      QPolygonF shown;
      for (const QPointF& p : line.image) shown << WidgetAt(p);
      if (line.closed) {
        painter.drawPolygon(shown);
      } else {
        painter.drawPolyline(shown);
      }
    }
    painter.restore();
  }
  PaintPoints(painter);
  if (loupeAt_) PaintLoupe(painter);
}

// Only the pixels in sight, from the coarsest level with the screen's
// detail: a paint costs the view's size, not the photograph's.
void PhotoView::PaintPhoto(QPainter& painter, const QRect& area) const {
  const int level = photo_->LevelFor(scale_);
  const QImage& image = photo_->Level(level);
  const double levelScale = scale_ * static_cast<double>(1 << level);
  const auto first = [&](double widget, double offset) {
    return static_cast<int>(std::floor((widget - offset) / levelScale));
  };
  const auto last = [&](double widget, double offset) {
    return static_cast<int>(std::ceil((widget - offset) / levelScale));
  };
  const int x0 = std::clamp(first(area.left(), offset_.x()), 0, image.width());
  const int y0 = std::clamp(first(area.top(), offset_.y()), 0, image.height());
  const int x1 = std::clamp(last(area.right() + 1, offset_.x()), 0, image.width());
  const int y1 = std::clamp(last(area.bottom() + 1, offset_.y()), 0, image.height());
  if (x1 <= x0 || y1 <= y0) return;
  painter.save();
  painter.setTransform(QTransform(levelScale, 0, 0, levelScale, offset_.x(), offset_.y()));
  // Below 1:1 the level is reduced by less than half, smoothly; above,
  // every pixel is a square.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, levelScale < 1.0);
  if (brightness_ == 0 && contrast_ == 1.0) {
    painter.drawImage(QPointF(x0, y0), image, QRect(x0, y0, x1 - x0, y1 - y0));
  } else {
    // Only the part in sight is toned, a copy the size of the view.
    QImage part = image.copy(QRect(x0, y0, x1 - x0, y1 - y0));
    std::array<uchar, 256> tone{};
    for (int v = 0; v < 256; ++v) {
      tone[static_cast<std::size_t>(v)] =
          static_cast<uchar>(std::clamp(std::lround((v - 127.5) * contrast_ + 127.5 + brightness_), 0L, 255L));
    }
    const bool grey = part.format() == QImage::Format_Grayscale8;
    for (int row = 0; row < part.height(); ++row) {
      uchar* line = part.scanLine(row);
      for (int i = 0; i < part.width(); ++i) {
        if (grey) {
          line[i] = tone[line[i]];
        } else {
          // RGB32 and premultiplied ARGB32 (opaque here): alpha kept.
          auto* pixel = reinterpret_cast<QRgb*>(line) + i;
          *pixel = qRgba(tone[static_cast<std::size_t>(qRed(*pixel))], tone[static_cast<std::size_t>(qGreen(*pixel))],
                         tone[static_cast<std::size_t>(qBlue(*pixel))], qAlpha(*pixel));
        }
      }
    }
    painter.drawImage(QPointF(x0, y0), part);
  }
  painter.restore();
}

void PhotoView::PaintPoints(QPainter& painter) const {
  if (points_.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  const QRectF visible = QRectF(rect()).adjusted(-40, -40, 40, 40);
  for (const PhotoPointMark& point : points_) {
    PaintGuides(painter, point);
    const QPointF at = WidgetAt(point.image);
    if (!visible.contains(at)) continue;
    const QColor colour = point.kind == PhotoPointMark::Kind::SetAside    ? kSetAsideColour
                          : point.selected                                ? kSelectedColour
                          : point.unused                                  ? kUnusedColour
                          : point.kind == PhotoPointMark::Kind::Predicted ? kPredictedColour
                                                                          : kMeasuredColour;
    const bool predicted = point.kind == PhotoPointMark::Kind::Predicted;
    // A prediction's symbol stands off its centre, where the target to be
    // measured is: a hollow diamond with ticks outside it only.
    const double r = predicted ? kPredictedRadius : kSymbolRadius;
    // A dark outline under a bright symbol: visible on any photograph.
    for (const auto& [pen, width] :
         {std::pair{QColor(0, 0, 0, 200), 3.0}, std::pair{colour, point.selected ? 2.0 : 1.2}}) {
      painter.setPen(QPen(pen, width));
      painter.setBrush(Qt::NoBrush);
      if (point.kind == PhotoPointMark::Kind::Predicted) {
        // A predicted position is no measurement: a diamond, not a circle.
        painter.drawPolygon(
            QPolygonF({at + QPointF(0, -r), at + QPointF(r, 0), at + QPointF(0, r), at + QPointF(-r, 0)}));
      } else {
        painter.drawEllipse(at, r, r);
      }
      const double inner = predicted ? r + 2 : 3;
      painter.drawLine(at - QPointF(r + 4 + (predicted ? 4 : 0), 0), at - QPointF(inner, 0));
      painter.drawLine(at + QPointF(inner, 0), at + QPointF(r + 4 + (predicted ? 4 : 0), 0));
      painter.drawLine(at - QPointF(0, r + 4 + (predicted ? 4 : 0)), at - QPointF(0, inner));
      painter.drawLine(at + QPointF(0, inner), at + QPointF(0, r + 4 + (predicted ? 4 : 0)));
    }
    QPainterPath label;
    label.addText(at + QPointF(r + 4, -r - 2), font, point.number);
    painter.strokePath(label, QPen(QColor(0, 0, 0, 200), 3.0));
    painter.fillPath(label, colour);
  }
  painter.restore();
}

// The ellipse of a prediction and the residual vector of a measurement, in
// screen pixels from their image sizes.
void PhotoView::PaintGuides(QPainter& painter, const PhotoPointMark& point) const {
  const QPointF at = WidgetAt(point.image);
  if (point.ellipse) {
    painter.save();
    painter.translate(at);
    painter.rotate(point.ellipse->angle * 180.0 / std::numbers::pi);
    for (const auto& [pen, width] : {std::pair{QColor(0, 0, 0, 160), 3.0}, std::pair{kPredictedColour, 1.2}}) {
      painter.setPen(QPen(pen, width, Qt::DashLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QPointF(0, 0), std::max(1.0, point.ellipse->a * scale_),
                          std::max(1.0, point.ellipse->b * scale_));
    }
    painter.restore();
  }
  if (point.residualTip) {
    const QPointF tip = WidgetAt(TipAt(point));
    const QLineF shaft(at, tip);
    if (shaft.length() < 1) return;
    const QColor colour = point.kind == PhotoPointMark::Kind::SetAside ? kSetAsideColour : kResidualColour;
    QLineF head = QLineF(tip, at);
    head.setLength(std::min(8.0, shaft.length() / 2));
    QLineF left = head, right = head;
    left.setAngle(head.angle() + 25);
    right.setAngle(head.angle() - 25);
    for (const auto& [pen, width] : {std::pair{QColor(0, 0, 0, 160), 3.0}, std::pair{colour, 1.5}}) {
      painter.setPen(QPen(pen, width));
      painter.drawLine(shaft);
      painter.drawLine(left);
      painter.drawLine(right);
    }
  }
}

void PhotoView::SetOverlay(QImage overlay) {
  overlay_ = std::move(overlay);
  update();
}

void PhotoView::SetLines(std::vector<PhotoPolyline> lines) {
  lines_ = std::move(lines);
  update();
}

std::optional<int> PhotoView::MarkAt(const QPointF& widget) const {
  std::optional<int> found;
  double nearest = kSymbolRadius + 3;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (points_[i].kind == PhotoPointMark::Kind::Predicted) continue;
    const double distance = QLineF(WidgetAt(points_[i].image), widget).length();
    if (distance <= nearest) {
      nearest = distance;
      found = static_cast<int>(i);
    }
  }
  return found;
}

QRect PhotoView::LoupeRect(const QPointF& at) const {
  // In the corner farthest from the pointer: away from the target under it,
  // however large the target shows.
  const int x = at.x() < width() / 2.0 ? width() - kLoupeMargin - kLoupeSize : kLoupeMargin;
  const int y = at.y() < height() / 2.0 ? height() - kLoupeMargin - kLoupeSize : kLoupeMargin;
  return QRect(x, y, kLoupeSize, kLoupeSize);
}

void PhotoView::PaintLoupe(QPainter& painter) const {
  const QRect box = LoupeRect(*loupeAt_);
  const QPointF centre = ImageAtEvent(*loupeAt_);
  const QImage& image = photo_->Level(0);
  // The loupe's own mapping: the pointed image position at its centre.
  const QPointF loupeOffset = QPointF(box.center()) + QPointF(0.5, 0.5) - centre * kLoupeScale;
  const double half = kLoupeSize / (2 * kLoupeScale) + 1;
  const int x0 = std::clamp(static_cast<int>(std::floor(centre.x() - half)), 0, image.width());
  const int y0 = std::clamp(static_cast<int>(std::floor(centre.y() - half)), 0, image.height());
  const int x1 = std::clamp(static_cast<int>(std::ceil(centre.x() + half)), 0, image.width());
  const int y1 = std::clamp(static_cast<int>(std::ceil(centre.y() + half)), 0, image.height());
  painter.save();
  painter.setClipRect(box);
  painter.fillRect(box, kBackground);
  if (x1 > x0 && y1 > y0) {
    painter.setTransform(QTransform(kLoupeScale, 0, 0, kLoupeScale, loupeOffset.x(), loupeOffset.y()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(x0, y0), image, QRect(x0, y0, x1 - x0, y1 - y0));
    painter.resetTransform();
  }
  const QPointF c = QPointF(box.center()) + QPointF(0.5, 0.5);
  painter.setPen(QPen(QColor(255, 0, 0), 1));
  painter.drawLine(QPointF(c.x() - 12, c.y()), QPointF(c.x() - 3, c.y()));
  painter.drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x() + 12, c.y()));
  painter.drawLine(QPointF(c.x(), c.y() - 12), QPointF(c.x(), c.y() - 3));
  painter.drawLine(QPointF(c.x(), c.y() + 3), QPointF(c.x(), c.y() + 12));
  painter.setClipping(false);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.restore();
}

void PhotoView::UpdateLoupe(const std::optional<QPointF>& widget, Qt::KeyboardModifiers modifiers) {
  std::optional<QPointF> next;
  const bool draggingMark = grabbed_ && dragged_;
  if (photo_ != nullptr && widget && scale_ < kLoupeBelowScale &&
      (placing_ || draggingMark || (modifiers & Qt::ShiftModifier))) {
    const QPointF image = ImageAtEvent(*widget);
    if (image.x() >= 0 && image.y() >= 0 && image.x() < photo_->Width() && image.y() < photo_->Height()) {
      next = widget;
    }
  }
  if (next == loupeAt_) return;
  if (loupeAt_) update(LoupeRect(*loupeAt_).adjusted(-1, -1, 1, 1));
  loupeAt_ = next;
  if (loupeAt_) update(LoupeRect(*loupeAt_).adjusted(-1, -1, 1, 1));
}

void PhotoView::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0 || photo_ == nullptr) {
    event->ignore();
    return;
  }
  ZoomBy(std::pow(kWheelStep, notches), event->position() + QPointF(0.5, 0.5));
  UpdateLoupe(event->position(), event->modifiers());
  event->accept();
}

void PhotoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position();
  lastDrag_ = event->position();
  dragged_ = false;
  grabbed_ = photo_ != nullptr ? MarkAt(event->position() + QPointF(0.5, 0.5)) : std::nullopt;
}

void PhotoView::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
    if (!dragged_ && QLineF(*pressAt_, event->position()).length() > kClickSlack) {
      dragged_ = true;
      setCursor(grabbed_ ? Qt::CrossCursor : Qt::ClosedHandCursor);
    }
    if (dragged_ && grabbed_) {
      // The symbol follows the pointer itself, where the loupe's cross is.
      points_[static_cast<std::size_t>(*grabbed_)].image = ImageAtEvent(event->position());
      points_[static_cast<std::size_t>(*grabbed_)].residualTip.reset();
      update();
    } else if (dragged_) {
      PanBy(event->position() - lastDrag_);
      lastDrag_ = event->position();
    }
  }
  UpdateLoupe(pointer_, event->modifiers());
  if (photo_ != nullptr) emit PointerMoved(ImageAtEvent(event->position()));
}

void PhotoView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressAt_) return;
  const bool click = !dragged_;
  const QPointF at = *pressAt_;
  // A plain index, not a copied optional: GCC's -O1 sanitizer builds take
  // the copy for an uninitialised read.
  const bool wasDragged = dragged_ && grabbed_.has_value();
  const int moved = wasDragged ? *grabbed_ : -1;
  pressAt_.reset();
  grabbed_.reset();
  dragged_ = false;
  unsetCursor();
  UpdateLoupe(pointer_, event->modifiers());
  if (wasDragged && photo_ != nullptr) {
    emit MarkDragged(moved, ImageAtEvent(event->position()));
  } else if (click && photo_ != nullptr) {
    emit ImageClicked(ImageAtEvent(at), event->modifiers());
  }
}

void PhotoView::keyPressEvent(QKeyEvent* event) {
  if (photo_ == nullptr) {
    QWidget::keyPressEvent(event);
    return;
  }
  const QPointF centre(width() / 2.0, height() / 2.0);
  const double stepX = std::round(width() * kArrowShare);
  const double stepY = std::round(height() * kArrowShare);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomBy(kWheelStep * kWheelStep, centre);
      break;
    case Qt::Key_Minus:
      ZoomBy(1 / (kWheelStep * kWheelStep), centre);
      break;
    case Qt::Key_0:
      Fit();
      break;
    case Qt::Key_1:
      ZoomTo(1.0, centre);
      break;
    // The arrow moves the view over the photograph: the photograph moves
    // the other way.
    case Qt::Key_Left:
      PanBy(QPointF(stepX, 0));
      break;
    case Qt::Key_Right:
      PanBy(QPointF(-stepX, 0));
      break;
    case Qt::Key_Up:
      PanBy(QPointF(0, stepY));
      break;
    case Qt::Key_Down:
      PanBy(QPointF(0, -stepY));
      break;
    case Qt::Key_Shift:
      UpdateLoupe(pointer_, event->modifiers() | Qt::ShiftModifier);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void PhotoView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) UpdateLoupe(pointer_, event->modifiers() & ~Qt::ShiftModifier);
  QWidget::keyReleaseEvent(event);
}

void PhotoView::leaveEvent(QEvent* /*event*/) {
  pointer_.reset();
  UpdateLoupe(std::nullopt, Qt::NoModifier);
  emit PointerMoved(std::nullopt);
}

}  // namespace stelvar
