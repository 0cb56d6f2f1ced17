#pragma once
// "Měření snímku": the photograph in a measuring view, with an information
// line below it (file, size, metadata, zoom, the image position under the
// pointer) and, once points are loaded, the list of points beside it. With a
// Workbench attached, a click measures the chosen point on the photograph:
// every edit goes through the Workbench's point edits, so the measured points
// are the loaded points of every command, and each can be undone.

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/photo_image.h"
#include "app/photo_metadata.h"
#include "app/photo_plan.h"
#include "app/photo_guidance.h"
#include "app/photo_view.h"
#include "mapping/features.h"
#include "mapping/plane_option.h"
#include "mapping/surface.h"
#include "mapping/terrain.h"
#include "measure/target_centring.h"
#include "core/types.h"
#include "resection/resection.h"

class QAction;
class QActionGroup;
class QLabel;
class QPushButton;
class QMenu;
class QTableWidget;
class QToolBar;
class QUndoStack;

namespace stelvar {

class Matice;
class Workbench;

// messages::FrameMismatchLine for a photograph of the window.
std::optional<QString> FrameMismatchLine(const QSize& photo, const CameraParameters& camera, char decimal);

// The points of a control-point table (number, X, Y, Z, x, y) as marks.
std::vector<PhotoPointMark> PointMarks(const Matice* table, char decimal);

// The locale's decimal mark when it is one plain character, else '.'.
char WindowDecimal();
// `value` with `decimals` decimals and the given decimal mark.
QString FixedText(double value, int decimals, char decimal);

// "8:1", "1:3,5": the zoom as the information line shows it.
QString ZoomText(double scale, char decimal);

class TPhotoWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TPhotoWindow(QWidget* parent = nullptr);
  ~TPhotoWindow() override;

  struct Opened {
    bool ok = false;
    QString failure;    // why not, in Czech, when not ok
    QStringList notes;  // status lines of an opened photograph
  };
  // Opens a photograph; a failure leaves the shown one as it was.
  Opened Open(const QString& fileName);

  PhotoView* View() const { return view_; }
  const Photo* CurrentPhoto() const { return photo_.get(); }
  const PhotoMetadata& Metadata() const { return metadata_; }
  void SetPoints(const Matice* table);

  // Measuring: the Workbench whose points the window edits, and how "Uložit
  // měření" saves them (true when saved).
  void SetWorkbench(Workbench* bench, std::function<bool()> save);
  // The Workbench's points were replaced by a load: the list shows them and
  // the edits of the old ones can no longer be undone.
  void PointsReplaced();
  // The camera changed: the guidance is computed again with it.
  void CameraChanged();
  // Waits for the guidance running off the window's thread (and shows it).
  void WaitForGuidance();
  const std::optional<ResectionResult>& GuidanceOrientation() const { return orientation_; }
  const std::map<long double, PhotoPrediction>& Predictions() const { return predictions_; }
  // The point chosen in the list, if any; choosing one starts placing it.
  std::optional<long double> SelectedPoint() const;
  void SelectPoint(std::optional<long double> number);
  // Edits, each an undoable step. False when the Workbench refused it.
  bool Measure(long double number, const QPointF& image);
  // A click's measurement: centred on the target under `image` while
  // snapping is on and `raw` is not asked (Alt held), the click itself
  // otherwise; what was done is said on the window's message line.
  bool MeasureAt(long double number, const QPointF& image, bool raw);
  // "Změřit zbývající body": every unmeasured point predicted in the frame
  // searched for in its predicted ellipse and centred; those found measured
  // as one undoable step. The number measured.
  int MeasureRemaining();
  bool Unmeasure(long double number);
  QUndoStack* UndoStack() const { return undo_; }
  // The menu's commands that belong to the main window ("Načíst…" items,
  // "Vyrovnání"), shared with it so they keep its enabled state.
  void SetMainActions(const QList<QAction*>& loads, QAction* adjustment);
  // "Přichytit k terči": a click centred on the target under it (on at first).
  bool Snapping() const;
  void SetSnapping(bool on);
  QString SummaryText() const;
  QPushButton* EstimateButton() const { return estimate_; }
  // The tick box of a point: used by the window's orientation, or left out.
  void SetUsed(long double number, bool used);
  QString MessageText() const;
  QTableWidget* PointList() const { return list_; }
  // Measurements changed since the points were loaded or last saved.
  bool HasUnsavedMeasurements() const;
  bool SaveMeasurements();
  // Before the measurements are left behind (quitting, another photograph or
  // points file): "Uložit změny?" when there are unsaved ones. False when the
  // user chose Storno or the save failed.
  bool MayLeaveMeasurements();

  // Replace the question and the offer of the next point (a click with no
  // point chosen), so automated runs answer them.
  enum class Answer { Save, Discard, Cancel };
  using QuestionHook = std::function<Answer()>;
  using OfferHook = std::function<bool(long double number)>;
  void SetQuestionHook(QuestionHook hook) { questionHook_ = std::move(hook); }
  void SetOfferHook(OfferHook hook) { offerHook_ = std::move(hook); }

  // "Mapování", the window's second mode: clicks place the vertices of
  // points, lines and polygons, each mapped through the window's orientation
  // onto the surface chosen; the list shows every vertex with its object
  // coordinates and precision. Edits are undoable steps of their own.
  bool Mapping() const;
  void SetMapping(bool on);
  // The surface: a plane as --plane takes it ("fit", "z=H", "points=N,N,N"),
  // or a terrain model file. False (said on the message line, the surface
  // as it was) when it cannot be used.
  bool SetPlaneSurface(const QString& text);
  bool SetTerrainSurface(const QString& fileName);
  // The kind of the feature the next click starts.
  void SetFeatureTool(mapping::FeatureKind kind);
  mapping::FeatureKind FeatureTool() const { return tool_; }
  // A vertex at `image`: a new point, or the next vertex of the line or
  // polygon being drawn (started by it when none is).
  bool AddVertex(const QPointF& image);
  // The line or polygon being drawn finished (Enter); false when it has
  // too few vertices.
  bool FinishFeature();
  const std::vector<mapping::ImageFeature>& Features() const { return features_.features; }
  // Each vertex of Features() in order, mapped (or why not).
  const std::vector<mapping::MappedVertex>& MappedVertices() const { return mapped_; }
  QTableWidget* FeatureList() const { return featureList_; }
  QUndoStack* FeatureUndoStack() const { return featureUndo_; }
  bool HasUnsavedFeatures() const;
  // Saved into their file (chosen the first time), or into `fileName`; its
  // format by its suffix (.gpkg, .geojson, .shp, .dxf, .csv).
  bool SaveFeatures();
  bool SaveFeaturesAs(const QString& fileName);
  // Features read from a vector file (one this window saved gives back its
  // image positions) in place of the present ones (an undoable step).
  bool LoadFeatures(const QString& fileName);
  // "Půdorys": the plan of the mapped features, in a window of its own,
  // kept up to date while shown.
  void ShowPlan();
  PhotoPlanView* PlanView() const { return planView_; }
  MapPlanScene MakePlanScene() const;
  // "Viditelný terén": the terrain the camera sees shaded on the plan and
  // over the photograph (with a terrain model and an orientation).
  void SetVisibleTerrainShown(bool on);

  // Replaces the mapping's file dialogs, so automated runs answer them.
  enum class MapFile { Terrain, OpenFeatures, SaveFeatures };
  using FileHook = std::function<std::optional<QString>(MapFile which)>;
  void SetFileHook(FileHook hook) { fileHook_ = std::move(hook); }

  // Offers the camera the metadata suggest (a button beside the information
  // line) while `offered` and the photograph's metadata give one; the main
  // window offers it when no camera is loaded.
  void SetCameraGuessOffered(bool offered);
  // The suggested camera constant and principal point (the frame's centre),
  // in pixels, when the metadata give one.
  struct CameraGuess {
    double c, x0, y0;
  };
  std::optional<CameraGuess> Guess() const;

 protected:
  void showEvent(QShowEvent* event) override;

 signals:
  void CameraGuessTaken(double c, double x0, double y0);
  void Status(const QString& text);

 private:
  friend class PointEdit;
  void UpdateInfo();
  void BuildMeasuring();
  // Sets or clears a point's measurement without an undo step.
  struct Edit {
    long double number;
    std::optional<ImagePoint> image;
  };
  void ApplyEdits(const std::vector<Edit>& edits);
  // The list and the symbols from the Workbench's points.
  void ShowMeasuring();
  void FillList();
  void ShowMarks();
  // The orientation of the measured points computed again, off this thread;
  // a result that arrives after a later change is dropped.
  void StartGuidance();
  void GuidanceDone();
  // "N": the next unmeasured point with a prediction, chosen and centred at 1:1.
  void GoToNextPrediction();
  // "H": the next point set aside as a gross error, chosen and brought into view.
  void GoToNextGrossError();
  // A point brought into the middle of the view at a zoom showing its target.
  void GoToPoint(long double number);
  void ShowSummary();
  void Say(const QString& text);
  PixelView PixelsForCentring();
  void BuildMenu();
  void PlaceOnScreen();
  // Most points set aside together: the camera is the likelier cause.
  bool CameraSuspected() const;
  // The camera constant and principal point estimated from the measured
  // points (self-calibration) into the camera fields.
  void EstimateCamera();
  // The residual of a point in the orientation of the measured points.
  std::optional<PointResidual> ResidualOf(long double number) const;
  void Clicked(const QPointF& image, bool raw);
  void Dragged(int index, const QPointF& image);
  void UnmeasureSelected();
  std::optional<long double> NextUnmeasured(std::optional<long double> after) const;
  bool Offer(long double number, const QPointF& image);

  std::unique_ptr<Photo> photo_;
  PhotoMetadata metadata_;
  PhotoView* view_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* guessButton_ = nullptr;
  bool guessOffered_ = false;
  QString fixedInfo_;
  std::optional<QPointF> pointer_;

  Workbench* bench_ = nullptr;
  std::function<bool()> save_;
  QTableWidget* list_ = nullptr;
  QUndoStack* undo_ = nullptr;
  std::vector<long double> listed_;  // the number of each row of the list
  std::vector<long double> marked_;  // the number of each symbol of the view
  // The final orientation of the measured points and the predictions of the
  // unmeasured ones it gives, when there is one.
  std::optional<ResectionResult> orientation_;
  std::map<long double, PhotoPrediction> predictions_;
  QFutureWatcher<GuidanceResult>* guidance_ = nullptr;
  bool guidanceBusy_ = false;     // a guidance runs, or its result is still to be taken
  bool guidancePending_ = false;  // a change came while the guidance ran
  QuestionHook questionHook_;
  OfferHook offerHook_;
  QLabel* summary_ = nullptr;
  QLabel* message_ = nullptr;
  QAction* snap_ = nullptr;
  QAction* remaining_ = nullptr;
  QMenu* loadMenu_ = nullptr;
  QMenu* measureMenu_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QAction* adjustment_ = nullptr;
  QPushButton* estimate_ = nullptr;
  bool suspectedSaid_ = false;
  std::set<long double> excluded_;  // measured points whose tick box is cleared
  int sortColumn_ = 0;              // the list's order: by number, or by |vx|, |vy|, |v/σ| (largest first)
  QImage grey_;                     // the photograph in grey for centring, made at its first use
  double largestTarget_ = 20;       // the largest target centred so far, its diameter [px]
  bool placed_ = false;

  // Mapping.
  struct FeatureState {
    std::vector<mapping::ImageFeature> features;
    bool open = false;  // the last feature is a line or polygon still being drawn
  };
  friend class FeatureEdit;
  void BuildMapping();
  // No features any more, nor their file or steps.
  void ForgetFeatures();
  void ApplyFeatures(const FeatureState& state);
  void PushFeatures(FeatureState after);
  void ShowMapping();
  void FillFeatureList();
  void Remap();
  void MapDragged(int index, const QPointF& image);
  std::optional<QString> ChooseMapFile(MapFile which);
  // The orientation's frame refuses mapping: why, in Czech; empty when it does not.
  QString FrameRefusal() const;
  QAction* mapMode_ = nullptr;
  QMenu* mapMenu_ = nullptr;
  QActionGroup* tools_ = nullptr;
  QList<QAction*> mapActions_;  // enabled in the mapping mode only
  QTableWidget* featureList_ = nullptr;
  QUndoStack* featureUndo_ = nullptr;
  mapping::FeatureKind tool_ = mapping::FeatureKind::Point;
  FeatureState features_;
  std::vector<mapping::MappedVertex> mapped_;
  std::vector<std::pair<std::size_t, std::size_t>> vertexMarks_;  // feature, vertex of each symbol
  std::optional<mapping::PlaneOption> plane_;
  QString planeText_;
  std::unique_ptr<mapping::Terrain> terrain_;
  QString terrainFile_;
  QString surfaceProblem_;  // why the surface gives no mapping now, empty when it does
  QString featuresFile_;
  QImage relief_;  // of the terrain model, for the plan
  QRectF reliefExtent_;
  QWidget* planWindow_ = nullptr;
  PhotoPlanView* planView_ = nullptr;
  bool surfaceChanged_ = false;
  QAction* visibleAction_ = nullptr;
  Visibility visibility_;
  std::array<double, 7> visibilityKey_{};           // the orientation it was computed for
  const mapping::Terrain* visibilityOf_ = nullptr;  // the model it was computed for
  void UpdateVisibility();  // since the features were saved or loaded: their object coordinates changed
  FileHook fileHook_;
};

}  // namespace stelvar
