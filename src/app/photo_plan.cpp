#include "app/photo_plan.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/operations.h"
#include "mapping/map_points.h"
#include "mapping/terrain.h"

namespace stelvar {

QImage ShadedRelief(const mapping::Terrain& terrain, int largest) {
  const std::array<double, 4> e = terrain.Extent();
  const double width = e[2] - e[0], height = e[3] - e[1];
  if (!(width > 0 && height > 0)) return {};
  const double step = std::max(width, height) / largest;
  const int columns = std::max(2, static_cast<int>(std::ceil(width / step)));
  const int rows = std::max(2, static_cast<int>(std::ceil(height / step)));
  const double dx = width / (columns - 1), dy = height / (rows - 1);
  std::vector<double> h(static_cast<std::size_t>(columns * rows), std::nan(""));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      if (const std::optional<double> z = terrain.HeightAt(e[0] + i * dx, e[3] - j * dy)) {
        h[static_cast<std::size_t>(j * columns + i)] = *z;
      }
    }
  }
  const auto at = [&](int i, int j) {
    return h[static_cast<std::size_t>(std::clamp(j, 0, rows - 1) * columns + std::clamp(i, 0, columns - 1))];
  };
  // Light from the north-west, 45° above the horizon.
  const double lx = -0.5, ly = 0.5, lz = std::sqrt(0.5);
  QImage image(columns, rows, QImage::Format_ARGB32);
  for (int j = 0; j < rows; ++j) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(j));
    for (int i = 0; i < columns; ++i) {
      const double gx = (at(i + 1, j) - at(i - 1, j)) / (2 * dx), gy = (at(i, j - 1) - at(i, j + 1)) / (2 * dy);
      if (std::isnan(at(i, j)) || !std::isfinite(gx) || !std::isfinite(gy)) {
        line[i] = qRgba(0, 0, 0, 0);
        continue;
      }
      const double shade = std::clamp((-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1), 0.0, 1.0);
      const int grey = static_cast<int>(std::lround(70 + 170 * shade));
      line[i] = qRgb(grey, grey, grey);
    }
  }
  return image;
}

Visibility VisibleTerrain(const mapping::Terrain& terrain, const Camera& camera, const ResectionResult& result,
                          int photoWidth, int photoHeight, int largest, int step) {
  Visibility out;
  const QRgb shaded = qRgba(0, 200, 60, 110);
  const Eigen::Vector3d centre(static_cast<double>(result.centre[0]), static_cast<double>(result.centre[1]),
                               static_cast<double>(result.centre[2]));
  const Solution solution = Solution::FromRow(result.row);
  const std::array<double, 4> e = terrain.Extent();
  const double width = e[2] - e[0], height = e[3] - e[1];
  if (width > 0 && height > 0) {
    const double spacing = std::max(width, height) / largest;
    const int columns = std::max(2, static_cast<int>(std::ceil(width / spacing)));
    const int rows = std::max(2, static_cast<int>(std::ceil(height / spacing)));
    const double dx = width / (columns - 1), dy = height / (rows - 1);
    out.plan = QImage(columns, rows, QImage::Format_ARGB32);
    out.plan.fill(Qt::transparent);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const double X = e[0] + i * dx, Y = e[3] - j * dy;
        const std::optional<double> Z = terrain.HeightAt(X, Y);
        if (!Z) continue;
        const std::optional<ImagePoint> at = ProjectPoint(camera, solution, X, Y, *Z);
        if (!at || !(at->x >= 0 && at->y >= 0 && at->x < photoWidth && at->y < photoHeight)) continue;
        const Eigen::Vector3d target(X, Y, *Z);
        const mapping::Hit hit = terrain.Intersect(centre, target - centre);
        // Seen when the ray meets the model first within half a sample of it.
        if (hit.ok() && (hit.point - target).norm() <= 0.5 * std::max(dx, dy)) out.plan.setPixel(i, j, shaded);
      }
    }
  }
  std::vector<ImagePoint> pixels;
  const int across = std::max(1, photoWidth / step), down = std::max(1, photoHeight / step);
  for (int j = 0; j < down; ++j) {
    for (int i = 0; i < across; ++i)
      pixels.push_back({(i + 0.5) * photoWidth / across, (j + 0.5) * photoHeight / down});
  }
  const std::vector<mapping::MappedPoint> mapped =
      mapping::MapImagePoints(camera, result, terrain, pixels, mapping::MappingSettings{});
  out.photo = QImage(across, down, QImage::Format_ARGB32);
  out.photo.fill(Qt::transparent);
  for (std::size_t k = 0; k < mapped.size(); ++k) {
    if (mapped[k].ok()) out.photo.setPixel(static_cast<int>(k) % across, static_cast<int>(k) / across, shaded);
  }
  return out;
}

PhotoPlanView::PhotoPlanView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PhotoPlanView"));
  setMinimumSize(300, 300);
}

void PhotoPlanView::SetScene(MapPlanScene scene) {
  scene_ = std::move(scene);
  update();
}

QRectF PhotoPlanView::Bounds() const {
  // By hand: QRectF's union passes over rectangles without area, points among them.
  double left = HUGE_VAL, right = -HUGE_VAL, bottom = HUGE_VAL, top = -HUGE_VAL;
  const auto take = [&](const QPointF& p) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    bottom = std::min(bottom, p.y());
    top = std::max(top, p.y());
  };
  if (!scene_.relief.isNull()) {
    take(scene_.reliefExtent.topLeft());
    take(scene_.reliefExtent.bottomRight());
  }
  if (scene_.camera) take(*scene_.camera);
  for (const MapPlanFeature& f : scene_.features) {
    for (const QPointF& p : f.vertices) take(p);
  }
  // The field of view widens the picture only where nothing else does.
  if (!(right > left || top > bottom)) {
    for (const QPointF& p : scene_.view) take(p);
  }
  if (!(right >= left)) return QRectF(-1, -1, 2, 2);
  const double side = std::max({right - left, top - bottom, 1.0});
  return QRectF(left, bottom, right - left, top - bottom)
      .adjusted(-0.05 * side, -0.05 * side, 0.05 * side, 0.05 * side);
}

QPointF PhotoPlanView::WidgetAt(const QPointF& xy) const {
  const QRectF b = Bounds();
  const double scale = std::min(width() / b.width(), height() / b.height());
  const QPointF middle(width() / 2.0, height() / 2.0);
  return middle + scale * QPointF(xy.x() - b.center().x(), b.center().y() - xy.y());
}

void PhotoPlanView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor(48, 48, 48));
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF b = Bounds();
  const double scale = std::min(width() / b.width(), height() / b.height());
  if (!scene_.relief.isNull()) {
    const QRectF& e = scene_.reliefExtent;
    const QPointF topLeft = WidgetAt(QPointF(e.left(), e.bottom())),
                  bottomRight = WidgetAt(QPointF(e.right(), e.top()));
    painter.drawImage(QRectF(topLeft, bottomRight), scene_.relief);
    if (!scene_.visible.isNull()) painter.drawImage(QRectF(topLeft, bottomRight), scene_.visible);
  }
  if (scene_.camera && scene_.view.size() == 2) {
    QPolygonF wedge{WidgetAt(*scene_.camera), WidgetAt(scene_.view[0]), WidgetAt(scene_.view[1])};
    painter.setPen(QPen(QColor(255, 210, 0), 1));
    painter.setBrush(QColor(255, 210, 0, 50));
    painter.drawPolygon(wedge);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 230, 255), 2));
  for (const MapPlanFeature& f : scene_.features) {
    QPolygonF shown;
    for (const QPointF& p : f.vertices) shown << WidgetAt(p);
    if (f.line && f.closed) {
      painter.drawPolygon(shown);
    } else if (f.line) {
      painter.drawPolyline(shown);
    }
    for (const QPointF& p : shown) painter.drawEllipse(p, 2.5, 2.5);
  }
  for (const MapPlanEllipse& e : scene_.ellipses) {
    painter.save();
    painter.translate(WidgetAt(e.at));
    // Y up on the plan: an angle towards +Y turns the other way on the screen.
    painter.rotate(-e.angle * 180 / std::numbers::pi);
    painter.setPen(QPen(e.flagged ? QColor(255, 60, 60) : QColor(255, 255, 255), 1));
    painter.drawEllipse(QPointF(0, 0), e.a * scale, e.b * scale);
    painter.restore();
  }
  if (scene_.camera) {
    const QPointF c = WidgetAt(*scene_.camera);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 60, 60));
    painter.drawEllipse(c, 5, 5);
  }
}

}  // namespace stelvar
