#pragma once
// The Workbench: the state the main window owns and the logic of every
// command, without any widget. The window and stelvar-cli are two faces over
// it; each drives the same commands and shows what they report.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/operations.h"
#include "core/picture_source.h"
#include "core/types.h"
#include "data/camera.h"
#include "data/control_points.h"
#include "matrix/matice.h"
#include "orientation/uniform_random.h"
#include "workbench/compute.h"
#include "workbench/face.h"
#include "core/rating.h"
#include "core/methods.h"
#include "core/reference.h"

namespace stelvar {

class Workbench {
 public:
  explicit Workbench(WorkbenchFace& face);
  ~Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // Start-up line of the main window ("Program Stelvar 1.0 spuštěn.").
  void Start();

  // Camera fields LabeledEdit1 .. LabeledEdit8 (index 0 .. 7: c, x0, y0, k1,
  // k2, k3, p1, p2). The window mirrors every edit into them; the commands
  // that compute read them, never the last loaded file.
  const CameraFieldTexts& CameraFields() const { return cameraFields_; }
  void SetCameraField(int labeledEdit, const std::string& text);  // 1 .. 8
  void SetCameraFields(const CameraFieldTexts& fields);

  // A field model's camera (OpenCV, COLMAP, Metashape, OpenSfM) has its own
  // fields in place of the eight: nothing while the camera is of Stelvar's
  // model. Loading a field camera's file fills them; every computing
  // command reads them as it reads the eight.
  const std::optional<ModelFieldTexts>& ModelFields() const { return modelFields_; }
  // Index 0 .. n-1: the model's parameters in its order; n, n+1: the frame's
  // width and height (where the fields show the frame).
  void SetModelField(std::size_t index, const std::string& text);
  // Back to Stelvar's model, the eight fields as they stand.
  void UseStelvarModel();
  // The camera the fields describe, as a computation takes it, without a
  // status line; nothing when a field is not right.
  std::optional<CameraParameters> CameraOfFields() const;

  // Commands. Each returns true when it did its work, false when it failed,
  // was refused or was cancelled (its status line or message says which).
  bool LoadCamera();         // "Načíst kameru"
  bool SaveCamera();         // "Uložit kameru"
  bool LoadControlPoints();  // "Načíst orientaci"
  // "Soustava souřadnic": the handedness of the points' object frame, taken
  // by every computation from now on (the results so far stay: each solution
  // is the map into the points' own axes, whichever frame computed it).
  void SetObjectFrame(const ObjectFrame& frame) { objectFrame_.handedness = frame.handedness; }
  const ObjectFrame& GetObjectFrame() const { return objectFrame_; }
  // "Souřadnicový systém": the points' reference system by its code (empty:
  // none), resolved through `service` (the window's PROJ). A projected
  // system sets the handedness; a geographic or geocentric one converts the
  // points for every computation into a local frame about their middle at
  // the load (the tables, the grids and the saves keep the points as given).
  // False, changing nothing, with the status line of a refusal.
  void SetCrsService(CrsService* service) { crsService_ = service; }
  bool SetCrs(const std::string& code);
  bool CorrectDistortionCommand();  // "Oprava distorze" (Výpočty)
  bool ExportCorrected();           // "Oprava distorze" (Výsledky)
  bool SaveProtocol();              // "Ulož protokol"
  void ClearProtocolCommand();      // "Vymaž protokol"

  // "Výpočet" of a point-selection dialog: chosen numbers, count, settings,
  // camera fields, correction, preparation, method, protocol, status lines.
  // ConversionError: a message box with the conversion text was shown and the
  // dialogs must stay open; every other outcome closes both dialogs.
  ComputeOutcome ComputeOrientation(const ComputeRequest& request);

  // "Dále" of the method chooser: true when the point tables exist for a
  // dialog to show, otherwise the refusal is written and nothing opens.
  bool OfferPointSelection();

  // The genetic method's generator is seeded from the clock at construction;
  // a fixed seed makes a run repeatable.
  // The same seed serves the final orientation's random samples, which
  // otherwise start from a fixed seed of their own.
  void SetRandomSeed(std::uint64_t seed) {
    random_.Seed(seed);
    seed_ = seed;
  }

  // The interior parameters the final orientation estimates with the
  // exterior ones (resection/interior.h); none, as at first: the camera as given.
  void SetCalibration(InteriorMask mask) { calibrate_ = mask; }
  InteriorMask Calibration() const { return calibrate_; }
  // The camera fields take the estimated values of the last final
  // orientation (the fields of parameters not estimated stay as typed), so
  // that "Uložit kameru" saves them. False, changing nothing, without an
  // estimated parameter.
  bool TakeEstimatedCamera();
  // The camera fields TakeEstimatedCamera would set (the estimates rounded:
  // c, x0, y0 to a hundredth of a pixel, the coefficients to six
  // significant digits); nothing without an estimated parameter.
  std::optional<CameraFieldTexts> EstimatedCameraFields() const;
  // The camera fields set as if typed (the face shows them).
  void TakeCameraFields(const CameraFieldTexts& fields) {
    SetCameraFields(fields);
    face_.CameraFieldsChanged(cameraFields_);
  }

  // Measuring on the photograph, one point at a time (image 1 of a load).
  // Each edit rebuilds the point tables from the points and drops the
  // corrected table, which no longer matches them; results computed before
  // stay. False, changing nothing, when no points are loaded, the number is
  // not a point (or, adding, already one) or a coordinate is not finite.
  // The points: those of the table, then the object points without image
  // coordinates, in the order they were added.
  std::vector<ControlPoint> Points() const;
  // The same in the frame the computations take: converted into the local
  // frame of a geographic or geocentric system, else as they are. Nothing
  // when the conversion fails.
  std::optional<std::vector<ControlPoint>> ComputingPoints() const;
  bool SetImagePoint(long double number, long double x, long double y);  // measure it, or move its measurement
  bool RemoveImagePoint(long double number);                             // the object point stays, unmeasured
  bool AddObjectPoint(long double number, long double X, long double Y, long double Z);
  // "Načíst předmětové body": the points of a four-column file, none of them
  // measured, in place of the loaded ones. A file that cannot be used says
  // why and leaves the loaded points as they were.
  bool LoadObjectPoints();
  // "Uložit měření": the measured points as a control-point file, in the
  // table dump's number format, readable by "Načíst orientaci".
  bool SaveMeasurements();

  // The rows of image 1 in the point table; empty when no tables exist.
  ImageRowSpan ImageOneRows() const;

  // "Zobrazit orientaci": the grid of image 1 as the window shows it, the
  // header row first, values in the general format with the locale's
  // separator. Nothing (and a "Chyba" status line) when no point tables exist.
  std::optional<std::vector<std::array<std::string, 6>>> PointDisplayGrid();

  // Shared state, read by the window and the tests.
  const CameraParameters& Camera() const { return cameraParameters_; }
  bool CameraLoaded() const { return cameraLoaded_; }
  bool PointsLoaded() const { return pointsLoaded_; }
  const Matice* ControlPointTable() const { return controlPointTable_.get(); }
  const Matice* ImagePointCounts() const { return imagePointCounts_.get(); }
  const Matice* ImageRowRanges() const { return imageRowRanges_.get(); }
  const Matice* ChosenPointNumbers() const { return chosenPointNumbers_.get(); }
  const Matice* CorrectedPointTable() const { return correctedPointTable_.get(); }
  const Matice* OrientationSolutions() const { return orientationSolutions_.get(); }
  // The last successful final orientation, if any.
  const std::optional<ResectionResult>& FinalOrientation() const { return finalOrientation_; }
  // The successful computations that left OrientationSolutions and
  // FinalOrientation, and the latest of all.
  const std::optional<ComputationStamp>& SolutionsComputation() const { return solutionsComputation_; }
  const std::optional<ComputationStamp>& FinalComputation() const { return finalComputation_; }
  const std::optional<ComputationStamp>& LatestComputation() const { return latestComputation_; }
  // How each row of OrientationSolutions fits all points of image 1, corrected
  // with the camera of the last computation: empty when there is nothing to rate.
  std::vector<RowQuality> RateSolutionRows() const;
  // What the pictures show of the latest results, as the window holds them.
  PictureSource PictureValues() const;
  const MenuState& Menu() const { return menu_; }
  // Why the last "Načíst kameru" / "Načíst orientaci" could not read its
  // file: the status line it wrote ("Chyba - soubor nelze otevřít: ..."),
  // empty when the file was read or none was chosen.
  const std::string& CameraFileFailure() const { return cameraFileFailure_; }
  const std::string& PointFileFailure() const { return pointFileFailure_; }
  // The photograph measured on (the window's), named in the final
  // orientation's protocol; empty when none.
  void SetPhotographFile(const std::string& file) { photographFile_ = file; }
  // What a final orientation computed now is computed from, for its
  // protocol's header.
  ProtocolInputs ComputationInputs() const;

 private:
  void Status(const std::string& text) { face_.WriteStatus(text); }
  // The menu after `event`, by the enabling rules; the face is told of a change.
  void ApplyMenuRules(MenuEvent event);
  // The fields into CameraParameters; on failure writes the camera status
  // line and returns false, as every computing command must.
  bool TakeCameraFromFields();
  // True when the point tables exist; otherwise writes a refusal line.
  bool RequirePointTables();
  void DiscardPointTables();
  // The measured points of image 1 with the camera of the last computation.
  Photograph MeasuredPhotograph() const;
  // The corrected table of MeasuredPhotograph(); none, and false, when the
  // correction stops on an arithmetic fault.
  bool CorrectTable();
  ComputeOutcome RunMethod(const MethodInfo& info, const ComputeRequest& request);
  // The method by the typed operations, off the window's thread, cancellable;
  // then its results, protocol and status lines, or what its failure says.
  ComputeOutcome RunComputation(const MethodInfo& info, const Photograph& photograph, const std::vector<bool>& use,
                                const OrientationSettings& settings);
  ComputeOutcome TakeApproximation(const MethodInfo& info, const Approximation& approximation);
  ComputeOutcome TakeFinalOrientation(const MethodInfo& info, ResectionResult result);
  // The point tables of a load of `points` (their measured ones), and the
  // unmeasured ones kept beside them.
  void ReplacePoints(const std::vector<ControlPoint>& points);
  // The same for points edited or loaded in place of the measured ones: the
  // corrected table no longer matches them and is dropped.
  void EditPoints(const std::vector<ControlPoint>& points);
  // All rows of image 1 of the corrected table, in the prepared table's layout.
  std::unique_ptr<Matice> CorrectedImageOne() const;

  CameraParameters cameraParameters_;
  CameraFieldTexts cameraFields_;
  bool cameraLoaded_ = false;
  bool pointsLoaded_ = false;
  ObjectFrame objectFrame_;
  CrsService* crsService_ = nullptr;
  // The local frame's origin set from the loaded points (a geographic or
  // geocentric system); false until then, or when they cannot be converted.
  bool localOriginFixed_ = false;
  // Fixes the local frame's origin at the loaded points' middle; false with
  // the refusal's status line when they cannot be converted.
  bool FixLocalOrigin();
  std::unique_ptr<Matice> controlPointTable_;
  std::unique_ptr<Matice> imagePointCounts_;
  std::unique_ptr<Matice> imageRowRanges_;
  std::unique_ptr<Matice> chosenPointNumbers_;
  std::unique_ptr<Matice> correctedPointTable_;
  std::unique_ptr<Matice> orientationSolutions_;
  std::vector<ControlPoint> unmeasured_;  // object points not (yet) measured on the photograph
  std::optional<ResectionResult> finalOrientation_;
  std::optional<ComputationStamp> solutionsComputation_;
  std::optional<ComputationStamp> finalComputation_;
  std::optional<ComputationStamp> latestComputation_;
  MenuState menu_;
  std::optional<std::uint64_t> seed_;
  InteriorMask calibrate_ = 0;
  std::string cameraFileFailure_;
  std::string pointFileFailure_;
  std::string cameraFile_;             // the camera file last loaded
  CameraFieldTexts cameraFileFields_;  // the fields as that file filled them
  std::optional<ModelFieldTexts> modelFields_;
  std::optional<ModelFieldTexts> cameraFileModelFields_;  // a field model's fields as its file filled them
  std::string pointsFile_;                                // the points' file, loaded or saved last
  bool pointsEdited_ = false;                             // measured on the photograph since
  std::string photographFile_;

  WorkbenchFace& face_;
  UniformRandom random_;
};

// The full name of a chosen file, as the dialogs report it.
std::string FullFileName(const std::string& path);

// `fields` (camera fields, as InteriorIndex orders them) with the estimated
// values of `interior` in place of the given ones.
CameraFieldTexts WithEstimatedInterior(CameraFieldTexts fields, const InteriorResult& interior, char separator);
// The estimates as the window's fields take them (see EstimatedCameraFields).
InteriorResult RoundedInterior(InteriorResult interior);

}  // namespace stelvar
