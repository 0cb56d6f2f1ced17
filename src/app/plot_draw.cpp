#include "app/plot_draw.h"

#include <array>

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "numeric/text_file.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

// Device pixels around a fitted picture, for marks and labels at its edge.
constexpr int kMargin = 40;
constexpr int kMarginTop = 66;
constexpr int kMarginBottom = 58;
constexpr double kMark = 4;          // half the size of a point's cross
constexpr double kDirection = 36;    // length of a viewing direction [device px]

const QColor kFrameColour(110, 110, 110);
const QColor kUsedColour(0, 80, 200);
const QColor kGrossColour(220, 0, 0);
const QColor kNotUsedColour(140, 140, 140);
const QColor kRowColour(230, 120, 0);
const QColor kFinalColour(0, 150, 60);
const QColor kTextColour(20, 20, 20);

QColor RoleColour(PointRole role) {
  switch (role) {
    case PointRole::Used: return kUsedColour;
    case PointRole::GrossError: return kGrossColour;
    case PointRole::NotUsed: break;
  }
  return kNotUsedColour;
}

QFont PlotFont(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  return font;
}

QString Number(double value) { return QString::number(value, 'g', 6); }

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

// A bar of `length` device pixels at the bottom-left corner, with its caption.
// Three colour lines with their names, top right, `fromRight` pixels in.
void DrawLegend(QPainter& painter, const QSize& device, int fromRight, const std::array<const char*, 3>& names,
                const std::array<QColor, 3>& colours) {
  for (int i = 0; i < 3; ++i) {
    const QPointF at(device.width() - fromRight, 18 + 15 * i);
    painter.setPen(QPen(colours[i], 2));
    painter.drawLine(at + QPointF(0, -4), at + QPointF(14, -4));
    painter.setPen(kTextColour);
    painter.drawText(at + QPointF(20, 0), QString::fromUtf8(names[i]));
  }
}

void DrawBar(QPainter& painter, const QSize& device, double length, const QString& below, const QString& caption) {
  const QPointF start(16, device.height() - 22);
  const QPointF end = start + QPointF(length, 0);
  painter.setPen(QPen(kTextColour, 2));
  painter.drawLine(start, end);
  painter.drawLine(start + QPointF(0, -5), start + QPointF(0, 5));
  painter.drawLine(end + QPointF(0, -5), end + QPointF(0, 5));
  painter.setFont(PlotFont(12));
  painter.drawText(start + QPointF(0, 16), below);
  painter.drawText(start + QPointF(0, -9), caption);
}

void Begin(QPainter& painter, const QSize& device, const QString& title) {
  painter.fillRect(QRect(QPoint(0, 0), device), Qt::white);
  painter.setPen(kTextColour);
  painter.setFont(PlotFont(13));
  painter.drawText(QPointF(12, 20), title);
}

bool Visible(const QPointF& p, const QRectF& area) { return area.contains(p); }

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

}  // namespace

void PlotView::ZoomAt(const QPointF& device, double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const double next = scale * factor;
  // A picture zoomed beyond any use would lose its coordinates to rounding.
  if (!(next > 1e-9) || !(next < 1e9)) return;
  offset = device - (device - offset) * factor;
  scale = next;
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

PlotView FitView(const QRectF& bounds, const QSize& device) {
  PlotView view;
  // More room above for the title and legend, below for the bar.
  const double width = std::max(1, device.width() - 2 * kMargin);
  const double height = std::max(1, device.height() - kMarginTop - kMarginBottom);
  const double sceneWidth = std::max(bounds.width(), 1e-12);
  const double sceneHeight = std::max(bounds.height(), 1e-12);
  view.scale = std::min(width / sceneWidth, height / sceneHeight);
  if (!std::isfinite(view.scale) || view.scale <= 0) view.scale = 1;
  const QPointF deviceCentre(device.width() / 2.0, kMarginTop + height / 2.0);
  view.offset = deviceCentre - bounds.center() * view.scale;
  return view;
}

QString MagnificationText(double magnification) {
  return QStringLiteral("1 pix ≙ %1 pix").arg(Number(magnification));
}

void DrawPhoto(QPainter& painter, const PhotoScene& scene, const PlotView& view, const QSize& device) {
  painter.save();
  Begin(painter, device, QStringLiteral("Snímek"));
  const QRectF area = QRectF(QPoint(0, 0), device).adjusted(-kMark, -kMark, kMark, kMark);

  if (scene.frameWidth > 0 && scene.frameHeight > 0) {
    painter.setPen(QPen(kFrameColour, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(view.Map(QPointF(0, 0)), view.Map(QPointF(scene.frameWidth, scene.frameHeight))));
  }

  // Marks and vectors by colour, each colour in one call: tens of thousands
  // of points stay quick to draw.
  struct Batch {
    QVector<QLineF> marks, vectors;
    std::vector<std::pair<QPointF, QPointF>> arrows;
  };
  Batch batches[3];
  const auto batchOf = [&](PointRole role) -> Batch& {
    return batches[role == PointRole::Used ? 0 : role == PointRole::GrossError ? 1 : 2];
  };
  std::vector<std::pair<QPointF, const PhotoPoint*>> labelled;
  int visible = 0;
  for (const PhotoPoint& p : scene.points) {
    const QPointF at = view.Map(QPointF(p.x, p.row));
    Batch& batch = batchOf(p.role);
    // A gross error's vector is drawn at its true length: magnified like the
    // others it would reach far beyond the photograph.
    const double factor = p.role == PointRole::GrossError ? 1.0 : scene.magnification;
    if (p.hasResidual && factor > 0) {
      const QPointF tip = view.Map(QPointF(p.x + p.vx * factor, p.row + p.vrow * factor));
      if (Visible(at, area) || Visible(tip, area)) {
        batch.vectors.push_back(QLineF(at, tip));
        batch.arrows.emplace_back(at, tip);
      }
    }
    if (!Visible(at, area)) continue;
    ++visible;
    batch.marks.push_back(QLineF(at - QPointF(kMark, 0), at + QPointF(kMark, 0)));
    batch.marks.push_back(QLineF(at - QPointF(0, kMark), at + QPointF(0, kMark)));
    if (labelled.size() <= static_cast<std::size_t>(kMostLabels)) labelled.emplace_back(at, &p);
  }
  const bool few = visible <= kMostLabels;
  painter.setRenderHint(QPainter::Antialiasing, few);
  const std::array<QColor, 3> colours = {kUsedColour, kGrossColour, kNotUsedColour};
  for (int i = 0; i < 3; ++i) {
    painter.setPen(QPen(colours[i], 1));
    painter.drawLines(batches[i].marks);
    // Thin lines take the painter's fast path when there are very many.
    painter.setPen(QPen(colours[i], few ? 1.5 : 1));
    painter.drawLines(batches[i].vectors);
    if (few) {
      for (const auto& [from, tip] : batches[i].arrows) ArrowHead(painter, from, tip, 7);
    }
  }
  if (few) {
    painter.setFont(PlotFont(11));
    for (const auto& [at, p] : labelled) {
      painter.setPen(RoleColour(p->role));
      painter.drawText(at + QPointF(kMark + 2, -kMark - 1), QString::fromStdString(PointLabel(p->number)));
    }
  }

  painter.setRenderHint(QPainter::Antialiasing, true);
  if (scene.magnification > 0) {
    // A round residual whose magnified length reads well as a bar.
    const double residual = RoundLength(view.scale * scene.magnification);
    DrawBar(painter, device, residual * scene.magnification * view.scale, Number(residual) + QStringLiteral(" pix"),
            MagnificationText(scene.magnification));
  }
  // Legend of the colours, top right.
  painter.setFont(PlotFont(11));
  DrawLegend(painter, device, 150, {"použitý bod", "hrubá chyba (1:1)", "nepoužitý bod"}, colours);
  painter.restore();
}

void DrawPlan(QPainter& painter, const PlanScene& scene, const PlotView& view, const QSize& device) {
  painter.save();
  Begin(painter, device, QStringLiteral("Půdorys (X, Y)"));
  const QRectF area = QRectF(QPoint(0, 0), device).adjusted(-kMark, -kMark, kMark, kMark);
  const bool few = scene.points.size() <= static_cast<std::size_t>(kMostLabels);
  painter.setRenderHint(QPainter::Antialiasing, few);

  QVector<QLineF> marks;
  std::vector<std::pair<QPointF, long double>> labels;
  for (const PlanPoint& p : scene.points) {
    const QPointF at = view.Map(QPointF(p.X, -p.Y));
    if (!Visible(at, area)) continue;
    marks.push_back(QLineF(at - QPointF(kMark, kMark), at + QPointF(kMark, kMark)));
    marks.push_back(QLineF(at - QPointF(kMark, -kMark), at + QPointF(kMark, -kMark)));
    if (labels.size() <= static_cast<std::size_t>(kMostLabels)) labels.emplace_back(at, p.number);
  }
  painter.setPen(QPen(kUsedColour, 1));
  painter.drawLines(marks);
  if (labels.size() <= static_cast<std::size_t>(kMostLabels)) {
    painter.setFont(PlotFont(11));
    for (const auto& [at, number] : labels) {
      painter.drawText(at + QPointF(kMark + 2, -kMark - 1), QString::fromStdString(PointLabel(number)));
    }
  }

  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(PlotFont(12));
  std::vector<QPointF> placed;
  for (const PlanCentre& c : scene.centres) {
    const QPointF at = view.Map(QPointF(c.X, -c.Y));
    const QColor colour = c.final ? kFinalColour : kRowColour;
    painter.setPen(QPen(colour, 2));
    painter.setBrush(colour);
    painter.drawEllipse(at, 4.5, 4.5);
    if (c.dirX != 0 || c.dirY != 0) {
      const QPointF tip = at + QPointF(c.dirX, -c.dirY) * kDirection;
      painter.drawLine(at, tip);
      ArrowHead(painter, at, tip, 9);
    }
    painter.setPen(colour);
    // Labels go to the side away from the viewing direction, off the arrow;
    // centres that coincide (a row refined into the final orientation) get
    // their labels one under another.
    const QPointF away = c.dirX != 0 || c.dirY != 0 ? QPointF(-c.dirX, c.dirY) * 14 : QPointF(8, -8);
    QPointF label = at + away + QPointF(-4, 5);
    while (std::any_of(placed.begin(), placed.end(),
                       [&](const QPointF& other) { return QLineF(other, label).length() < 12; })) {
      label += QPointF(0, 14);
    }
    placed.push_back(label);
    painter.drawText(label, QString::fromStdString(c.label));
  }
  painter.setBrush(Qt::NoBrush);

  // Axes and a bar in metres, bottom left.
  const double metres = RoundLength(view.scale);
  if (metres > 0) {
    DrawBar(painter, device, metres * view.scale, Number(metres) + QStringLiteral(" m"), QString());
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

  // Legend.
  DrawLegend(painter, device, 160, {"vlícovací bod", "přibližná orientace", "vyrovnání"},
             {kUsedColour, kRowColour, kFinalColour});
  painter.restore();
}

bool SavePicture(const QString& file, const QSize& size, const PlotPainter& draw, QString& error) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (size.isEmpty()) {
    error = QStringLiteral("Chyba - obrázek nemá žádnou velikost");
    return false;
  }
  // Drawn into memory, then saved by the program's one save routine: a
  // picture is written like a protocol (a FIFO or device as it is, a
  // protected file refused, the old picture kept when the write fails).
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (suffix == QStringLiteral("svg")) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Stelvar"));
    QPainter painter;
    if (!painter.begin(&generator)) {
      error = QStringLiteral("Chyba - obrázek nelze zapsat: ") + file;
      return false;
    }
    draw(painter, size);
    painter.end();
  } else if (suffix == QStringLiteral("png")) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      draw(painter, size);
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

bool WritePhotoPicture(const Workbench& bench, const std::string& file, const QSize& size, std::string& error) {
  // The platform's remarks (no runtime folder, fonts and the like) mean
  // nothing to a terminal user; a picture that fails says so itself.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
      });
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
  const PhotoScene scene = PhotoSceneOf(bench);
  const PlotView view = FitView(PhotoBounds(scene), size);
  QString message;
  const bool ok = SavePicture(
      QString::fromLocal8Bit(file.data(), static_cast<qsizetype>(file.size())), size,
      [&](QPainter& painter, const QSize& device) { DrawPhoto(painter, scene, view, device); }, message);
  if (!ok) error = message.toStdString();
  qInstallMessageHandler(previous);
  return ok;
}

}  // namespace stelvar
