#include "app/rectify_window.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

#include "app/photo_image.h"
#include "numeric/number_text.h"

namespace stelvar {
namespace {

// Millimetres of metres, with the window's decimal separator.
QString Metres(double value, char decimal) {
  QString text = QString::number(value, 'f', 3);
  text.replace(QLatin1Char('.'), QLatin1Char(decimal));
  return text;
}

}  // namespace

double ScaleBarMetres(double metresPerScreenPixel, double maxScreenPixels) {
  if (!(metresPerScreenPixel > 0) || !(maxScreenPixels > 0) || !std::isfinite(metresPerScreenPixel)) return 0;
  const double most = metresPerScreenPixel * maxScreenPixels;
  const double decade = std::pow(10.0, std::floor(std::log10(most)));
  for (const double factor : {5.0, 2.0, 1.0}) {
    // A hair of slack: 0.5 m must not lose to 0.49999 from the logarithm.
    if (factor * decade <= most * (1 + 1e-9)) return factor * decade;
  }
  return decade / 2;
}

// ---- the preview ---------------------------------------------------------------

RectifiedPreview::RectifiedPreview(const rectify::OutputGrid& grid, rectify::TileOutput& output) : output_(output) {
  const double pixels = static_cast<double>(grid.width) * static_cast<double>(grid.height);
  step_ = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels / static_cast<double>(kMaxShownPixels)))));
  const auto side = [this](std::int64_t cells) { return static_cast<int>((cells + step_ - 1) / step_); };
  image_ = QImage(side(grid.width), side(grid.height), QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
}

bool RectifiedPreview::Write(const rectify::Tile& tile, std::string& error) noexcept {
  if (!output_.Write(tile, error)) return false;
  // The tiles come one at a time: the picture is written by one thread at once.
  const std::int64_t first = (tile.row + step_ - 1) / step_ * step_;
  for (std::int64_t row = first; row < tile.row + tile.height; row += step_) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(row / step_)));
    const std::int64_t firstColumn = (tile.column + step_ - 1) / step_ * step_;
    for (std::int64_t column = firstColumn; column < tile.column + tile.width; column += step_) {
      const std::size_t cell = static_cast<std::size_t>((row - tile.row) * tile.width + (column - tile.column));
      if (tile.mask[cell] != rectify::kCellFilled) continue;
      int rgb[3] = {};
      for (int c = 0; c < 3; ++c) {
        const std::size_t at =
            cell * static_cast<std::size_t>(tile.channels) + static_cast<std::size_t>(tile.channels == 1 ? 0 : c);
        rgb[c] = tile.bits == 16 ? tile.values16[at] >> 8 : tile.values8[at];
      }
      line[column / step_] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
  }
  return true;
}

bool RectifiedPreview::Finish(std::string& error) noexcept { return output_.Finish(error); }

// ---- the view ------------------------------------------------------------------

void RectifiedView::paintEvent(QPaintEvent* event) {
  PhotoView::paintEvent(event);
  barMetres_ = barPixels_ = 0;
  if (CurrentPhoto() == nullptr || !(pixelMetres_ > 0)) return;
  const double metresPerScreenPixel = pixelMetres_ / Scale();
  const double metres = ScaleBarMetres(metresPerScreenPixel, std::min(200.0, width() / 3.0));
  if (!(metres > 0)) return;
  barMetres_ = metres;
  barPixels_ = metres / metresPerScreenPixel;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPointF left(16, height() - 20);
  const QPointF right = left + QPointF(barPixels_, 0);
  QString text = QString::fromStdString(FormatGeneral(metres >= 1 ? metres : metres * 100, '.'));
  text += metres >= 1 ? QStringLiteral(" m") : QStringLiteral(" cm");
  if (metres < 0.01) text = QString::fromStdString(FormatGeneral(metres * 1000, '.')) + QStringLiteral(" mm");
  const QRectF textBox(left.x(), left.y() - 22, std::max(barPixels_, 80.0), 16);
  // White on a dark edge: legible on any picture.
  painter.fillRect(QRectF(left.x() - 6, left.y() - 24, std::max(barPixels_, 80.0) + 12, 34), QColor(0, 0, 0, 140));
  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(left, right);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(left + QPointF(0, -5), left + QPointF(0, 5));
  painter.drawLine(right + QPointF(0, -5), right + QPointF(0, 5));
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// ---- the window ----------------------------------------------------------------

TRectifiedWindow::TRectifiedWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("RectifiedWindow"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  view_ = new RectifiedView(this);
  view_->setObjectName(QStringLiteral("RectifiedView"));
  setCentralWidget(view_);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("RectifiedPosition"));
  statusBar()->addWidget(position_, 1);
  connect(view_, &PhotoView::PointerMoved, this, [this](std::optional<QPointF> image) {
    if (!image || photo_ == nullptr) {
      position_->clear();
      return;
    }
    const Eigen::Vector3d p = ObjectAt(*image);
    const auto text = [this](double value) { return Metres(value, decimal_); };
    position_->setText(QStringLiteral("X = %1  Y = %2  Z = %3 m").arg(text(p.x()), text(p.y()), text(p.z())));
  });
  resize(900, 700);
}

TRectifiedWindow::~TRectifiedWindow() { view_->SetPhoto(nullptr); }

Eigen::Vector3d TRectifiedWindow::ObjectAt(const QPointF& image) const {
  // Shown pixel i is the output's cell i * step: its centre (i + 1/2) shows
  // the cell's centre i * step + 1/2.
  const double column = (image.x() - 0.5) * step_ + 0.5;
  const double row = (image.y() - 0.5) * step_ + 0.5;
  return grid_.At(column, row);
}

QPointF TRectifiedWindow::ImageOf(const Eigen::Vector3d& object) const {
  const Eigen::Vector3d d = object - grid_.origin;
  const double column = d.dot(grid_.u) / grid_.pixelSize;
  const double row = d.dot(grid_.v) / grid_.pixelSize;
  return {(column - 0.5) / step_ + 0.5, (row - 0.5) / step_ + 0.5};
}

void TRectifiedWindow::Show(QImage image, int step, const rectify::OutputGrid& grid, const QString& title,
                            const std::vector<RectifiedMark>& marks, char decimal) {
  view_->SetPhoto(nullptr);
  photo_ = Photo::FromImage(std::move(image));
  grid_ = grid;
  step_ = step;
  decimal_ = decimal;
  setWindowTitle(title);
  std::vector<PhotoPointMark> shown;
  const QRectF area(0, 0, photo_->Width(), photo_->Height());
  for (const RectifiedMark& mark : marks) {
    PhotoPointMark m;
    m.image = ImageOf(mark.object);
    if (!area.contains(m.image)) continue;
    // Object positions, not measurements: drawn as the view draws what it
    // did not measure, so none can be dragged.
    m.kind = mark.setAside ? PhotoPointMark::Kind::SetAside : PhotoPointMark::Kind::Predicted;
    m.number = mark.number;
    if (!mark.used && mark.seen) {
      const Eigen::Vector3d along = *mark.seen - mark.object;
      // On the output's plane: a difference across it is not drawn.
      const double du = along.dot(grid.u), dv = along.dot(grid.v);
      m.residualTip = ImageOf(mark.object + du * grid.u + dv * grid.v);
      m.number += QStringLiteral(" (Δ ") + Metres(std::hypot(du, dv), decimal) + QStringLiteral(" m)");
    }
    shown.push_back(m);
  }
  view_->SetPhoto(photo_.get());
  view_->SetPoints(std::move(shown));
  view_->SetPixelMetres(grid.pixelSize * step);
}

}  // namespace stelvar
