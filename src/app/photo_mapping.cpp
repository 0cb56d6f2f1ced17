// Mapping on the photograph ("Mapování"): points, lines and polygons placed
// by clicks, every vertex mapped through the window's orientation onto the
// chosen plane or terrain model, listed with its precision, and saved and
// loaded through the GIS library. Edits are undoable steps of their own
// stack, so Ctrl+Z in each mode undoes that mode's work.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/application.h"
#include "app/photo_window.h"
#include "app/photo_guidance.h"
#include "gis/gis_client.h"
#include "gis/linked_entries.h"
#include "mapping/map_points.h"
#include "mapping/plane.h"
#include "mapping/terrain.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

enum FeatureColumn {
  kFeature,
  kVertex,
  kImageX,
  kImageY,
  kObjectX,
  kObjectY,
  kObjectZ,
  kA,
  kB,
  kAngle,
  kSigmaZ,
  kFlag
};

QString Quoted(const QString& text) { return QStringLiteral("\"%1\"").arg(text); }

QString KindName(mapping::FeatureKind kind) {
  switch (kind) {
    case mapping::FeatureKind::Point:
      return QStringLiteral("bod");
    case mapping::FeatureKind::Line:
      return QStringLiteral("linie");
    case mapping::FeatureKind::Polygon:
      return QStringLiteral("polygon");
  }
  return {};
}

// Vertices a finished feature needs.
std::size_t LeastVertices(mapping::FeatureKind kind) {
  return kind == mapping::FeatureKind::Line ? 2 : kind == mapping::FeatureKind::Polygon ? 3 : 1;
}

std::string Local(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

// One step of mapping: the features from `before` to `after`.
class FeatureEdit : public QUndoCommand {
 public:
  FeatureEdit(TPhotoWindow& window, TPhotoWindow::FeatureState before, TPhotoWindow::FeatureState after)
      : window_(window), before_(std::move(before)), after_(std::move(after)) {}
  void redo() override { window_.ApplyFeatures(after_); }
  void undo() override { window_.ApplyFeatures(before_); }

 private:
  TPhotoWindow& window_;
  TPhotoWindow::FeatureState before_, after_;
};

void TPhotoWindow::BuildMapping() {
  featureUndo_ = new QUndoStack(this);
  auto* splitter = static_cast<QSplitter*>(list_->parentWidget());
  featureList_ = new QTableWidget(0, kFlag + 1, splitter);
  featureList_->setObjectName(QStringLiteral("PhotoFeatures"));
  splitter->addWidget(featureList_);
  splitter->setStretchFactor(2, 0);
  featureList_->hide();
  featureList_->setHorizontalHeaderLabels(
      {QStringLiteral("Prvek"), QStringLiteral("Vrchol"), QStringLiteral("x [pixel]"), QStringLiteral("y [pixel]"),
       QStringLiteral("X [m]"), QStringLiteral("Y [m]"), QStringLiteral("Z [m]"), QStringLiteral("a [m]"),
       QStringLiteral("b [m]"), QStringLiteral("φ [°]"), QStringLiteral("σZ [m]"), QStringLiteral("Mez")});
  featureList_->horizontalHeaderItem(kA)->setToolTip(QStringLiteral("Velká poloosa elipsy chyb polohy (99,7 %)"));
  featureList_->horizontalHeaderItem(kB)->setToolTip(QStringLiteral("Malá poloosa elipsy chyb polohy (99,7 %)"));
  featureList_->horizontalHeaderItem(kAngle)->setToolTip(QStringLiteral("Směr velké poloosy od osy +X k +Y"));
  featureList_->horizontalHeaderItem(kSigmaZ)->setToolTip(QStringLiteral("Směrodatná odchylka výšky"));
  featureList_->horizontalHeaderItem(kFlag)->setToolTip(
      QStringLiteral("Vodorovná chyba nad mezí: bod je určen špatně (paprsek se terénu téměř dotýká)"));
  featureList_->verticalHeader()->hide();
  featureList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  featureList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  featureList_->setSelectionMode(QAbstractItemView::SingleSelection);
  featureList_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  featureList_->setFocusPolicy(Qt::NoFocus);

  auto* bar = static_cast<QMenuBar*>(layout()->menuBar());
  mapMenu_ = bar->addMenu(QStringLiteral("Ma&pování"));
  mapMenu_->setObjectName(QStringLiteral("PhotoMapping"));
  mapMode_ = mapMenu_->addAction(QStringLiteral("Mapování"));
  mapMode_->setObjectName(QStringLiteral("PhotoMappingMode"));
  mapMode_->setCheckable(true);
  mapMode_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
  mapMode_->setToolTip(
      QStringLiteral("Kliknutí na snímek kreslí body, linie a polygony a určuje jejich polohu na zvoleném povrchu"));
  mapMenu_->addSeparator();
  const auto add = [this](const QString& text, auto slot) {
    QAction* action = mapMenu_->addAction(text, this, slot);
    mapActions_ << action;
    return action;
  };
  add(QStringLiteral("Povrch: rovina…"), [this] {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Povrch"), QStringLiteral("Rovina (fit, z=H nebo points=N,N,N):"),
                              QLineEdit::Normal, planeText_.isEmpty() ? QStringLiteral("fit") : planeText_, &ok);
    if (ok) SetPlaneSurface(text.trimmed());
  })->setObjectName(QStringLiteral("PhotoPlane"));
  add(QStringLiteral("Povrch: model terénu…"), [this] {
    if (const std::optional<QString> file = ChooseMapFile(MapFile::Terrain)) SetTerrainSurface(*file);
  })->setObjectName(QStringLiteral("PhotoTerrain"));
  mapMenu_->addSeparator();
  tools_ = new QActionGroup(this);
  for (const auto& [kind, text, key] :
       {std::tuple{mapping::FeatureKind::Point, QStringLiteral("Bod"), Qt::Key_B},
        std::tuple{mapping::FeatureKind::Line, QStringLiteral("Linie"), Qt::Key_L},
        std::tuple{mapping::FeatureKind::Polygon, QStringLiteral("Polygon"), Qt::Key_P}}) {
    QAction* tool = add(text, [this, kind = kind] { SetFeatureTool(kind); });
    tool->setCheckable(true);
    tool->setChecked(kind == tool_);
    tool->setShortcut(QKeySequence(key));
    tool->setData(static_cast<int>(kind));
    tools_->addAction(tool);
  }
  QAction* finish = add(QStringLiteral("Dokončit prvek"), [this] { FinishFeature(); });
  finish->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  mapMenu_->addSeparator();
  add(QStringLiteral("Načíst prvky…"), [this] {
    if (const std::optional<QString> file = ChooseMapFile(MapFile::OpenFeatures)) LoadFeatures(*file);
  });
  QAction* save = add(QStringLiteral("Uložit prvky"), [this] { SaveFeatures(); });
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  add(QStringLiteral("Uložit prvky jako…"), [this] {
    if (const std::optional<QString> file = ChooseMapFile(MapFile::SaveFeatures)) SaveFeaturesAs(*file);
  });
  mapMenu_->addSeparator();
  add(QStringLiteral("Půdorys"), [this] { ShowPlan(); })->setObjectName(QStringLiteral("PhotoPlan"));
  visibleAction_ = add(QStringLiteral("Viditelný terén"), [this](bool on) { SetVisibleTerrainShown(on); });
  visibleAction_->setObjectName(QStringLiteral("PhotoVisibleTerrain"));
  visibleAction_->setCheckable(true);
  visibleAction_->setToolTip(
      QStringLiteral("Terén, který kamera vidí (uvnitř snímku, neskrytý za hřbetem), vyšrafovat v půdorysu a na "
                     "snímku"));
  for (QAction* action : mapActions_) action->setEnabled(false);
  connect(mapMode_, &QAction::toggled, this, [this](bool on) {
    for (QAction* action : mapActions_) action->setEnabled(on);
    list_->setVisible(!on && !listed_.empty());
    featureList_->setVisible(on);
    if (on) {
      ShowMapping();
      Say(surfaceProblem_.isEmpty() ? QStringLiteral("Mapování: kliknutí přidá vrchol")
                                    : QStringLiteral("Mapování: ") + surfaceProblem_);
    } else {
      view_->SetLines({});
      view_->SetOverlay({});
      view_->SetPoints({});
      ShowMarks();
    }
  });
  toolbar_->addSeparator();
  toolbar_->addAction(mapMode_);
  for (QWidget* w : toolbar_->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
}

void TPhotoWindow::ForgetFeatures() {
  featureUndo_->clear();
  features_ = {};
  featuresFile_.clear();
  surfaceChanged_ = false;
  visibilityOf_ = nullptr;
  ShowMapping();
}

bool TPhotoWindow::Mapping() const { return mapMode_ != nullptr && mapMode_->isChecked(); }

void TPhotoWindow::SetMapping(bool on) { mapMode_->setChecked(on); }

bool TPhotoWindow::HasUnsavedFeatures() const { return !featureUndo_->isClean() || surfaceChanged_; }

QString TPhotoWindow::FrameRefusal() const {
  if (bench_ == nullptr) return {};
  const ObjectFrame& frame = bench_->GetObjectFrame();
  if (IsLocalFrame(frame)) {
    return QStringLiteral("mapování potřebuje body v pravoúhlých souřadnicích (projekci), ne v zeměpisných");
  }
  if (terrain_ && IsLeftHanded(frame)) {
    return QStringLiteral(
        "model terénu nelze použít s body v levotočivém systému; zadejte je v pravotočivém (X východ, Y sever)");
  }
  return {};
}

bool TPhotoWindow::SetPlaneSurface(const QString& text) {
  mapping::PlaneOption option;
  std::string error;
  if (!mapping::ParsePlaneOption(text.toStdString(), option, error)) {
    Say(QStringLiteral("Chyba - rovina %1: %2").arg(Quoted(text), QString::fromStdString(error)));
    return false;
  }
  // Checked at once where the window has an orientation; otherwise once it has one.
  if (const std::optional<GuidanceInput> input =
          bench_ ? GuidanceInputOf(*bench_, WindowDecimal(), excluded_) : std::nullopt;
      input && orientation_) {
    std::optional<mapping::Plane> plane;
    if (!mapping::ResolvePlane(option, input->points, &*orientation_, plane, error)) {
      Say(QStringLiteral("Chyba - ") + QString::fromStdString(error));
      return false;
    }
  }
  plane_ = option;
  planeText_ = text;
  terrain_.reset();
  visibilityOf_ = nullptr;
  relief_ = QImage();
  terrainFile_.clear();
  // The saved features' object coordinates change with the surface.
  if (!features_.features.empty()) surfaceChanged_ = true;
  ShowMapping();
  Say(QStringLiteral("Povrch: rovina %1").arg(text) +
      (surfaceProblem_.isEmpty() ? QString() : QStringLiteral(" - ") + surfaceProblem_));
  return true;
}

bool TPhotoWindow::SetTerrainSurface(const QString& fileName) {
  const ObjectFrame frame = bench_ != nullptr ? bench_->GetObjectFrame() : ObjectFrame{};
  if (IsLocalFrame(frame) || IsLeftHanded(frame)) {
    Say(QStringLiteral("Chyba - model terénu %1 nelze použít: %2")
            .arg(Quoted(fileName), IsLocalFrame(frame)
                                       ? QStringLiteral("mapování potřebuje body v pravoúhlých souřadnicích (projekci)")
                                       : QStringLiteral("body jsou v levotočivém systému; zadejte je v pravotočivém "
                                                        "(X východ, Y sever)")));
    return false;
  }
  std::string error;
  std::unique_ptr<mapping::Terrain> terrain =
      gis::ReadTerrain(gis::LinkedEntries, Local(fileName), frame.crs ? frame.crs->code : std::string(), error);
  if (!terrain) {
    Say(QStringLiteral("Chyba - model terénu %1 nelze použít: %2")
            .arg(Quoted(fileName), QString::fromStdString(error)));
    return false;
  }
  const QString size = QStringLiteral("%1 × %2").arg(terrain->Width()).arg(terrain->Height());
  relief_ = ShadedRelief(*terrain);
  {
    const std::array<double, 4> e = terrain->Extent();
    reliefExtent_ = QRectF(e[0], e[1], e[2] - e[0], e[3] - e[1]);
  }
  visibilityOf_ = nullptr;
  terrain_ = std::move(terrain);
  terrainFile_ = fileName;
  plane_.reset();
  planeText_.clear();
  if (!features_.features.empty()) surfaceChanged_ = true;
  ShowMapping();
  Say(QStringLiteral("Povrch: model terénu %1 (%2 buněk)").arg(QFileInfo(fileName).fileName(), size) +
      (surfaceProblem_.isEmpty() ? QString() : QStringLiteral(" - ") + surfaceProblem_));
  return true;
}

void TPhotoWindow::SetFeatureTool(mapping::FeatureKind kind) {
  if (features_.open && !FinishFeature()) {
    // The feature being drawn keeps its tool until it has its vertices.
    kind = features_.features.back().kind;
  }
  tool_ = kind;
  for (QAction* action : tools_->actions()) {
    if (action->data().toInt() == static_cast<int>(kind)) action->setChecked(true);
  }
}

bool TPhotoWindow::AddVertex(const QPointF& image) {
  if (!photo_ || !std::isfinite(image.x()) || !std::isfinite(image.y()) || image.x() < 0 || image.y() < 0 ||
      image.x() >= photo_->Width() || image.y() >= photo_->Height()) {
    return false;
  }
  FeatureState after = features_;
  const ImagePoint vertex{image.x(), image.y()};
  if (after.open) {
    after.features.back().vertices.push_back(vertex);
  } else {
    // Numbered on from the largest number yet.
    long long last = 0;
    for (const mapping::ImageFeature& f : after.features) {
      bool number = false;
      const long long n = QString::fromStdString(f.id).toLongLong(&number);
      if (number) last = std::max(last, n);
    }
    after.features.push_back({std::to_string(last + 1), tool_, {vertex}});
    after.open = tool_ != mapping::FeatureKind::Point;
  }
  const mapping::ImageFeature& feature = after.features.back();
  const std::size_t index = after.features.size() - 1, count = feature.vertices.size();
  const QString name = QStringLiteral("%1 %2").arg(KindName(feature.kind), QString::fromStdString(feature.id));
  PushFeatures(std::move(after));
  // Where it lies, said at once.
  QString text =
      feature.kind == mapping::FeatureKind::Point ? name : QStringLiteral("%1, vrchol %2").arg(name).arg(count);
  std::size_t at = 0;
  for (std::size_t k = 0; k < index; ++k) at += features_.features[k].vertices.size();
  at += count - 1;
  const char decimal = WindowDecimal();
  if (at < mapped_.size() && mapped_[at].mapped.ok()) {
    const mapping::MappedPoint& m = mapped_[at].mapped;
    text += QStringLiteral(": X = %1  Y = %2  Z = %3 m")
                .arg(FixedText(m.position.x(), 3, decimal), FixedText(m.position.y(), 3, decimal),
                     FixedText(m.position.z(), 3, decimal));
    if (m.hasPrecision) {
      text += QStringLiteral(", elipsa %1 × %2 m, σZ %3 m")
                  .arg(FixedText(m.horizontal.a, 3, decimal), FixedText(m.horizontal.b, 3, decimal),
                       FixedText(m.sigmaZM, 3, decimal));
    }
    if (m.flagged) text += QStringLiteral(" - chyba polohy nad mezí");
  } else if (at < mapped_.size()) {
    text += QStringLiteral(": nezmapován - ") + QString::fromUtf8(mapping::MapFailureText(mapped_[at].mapped.failure));
  } else if (!surfaceProblem_.isEmpty()) {
    text += QStringLiteral(": nezmapován - ") + surfaceProblem_;
  }
  Say(text);
  return true;
}

bool TPhotoWindow::FinishFeature() {
  if (!features_.open) return false;
  const mapping::ImageFeature& feature = features_.features.back();
  if (feature.vertices.size() < LeastVertices(feature.kind)) {
    Say(QStringLiteral("Prvek %1: %2 potřebuje alespoň %3 vrcholy (Ctrl+Z odebere poslední)")
            .arg(QString::fromStdString(feature.id), KindName(feature.kind))
            .arg(LeastVertices(feature.kind)));
    return false;
  }
  FeatureState after = features_;
  after.open = false;
  const QString text = QStringLiteral("Prvek %1 (%2) dokončen, vrcholů %3")
                           .arg(QString::fromStdString(feature.id), KindName(feature.kind))
                           .arg(feature.vertices.size());
  PushFeatures(std::move(after));
  Say(text);
  return true;
}

void TPhotoWindow::MapDragged(int index, const QPointF& image) {
  const auto i = static_cast<std::size_t>(index);
  // A symbol let go off the photograph goes back where it was.
  if (!photo_ || i >= vertexMarks_.size() || image.x() < 0 || image.y() < 0 || image.x() >= photo_->Width() ||
      image.y() >= photo_->Height()) {
    ShowMapping();
    return;
  }
  FeatureState after = features_;
  const auto [f, v] = vertexMarks_[i];
  after.features[f].vertices[v] = ImagePoint{image.x(), image.y()};
  PushFeatures(std::move(after));
}

void TPhotoWindow::PushFeatures(FeatureState after) {
  featureUndo_->push(new FeatureEdit(*this, features_, std::move(after)));
}

void TPhotoWindow::ApplyFeatures(const FeatureState& state) {
  features_ = state;
  if (features_.open) {
    tool_ = features_.features.back().kind;
    for (QAction* action : tools_->actions()) {
      if (action->data().toInt() == static_cast<int>(tool_)) action->setChecked(true);
    }
  }
  ShowMapping();
}

void TPhotoWindow::Remap() {
  mapped_.clear();
  surfaceProblem_.clear();
  const std::optional<GuidanceInput> input =
      bench_ ? GuidanceInputOf(*bench_, WindowDecimal(), excluded_) : std::nullopt;
  if (!plane_ && !terrain_) {
    surfaceProblem_ = QStringLiteral("zvolte povrch (Mapování > Povrch)");
  } else if (!orientation_ || !input) {
    surfaceProblem_ = QStringLiteral("zatím žádná orientace (třeba 4 změřené body)");
  } else if (const QString refused = FrameRefusal(); !refused.isEmpty()) {
    surfaceProblem_ = refused;
  }
  if (!surfaceProblem_.isEmpty()) return;
  std::optional<mapping::Plane> plane;
  if (plane_) {
    std::string error;
    if (!mapping::ResolvePlane(*plane_, input->points, &*orientation_, plane, error)) {
      surfaceProblem_ = QString::fromStdString(error);
      return;
    }
  }
  const mapping::Surface& surface = plane ? static_cast<const mapping::Surface&>(*plane) : *terrain_;
  mapped_ = mapping::MapFeatures(input->camera, *orientation_, surface, features_.features, mapping::MappingSettings{});
}

void TPhotoWindow::ShowMapping() {
  Remap();
  FillFeatureList();
  UpdateVisibility();
  if (planWindow_ != nullptr && planWindow_->isVisible()) planView_->SetScene(MakePlanScene());
  if (!Mapping()) return;
  std::vector<PhotoPointMark> marks;
  std::vector<PhotoPolyline> lines;
  vertexMarks_.clear();
  std::size_t at = 0;
  for (std::size_t f = 0; f < features_.features.size(); ++f) {
    const mapping::ImageFeature& feature = features_.features[f];
    const bool drawing = features_.open && f + 1 == features_.features.size();
    PhotoPolyline line;
    line.closed = feature.kind == mapping::FeatureKind::Polygon && !drawing;
    for (std::size_t v = 0; v < feature.vertices.size(); ++v, ++at) {
      PhotoPointMark mark;
      const QString id = QString::fromStdString(feature.id);
      mark.number = feature.kind == mapping::FeatureKind::Point ? id : QStringLiteral("%1.%2").arg(id).arg(v + 1);
      mark.image = QPointF(static_cast<double>(feature.vertices[v].x), static_cast<double>(feature.vertices[v].y));
      mark.selected = drawing && v + 1 == feature.vertices.size();
      // Red where the position is poorly determined, grey where not mapped.
      if (at < mapped_.size()) {
        if (mapped_[at].mapped.ok() && mapped_[at].mapped.flagged) mark.kind = PhotoPointMark::Kind::SetAside;
        mark.unused = !mapped_[at].mapped.ok();
      } else {
        mark.unused = true;
      }
      line.image.push_back(mark.image);
      marks.push_back(mark);
      vertexMarks_.emplace_back(f, v);
    }
    if (feature.kind != mapping::FeatureKind::Point) lines.push_back(std::move(line));
  }
  view_->SetLines(std::move(lines));
  view_->SetPoints(std::move(marks));
  view_->SetPlacing(photo_ != nullptr);
}

void TPhotoWindow::FillFeatureList() {
  const char decimal = WindowDecimal();
  const auto fixed = [decimal](double v, int d) { return FixedText(v, d, decimal); };
  std::size_t rows = 0;
  for (const mapping::ImageFeature& f : features_.features) rows += f.vertices.size();
  featureList_->setRowCount(static_cast<int>(rows));
  int row = 0;
  std::size_t at = 0;
  for (const mapping::ImageFeature& feature : features_.features) {
    for (std::size_t v = 0; v < feature.vertices.size(); ++v, ++at, ++row) {
      QStringList cells{QStringLiteral("%1 (%2)").arg(QString::fromStdString(feature.id), KindName(feature.kind)),
                        QString::number(v + 1), fixed(static_cast<double>(feature.vertices[v].x), 2),
                        fixed(static_cast<double>(feature.vertices[v].y), 2)};
      bool bad = false, flagged = false;
      if (at < mapped_.size() && mapped_[at].mapped.ok()) {
        const mapping::MappedPoint& m = mapped_[at].mapped;
        cells << fixed(m.position.x(), 3) << fixed(m.position.y(), 3) << fixed(m.position.z(), 3);
        if (m.hasPrecision) {
          double degrees = m.horizontal.angle * 180 / std::numbers::pi;
          degrees = std::fmod(degrees + 360, 180);
          cells << fixed(m.horizontal.a, 3) << fixed(m.horizontal.b, 3) << fixed(degrees, 0) << fixed(m.sigmaZM, 3);
        } else {
          cells << QString() << QString() << QString() << QString();
        }
        flagged = m.flagged;
        cells << (flagged ? QStringLiteral("nad mezí") : QString());
      } else {
        bad = true;
        cells << (at < mapped_.size() ? QString::fromUtf8(mapping::MapFailureText(mapped_[at].mapped.failure))
                                      : surfaceProblem_);
      }
      for (int c = 0; c <= kFlag; ++c) {
        auto* item = new QTableWidgetItem(c < cells.size() ? cells[c] : QString());
        item->setTextAlignment((c == kFeature || (bad && c == kObjectX) ? Qt::AlignLeft : Qt::AlignRight) |
                               Qt::AlignVCenter);
        if (flagged || bad) item->setForeground(bad ? Qt::darkGray : Qt::red);
        featureList_->setItem(row, c, item);
      }
      // A failure's reason across the object columns.
      if (bad)
        featureList_->setSpan(row, kObjectX, 1, kFlag - kObjectX + 1);
      else if (featureList_->columnSpan(row, kObjectX) > 1)
        featureList_->setSpan(row, kObjectX, 1, 1);
    }
  }
  if (rows > 0) featureList_->scrollToItem(featureList_->item(static_cast<int>(rows) - 1, 0));
  // The coordinates in sight, the view taking the rest.
  featureList_->setMinimumWidth(
      std::min(featureList_->horizontalHeader()->length() + featureList_->frameWidth() * 2 + 16, 640));
}

MapPlanScene TPhotoWindow::MakePlanScene() const {
  MapPlanScene scene;
  scene.relief = relief_;
  scene.reliefExtent = reliefExtent_;
  if (visibleAction_->isChecked() && visibilityOf_ != nullptr) scene.visible = visibility_.plan;
  std::size_t at = 0;
  for (const mapping::ImageFeature& feature : features_.features) {
    MapPlanFeature shown;
    shown.line = feature.kind != mapping::FeatureKind::Point;
    shown.closed = feature.kind == mapping::FeatureKind::Polygon;
    for (std::size_t v = 0; v < feature.vertices.size(); ++v, ++at) {
      if (at >= mapped_.size() || !mapped_[at].mapped.ok()) continue;
      const mapping::MappedPoint& m = mapped_[at].mapped;
      const QPointF xy(m.position.x(), m.position.y());
      shown.vertices.push_back(xy);
      if (m.hasPrecision) scene.ellipses.push_back({xy, m.horizontal.a, m.horizontal.b, m.horizontal.angle, m.flagged});
    }
    scene.features.push_back(std::move(shown));
  }
  if (!orientation_ || !photo_ || bench_ == nullptr) return scene;
  const ResectionResult& r = *orientation_;
  const QPointF centre(static_cast<double>(r.centre[0]), static_cast<double>(r.centre[1]));
  scene.camera = centre;
  const std::optional<GuidanceInput> input = GuidanceInputOf(*bench_, WindowDecimal(), excluded_);
  if (!input) return scene;
  const Camera camera = mapping::OrientedCamera(input->camera, r);
  // As far as the farthest thing the plan shows, the edges of the frame's
  // middle row seen from above.
  double reach = 0;
  const auto farther = [&](const QPointF& p) { reach = std::max(reach, QLineF(centre, p).length()); };
  if (!relief_.isNull()) {
    for (const QPointF& p :
         {reliefExtent_.topLeft(), reliefExtent_.topRight(), reliefExtent_.bottomLeft(), reliefExtent_.bottomRight()}) {
      farther(p);
    }
  }
  for (const MapPlanFeature& f : scene.features) {
    for (const QPointF& p : f.vertices) farther(p);
  }
  if (reach <= 0) reach = 100;
  for (const double x : {0.0, static_cast<double>(photo_->Width())}) {
    const Eigen::Vector3d w(x - static_cast<double>(camera.x0), static_cast<double>(camera.y0) - photo_->Height() / 2.0,
                            -static_cast<double>(camera.c));
    Eigen::Matrix3d m = r.rotation;
    // In a left-handed frame the user's axes have the first two rows exchanged.
    if (IsLeftHanded(r.frame)) m.row(0).swap(m.row(1));
    const Eigen::Vector3d d = m * w;
    const double horizontal = std::hypot(d.x(), d.y());
    if (!(horizontal > 1e-9 * d.norm())) {
      scene.view.clear();
      break;
    }
    scene.view.push_back(centre + QPointF(d.x(), d.y()) * (reach / horizontal));
  }
  return scene;
}

void TPhotoWindow::SetVisibleTerrainShown(bool on) {
  if (visibleAction_->isChecked() != on) visibleAction_->setChecked(on);
  ShowMapping();
  if (on && visibilityOf_ == nullptr) {
    Say(QStringLiteral("Viditelný terén: potřebuje model terénu (Povrch: model terénu…) a orientaci"));
  }
}

void TPhotoWindow::UpdateVisibility() {
  const bool wanted = visibleAction_->isChecked() && Mapping();
  const std::optional<GuidanceInput> input = wanted && terrain_ && orientation_ && photo_ && bench_
                                                 ? GuidanceInputOf(*bench_, WindowDecimal(), excluded_)
                                                 : std::nullopt;
  if (!input || !FrameRefusal().isEmpty()) {
    visibilityOf_ = nullptr;
    visibility_ = {};
    view_->SetOverlay({});
    return;
  }
  const ResectionResult& r = *orientation_;
  const std::array<double, 7> key{static_cast<double>(r.centre[0]),
                                  static_cast<double>(r.centre[1]),
                                  static_cast<double>(r.centre[2]),
                                  r.omega,
                                  r.phi,
                                  r.kappa,
                                  static_cast<double>(photo_->Width())};
  // Computed again only for another model or orientation: a click does not.
  if (visibilityOf_ != terrain_.get() || key != visibilityKey_) {
    visibility_ =
        VisibleTerrain(*terrain_, mapping::OrientedCamera(input->camera, r), r, photo_->Width(), photo_->Height());
    visibilityOf_ = terrain_.get();
    visibilityKey_ = key;
  }
  view_->SetOverlay(visibility_.photo);
}

void TPhotoWindow::ShowPlan() {
  if (planWindow_ == nullptr) {
    planWindow_ = new QWidget(this, Qt::Window);
    planWindow_->setObjectName(QStringLiteral("PhotoPlanWindow"));
    planWindow_->setWindowTitle(QStringLiteral("Půdorys"));
    auto* layout = new QVBoxLayout(planWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    planView_ = new PhotoPlanView(planWindow_);
    layout->addWidget(planView_);
    planWindow_->resize(640, 640);
  }
  planView_->SetScene(MakePlanScene());
  planWindow_->show();
  planWindow_->raise();
}

std::optional<QString> TPhotoWindow::ChooseMapFile(MapFile which) {
  if (fileHook_) return fileHook_(which);
  QWidget* parent = QApplication::activeModalWidget();
  QFileDialog dialog(parent ? parent : this);
  dialog.setObjectName(QStringLiteral("FileDialog"));
  // Qt's own dialog, which speaks the program's Czech.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  MakeFileDialogCzech(dialog);
  const QString key =
      which == MapFile::Terrain ? QStringLiteral("folders/terrain") : QStringLiteral("folders/features");
  const QString folder = QSettings().value(key).toString();
  dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath());
  const bool save = which == MapFile::SaveFeatures;
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (which == MapFile::Terrain) {
    dialog.setNameFilters({QStringLiteral("Modely terénu (*.tif *.tiff *.asc *.img *.vrt *.dem *.bil *.nc)"),
                           QStringLiteral("Všechny soubory (*)")});
  } else if (save) {
    dialog.setNameFilters({QStringLiteral("GeoPackage (*.gpkg)"), QStringLiteral("GeoJSON (*.geojson)"),
                           QStringLiteral("Shapefile (*.shp)"), QStringLiteral("DXF (*.dxf)"),
                           QStringLiteral("CSV (*.csv)")});
    dialog.setDefaultSuffix(QStringLiteral("gpkg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  } else {
    dialog.setNameFilters(
        {QStringLiteral("Prvky (*.gpkg *.geojson *.json *.shp *.dxf *.csv)"), QStringLiteral("Všechny soubory (*)")});
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  QSettings().setValue(key, QFileInfo(chosen).absolutePath());
  return chosen;
}

bool TPhotoWindow::SaveFeatures() {
  if (featuresFile_.isEmpty()) {
    const std::optional<QString> file = ChooseMapFile(MapFile::SaveFeatures);
    return file && SaveFeaturesAs(*file);
  }
  return SaveFeaturesAs(featuresFile_);
}

bool TPhotoWindow::SaveFeaturesAs(const QString& fileName) {
  const auto refuse = [this, &fileName](const QString& why) {
    Say(QStringLiteral("Chyba - prvky nelze uložit do souboru %1: %2").arg(Quoted(fileName), why));
    return false;
  };
  if (features_.features.empty()) return refuse(QStringLiteral("žádné prvky"));
  for (const mapping::ImageFeature& f : features_.features) {
    if (f.vertices.size() < LeastVertices(f.kind)) {
      return refuse(
          QStringLiteral("prvek %1 (%2) má málo vrcholů").arg(QString::fromStdString(f.id), KindName(f.kind)));
    }
  }
  Remap();
  if (!surfaceProblem_.isEmpty()) return refuse(surfaceProblem_);
  const ObjectFrame& frame = bench_->GetObjectFrame();
  std::string error;
  if (!gis::WriteMappedFeatures(gis::LinkedEntries, Local(fileName), frame.crs ? frame.crs->code : std::string(),
                                features_.features, mapped_, error)) {
    return refuse(QString::fromStdString(error));
  }
  // A CSV holds the mapped values only: it is not the features' file.
  featuresFile_ = gis::IsCsv(Local(fileName)) ? QString() : fileName;
  if (!featuresFile_.isEmpty()) {
    featureUndo_->setClean();
    surfaceChanged_ = false;
  }
  const auto mapped = std::count_if(mapped_.begin(), mapped_.end(), [](const auto& v) { return v.mapped.ok(); });
  Say(QStringLiteral("Uloženy mapované prvky: %1 (zmapováno vrcholů %2 z %3)")
          .arg(QFileInfo(fileName).absoluteFilePath())
          .arg(mapped)
          .arg(mapped_.size()));
  return true;
}

bool TPhotoWindow::LoadFeatures(const QString& fileName) {
  std::vector<mapping::ImageFeature> read;
  std::string error;
  if (!gis::ReadImageFeatures(gis::LinkedEntries, Local(fileName), read, error)) {
    Say(QStringLiteral("Chyba - prvky nelze načíst ze souboru %1: %2")
            .arg(Quoted(fileName), QString::fromStdString(error)));
    return false;
  }
  std::size_t vertices = 0;
  for (const mapping::ImageFeature& f : read) vertices += f.vertices.size();
  const std::size_t count = read.size();
  // The features before stay a Ctrl+Z away.
  PushFeatures(FeatureState{std::move(read), false});
  featuresFile_ = gis::IsCsv(Local(fileName)) ? QString() : fileName;
  featureUndo_->setClean();
  surfaceChanged_ = false;
  Say(QStringLiteral("Načteno prvků: %1 (vrcholů %2) ze souboru %3")
          .arg(count)
          .arg(vertices)
          .arg(QFileInfo(fileName).fileName()));
  return true;
}

}  // namespace stelvar
