#include "app/plot_draw.h"

#include <array>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "app/photo_image.h"
#include "numeric/text_file.h"

namespace stelvar {

namespace {

// Device pixels around a fitted picture, for marks and labels at its edge.
constexpr int kMargin = 40;
constexpr int kMarginBottom = 58;
constexpr double kMark = 4;        // half the size of a point's cross
constexpr double kDirection = 36;  // length of a viewing direction [device px]
constexpr double kTitleBaseline = 20;
constexpr double kCaptionStep = 15;
constexpr double kLegendTop = 18;
constexpr double kLegendStep = 15;

const QColor kFrameColour(110, 110, 110);
const QColor kOverlayColour(230, 0, 170);  // --overlay: magenta, seen on any photograph
const QColor kUsedColour(0, 80, 200);
const QColor kGrossColour(220, 0, 0);
const QColor kNotUsedColour(140, 140, 140);
const QColor kRowColour(230, 120, 0);
const QColor kFinalColour(0, 150, 60);
const QColor kTextColour(20, 20, 20);

int RoleIndex(PointRole role) {
  switch (role) {
    case PointRole::Used:
      return 0;
    case PointRole::GrossError:
      return 1;
    case PointRole::NotUsed:
      break;
  }
  return 2;
}

const std::array<QColor, 3> kRoleColours = {kUsedColour, kGrossColour, kNotUsedColour};
const std::array<const char*, 3> kRoleNames = {"použitý bod", "hrubá chyba", "nepoužitý bod"};

QFont PlotFont(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  return font;
}

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// A round length (1, 2 or 5 times a power of ten) of scene units whose device
// length is between about 60 and 150 pixels at `scale`.
double RoundLength(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  const double wanted = 100 / scale;
  const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
  double best = decade;
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (std::fabs(step * decade * scale - 100) < std::fabs(best * scale - 100)) best = step * decade;
  }
  return best;
}

QString Pixels(double value, int decimals, QChar decimalPoint) {
  QString text = QString::number(value, 'f', decimals);
  text.replace(QLatin1Char('.'), decimalPoint);
  return text + QStringLiteral(" pix");
}

// An RMS or a residual's size: two decimals below ten pixels, one below a
// hundred, whole pixels beyond.
QString Residual(double value, QChar decimalPoint) {
  return Pixels(value, value < 10 ? 2 : value < 100 ? 1 : 0, decimalPoint);
}

// The plan marks its points with a diagonal cross, the photograph with an
// upright one; each legend shows the mark its picture draws.
enum class Symbol { Cross, DiagonalCross, Line, DashedLine, Dot };

struct LegendEntry {
  QString text;
  QColor colour;
  Symbol symbol;
};

int TopMargin(int captions, int legendEntries) {
  const double text = kTitleBaseline + kCaptionStep * captions;
  const double legend = kLegendTop + kLegendStep * (legendEntries - 1);
  return static_cast<int>(std::max({text, legend, 40.0})) + 26;
}

// The legend, top right: what the picture draws, nothing else.
void DrawLegend(QPainter& painter, const QSize& device, const std::vector<LegendEntry>& entries) {
  painter.setFont(PlotFont(11));
  const QFontMetricsF metrics(painter.font());
  double widest = 0;
  for (const LegendEntry& e : entries) widest = std::max(widest, metrics.horizontalAdvance(e.text));
  const double left = device.width() - 14 - widest - 22;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const QPointF at(left, kLegendTop + kLegendStep * static_cast<double>(i));
    const QPointF middle = at + QPointF(7, -4);
    switch (e.symbol) {
      case Symbol::Cross:
        painter.setPen(QPen(e.colour, 1.5));
        painter.drawLine(middle - QPointF(kMark, 0), middle + QPointF(kMark, 0));
        painter.drawLine(middle - QPointF(0, kMark), middle + QPointF(0, kMark));
        break;
      case Symbol::DiagonalCross:
        painter.setPen(QPen(e.colour, 1.5));
        painter.drawLine(middle - QPointF(kMark, kMark), middle + QPointF(kMark, kMark));
        painter.drawLine(middle - QPointF(kMark, -kMark), middle + QPointF(kMark, -kMark));
        break;
      case Symbol::Line:
      case Symbol::DashedLine:
        painter.setPen(QPen(e.colour, 2, e.symbol == Symbol::Line ? Qt::SolidLine : Qt::DashLine));
        painter.drawLine(at + QPointF(0, -4), at + QPointF(14, -4));
        break;
      case Symbol::Dot:
        painter.setPen(QPen(e.colour, 1));
        painter.setBrush(e.colour);
        painter.drawEllipse(middle, 4, 4);
        painter.setBrush(Qt::NoBrush);
        break;
    }
    painter.setPen(kTextColour);
    painter.drawText(at + QPointF(22, 0), e.text);
  }
}

// A scale bar of `length` device pixels from `start`, its caption above and
// its length below; returns where the next bar may start.
double DrawBar(QPainter& painter, const QPointF& start, double length, const QColor& colour, const QString& below,
               const QString& caption) {
  const QPointF end = start + QPointF(length, 0);
  painter.setPen(QPen(colour, 2));
  painter.drawLine(start, end);
  painter.drawLine(start + QPointF(0, -5), start + QPointF(0, 5));
  painter.drawLine(end + QPointF(0, -5), end + QPointF(0, 5));
  painter.setFont(PlotFont(12));
  painter.setPen(colour == kTextColour ? kTextColour : colour);
  painter.drawText(start + QPointF(0, 16), below);
  painter.drawText(start + QPointF(0, -9), caption);
  const QFontMetricsF metrics(painter.font());
  return start.x() + std::max({length, metrics.horizontalAdvance(below), metrics.horizontalAdvance(caption)}) + 36;
}

void Begin(QPainter& painter, const QSize& device, const QString& title, const QStringList& captions) {
  painter.fillRect(QRect(QPoint(0, 0), device), Qt::white);
  painter.setPen(kTextColour);
  painter.setFont(PlotFont(13));
  painter.drawText(QPointF(12, kTitleBaseline), title);
  painter.setFont(PlotFont(11));
  for (int i = 0; i < captions.size(); ++i) {
    painter.drawText(QPointF(12, kTitleBaseline + kCaptionStep * (i + 1)), captions[i]);
  }
}

bool Visible(const QPointF& p, const QRectF& area) { return area.contains(p); }

// How much of the photograph shows through under a drawing.
constexpr double kPhotoOpacity = 0.6;

// The photograph under the view: the coarsest level of its pyramid that still
// has a pixel per device pixel, each level pixel 2^k image pixels wide.
void DrawPhotograph(QPainter& painter, const Photo& photo, const PlotView& view) {
  const double deviceScale = view.scale * std::sqrt(std::fabs(painter.deviceTransform().determinant()));
  const int level = photo.LevelFor(deviceScale);
  const QImage& image = photo.Level(level);
  const double span = static_cast<double>(1 << level);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, deviceScale < 1);
  painter.setOpacity(kPhotoOpacity);
  painter.drawImage(QRectF(view.Map(QPointF(0, 0)), view.Map(QPointF(image.width() * span, image.height() * span))),
                    image);
  painter.restore();
}

// A small filled arrow head at `tip` pointing along `from` -> `tip`.
void ArrowHead(QPainter& painter, const QPointF& from, const QPointF& tip, double size) {
  const QLineF line(from, tip);
  if (line.length() < 1) return;
  const QPointF unit = (tip - from) / line.length();
  const QPointF normal(-unit.y(), unit.x());
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(tip - unit * size + normal * size * 0.45);
  head.lineTo(tip - unit * size - normal * size * 0.45);
  head.closeSubpath();
  painter.fillPath(head, painter.pen().color());
}

// Clips `line` to `rect` (Liang and Barsky); false when nothing of it is inside.
bool Clip(QLineF& line, const QRectF& rect) {
  const double dx = line.dx(), dy = line.dy();
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
                       rect.bottom() - line.y1()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const QPointF start = line.pointAt(t0), end = line.pointAt(t1);
  line = QLineF(start, end);
  return true;
}

QString Caption(const std::optional<ComputationStamp>& stamp, const PlotStyle& style) {
  return stamp ? ComputationCaption(*stamp, style) : QString();
}

// One legend entry for each role some point of `points` has, in the roles' order.
template <typename Points>
std::vector<LegendEntry> RoleEntries(const Points& points, Symbol symbol) {
  std::array<bool, 3> present{};
  for (const auto& p : points) present[static_cast<std::size_t>(RoleIndex(p.role))] = true;
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < 3; ++i) {
    if (present[i]) entries.push_back({Text(kRoleNames[i]), kRoleColours[i], symbol});
  }
  return entries;
}

std::vector<LegendEntry> PhotoLegend(const PhotoScene& scene) { return RoleEntries(scene.points, Symbol::Cross); }

QStringList PhotoCaptions(const PhotoScene& scene, const PlotStyle& style) {
  QStringList captions;
  if (!scene.source) return captions;
  captions.push_back(Caption(scene.source, style));
  if (scene.source->method == OrientationMethod::Resection) {
    QString detail = Text("Opravy vyrovnání");
    if (scene.hasRms) detail += Text(", RMS použitých bodů ") + Residual(scene.rmsPx, style.decimalPoint);
    captions.push_back(detail);
  } else if (scene.row > 0) {
    QString detail = Text("Opravy k řádku %1 s nejlepším hodnocením").arg(scene.row);
    if (scene.hasRms) detail += Text(", RMS bodů před kamerou ") + Residual(scene.rmsPx, style.decimalPoint);
    captions.push_back(detail);
  } else {
    captions.push_back(Text("Bez oprav: žádný řádek řešení nemá body před kamerou"));
  }
  return captions;
}

std::vector<LegendEntry> PlanLegend(const PlanScene& scene) {
  std::vector<LegendEntry> entries = RoleEntries(scene.points, Symbol::DiagonalCross);
  bool rows = false, behind = false, final = false;
  for (const PlanCentre& c : scene.centres) {
    (c.final ? final : rows) = true;
    behind = behind || c.behind > 0;
  }
  if (rows) entries.push_back({Text("přibližná orientace"), kRowColour, Symbol::Dot});
  if (behind) entries.push_back({Text("body za kamerou"), kRowColour, Symbol::DashedLine});
  if (final) entries.push_back({Text("vyrovnání (V)"), kFinalColour, Symbol::Dot});
  return entries;
}

QStringList PlanCaptions(const PlanScene& scene, const PlotStyle& style) {
  QStringList captions;
  if (scene.rowsSource) captions.push_back(Text("Řádky řešení: ") + Caption(scene.rowsSource, style));
  if (scene.finalSource) captions.push_back(Text("V: ") + Caption(scene.finalSource, style));
  return captions;
}

}  // namespace

QString PlotNumber(double value, int significant, QChar decimalPoint) {
  if (!std::isfinite(value)) return QStringLiteral("?");
  QString text;
  const double magnitude = std::fabs(value);
  if (magnitude >= std::pow(10.0, significant) || (value == std::trunc(value) && magnitude < 1e15)) {
    text = QString::number(value, 'f', 0);
  } else if (magnitude != 0 && magnitude < 1e-4) {
    text = QString::number(value, 'g', significant);
  } else {
    // Enough decimals for `significant` digits, trailing zeros dropped.
    const int integerDigits = magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1
                                             : -static_cast<int>(std::ceil(-std::log10(magnitude))) + 1;
    text = QString::number(value, 'f', std::max(0, significant - integerDigits));
    if (text.contains(QLatin1Char('.'))) {
      while (text.endsWith(QLatin1Char('0'))) text.chop(1);
      if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
  }
  text.replace(QLatin1Char('.'), decimalPoint);
  return text;
}

QString ComputationCaption(const ComputationStamp& stamp, const PlotStyle& style) {
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time.time_since_epoch()).count();
  return QString::fromStdString(MethodCaption(stamp.method)) + QStringLiteral(", ") +
         style.locale.toString(QDateTime::fromMSecsSinceEpoch(ms), style.timeFormat);
}

void PlotView::ZoomAt(const QPointF& device, double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const double next = scale * factor;
  // A picture zoomed beyond any use would lose its coordinates to rounding.
  if (!(next > 1e-9) || !(next < 1e9)) return;
  offset = device - (device - offset) * factor;
  scale = next;
}

LabelPlacer::LabelPlacer(const QRectF& area) : area_(area) {
  constexpr double kCell = 48;
  columns_ = std::max(1, static_cast<int>(std::ceil(area.width() / kCell)));
  rows_ = std::max(1, static_cast<int>(std::ceil(area.height() / kCell)));
  cells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
}

std::vector<int>* LabelPlacer::Cell(int column, int row) {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
  return &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
}

template <typename Visit>
void LabelPlacer::ForCells(const QRectF& rect, Visit visit) const {
  const double cellWidth = area_.width() / columns_, cellHeight = area_.height() / rows_;
  const int left = std::max(0, static_cast<int>(std::floor((rect.left() - area_.left()) / cellWidth)));
  const int right = std::min(columns_ - 1, static_cast<int>(std::floor((rect.right() - area_.left()) / cellWidth)));
  const int top = std::max(0, static_cast<int>(std::floor((rect.top() - area_.top()) / cellHeight)));
  const int bottom = std::min(rows_ - 1, static_cast<int>(std::floor((rect.bottom() - area_.top()) / cellHeight)));
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) visit(column, row);
  }
}

void LabelPlacer::AddLine(const QLineF& line) {
  QLineF inside = line;
  if (!Clip(inside, area_)) return;
  const int index = static_cast<int>(lines_.size());
  lines_.push_back(inside);
  // Along the line in steps shorter than a cell, so a long diagonal takes
  // only the cells it crosses.
  const double cell = std::min(area_.width() / columns_, area_.height() / rows_);
  const int steps = std::max(1, static_cast<int>(std::ceil(inside.length() / (cell / 2))));
  for (int i = 0; i <= steps; ++i) {
    const QPointF at = inside.pointAt(static_cast<double>(i) / steps);
    ForCells(QRectF(at - QPointF(1, 1), QSizeF(2, 2)), [&](int column, int row) {
      std::vector<int>* items = Cell(column, row);
      if (items != nullptr && (items->empty() || items->back() != index)) items->push_back(index);
    });
  }
}

void LabelPlacer::AddRect(const QRectF& rect) {
  const int index = static_cast<int>(rects_.size());
  rects_.push_back(rect);
  ForCells(rect, [&](int column, int row) {
    if (std::vector<int>* items = Cell(column, row)) items->push_back(-1 - index);
  });
}

bool LabelPlacer::Free(const QRectF& rect) const {
  // A label cut by the picture's edge is no better than a covered one.
  if (!area_.contains(rect)) return false;
  bool free = true;
  ForCells(rect, [&](int column, int row) {
    if (!free) return;
    const auto& items =
        cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
    for (const int item : items) {
      if (item >= 0) {
        QLineF line = lines_[static_cast<std::size_t>(item)];
        if (Clip(line, rect)) {
          free = false;
          return;
        }
      } else if (rects_[static_cast<std::size_t>(-1 - item)].intersects(rect)) {
        free = false;
        return;
      }
    }
  });
  return free;
}

QRectF LabelPlacer::Place(const QPointF& at, const QSizeF& size, const QPointF& away) {
  // Beside the mark: the four diagonals, then the sides, above and below.
  static const std::array<QPointF, 8> kSides = {QPointF(1, -1), QPointF(-1, -1), QPointF(1, 1),  QPointF(-1, 1),
                                                QPointF(1, 0),  QPointF(-1, 0),  QPointF(0, -1), QPointF(0, 1)};
  const double gap = kMark + 2;
  const auto rectOf = [&](const QPointF& side) {
    const double x = side.x() > 0   ? at.x() + gap
                     : side.x() < 0 ? at.x() - gap - size.width()
                                    : at.x() - size.width() / 2;
    const double y = side.y() < 0   ? at.y() - gap / 2 - size.height()
                     : side.y() > 0 ? at.y() + gap / 2
                                    : at.y() - size.height() / 2;
    return QRectF(QPointF(x, y), size);
  };
  std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
  const double awayLength = std::hypot(away.x(), away.y());
  if (awayLength > 0) {
    // The side most opposite the vector first.
    const auto along = [&](int i) {
      const QPointF s = kSides[static_cast<std::size_t>(i)];
      return (s.x() * away.x() + s.y() * away.y()) / std::hypot(s.x(), s.y());
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return along(a) < along(b) - 1e-9; });
  }
  QRectF chosen = rectOf(kSides[static_cast<std::size_t>(order[0])]);
  bool found = false;
  for (const int i : order) {
    const QRectF rect = rectOf(kSides[static_cast<std::size_t>(i)]);
    if (Free(rect)) {
      chosen = rect;
      found = true;
      break;
    }
  }
  if (!found && awayLength > 0) {
    // Crowded: at least off the point's own vector.
    for (const int i : order) {
      QLineF line(at, at + away);
      const QRectF rect = rectOf(kSides[static_cast<std::size_t>(i)]);
      if (!Clip(line, rect) && area_.contains(rect)) {
        chosen = rect;
        break;
      }
    }
  }
  AddRect(chosen);
  return chosen;
}

QRectF PhotoBounds(const PhotoScene& scene) {
  double left = 0, top = 0, right = scene.frameWidth, bottom = scene.frameHeight;
  bool any = scene.frameWidth > 0 && scene.frameHeight > 0;
  for (const PhotoPoint& p : scene.points) {
    if (!any) {
      left = right = p.x;
      top = bottom = p.row;
      any = true;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.row);
    bottom = std::max(bottom, p.row);
  }
  QRectF bounds(QPointF(left, top), QPointF(right, bottom));
  if (bounds.width() <= 0 || bounds.height() <= 0) {
    const double side = std::max({bounds.width(), bounds.height(), 1.0});
    bounds = QRectF(bounds.center() - QPointF(side, side) / 2, QSizeF(side, side));
  }
  return bounds;
}

QRectF PlanBounds(const PlanScene& scene) {
  bool any = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  const auto add = [&](double x, double y) {
    if (!any) {
      left = right = x;
      top = bottom = y;
      any = true;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  for (const PlanPoint& p : scene.points) add(p.X, -p.Y);
  for (const PlanCentre& c : scene.centres) add(c.X, -c.Y);
  QRectF bounds(QPointF(left, top), QPointF(right, bottom));
  const double side = std::max(bounds.width(), bounds.height());
  if (side <= 0) {
    return QRectF(bounds.center() - QPointF(0.5, 0.5), QSizeF(1, 1));
  }
  // A plan is drawn to one scale on both axes; a row of points in one line
  // still gets some room across it.
  if (bounds.width() < side / 20) bounds.adjust(-side / 40, 0, side / 40, 0);
  if (bounds.height() < side / 20) bounds.adjust(0, -side / 40, 0, side / 40);
  return bounds;
}

int PhotoTopMargin(const PhotoScene& scene) {
  return TopMargin(scene.source ? 2 : 0, static_cast<int>(PhotoLegend(scene).size()));
}

int PlanTopMargin(const PlanScene& scene) {
  return TopMargin((scene.rowsSource ? 1 : 0) + (scene.finalSource ? 1 : 0),
                   static_cast<int>(PlanLegend(scene).size()));
}

PlotView FitView(const QRectF& bounds, const QSize& device, int top) {
  PlotView view;
  // More room above for the title and legend, below for the bars.
  const double width = std::max(1, device.width() - 2 * kMargin);
  const double height = std::max(1, device.height() - top - kMarginBottom);
  const double sceneWidth = std::max(bounds.width(), 1e-12);
  const double sceneHeight = std::max(bounds.height(), 1e-12);
  view.scale = std::min(width / sceneWidth, height / sceneHeight);
  if (!std::isfinite(view.scale) || view.scale <= 0) view.scale = 1;
  const QPointF deviceCentre(device.width() / 2.0, top + height / 2.0);
  view.offset = deviceCentre - bounds.center() * view.scale;
  return view;
}

PlotView FitPhoto(const PhotoScene& scene, const QSize& device) {
  return FitView(PhotoBounds(scene), device, PhotoTopMargin(scene));
}

PlotView FitPlan(const PlanScene& scene, const QSize& device) {
  return FitView(PlanBounds(scene), device, PlanTopMargin(scene));
}

QString MagnificationText(double magnification, QChar decimalPoint) {
  return QStringLiteral("1 pix ≙ %1 pix").arg(PlotNumber(magnification, 6, decimalPoint));
}

namespace {

// Marks and vectors by colour, each colour in one call: tens of thousands
// of points stay quick to draw.
struct PhotoBatch {
  QVector<QLineF> marks, vectors;
};

struct PhotoLabelled {
  QPointF at;
  QPointF vector;  // device, from the mark to the tip; 0 0 without one
  const PhotoPoint* point;
};

struct PhotoMarks {
  std::array<PhotoBatch, 3> batches;
  std::vector<PhotoLabelled> labelled;
  int visible = 0;
};

PhotoMarks CollectPhotoMarks(const PhotoScene& scene, const PlotView& view, const QRectF& area) {
  PhotoMarks marks;
  for (const PhotoPoint& p : scene.points) {
    const QPointF at = view.Map(QPointF(p.x, p.row));
    PhotoBatch& batch = marks.batches[static_cast<std::size_t>(RoleIndex(p.role))];
    const double factor = p.role == PointRole::GrossError ? scene.grossMagnification : scene.magnification;
    QPointF vector;
    if (p.hasResidual && factor > 0) {
      const QPointF tip = view.Map(QPointF(p.x + p.vx * factor, p.row + p.vrow * factor));
      if (Visible(at, area) || Visible(tip, area)) {
        batch.vectors.push_back(QLineF(at, tip));
        vector = tip - at;
      }
    }
    if (!Visible(at, area)) continue;
    ++marks.visible;
    batch.marks.push_back(QLineF(at - QPointF(kMark, 0), at + QPointF(kMark, 0)));
    batch.marks.push_back(QLineF(at - QPointF(0, kMark), at + QPointF(0, kMark)));
    if (marks.labelled.size() <= static_cast<std::size_t>(kMostLabels)) marks.labelled.push_back({at, vector, &p});
  }
  return marks;
}

void DrawPhotoBatches(QPainter& painter, const std::array<PhotoBatch, 3>& batches, bool few) {
  for (std::size_t i = 0; i < 3; ++i) {
    painter.setPen(QPen(kRoleColours[i], 1));
    painter.drawLines(batches[i].marks);
    // Thin lines take the painter's fast path when there are very many.
    painter.setPen(QPen(kRoleColours[i], few ? 1.5 : 1));
    painter.drawLines(batches[i].vectors);
    if (few) {
      for (const QLineF& v : batches[i].vectors) ArrowHead(painter, v.p1(), v.p2(), 7);
    }
  }
}

// Labels off every vector and mark, a gross error's with its size.
void DrawPhotoLabels(QPainter& painter, const PhotoMarks& marks, const QSize& device, const PlotStyle& style) {
  painter.setFont(PlotFont(11));
  const QFontMetricsF metrics(painter.font());
  LabelPlacer placer(QRectF(QPoint(0, 0), device));
  for (const PhotoBatch& batch : marks.batches) {
    for (const QLineF& v : batch.vectors) placer.AddLine(v);
  }
  for (const PhotoLabelled& l : marks.labelled) {
    placer.AddRect(QRectF(l.at - QPointF(kMark, kMark), QSizeF(2 * kMark, 2 * kMark)));
  }
  for (const PhotoLabelled& l : marks.labelled) {
    QString text = QString::fromStdString(PointLabel(l.point->number));
    if (l.point->role == PointRole::GrossError && l.point->hasResidual) {
      text += QStringLiteral(" (") + Pixels(std::hypot(l.point->vx, l.point->vrow), 1, style.decimalPoint) +
              QStringLiteral(")");
    }
    const QRectF rect =
        placer.Place(l.at, QSizeF(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()), l.vector);
    painter.setPen(kRoleColours[static_cast<std::size_t>(RoleIndex(l.point->role))]);
    painter.drawText(QPointF(rect.left(), rect.top() + metrics.ascent()), text);
  }
}

void DrawPhotoBars(QPainter& painter, const PhotoScene& scene, const PlotView& view, const QSize& device,
                   const PlotStyle& style) {
  QPointF bar(16, device.height() - 22);
  if (scene.magnification > 0) {
    // A round residual whose magnified length reads well as a bar.
    const double residual = RoundLength(view.scale * scene.magnification);
    bar.setX(DrawBar(painter, bar, residual * scene.magnification * view.scale, kTextColour,
                     PlotNumber(residual, 6, style.decimalPoint) + QStringLiteral(" pix"),
                     MagnificationText(scene.magnification, style.decimalPoint)));
  }
  if (scene.grossMagnification > 0) {
    const double residual = RoundLength(view.scale * scene.grossMagnification);
    DrawBar(painter, bar, residual * scene.grossMagnification * view.scale, kGrossColour,
            PlotNumber(residual, 6, style.decimalPoint) + QStringLiteral(" pix"),
            Text("hrubé chyby: ") + MagnificationText(scene.grossMagnification, style.decimalPoint));
  }
}

using PlanLabels = std::vector<std::pair<QPointF, const PlanPoint*>>;

PlanLabels DrawPlanMarks(QPainter& painter, const PlanScene& scene, const PlotView& view, const QRectF& area) {
  std::array<QVector<QLineF>, 3> marks;
  PlanLabels labels;
  for (const PlanPoint& p : scene.points) {
    const QPointF at = view.Map(QPointF(p.X, -p.Y));
    if (!Visible(at, area)) continue;
    QVector<QLineF>& batch = marks[static_cast<std::size_t>(RoleIndex(p.role))];
    batch.push_back(QLineF(at - QPointF(kMark, kMark), at + QPointF(kMark, kMark)));
    batch.push_back(QLineF(at - QPointF(kMark, -kMark), at + QPointF(kMark, -kMark)));
    if (labels.size() <= static_cast<std::size_t>(kMostLabels)) labels.emplace_back(at, &p);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    painter.setPen(QPen(kRoleColours[i], i == 0 ? 1 : 1.5));
    painter.drawLines(marks[i]);
  }
  return labels;
}

struct DrawnCentre {
  QPointF at;
  QPointF direction;
  const PlanCentre* centre;
};

std::vector<DrawnCentre> DrawPlanCentres(QPainter& painter, const PlanScene& scene, const PlotView& view,
                                         LabelPlacer& placer) {
  std::vector<DrawnCentre> drawn;
  for (const PlanCentre& c : scene.centres) {
    const QPointF at = view.Map(QPointF(c.X, -c.Y));
    const QColor colour = c.final ? kFinalColour : kRowColour;
    // A row that puts points behind its camera (the voxel method's mirror
    // row) is drawn dashed and hollow.
    const bool behind = c.behind > 0;
    painter.setPen(QPen(colour, 2, behind ? Qt::DashLine : Qt::SolidLine));
    painter.setBrush(behind ? QBrush(Qt::white) : QBrush(colour));
    painter.drawEllipse(at, 4.5, 4.5);
    QPointF direction;
    if (c.dirX != 0 || c.dirY != 0) {
      direction = QPointF(c.dirX, -c.dirY) * kDirection;
      painter.drawLine(at, at + direction);
      painter.setPen(QPen(colour, 2));
      ArrowHead(painter, at, at + direction, 9);
      placer.AddLine(QLineF(at, at + direction));
    }
    placer.AddRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)));
    drawn.push_back({at, direction, &c});
  }
  return drawn;
}

// Each centre's label: its row number, its RMS, and whether points lie
// behind it; off its arrow, below one another where centres coincide.
void DrawCentreLabels(QPainter& painter, const std::vector<DrawnCentre>& drawn, LabelPlacer& placer,
                      const PlotStyle& style) {
  painter.setFont(PlotFont(12));
  const QFontMetricsF centreMetrics(painter.font());
  for (const DrawnCentre& d : drawn) {
    const PlanCentre& c = *d.centre;
    QString text = QString::fromStdString(c.label);
    QStringList details;
    if (c.hasRms) details.push_back(Residual(c.rmsPx, style.decimalPoint));
    if (c.behind > 0) details.push_back(Text("za kamerou"));
    if (!details.isEmpty()) text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");
    const QRectF rect = placer.Place(
        d.at, QSizeF(centreMetrics.horizontalAdvance(text), centreMetrics.ascent() + centreMetrics.descent()),
        d.direction);
    painter.setPen(c.final ? kFinalColour : kRowColour);
    painter.drawText(QPointF(rect.left(), rect.top() + centreMetrics.ascent()), text);
  }
}

void DrawPlanPointLabels(QPainter& painter, const PlanLabels& labels, LabelPlacer& placer) {
  painter.setFont(PlotFont(11));
  const QFontMetricsF metrics(painter.font());
  for (const auto& [at, p] : labels) {
    const QString text = QString::fromStdString(PointLabel(p->number));
    const QRectF rect =
        placer.Place(at, QSizeF(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()), QPointF());
    painter.setPen(kRoleColours[static_cast<std::size_t>(RoleIndex(p->role))]);
    painter.drawText(QPointF(rect.left(), rect.top() + metrics.ascent()), text);
  }
}

// Axes and a bar in metres, bottom left.
void DrawPlanAxes(QPainter& painter, const PlotView& view, const QSize& device, const PlotStyle& style) {
  const double metres = RoundLength(view.scale);
  if (metres > 0) {
    DrawBar(painter, QPointF(16, device.height() - 22), metres * view.scale, kTextColour,
            PlotNumber(metres, 6, style.decimalPoint) + QStringLiteral(" m"), QString());
  }
  const QPointF origin(device.width() - 50, device.height() - 20);
  painter.setPen(QPen(kTextColour, 1.5));
  painter.drawLine(origin, origin + QPointF(30, 0));
  ArrowHead(painter, origin, origin + QPointF(30, 0), 7);
  painter.drawLine(origin, origin + QPointF(0, -30));
  ArrowHead(painter, origin, origin + QPointF(0, -30), 7);
  painter.setFont(PlotFont(11));
  painter.drawText(origin + QPointF(33, 4), QStringLiteral("X"));
  painter.drawText(origin + QPointF(-4, -34), QStringLiteral("Y"));
}

}  // namespace

void DrawPhoto(QPainter& painter, const PhotoScene& scene, const PlotView& view, const QSize& device,
               const PlotStyle& style, const Photo* photo) {
  painter.save();
  Begin(painter, device, QStringLiteral("Snímek"), PhotoCaptions(scene, style));
  if (photo != nullptr) DrawPhotograph(painter, *photo, view);
  const QRectF area = QRectF(QPoint(0, 0), device).adjusted(-kMark, -kMark, kMark, kMark);

  if (scene.frameWidth > 0 && scene.frameHeight > 0) {
    painter.setPen(QPen(kFrameColour, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(view.Map(QPointF(0, 0)), view.Map(QPointF(scene.frameWidth, scene.frameHeight))));
  }
  // The object features of --overlay where they fall on the photograph,
  // under the points, so the points stay readable.
  if (!scene.overlay.empty()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kOverlayColour, 2));
    painter.setBrush(Qt::NoBrush);
    for (const OverlayLine& line : scene.overlay) {
      QPolygonF polygon;
      for (const auto& [x, row] : line.points) polygon << view.Map(QPointF(x, row));
      if (polygon.size() == 1) {
        painter.drawEllipse(polygon.front(), 3, 3);
      } else if (line.closed) {
        painter.drawPolygon(polygon);
      } else {
        painter.drawPolyline(polygon);
      }
    }
  }

  const PhotoMarks marks = CollectPhotoMarks(scene, view, area);
  const bool few = marks.visible <= kMostLabels;
  painter.setRenderHint(QPainter::Antialiasing, few);
  DrawPhotoBatches(painter, marks.batches, few);
  if (few) DrawPhotoLabels(painter, marks, device, style);

  painter.setRenderHint(QPainter::Antialiasing, true);
  DrawPhotoBars(painter, scene, view, device, style);
  DrawLegend(painter, device, PhotoLegend(scene));
  painter.restore();
}

void DrawPlan(QPainter& painter, const PlanScene& scene, const PlotView& view, const QSize& device,
              const PlotStyle& style) {
  painter.save();
  Begin(painter, device, QStringLiteral("Půdorys (X, Y)"), PlanCaptions(scene, style));
  const QRectF area = QRectF(QPoint(0, 0), device).adjusted(-kMark, -kMark, kMark, kMark);
  const bool few = scene.points.size() <= static_cast<std::size_t>(kMostLabels);
  painter.setRenderHint(QPainter::Antialiasing, few);
  const PlanLabels labels = DrawPlanMarks(painter, scene, view, area);

  // The centres and their viewing directions first, so the labels keep off them.
  painter.setRenderHint(QPainter::Antialiasing, true);
  LabelPlacer placer(QRectF(QPoint(0, 0), device));
  const std::vector<DrawnCentre> drawn = DrawPlanCentres(painter, scene, view, placer);
  painter.setBrush(Qt::NoBrush);
  if (few) {
    for (const auto& [at, p] : labels) placer.AddRect(QRectF(at - QPointF(kMark, kMark), QSizeF(2 * kMark, 2 * kMark)));
  }
  DrawCentreLabels(painter, drawn, placer, style);
  if (few) DrawPlanPointLabels(painter, labels, placer);
  DrawPlanAxes(painter, view, device, style);

  DrawLegend(painter, device, PlanLegend(scene));
  painter.restore();
}

QSize PictureLayoutSize(const QSize& pixels) {
  const double k = std::max(1.0, std::min(static_cast<double>(pixels.width()) / kPictureWidth,
                                          static_cast<double>(pixels.height()) / kPictureHeight));
  return QSize(std::max(1, static_cast<int>(std::lround(pixels.width() / k))),
               std::max(1, static_cast<int>(std::lround(pixels.height() / k))));
}

bool SavePicture(const QString& file, const QSize& pixels, const QSize& logical, const PlotPainter& draw,
                 QString& error) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (pixels.isEmpty() || logical.isEmpty()) {
    error = QStringLiteral("Chyba - obrázek nemá žádnou velikost");
    return false;
  }
  const auto paint = [&](QPainter& painter) {
    painter.scale(static_cast<double>(pixels.width()) / logical.width(),
                  static_cast<double>(pixels.height()) / logical.height());
    draw(painter, logical);
  };
  // Drawn into memory, then saved by the program's one save routine: a
  // picture is written like a protocol (a FIFO or device as it is, a
  // protected file refused, the old picture kept when the write fails).
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (suffix == QStringLiteral("svg")) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(pixels);
    generator.setViewBox(QRect(QPoint(0, 0), pixels));
    generator.setTitle(QStringLiteral("Stelvar"));
    QPainter painter;
    if (!painter.begin(&generator)) {
      error = QStringLiteral("Chyba - obrázek nelze zapsat: ") + file;
      return false;
    }
    paint(painter);
    painter.end();
  } else if (suffix == QStringLiteral("png")) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
      error = QStringLiteral("Chyba - obrázek je příliš velký: ") + file;
      return false;
    }
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      paint(painter);
    }
    if (!image.save(&buffer, "PNG")) {
      error = QStringLiteral("Chyba - obrázek nelze zapsat: ") + file;
      return false;
    }
  } else {
    error = QStringLiteral("Chyba - obrázek musí mít koncovku .png nebo .svg: ") + file;
    return false;
  }
  try {
    const QByteArray name = file.toLocal8Bit();
    WriteBytesAtomically(std::string(name.constData(), static_cast<std::size_t>(name.size())),
                         std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& failure) {
    error = QStringLiteral("Chyba - obrázek nelze zapsat: ") + QString::fromUtf8(failure.what());
    return false;
  }
  return true;
}

void EnsureTerminalApplication() {
  // Text needs a Gui application; a terminal has no display, so the
  // offscreen platform serves. It is made once and kept for the process: a
  // batch may draw many pictures, and Qt does not promise that a second
  // application after a first one was destroyed works.
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "stelvar-cli";
    static char* argv[] = {name, nullptr};
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* offscreen = new QGuiApplication(argc, argv);
    (void)offscreen;
    if (platform.isNull()) {
      qunsetenv("QT_QPA_PLATFORM");
    } else {
      qputenv("QT_QPA_PLATFORM", platform);
    }
  }
}

bool WritePicture(const PictureSource& source, const std::string& file, PlotKind kind, const QSize& pixels,
                  char decimalSeparator, std::string& error, const std::string& photoFile, QSize* photoSize) {
  if (photoSize != nullptr) *photoSize = QSize();
  // The platform's remarks (no runtime folder, fonts and the like) mean
  // nothing to a terminal user; a picture that fails says so itself.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
      });
  EnsureTerminalApplication();
  PlotStyle style;
  style.decimalPoint = QLatin1Char(decimalSeparator);
  const QSize logical = PictureLayoutSize(pixels);
  const QString name = QString::fromLocal8Bit(file.data(), static_cast<qsizetype>(file.size()));
  QString message;
  bool ok = false;
  std::unique_ptr<Photo> photo;
  if (kind == PlotKind::Photo && !photoFile.empty()) {
    PhotoOpenFailure failure;
    photo = Photo::Open(QString::fromLocal8Bit(photoFile.data(), static_cast<qsizetype>(photoFile.size())), failure);
    if (!photo) message = QStringLiteral("Chyba - ") + failure.text;
    if (photo && photoSize != nullptr) *photoSize = photo->Size();
  }
  if (kind == PlotKind::Photo && (photo || photoFile.empty())) {
    const PhotoScene scene = PhotoSceneOf(source);
    const PlotView view = FitPhoto(scene, logical);
    ok = SavePicture(
        name, pixels, logical,
        [&](QPainter& painter, const QSize& device) { DrawPhoto(painter, scene, view, device, style, photo.get()); },
        message);
  } else if (kind == PlotKind::Plan) {
    const PlanScene scene = PlanSceneOf(source);
    const PlotView view = FitPlan(scene, logical);
    ok = SavePicture(
        name, pixels, logical,
        [&](QPainter& painter, const QSize& device) { DrawPlan(painter, scene, view, device, style); }, message);
  }
  if (!ok) error = message.toStdString();
  qInstallMessageHandler(previous);
  return ok;
}

}  // namespace stelvar
