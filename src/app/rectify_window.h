#pragma once
// A rectified image or an orthophoto as written, in a window of its own
// beside the photograph: zoom and pan as in measuring (the photograph
// view's own), a scale bar in metres, and the control points' marks at
// their object positions. A check point (not used in the orientation)
// shows where the photograph puts it: the arrow from its object position
// to the meeting of its measured ray with the plane or the terrain, and
// the length of that difference beside its number.

#include <QImage>
#include <QMainWindow>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/photo_view.h"
#include "rectify/output_grid.h"
#include "rectify/pixels.h"
#include "rectify/product.h"

class QLabel;

namespace stelvar {

class Photo;

// The bar's length: 1, 2 or 5 times a power of ten metres, the longest
// that fits `maxScreenPixels` at `metresPerScreenPixel`.
double ScaleBarMetres(double metresPerScreenPixel, double maxScreenPixels);

// The picture of the output shown in the window, every `step`-th cell of
// it (one, unless the output is too large to be held whole), transparent
// where nothing was drawn; its tiles are copied as they are written.
class RectifiedPreview : public rectify::TileOutput {
 public:
  // More shown pixels than this take every second, third ... cell.
  static constexpr std::int64_t kMaxShownPixels = 16'000'000;
  RectifiedPreview(const rectify::OutputGrid& grid, rectify::TileOutput& output);
  bool Write(const rectify::Tile& tile, std::string& error) noexcept override;
  bool Finish(std::string& error) noexcept override;
  int Step() const { return step_; }
  QImage TakeImage() { return std::move(image_); }

 private:
  rectify::TileOutput& output_;
  int step_ = 1;
  QImage image_;
};

// A point's mark on the output: its object position and, for a check
// point, where its measured ray meets the plane or the terrain.
struct RectifiedMark {
  QString number;
  Eigen::Vector3d object = Eigen::Vector3d::Zero();
  bool used = true;       // in the final orientation
  bool setAside = false;  // marked for use, set aside as a gross error
  std::optional<Eigen::Vector3d> seen;
};

// The photograph view with a scale bar; marks are not dragged here.
class RectifiedView : public PhotoView {
  Q_OBJECT

 public:
  explicit RectifiedView(QWidget* parent = nullptr) : PhotoView(parent) {}
  // Metres an image pixel of the view (the output's pixel size times the
  // preview's step).
  void SetPixelMetres(double metres) {
    pixelMetres_ = metres;
    update();
  }
  double PixelMetres() const { return pixelMetres_; }
  // The bar as last painted: its length [m] and on screen [px].
  double BarMetres() const { return barMetres_; }
  double BarPixels() const { return barPixels_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double pixelMetres_ = 0;
  mutable double barMetres_ = 0, barPixels_ = 0;
};

class TRectifiedWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TRectifiedWindow(QWidget* parent = nullptr);
  ~TRectifiedWindow() override;

  // Shows `image` (every `step`-th cell of the output on `grid`) under
  // `title`, with the marks of `marks` that fall on it.
  void Show(QImage image, int step, const rectify::OutputGrid& grid, const QString& title,
            const std::vector<RectifiedMark>& marks, char decimal);
  RectifiedView* View() const { return view_; }
  // The object point at a position of the shown image.
  Eigen::Vector3d ObjectAt(const QPointF& image) const;
  // The position on the shown image of an object point.
  QPointF ImageOf(const Eigen::Vector3d& object) const;

 private:
  RectifiedView* view_ = nullptr;
  QLabel* position_ = nullptr;
  std::unique_ptr<Photo> photo_;
  rectify::OutputGrid grid_;
  int step_ = 1;
  char decimal_ = '.';
};

}  // namespace stelvar
