#pragma once
// The measuring view: a photograph at any zoom from "fit" to 32:1, with the
// control points drawn over it. Painted from the photograph's pyramid, only
// the part in sight; above 1:1 the pixels are squares, never smoothed.
//
// Widget and image positions are both continuous: the widget's pixel (u, v)
// covers [u, u+1) x [v, v+1), as the photograph's pixels do in image
// coordinates (see photo_image.h), and image point p shows at
// Offset() + Scale() * p. A mouse event names a widget pixel; its centre
// (u + 0.5, v + 0.5) is the position meant.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace stelvar {

class Photo;

// The 99.7 % ellipse of a predicted position: semi-axes [image px] and the
// angle of the first from the image's x axis [rad, towards +y].
struct PhotoEllipse {
  double a = 0, b = 0, angle = 0;
};

// A point drawn over the photograph: a symbol at its image position and its
// number beside it. A measured point can be dragged; one the orientation set
// aside is red; an unmeasured one shows where the orientation predicts it.
struct PhotoPointMark {
  enum class Kind { Measured, SetAside, Predicted };
  QString number;
  QPointF image;
  Kind kind = Kind::Measured;
  bool selected = false;
  bool unused = false;  // measured, but left out of the orientation (a check point)
  // End of the residual vector magnified by `residualFactor` [image px], as
  // drawn on the fitted photograph; closer in, the magnification falls with
  // the zoom (to no less than 1) so that an arrow keeps its screen length.
  std::optional<QPointF> residualTip;
  double residualFactor = 0;
  std::optional<PhotoEllipse> ellipse;
};

// A line or polygon mapped on the photograph, drawn through its vertices
// (their symbols are marks of their own).
struct PhotoPolyline {
  std::vector<QPointF> image;
  bool closed = false;
};

class PhotoView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxScale = 32.0;
  static constexpr double kLoupeScale = 8.0;
  // From this zoom on the view itself shows the pixels well enough: no loupe.
  static constexpr double kLoupeBelowScale = 4.0;
  // The wheel zooms by this factor a notch; + and − by its square.
  static constexpr double kWheelStep = 1.4142135623730951;

  explicit PhotoView(QWidget* parent = nullptr);

  // The photograph shown (not owned; it must outlive the view or be
  // replaced first). Null shows nothing. A new photograph is fitted.
  void SetPhoto(const Photo* photo);
  const Photo* CurrentPhoto() const { return photo_; }
  void SetPoints(std::vector<PhotoPointMark> points);
  const std::vector<PhotoPointMark>& Points() const { return points_; }
  void SetLines(std::vector<PhotoPolyline> lines);
  // A picture laid over the whole photograph (any size, stretched to its
  // frame, pixels unsmoothed); null for none.
  void SetOverlay(QImage overlay);
  const QImage& Overlay() const { return overlay_; }

  // Screen pixels per image pixel, and where the image's (0, 0) lies.
  double Scale() const { return scale_; }
  QPointF Offset() const { return offset_; }
  double FitScale() const;
  double MinScale() const;
  bool Fitted() const { return fitted_; }

  QPointF ImageAt(const QPointF& widget) const { return (widget - offset_) / scale_; }
  QPointF WidgetAt(const QPointF& image) const { return offset_ + image * scale_; }
  // The image position a mouse event at `eventPosition` names.
  QPointF ImageAtEvent(const QPointF& eventPosition) const { return ImageAt(eventPosition + QPointF(0.5, 0.5)); }

  void Fit();
  // Sets the scale (clamped to MinScale() .. kMaxScale) keeping the image
  // point under `anchor` (a widget position) where it is.
  void ZoomTo(double scale, const QPointF& anchor);
  void ZoomBy(double factor, const QPointF& anchor) { ZoomTo(scale_ * factor, anchor); }
  void PanBy(const QPointF& delta);

  // The loupe (8:1, in the corner of the view farthest from the pointer, so
  // that it never covers the target pointed at) shows below
  // kLoupeBelowScale while Shift is held over the photograph, or always over
  // it while `placing` is on.
  void SetPlacing(bool placing);
  bool LoupeShown() const { return loupeAt_.has_value(); }
  QRect LoupeBox() const { return loupeAt_ ? LoupeRect(*loupeAt_) : QRect(); }
  // The magnification the residual arrows are drawn with at this zoom (the
  // first mark's with a residual), 0 when none is drawn.
  double ResidualFactor() const;
  // Brightness (added, -100 .. 100 grey levels) and contrast (a factor about
  // mid-grey, 0.2 .. 5) of the photograph as shown, for dark targets; the
  // measurement always reads the photograph itself.
  void SetTone(int brightness, double contrast);

 signals:
  // The image position under the pointer, or nothing when it left the view.
  void PointerMoved(std::optional<QPointF> image);
  // A press and release without a drag: the image position of the press.
  void ImageClicked(QPointF image, Qt::KeyboardModifiers modifiers);
  // A measured point's symbol dragged and let go at `image`.
  void MarkDragged(int index, QPointF image);
  // After every change of scale or position.
  void ViewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void PaintPhoto(QPainter& painter, const QRect& area) const;
  void PaintPoints(QPainter& painter) const;
  void PaintGuides(QPainter& painter, const PhotoPointMark& point) const;
  // The measured point whose symbol is under a widget position, if any.
  std::optional<int> MarkAt(const QPointF& widget) const;
  void PaintLoupe(QPainter& painter) const;
  void ClampOffset();
  void UpdateLoupe(const std::optional<QPointF>& widget, Qt::KeyboardModifiers modifiers);
  QRect LoupeRect(const QPointF& at) const;
  // After a change of scale or position: the pointer's image position moved too.
  void Changed();
  QPointF TipAt(const PhotoPointMark& point) const;

  const Photo* photo_ = nullptr;
  std::vector<PhotoPointMark> points_;
  std::vector<PhotoPolyline> lines_;
  QImage overlay_;
  double scale_ = 1.0;
  QPointF offset_;
  bool fitted_ = true;
  bool placing_ = false;
  std::optional<QPointF> pressAt_;
  QPointF lastDrag_;
  bool dragged_ = false;
  std::optional<int> grabbed_;      // the mark a press took hold of
  std::optional<QPointF> pointer_;  // widget position of the pointer
  std::optional<QPointF> loupeAt_;  // widget position the loupe shows
  int brightness_ = 0;
  double contrast_ = 1.0;
};

}  // namespace stelvar
