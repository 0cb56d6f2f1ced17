#pragma once
// "Půdorys": the features mapped in "Měření snímku" seen from above, over
// the terrain model's shaded relief, with the camera, its field of view and
// the vertices' horizontal error ellipses; X to the right, Y up.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/types.h"
#include "resection/resection.h"

namespace stelvar {

namespace mapping {
class Terrain;
}

struct MapPlanFeature {
  std::vector<QPointF> vertices;  // X, Y [m] of the mapped ones
  bool line = false, closed = false;
};

struct MapPlanEllipse {
  QPointF at;
  double a = 0, b = 0, angle = 0;  // the 99.7 % ellipse [m], angle from +X towards +Y [rad]
  bool flagged = false;
};

struct MapPlanScene {
  QImage relief;        // the shaded relief, its first row the extent's top (largest Y)
  QRectF reliefExtent;  // X from left(), Y from top() (the smallest) over width() and height() [m]
  QImage visible;       // over the relief: the terrain the camera sees, shaded; null for none
  std::optional<QPointF> camera;
  std::vector<QPointF> view;  // the far ends of the field of view's two edges
  std::vector<MapPlanFeature> features;
  std::vector<MapPlanEllipse> ellipses;
};

// The terrain model's relief lit from the north-west, at most `largest`
// pixels a side; holes transparent.
QImage ShadedRelief(const mapping::Terrain& terrain, int largest = 512);

// The terrain the camera sees: on the plan (the relief's samples, `largest`
// a side as ShadedRelief takes them), those inside the frame whose ray from
// the projection centre meets the model first at them, not on a ridge
// before; on the photograph (one sample a `step` pixels), the pixels whose
// ray meets the model. Shaded green, transparent elsewhere.
struct Visibility {
  QImage plan, photo;
};
Visibility VisibleTerrain(const mapping::Terrain& terrain, const Camera& camera, const ResectionResult& result,
                          int photoWidth, int photoHeight, int largest = 256, int step = 16);

class PhotoPlanView : public QWidget {
  Q_OBJECT

 public:
  explicit PhotoPlanView(QWidget* parent = nullptr);
  void SetScene(MapPlanScene scene);
  const MapPlanScene& Scene() const { return scene_; }
  // The widget position of object position (X, Y).
  QPointF WidgetAt(const QPointF& xy) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF Bounds() const;
  MapPlanScene scene_;
};

}  // namespace stelvar
