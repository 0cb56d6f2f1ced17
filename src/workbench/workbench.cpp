#include "workbench/workbench.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <filesystem>
#include <system_error>

#include "core/operations.h"
#include "matrix/algebra.h"
#include "core/solution.h"
#include "core/tables.h"
#include "data/camera_formats.h"
#include "data/control_points.h"
#include "data/object_points.h"
#include "matrix/matice.h"
#include "numeric/cancel.h"
#include "numeric/number_text.h"
#include "numeric/text_file.h"
#include "resection/resection_protocol.h"
#include "workbench/messages.h"

namespace stelvar {

namespace {

const char kStarted[] = "Program Stelvar 1.0 spuštěn.";
const char kCancelled[] = "Chyba - výpočet přerušen";
const char kObjectPointsLoaded[] = "Předmětové body načteny do programu: ";
const char kNothingMeasured[] = "Chyba - na snímku není změřen žádný bod";

// Refusals of commands that stay enabled after a failed load discarded the
// point tables, and the messages of writes that failed.
const char kNoPointTables[] = "Chyba - nejsou načteny vlícovací body";
const char kNoCorrectedTable[] = "Chyba - oprava distorze nebyla provedena";

using messages::FileFailureLine;
using messages::kCameraFieldsWrong;
using messages::kCameraLoaded;
using messages::kCameraNotLoaded;
using messages::kCameraValuesWrong;
using messages::kCorrected;
using messages::kCorrectedForComputation;
using messages::kExportNotWritten;
using messages::kFileLoaded;
using messages::kFileSaved;
using messages::kMeasurementsNotWritten;
using messages::kMeasurementsSaved;
using messages::kNotCorrected;
using messages::kPointsExported;
using messages::kPointsLoaded;
using messages::kPointsNotLoaded;
using messages::kProtocolNotWritten;
using messages::kProtocolSaved;
using messages::kWrongCount;

}  // namespace

std::string FullFileName(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

Workbench::Workbench(WorkbenchFace& face) : face_(face), random_(UniformRandom::SeedFromClock()) {}

Workbench::~Workbench() = default;

void Workbench::Start() { Status(kStarted); }

void Workbench::SetCameraField(int labeledEdit, const std::string& text) {
  if (labeledEdit >= 1 && labeledEdit <= static_cast<int>(cameraFields_.size())) {
    cameraFields_[static_cast<std::size_t>(labeledEdit - 1)] = text;
  }
}

void Workbench::SetCameraFields(const CameraFieldTexts& fields) { cameraFields_ = fields; }

void Workbench::SetModelField(std::size_t index, const std::string& text) {
  if (!modelFields_) return;
  std::vector<std::string>& values = modelFields_->values;
  if (index < values.size()) {
    values[index] = text;
  } else if (modelFields_->frame && index == values.size()) {
    modelFields_->width = text;
  } else if (modelFields_->frame && index == values.size() + 1) {
    modelFields_->height = text;
  }
}

void Workbench::UseStelvarModel() {
  if (!modelFields_) return;
  modelFields_.reset();
  face_.CameraModelChanged(modelFields_);
}

std::optional<CameraParameters> Workbench::CameraOfFields() const {
  if (modelFields_) {
    std::string field;
    const std::optional<FieldLens> lens = LensFromModelFields(*modelFields_, face_.DecimalSeparator(), field);
    if (!lens) return std::nullopt;
    return FieldCamera(*lens);
  }
  CameraParameters camera;
  if (!ReadCameraFromEdits(cameraFields_, face_.DecimalSeparator(), camera)) return std::nullopt;
  return camera;
}

void Workbench::ApplyMenuRules(MenuEvent event) {
  const MenuState menu = MenuAfter(event, menu_, cameraLoaded_, pointsLoaded_);
  if (menu == menu_) {
    return;
  }
  menu_ = menu;
  face_.MenuStateChanged(menu_);
}

bool Workbench::TakeCameraFromFields() {
  if (modelFields_) {
    std::string field;
    if (const std::optional<FieldLens> lens = LensFromModelFields(*modelFields_, face_.DecimalSeparator(), field)) {
      cameraParameters_ = FieldCamera(*lens);
      return true;
    }
    Status(messages::ModelFieldWrongLine(ModelDisplayName(modelFields_->model), field));
    Status(kCameraValuesWrong);
    return false;
  }
  // The eight fields are Stelvar's model: no lens of a camera loaded before.
  cameraParameters_.lens = FieldLens{};
  if (ReadCameraFromEdits(cameraFields_, face_.DecimalSeparator(), cameraParameters_)) {
    return true;
  }
  Status(kCameraValuesWrong);
  return false;
}

bool Workbench::RequirePointTables() {
  if (controlPointTable_ && imagePointCounts_ && imageRowRanges_) {
    return true;
  }
  Status(kNoPointTables);
  return false;
}

void Workbench::DiscardPointTables() {
  unmeasured_.clear();
  controlPointTable_.reset();
  imagePointCounts_.reset();
  imageRowRanges_.reset();
}

bool Workbench::LoadCamera() {
  const std::optional<std::string> chosen = face_.ChooseOpenFile(FileDialog::OpenDialog1);
  cameraFileFailure_.clear();
  // A file that fails half way leaves the camera as it was.
  Expected<stelvar::Camera> read = chosen ? stelvar::LoadCamera(*chosen) : Expected<stelvar::Camera>(Failure{});
  if (!read) {
    if (chosen) {
      const Failure& failure = read.failure();
      if (failure.file.kind != FileReadFailure::Kind::None) cameraFileFailure_ = FileFailureLine(*chosen, failure.file);
      for (const std::string& line : messages::CameraLoadFailureLines(failure)) Status(line);
    } else {
      Status(kCameraNotLoaded);
    }
    cameraLoaded_ = false;
    ApplyMenuRules(MenuEvent::CameraNotLoaded);
    return false;
  }
  cameraParameters_ = *read;
  cameraFile_ = FullFileName(*chosen);
  if (IsFieldCamera(*read)) {
    // The model's own fields in place of the eight, which keep their texts.
    modelFields_ = ModelFieldsOf(read->lens, face_.DecimalSeparator());
    cameraFileModelFields_ = modelFields_;
    face_.CameraModelChanged(modelFields_);
  } else {
    cameraFields_ = CameraFieldsFromParameters(cameraParameters_, face_.DecimalSeparator());
    cameraFileFields_ = cameraFields_;
    cameraFileModelFields_.reset();
    face_.CameraFieldsChanged(cameraFields_);
    UseStelvarModel();
  }
  Status(kFileLoaded + FullFileName(*chosen));
  Status(kCameraLoaded);
  cameraLoaded_ = true;
  ApplyMenuRules(MenuEvent::CameraLoaded);
  return true;
}

bool Workbench::SaveCamera() {
  // Every field must hold a number before anything is asked or written.
  const std::optional<CameraParameters> camera = CameraOfFields();
  if (!camera) {
    if (modelFields_) {
      std::string field;
      LensFromModelFields(*modelFields_, face_.DecimalSeparator(), field);
      Status(messages::ModelFieldWrongLine(ModelDisplayName(modelFields_->model), field));
    }
    Status(kCameraFieldsWrong);
    return false;
  }
  const std::optional<std::string> chosen = face_.ChooseSaveFile(FileDialog::SaveDialog1);
  if (!chosen) {
    return false;
  }
  // Stelvar's model keeps the fields' texts as typed; a field model's camera
  // goes in its own format, or the one the name asks for.
  std::string reason;
  if (!SaveCameraFile(*chosen, *camera, cameraFields_, reason)) {
    Status(messages::kCameraNotWritten + reason);
    return false;
  }
  Status(kFileSaved + FullFileName(*chosen));
  return true;
}

CameraFieldTexts WithEstimatedInterior(CameraFieldTexts fields, const InteriorResult& interior, char separator) {
  const CameraFieldTexts estimated = CameraFieldsFromParameters(CameraParameters{interior.value[kInteriorX0],
                                                                                 interior.value[kInteriorY0],
                                                                                 interior.value[kInteriorC],
                                                                                 interior.value[kInteriorK1],
                                                                                 interior.value[kInteriorK2],
                                                                                 interior.value[kInteriorK3],
                                                                                 interior.value[kInteriorP1],
                                                                                 interior.value[kInteriorP2],
                                                                                 {}},
                                                                separator);
  // The fields in the order c, x0, y0, k1, k2, k3, p1, p2, as InteriorIndex.
  for (int i = 0; i < kInteriorCount; ++i) {
    if (interior.estimated & InteriorBit(i))
      fields[static_cast<std::size_t>(i)] = estimated[static_cast<std::size_t>(i)];
  }
  return fields;
}

InteriorResult RoundedInterior(InteriorResult interior) {
  for (int i = 0; i < kInteriorCount; ++i) {
    double& value = interior.value[static_cast<std::size_t>(i)];
    if (!std::isfinite(value) || value == 0) continue;
    if (i == kInteriorC || i == kInteriorX0 || i == kInteriorY0) {
      // A hundredth of a pixel: far below what one photograph determines.
      value = std::round(value * 100) / 100;
    } else {
      // Six significant digits of a coefficient.
      const double scale = std::pow(10.0, 5 - std::floor(std::log10(std::fabs(value))));
      value = std::round(value * scale) / scale;
    }
  }
  return interior;
}

std::optional<CameraFieldTexts> Workbench::EstimatedCameraFields() const {
  if (!finalOrientation_ || finalOrientation_->interior.estimated == 0) return std::nullopt;
  // A field model's estimates are in its own units and names, which the
  // eight fields do not hold: the protocol gives them, --save-camera writes
  // them; the fields are not offered them.
  if (modelFields_) return std::nullopt;
  return WithEstimatedInterior(cameraFields_, RoundedInterior(finalOrientation_->interior), face_.DecimalSeparator());
}

bool Workbench::TakeEstimatedCamera() {
  const std::optional<CameraFieldTexts> estimated = EstimatedCameraFields();
  if (!estimated) return false;
  SetCameraFields(*estimated);
  face_.CameraFieldsChanged(cameraFields_);
  return true;
}

bool Workbench::LoadControlPoints() {
  const std::optional<std::string> chosen = face_.ChooseOpenFile(FileDialog::OpenDialog3);
  if (!chosen) {
    Status(kPointsNotLoaded);
    ApplyMenuRules(MenuEvent::PointsNotLoaded);
    return false;
  }
  const Expected<std::vector<ControlPoint>> points = stelvar::LoadControlPoints(*chosen);
  // A file is said to be loaded only when it was read; one that was not
  // says why on a line of its own, before the fixed messages.
  pointFileFailure_.clear();
  const FileReadFailure read = points ? FileReadFailure{} : points.failure().file;
  if (read.kind == FileReadFailure::Kind::None) {
    Status(kFileLoaded + FullFileName(*chosen));
  } else {
    pointFileFailure_ = FileFailureLine(*chosen, read);
    Status(pointFileFailure_);
  }
  if (!points && points.failure().valueLine > 0) {
    pointFileFailure_ = messages::PointNumberLine(points.failure());
    Status(pointFileFailure_);
  }
  if (!points) {
    // Not the minimum check's message for an unreadable file: it may hold
    // any number of points; it could not be read, and its line said why.
    if (points.failure().kind == FailureKind::TooManyPoints) {
      face_.ShowMessage(messages::TooManyPointsInFile(points.failure().count));
    } else if (points.failure().kind == FailureKind::TooFewPoints) {
      face_.ShowMessage(messages::TooFewPoints(1));
    }
    // No table may stay behind for the commands that remain enabled: they
    // would correct and export points the file never held. With the tables
    // gone no points are loaded any more, so a camera loaded next must not
    // offer the orientation again.
    DiscardPointTables();
    pointsLoaded_ = false;
    Status(kPointsNotLoaded);
    ApplyMenuRules(MenuEvent::PointsNotLoaded);
    return false;
  }

  // The file's points replace every loaded one, the unmeasured object
  // points of an earlier load too. The last correction stays until the next
  // one, as it always has.
  ReplacePoints(*points);
  chosenPointNumbers_ = NewMatrix(4 * static_cast<std::size_t>(imagePointCounts_->r()), 1);
  // A declared geographic system's local frame is about these points; one
  // they do not fit (a latitude beyond the pole) loads nothing.
  if (!FixLocalOrigin()) {
    DiscardPointTables();
    pointsLoaded_ = false;
    Status(kPointsNotLoaded);
    ApplyMenuRules(MenuEvent::PointsNotLoaded);
    return false;
  }
  Status(kPointsLoaded);
  pointsLoaded_ = true;
  pointsFile_ = FullFileName(*chosen);
  pointsEdited_ = false;
  ApplyMenuRules(MenuEvent::PointsLoaded);
  return true;
}

bool Workbench::CorrectDistortionCommand() {
  if (!TakeCameraFromFields()) {
    return false;
  }
  const bool ok = CorrectTable();
  Status(ok ? kCorrected : kNotCorrected);
  ApplyMenuRules(ok ? MenuEvent::CorrectionDone : MenuEvent::CorrectionFailed);
  return ok;
}

bool Workbench::CorrectTable() {
  if (!controlPointTable_) {
    correctedPointTable_.reset();
    return false;
  }
  const Expected<std::vector<ControlPoint>> corrected = CorrectedPoints(MeasuredPhotograph());
  // A correction that stops part way leaves no table: its rows would be
  // invented points, to compute with or to export.
  correctedPointTable_ = corrected ? PointTableOf(*corrected) : nullptr;
  return corrected.ok();
}

Photograph Workbench::MeasuredPhotograph() const {
  Photograph photograph{cameraParameters_, {}, objectFrame_};
  if (controlPointTable_) photograph.points = PointsOfTable(*controlPointTable_, ImageOneRows());
  if (IsLocalFrame(objectFrame_) && crsService_ != nullptr && localOriginFixed_) {
    // Checked when the origin was fixed; a failure now leaves the points as
    // given, which the computation's own checks then refuse.
    Expected<std::vector<ControlPoint>> local = PointsInFixedFrame(*crsService_, objectFrame_, photograph.points);
    if (local) photograph.points = std::move(*local);
  }
  return photograph;
}

std::optional<std::vector<ControlPoint>> Workbench::ComputingPoints() const {
  std::vector<ControlPoint> points = Points();
  if (!IsLocalFrame(objectFrame_)) return points;
  if (crsService_ == nullptr || !localOriginFixed_) return std::nullopt;
  Expected<std::vector<ControlPoint>> local = PointsInFixedFrame(*crsService_, objectFrame_, std::move(points));
  if (!local) return std::nullopt;
  return std::move(*local);
}

bool Workbench::FixLocalOrigin() {
  localOriginFixed_ = false;
  if (!IsLocalFrame(objectFrame_) || !controlPointTable_ || crsService_ == nullptr) return true;
  Expected<std::vector<ControlPoint>> local = PointsInLocalFrame(*crsService_, objectFrame_, Points());
  if (!local) {
    Status(messages::CrsFailureLine(local.failure()));
    return false;
  }
  localOriginFixed_ = true;
  return true;
}

bool Workbench::SetCrs(const std::string& code) {
  if (code.empty()) {
    objectFrame_.crs.reset();
    localOriginFixed_ = false;
    Status(messages::kNoCrs);
    return true;
  }
  Failure refused;
  refused.kind = FailureKind::CrsRefused;
  refused.text = code;
  if (!IsCrsCode(code)) {
    refused.detail = messages::kNotACrsCode;
    Status(messages::CrsFailureLine(refused));
    return false;
  }
  if (crsService_ == nullptr) {
    refused.detail = messages::kNoCrsService;
    Status(messages::CrsFailureLine(refused));
    return false;
  }
  Expected<ObjectFrame> declared = DeclareCrs(*crsService_, code);
  if (!declared) {
    Status(messages::CrsFailureLine(declared.failure()));
    return false;
  }
  const ObjectFrame previous = objectFrame_;
  objectFrame_ = *declared;
  if (!FixLocalOrigin()) {
    objectFrame_ = previous;
    FixLocalOrigin();
    return false;
  }
  Status(messages::CrsChosenLine(*objectFrame_.crs));
  return true;
}

bool Workbench::ExportCorrected() {
  // Refused before the dialog: the image boundaries come from the point
  // tables, which a failed load may have discarded.
  if (!imageRowRanges_) {
    Status(kNoPointTables);
    return false;
  }
  if (!correctedPointTable_) {
    Status(kNoCorrectedTable);
    return false;
  }
  const std::optional<std::string> chosen = face_.ChooseSaveFile(FileDialog::SaveDialog2);
  if (!chosen) {
    return false;
  }
  try {
    // The object coordinates as the points were given: a local frame's are
    // the computation's only. The corrected table's rows are the point
    // table's measured rows, in its order.
    std::unique_ptr<Matice> exported = MatrixCopy(*correctedPointTable_);
    if (IsLocalFrame(objectFrame_) && controlPointTable_ && controlPointTable_->r() == exported->r()) {
      for (std::int32_t row = 1; row <= exported->r(); ++row) {
        for (std::int32_t column = 2; column <= 4; ++column) {
          exported->SetPrvek(row, column, controlPointTable_->GetPrvek(row, column));
        }
      }
    }
    exported->VypisDoSouboruPocet(false, *chosen, *imageRowRanges_);
  } catch (const std::exception& error) {
    face_.ShowMessage(kExportNotWritten + std::string(error.what()));
    return false;
  }
  Status(kPointsExported + FullFileName(*chosen));
  face_.ClearProtocol();
  for (const std::string& line : messages::ExportProtocolLines(static_cast<std::size_t>(correctedPointTable_->r()))) {
    face_.AppendProtocolLine(line);
  }
  return true;
}

bool Workbench::SaveProtocol() {
  const std::optional<std::string> chosen = face_.ChooseSaveFile(FileDialog::SaveDialog2);
  if (!chosen) {
    return false;
  }
  try {
    WriteTextFileAtomically(*chosen, face_.ProtocolLines());
  } catch (const std::exception& error) {
    face_.ShowMessage(kProtocolNotWritten + std::string(error.what()));
    return false;
  }
  Status(kProtocolSaved + FullFileName(*chosen));
  return true;
}

void Workbench::ClearProtocolCommand() { face_.ClearProtocol(); }

ImageRowSpan Workbench::ImageOneRows() const {
  if (!controlPointTable_ || !imagePointCounts_ || !imageRowRanges_) {
    return {};
  }
  return ImageRows(*controlPointTable_, *imagePointCounts_, *imageRowRanges_, 1);
}

std::optional<std::vector<std::array<std::string, 6>>> Workbench::PointDisplayGrid() {
  if (!RequirePointTables()) {
    return std::nullopt;
  }
  const char separator = face_.DecimalSeparator();
  std::vector<std::array<std::string, 6>> grid;
  grid.push_back({"Č.b", "X [m]", "Y [m]", "Z [m]", "x [pixel]", "y [pixel]"});
  const ImageRowSpan rows = ImageOneRows();
  for (std::int32_t row = rows.first; row <= rows.last; ++row) {
    std::array<std::string, 6> cells;
    for (std::int32_t c = 1; c <= 6; ++c) {
      cells[static_cast<std::size_t>(c - 1)] = FormatGeneral(controlPointTable_->GetPrvek(row, c), separator);
    }
    grid.push_back(cells);
  }
  return grid;
}

std::vector<RowQuality> Workbench::RateSolutionRows() const {
  if (!orientationSolutions_ || !correctedPointTable_ || !imageRowRanges_) {
    return {};
  }
  const std::unique_ptr<Matice> points = CorrectedImageOne();
  const CameraParameters& camera = cameraParameters_;
  return RankSolutionRows(PointsFromCorrectedTable(*points), camera.c, camera.x0, camera.y0, *orientationSolutions_);
}

PictureSource Workbench::PictureValues() const {
  PictureSource source;
  source.photograph.camera = cameraParameters_;
  source.photograph.frame = objectFrame_;
  // The plan is drawn in the frame the centres are in: a geographic
  // system's local one.
  const std::optional<std::vector<ControlPoint>> computing =
      IsLocalFrame(objectFrame_) ? ComputingPoints() : std::nullopt;
  if (computing) {
    for (const ControlPoint& p : *computing) {
      if (p.image) source.photograph.points.push_back(p);
    }
  } else if (controlPointTable_ && controlPointTable_->s() >= 6) {
    const Matice& t = *controlPointTable_;
    const ImageRowSpan rows = ImageOneRows();
    for (std::int32_t row = rows.first; row <= rows.last && row <= t.r(); ++row) {
      source.photograph.points.push_back({t.GetPrvek(row, 1), t.GetPrvek(row, 2), t.GetPrvek(row, 3),
                                          t.GetPrvek(row, 4), ImagePoint{t.GetPrvek(row, 5), t.GetPrvek(row, 6)}});
    }
  }
  if (correctedPointTable_ && correctedPointTable_->s() >= 6) {
    const Matice& t = *correctedPointTable_;
    const ImageRowSpan rows = ImageOneRows();
    std::vector<ControlPoint> corrected;
    for (std::int32_t row = rows.first; row <= rows.last && row <= t.r(); ++row) {
      corrected.push_back({t.GetPrvek(row, 1), t.GetPrvek(row, 2), t.GetPrvek(row, 3), t.GetPrvek(row, 4),
                           ImagePoint{t.GetPrvek(row, 5), t.GetPrvek(row, 6)}});
    }
    source.corrected = std::move(corrected);
  }
  if (chosenPointNumbers_ && chosenPointNumbers_->s() >= 1) {
    for (std::int32_t slot = 1; slot <= 4 && slot <= chosenPointNumbers_->r(); ++slot) {
      source.chosen.push_back(chosenPointNumbers_->GetPrvek(slot, 1));
    }
  }
  if (orientationSolutions_) source.solutions = SolutionsOfTable(*orientationSolutions_);
  source.finalOrientation = finalOrientation_;
  source.solutionsComputation = solutionsComputation_;
  source.finalComputation = finalComputation_;
  source.latestComputation = latestComputation_;
  return source;
}

bool Workbench::OfferPointSelection() { return RequirePointTables(); }

// ---- measuring, one point at a time ------------------------------------------

std::vector<ControlPoint> Workbench::Points() const {
  std::vector<ControlPoint> points;
  if (controlPointTable_) points = PointsOfTable(*controlPointTable_, ImageOneRows());
  points.insert(points.end(), unmeasured_.begin(), unmeasured_.end());
  return points;
}

void Workbench::ReplacePoints(const std::vector<ControlPoint>& points) {
  std::unique_ptr<Matice> table = PointTableOf(points);
  const auto rows = static_cast<std::size_t>(table->r());
  controlPointTable_ = std::move(table);
  imagePointCounts_ = OneImageCounts(rows);
  imageRowRanges_ = OneImageRanges(rows);
  unmeasured_.clear();
  for (const ControlPoint& point : points) {
    if (!point.image) unmeasured_.push_back(point);
  }
}

void Workbench::EditPoints(const std::vector<ControlPoint>& points) {
  ReplacePoints(points);
  // Corrected from points that have since changed: not to be exported or computed on.
  correctedPointTable_.reset();
}

bool Workbench::SetImagePoint(long double number, long double x, long double y) {
  std::vector<ControlPoint> points = Points();
  const auto point =
      std::find_if(points.begin(), points.end(), [&](const ControlPoint& p) { return p.number == number; });
  if (!pointsLoaded_ || point == points.end() || !std::isfinite(x) || !std::isfinite(y)) return false;
  point->image = ImagePoint{x, y};
  // A newly measured point joins the table's rows after the measured ones.
  std::stable_partition(points.begin(), points.end(), [](const ControlPoint& p) { return p.image.has_value(); });
  try {
    EditPoints(points);
  } catch (const MatrixSizeError&) {
    return false;  // a table holds no more rows; nothing was replaced
  }
  pointsEdited_ = true;
  return true;
}

bool Workbench::RemoveImagePoint(long double number) {
  std::vector<ControlPoint> points = Points();
  const auto point =
      std::find_if(points.begin(), points.end(), [&](const ControlPoint& p) { return p.number == number; });
  if (!pointsLoaded_ || point == points.end() || !point->image) return false;
  ControlPoint unmeasured = *point;
  unmeasured.image.reset();
  points.erase(point);
  points.push_back(unmeasured);
  EditPoints(points);
  pointsEdited_ = true;
  return true;
}

bool Workbench::AddObjectPoint(long double number, long double X, long double Y, long double Z) {
  std::vector<ControlPoint> points = Points();
  const bool known =
      std::any_of(points.begin(), points.end(), [&](const ControlPoint& p) { return p.number == number; });
  if (!pointsLoaded_ || known || !IsPointNumber(number) || !std::isfinite(X) || !std::isfinite(Y) ||
      !std::isfinite(Z)) {
    return false;
  }
  unmeasured_.push_back(ControlPoint{number, X, Y, Z, std::nullopt});
  return true;
}

bool Workbench::LoadObjectPoints() {
  const std::optional<std::string> chosen = face_.ChooseOpenFile(FileDialog::OpenDialog3);
  if (!chosen) return false;
  ObjectPointFailure failure;
  const std::unique_ptr<Matice> table = LoadObjectPointFile(*chosen, failure);
  if (!table) {
    // The points loaded before stay, and so does every measurement of them.
    const std::string text = failure.Text(FullFileName(*chosen));
    Status("Chyba - " + text);
    face_.ShowMessage(text);
    return false;
  }
  std::vector<ControlPoint> points;
  for (std::int32_t row = 1; row <= table->r(); ++row) {
    points.push_back({table->GetPrvek(row, 1), table->GetPrvek(row, 2), table->GetPrvek(row, 3),
                      table->GetPrvek(row, 4), std::nullopt});
  }
  DiscardPointTables();
  EditPoints(points);
  chosenPointNumbers_ = NewMatrix(4, 1);
  pointsLoaded_ = true;
  Status(kFileLoaded + FullFileName(*chosen));
  Status(kObjectPointsLoaded + std::to_string(points.size()));
  pointsFile_ = FullFileName(*chosen);
  pointsEdited_ = false;
  ApplyMenuRules(MenuEvent::PointsLoaded);
  return true;
}

bool Workbench::SaveMeasurements() {
  if (!pointsLoaded_ || !controlPointTable_ || controlPointTable_->r() == 0) {
    Status(kNothingMeasured);
    return false;
  }
  const std::optional<std::string> chosen = face_.ChooseSaveFile(FileDialog::SaveDialog2);
  if (!chosen) return false;
  // By point number, whatever order they were measured in: the file is
  // read and compared by people.
  std::vector<ControlPoint> measured = Points();
  measured.erase(std::remove_if(measured.begin(), measured.end(), [](const ControlPoint& p) { return !p.image; }),
                 measured.end());
  std::stable_sort(measured.begin(), measured.end(),
                   [](const ControlPoint& a, const ControlPoint& b) { return a.number < b.number; });
  try {
    // The dump marks no image: the file is one photograph's, as a
    // control-point file is.
    PointTableOf(measured)->VypisDoSouboruPocet(false, *chosen, Matice(0, 1));
  } catch (const std::exception& error) {
    face_.ShowMessage(kMeasurementsNotWritten + std::string(error.what()));
    return false;
  }
  Status(kMeasurementsSaved + FullFileName(*chosen));
  // The points are now those of the saved file.
  pointsFile_ = FullFileName(*chosen);
  pointsEdited_ = false;
  return true;
}

// ---- "Výpočet" of the point-selection dialogs ------------------------------

ComputeOutcome Workbench::ComputeOrientation(const ComputeRequest& request) {
  // The menu item stays enabled after a failed load discarded the tables.
  if (!RequirePointTables()) {
    return ComputeOutcome::MethodFailed;
  }
  try {
    return RunMethod(MethodOf(request.method), request);
  } catch (const SettingConversionError& failure) {
    face_.ShowMessage(failure.what());
    return ComputeOutcome::ConversionError;
  } catch (const std::exception&) {
    // Nothing the methods and writers raise gets here; anything else (memory)
    // ends the computation as a failure, not as a crash of the program.
    Status(MethodOf(request.method).failedStatus);
    return ComputeOutcome::MethodFailed;
  }
}

ComputeOutcome Workbench::RunMethod(const MethodInfo& info, const ComputeRequest& request) {
  const bool everyMarked = info.marks == kEveryMarkedPoint;
  const int k = everyMarked ? kFewestMarkedPoints : info.marks;
  // The dialog's rows are the measured points of image 1, in the table's order.
  Photograph photograph = MeasuredPhotograph();
  std::vector<bool> use = request.marked;
  use.resize(photograph.points.size(), false);
  const auto counter = static_cast<int>(std::count(use.begin(), use.end(), true));

  // The slots of the approximate methods are written before the count is
  // tested: the first k marked numbers, top-down, and slots beyond the
  // method's marks cleared, so a three-point method selects exactly its three
  // points whatever an earlier computation left in the fourth. The final
  // orientation reads the marks themselves.
  if (!everyMarked) {
    if (!chosenPointNumbers_ || chosenPointNumbers_->r() < 4 || chosenPointNumbers_->s() < 1) {
      chosenPointNumbers_ = NewMatrix(4 * static_cast<std::size_t>(imagePointCounts_->r()), 1);
    }
    int slot = 0;
    for (std::size_t i = 0; i < use.size() && slot < k; ++i) {
      if (use[i]) chosenPointNumbers_->SetPrvek(++slot, 1, photograph.points[i].number);
    }
    for (int rest = slot + 1; rest <= 4; ++rest) chosenPointNumbers_->SetPrvek(rest, 1, 0.0L);
  }

  if (everyMarked ? counter < k : counter != k) {
    face_.ShowMessage(kWrongCount);
    return ComputeOutcome::WrongCount;
  }

  OrientationSettings settings = ReadMethodSettings(info, request.comboTexts, face_.DecimalSeparator());
  if (auto* final = std::get_if<ResectionSettings>(&settings)) {
    if (seed_) final->seed = *seed_;
    final->calibrate = calibrate_;
  }

  if (!TakeCameraFromFields()) {
    return ComputeOutcome::BadCamera;
  }
  photograph.camera = cameraParameters_;
  // The corrected table is left for "Oprava distorze" of Výsledky.
  if (!CorrectTable()) {
    Failure failure;
    failure.kind = FailureKind::NotCorrected;
    for (const std::string& line : messages::ComputeFailureOf(info, failure).status) Status(line);
    return ComputeOutcome::MethodFailed;
  }
  return RunComputation(info, photograph, use, settings);
}

ComputeOutcome Workbench::RunComputation(const MethodInfo& info, const Photograph& photograph,
                                         const std::vector<bool>& use, const OrientationSettings& settings) {
  const char separator = face_.DecimalSeparator();
  const bool final = info.method == OrientationMethod::Resection;
  // The results are taken only once the computation ended well: one that
  // fails or is stopped half way leaves the previous ones as they were.
  std::optional<Expected<Approximation>> approximation;
  std::optional<Expected<ResectionResult>> finalOrientation;
  CancelToken cancel;
  std::exception_ptr escaped;
  face_.RunComputation(
      [&] {
        CancelScope scope(cancel);
        try {
          if (final) {
            std::vector<Solution> start;
            if (orientationSolutions_) start = SolutionsOfTable(*orientationSolutions_);
            finalOrientation = stelvar::FinalOrientation(photograph, use, std::get<ResectionSettings>(settings),
                                                         orientationSolutions_ ? &start : nullptr);
          } else {
            approximation = ApproximateOrientation(photograph, use, settings, seed_, separator, &random_);
          }
        } catch (const ComputationCancelled&) {
        } catch (...) {
          escaped = std::current_exception();
        }
      },
      cancel);
  if (cancel.Cancelled()) {
    Status(kCancelled);
    return ComputeOutcome::MethodFailed;
  }
  if (escaped) {
    std::rethrow_exception(escaped);
  }
  const Failure* failure = nullptr;
  if (approximation && !*approximation) failure = &approximation->failure();
  if (finalOrientation && !*finalOrientation) failure = &finalOrientation->failure();
  if (failure == nullptr && !approximation && !finalOrientation) {
    Status(info.failedStatus);
    return ComputeOutcome::MethodFailed;
  }
  if (failure != nullptr) {
    // A protocol that failed part way keeps its lines so far.
    for (const std::string& line : failure->protocol) face_.AppendProtocolLine(line);
    for (const std::string& line : messages::ComputeFailureOf(info, *failure).status) Status(line);
    return failure->kind == FailureKind::ProtocolFailed ? ComputeOutcome::ProtocolFailed : ComputeOutcome::MethodFailed;
  }
  return final ? TakeFinalOrientation(info, std::move(**finalOrientation)) : TakeApproximation(info, **approximation);
}

ComputeOutcome Workbench::TakeApproximation(const MethodInfo& info, const Approximation& approximation) {
  for (const std::string& line : approximation.protocol) face_.AppendProtocolLine(line);
  orientationSolutions_ = SolutionsTableOf(approximation.solutions);
  solutionsComputation_ = ComputationStamp{info.method, std::chrono::system_clock::now()};
  latestComputation_ = solutionsComputation_;
  Status(kCorrectedForComputation);
  Status(info.doneStatus);
  face_.ResultsChanged();
  return ComputeOutcome::Success;
}

ProtocolInputs Workbench::ComputationInputs() const {
  ProtocolInputs inputs;
  inputs.camera = cameraFields_;
  inputs.cameraFile = cameraLoaded_ ? cameraFile_ : std::string();
  inputs.cameraEdited = !inputs.cameraFile.empty() && cameraFields_ != cameraFileFields_;
  if (modelFields_) {
    inputs.model = ModelDisplayName(modelFields_->model);
    inputs.modelValues = NamedModelFields(*modelFields_);
    inputs.cameraEdited = !inputs.cameraFile.empty() && modelFields_ != cameraFileModelFields_;
  }
  inputs.pointsFile = pointsFile_;
  inputs.pointsEdited = pointsEdited_;
  inputs.photograph = photographFile_;
  inputs.time = std::chrono::system_clock::now();
  return inputs;
}

ComputeOutcome Workbench::TakeFinalOrientation(const MethodInfo& info, ResectionResult result) {
  const ProtocolLineSink append = [this](const std::string& line) { face_.AppendProtocolLine(line); };
  const ProtocolInputs inputs = ComputationInputs();
  if (!WriteResectionProtocol(result, face_.DecimalSeparator(), append, &inputs)) {
    Status(info.failedStatus);
    return ComputeOutcome::ProtocolFailed;
  }
  // Interior parameters the points could not determine are named after the
  // result's own lines.
  const std::string warning = result.interior.warning;
  finalOrientation_ = std::move(result);
  finalComputation_ = ComputationStamp{info.method, std::chrono::system_clock::now()};
  latestComputation_ = finalComputation_;
  Status(kCorrectedForComputation);
  Status(info.doneStatus);
  if (!warning.empty()) Status(warning);
  if (IsLocalFrame(finalOrientation_->frame) && crsService_ != nullptr) {
    if (const auto centre = FromLocalFrame(*crsService_, finalOrientation_->frame, finalOrientation_->centre)) {
      Status(messages::CentreInCrsLine(*finalOrientation_->frame.crs, *centre, face_.DecimalSeparator()));
    }
  }
  face_.ResultsChanged();
  return ComputeOutcome::Success;
}

std::unique_ptr<Matice> Workbench::CorrectedImageOne() const {
  const ImageRowSpan rows = ImageOneRows();
  auto table = NewMatrix(static_cast<std::size_t>(rows.Count()), 6);
  if (correctedPointTable_) {
    for (std::int32_t row = rows.first; row <= rows.last && row <= correctedPointTable_->r(); ++row) {
      for (std::int32_t c = 1; c <= 6 && c <= correctedPointTable_->s(); ++c) {
        table->SetPrvek(row - rows.first + 1, c, correctedPointTable_->GetPrvek(row, c));
      }
    }
  }
  return table;
}

}  // namespace stelvar
