#pragma once
// Drawing the two pictures with QPainter, for the window, the files it saves
// and stelvar-cli alike: the same routine paints the screen, the PNG and the
// SVG, so a saved picture is the one on screen. Needs Qt Gui only.
//
// Scene coordinates: the photograph's (x, row) in pixels, the plan's (X, -Y)
// in metres, both with the second axis pointing down the screen. A view maps
// them to device pixels by one scale and one offset, so lines, marks and text
// keep their size while the picture is zoomed.

#include <QChar>
#include <QLineF>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

#include "app/plot_scene.h"

class QPainter;

namespace stelvar {

class Photo;

enum class PlotKind { Photo, Plan };

struct PlotView {
  double scale = 1;  // device pixels per scene unit
  QPointF offset;    // device position of the scene origin

  QPointF Map(const QPointF& scene) const { return scene * scale + offset; }
  QPointF Unmap(const QPointF& device) const { return (device - offset) / scale; }
  // Zooms by `factor` keeping the scene point under `device` where it is.
  void ZoomAt(const QPointF& device, double factor);
  void Pan(const QPointF& delta) { offset += delta; }
};

// How a picture writes its numbers and times: the window as its locale
// does; a file of stelvar-cli with the separator of its protocol text and
// the date and time in full.
struct PlotStyle {
  QChar decimalPoint = QLatin1Char('.');
  QLocale locale = QLocale::c();
  QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
};

// A number of a picture: `significant` digits at most, whole numbers as
// digits, never an exponent for the sizes a picture meets.
QString PlotNumber(double value, int significant, QChar decimalPoint);

// "Voxelová metoda, 14:02:31": which computation, when.
QString ComputationCaption(const ComputationStamp& stamp, const PlotStyle& style);

// The part of the scene a fitted view shows: the frame and every point (the
// plan: points and centres). Never empty: a lone point gets a small square.
QRectF PhotoBounds(const PhotoScene& scene);
QRectF PlanBounds(const PlanScene& scene);

// Device pixels above a fitted picture: the title, the captions and the
// legend of the scene.
int PhotoTopMargin(const PhotoScene& scene);
int PlanTopMargin(const PlanScene& scene);

// The view that shows `bounds` whole and centred in `device`, with a margin
// for the marks and labels around it (`top` above).
PlotView FitView(const QRectF& bounds, const QSize& device, int top);
PlotView FitPhoto(const PhotoScene& scene, const QSize& device);
PlotView FitPlan(const PlanScene& scene, const QSize& device);

// Labels are written beside at most this many visible points; beyond that
// they would only cover each other.
constexpr int kMostLabels = 2000;

// Finds a place for each label beside its mark where it covers no vector,
// mark or earlier label, trying first the side away from the point's own
// vector. Works in device pixels over `area`.
class LabelPlacer {
 public:
  explicit LabelPlacer(const QRectF& area);
  void AddLine(const QLineF& line);
  void AddRect(const QRectF& rect);
  // The rectangle for a text of `size` beside the mark at `at`; `away` is
  // the direction to keep clear (the point's vector), or null. The rectangle
  // is taken: later labels keep off it.
  QRectF Place(const QPointF& at, const QSizeF& size, const QPointF& away);

 private:
  bool Free(const QRectF& rect) const;
  std::vector<int>* Cell(int column, int row);
  template <typename Visit>
  void ForCells(const QRectF& rect, Visit visit) const;

  QRectF area_;
  int columns_ = 0, rows_ = 0;
  std::vector<QLineF> lines_;
  std::vector<QRectF> rects_;
  // Per cell the items that reach into it: lines as i >= 0, rectangles as -1 - i.
  std::vector<std::vector<int>> cells_;
};

// Paint the whole device area (white background included). Residuals of
// used and unused points are magnified by the scene's factor, those of gross
// errors by their own, both stated in the scale bars. `photo`, when given,
// lies under the drawing on its own pixel grid (the image coordinates),
// faded so that the marks and vectors stay clear on it.
void DrawPhoto(QPainter& painter, const PhotoScene& scene, const PlotView& view, const QSize& device,
               const PlotStyle& style = {}, const Photo* photo = nullptr);
void DrawPlan(QPainter& painter, const PlanScene& scene, const PlotView& view, const QSize& device,
              const PlotStyle& style = {});

// The text of a residuals' scale bar for a magnification: "1 pix ≙ 20 pix".
QString MagnificationText(double magnification, QChar decimalPoint = QLatin1Char('.'));

using PlotPainter = std::function<void(QPainter& painter, const QSize& device)>;

// Writes a picture of `pixels` to `file`: a PNG or an SVG as its ending says
// (.png, .svg, either case). `draw` paints a picture of `logical` size,
// scaled to fill `pixels`: the same picture at a higher resolution. On
// failure returns false with a "Chyba" text.
bool SavePicture(const QString& file, const QSize& pixels, const QSize& logical, const PlotPainter& draw,
                 QString& error);

// The size of the picture stelvar-cli draws unless told.
constexpr int kPictureWidth = 1200;
constexpr int kPictureHeight = 900;

// The logical size a picture of `pixels` is drawn at: a picture larger than
// the default is the default's layout at a higher resolution, so its text
// stays legible.
QSize PictureLayoutSize(const QSize& pixels);

// The Qt application a run from the terminal needs (text wants a Gui
// application): made once on the offscreen platform when none exists, and
// kept for the process.
void EnsureTerminalApplication();

// stelvar-cli --plot: one view of the bench's latest results in a picture
// of `pixels`, fitted, numbers with `decimalSeparator`. Works without a
// display: when no Qt application exists, one is made on the offscreen
// platform and kept. The photograph view is drawn over the photograph file
// `photoFile` when one is named; a file that cannot be read fails the
// picture with its "Chyba" text. `photoSize`, when given, gets the size of
// the photograph read (an empty size when none was).
// `overlay`: lines drawn over the photograph view (--overlay).
bool WritePicture(const Workbench& bench, const std::string& file, PlotKind kind, const QSize& pixels,
                  char decimalSeparator, std::string& error, const std::string& photoFile = {},
                  QSize* photoSize = nullptr, const std::vector<OverlayLine>* overlay = nullptr);

}  // namespace stelvar
