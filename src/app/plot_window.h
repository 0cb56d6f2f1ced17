#pragma once
// "Grafické zobrazení": the photograph with its residuals and the plan with
// the projection centres, each in a zoomable view and savable as PNG or SVG.

#include <QDialog>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/plot_draw.h"
#include "app/plot_scene.h"

class QPushButton;
class QTabWidget;

namespace stelvar {

class Workbench;

// One picture: the wheel zooms about the cursor, a drag pans, a double-click
// fits the whole picture again.
class PlotWidget : public QWidget {
  Q_OBJECT

 public:
  PlotWidget(PlotKind kind, QWidget* parent = nullptr);

  void SetScenes(const PhotoScene& photo, const PlanScene& plan);
  PlotKind Kind() const { return kind_; }
  const PlotView& View() const { return view_; }
  void Fit();
  // Paints the picture as the widget shows it, into any device of `size`.
  void Paint(QPainter& painter, const QSize& size) const;
  // Numbers with the locale's decimal separator, times as the status list's.
  static PlotStyle WindowStyle();
  const PhotoScene& Photo() const { return photo_; }
  const PlanScene& Plan() const { return plan_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  PlotKind kind_;
  PhotoScene photo_;
  PlanScene plan_;
  PlotView view_;
  // Until the user zooms or pans, a resize fits the picture again.
  bool fitted_ = true;
  std::optional<QPointF> dragFrom_;
};

class TPlotWindow : public QDialog {
  Q_OBJECT

 public:
  // Asks where to save: the chosen file (ending .png or .svg) or nothing.
  using SaveChooser = std::function<std::optional<QString>()>;
  // Asks how many times the view's size a PNG is to be (1 .. 4), given the
  // view's size; nothing cancels the save.
  using ResolutionChooser = std::function<std::optional<int>(const QSize& view)>;

  TPlotWindow(const Workbench& bench, SaveChooser chooseFile, QWidget* parent = nullptr);

  // Takes the latest result from the Workbench and fits both views.
  void Refresh();
  PlotWidget& PhotoView() { return *photo_; }
  PlotWidget& PlanView() { return *plan_; }
  PlotWidget& Current();
  QTabWidget* Tabs() const { return tabs_; }
  // The dialog "Rozlišení obrázku" unless replaced (the tests answer it).
  void SetResolutionChooser(ResolutionChooser choose) { chooseResolution_ = std::move(choose); }

 public slots:
  // "Uložit obrázek": the current view, as on screen, to a PNG (at the
  // resolution chosen) or an SVG.
  void SaveClick();

 signals:
  // A saved picture or a failure, for the main window's status list.
  void Status(const QString& text);

 private:
  const Workbench& bench_;
  SaveChooser chooseFile_;
  ResolutionChooser chooseResolution_;
  QTabWidget* tabs_ = nullptr;
  PlotWidget* photo_ = nullptr;
  PlotWidget* plan_ = nullptr;
};

}  // namespace stelvar
