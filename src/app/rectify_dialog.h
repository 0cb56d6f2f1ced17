#pragma once
// The settings of "Překreslení" (the photograph redrawn on a plane) and of
// "Ortofoto" (on a terrain model): the plane or the model, the pixel size,
// the extent (optional), the resampling and the output file, whose ending
// gives its format; an orthophoto's precision raster beside it (optional). The dialog reads its fields; the main window
// runs the product and keeps the dialog open when the core refuses it.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "mapping/plane_option.h"
#include "rectify/output_grid.h"
#include "rectify/sampling.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace stelvar {

enum class ProductKind { Rectified, Orthophoto };

struct ProductSettings {
  ProductKind kind = ProductKind::Rectified;
  mapping::PlaneOption plane;  // Rectified
  QString terrainFile;         // Orthophoto
  // Rectified: required; Orthophoto: nothing for the model's own cell size.
  std::optional<double> pixelSize;
  std::optional<rectify::Extent> extent;
  rectify::Resampling resampling = rectify::Resampling::Bilinear;
  QString output;
  // Orthophoto: its precision raster (a GeoTIFF), empty for none.
  QString sigmaOutput;
};

class TRectifyDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs the product of the settings; true when it was written (the dialog
  // then closes), false when it was refused or stopped (it stays open, its
  // fields as typed).
  using Runner = std::function<bool(const ProductSettings&)>;
  // Says why a field is not usable (the window's status line and message).
  using Refuser = std::function<void(const QString& reason)>;
  TRectifyDialog(ProductKind kind, char decimalSeparator, Runner run, Refuser refuse, QWidget* parent = nullptr);

  ProductKind Kind() const { return kind_; }
  // The fields read; nothing with the Czech reason in `error` when one is
  // not usable.
  std::optional<ProductSettings> Settings(QString& error) const;

 private:
  void Start();
  void ChooseTerrain();
  void ChooseOutput();
  void ChooseSigma();

  ProductKind kind_;
  char decimal_;
  Runner run_;
  Refuser refuse_;
  QRadioButton* planeFit_ = nullptr;
  QRadioButton* planeHeight_ = nullptr;
  QRadioButton* planePoints_ = nullptr;
  QLineEdit* height_ = nullptr;
  QLineEdit* numbers_ = nullptr;
  QLineEdit* terrain_ = nullptr;
  QLineEdit* pixelSize_ = nullptr;
  QLineEdit* extent_[4] = {};
  QComboBox* resampling_ = nullptr;
  QLineEdit* output_ = nullptr;
  QLineEdit* sigma_ = nullptr;
};

}  // namespace stelvar
