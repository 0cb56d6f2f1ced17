#pragma once
// Drawing the two pictures with QPainter, for the window, the files it saves
// and stelvar-cli alike: the same routine paints the screen, the PNG and the
// SVG, so a saved picture is the one on screen. Needs Qt Gui only.
//
// Scene coordinates: the photograph's (x, row) in pixels, the plan's (X, -Y)
// in metres, both with the second axis pointing down the screen. A view maps
// them to device pixels by one scale and one offset, so lines, marks and text
// keep their size while the picture is zoomed.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

#include "app/plot_scene.h"

class QPainter;

namespace stelvar {

struct PlotView {
  double scale = 1;  // device pixels per scene unit
  QPointF offset;    // device position of the scene origin

  QPointF Map(const QPointF& scene) const { return scene * scale + offset; }
  QPointF Unmap(const QPointF& device) const { return (device - offset) / scale; }
  // Zooms by `factor` keeping the scene point under `device` where it is.
  void ZoomAt(const QPointF& device, double factor);
  void Pan(const QPointF& delta) { offset += delta; }
};

// The part of the scene a fitted view shows: the frame and every point (the
// plan: points and centres). Never empty: a lone point gets a small square.
QRectF PhotoBounds(const PhotoScene& scene);
QRectF PlanBounds(const PlanScene& scene);

// The view that shows `bounds` whole and centred in `device`, with a margin
// for the marks and labels around it.
PlotView FitView(const QRectF& bounds, const QSize& device);

// Labels are written beside at most this many visible points; beyond that
// they would only cover each other.
constexpr int kMostLabels = 2000;

// Paint the whole device area (white background included). Residuals of
// used points are magnified by the scene's factor, those of gross errors
// drawn at their true length.
void DrawPhoto(QPainter& painter, const PhotoScene& scene, const PlotView& view, const QSize& device);
void DrawPlan(QPainter& painter, const PlanScene& scene, const PlotView& view, const QSize& device);

// The text of the residuals' scale bar for a magnification: "1 pix ≙ 20 pix".
QString MagnificationText(double magnification);

using PlotPainter = std::function<void(QPainter& painter, const QSize& device)>;

// Writes a picture of `size` to `file`: a PNG or an SVG as its ending says
// (.png, .svg, either case). On failure returns false with a "Chyba" text.
bool SavePicture(const QString& file, const QSize& size, const PlotPainter& draw, QString& error);

// stelvar-cli --plot: the photograph of the bench's latest result in a
// picture of `size`, fitted. Works without a display: when no Qt application
// exists, one is made on the offscreen platform for the time of the call.
bool WritePhotoPicture(const Workbench& bench, const std::string& file, const QSize& size, std::string& error);

}  // namespace stelvar
