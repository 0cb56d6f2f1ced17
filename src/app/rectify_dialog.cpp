#include "app/rectify_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>

#include "app/application.h"
#include "numeric/number_text.h"
#include "rectify/raster_layout.h"

namespace stelvar {
namespace {

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

// A finite number of the window's text (its locale's decimal separator).
std::optional<double> WindowNumber(const QString& text, char decimal) {
  long double value = 0;
  const std::string plain = text.trimmed().toStdString();
  if (!ParseWindowNumber(plain, decimal, value) || !std::isfinite(static_cast<double>(value))) return std::nullopt;
  return static_cast<double>(value);
}

QWidget* WithButton(QLineEdit* edit, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  return row;
}

}  // namespace

TRectifyDialog::TRectifyDialog(ProductKind kind, char decimalSeparator, Runner run, Refuser refuse, QWidget* parent)
    : QDialog(parent), kind_(kind), decimal_(decimalSeparator), run_(std::move(run)), refuse_(std::move(refuse)) {
  const bool ortho = kind == ProductKind::Orthophoto;
  setObjectName(ortho ? QStringLiteral("OrthophotoDialog") : QStringLiteral("RectifyDialog"));
  setWindowTitle(ortho ? QStringLiteral("Ortofoto") : QStringLiteral("Překreslení"));
  auto* form = new QFormLayout;

  if (!ortho) {
    // The plane as mapping takes it: the used points' plane, Z = H, or
    // through the points named.
    auto* planes = new QWidget(this);
    auto* grid = new QGridLayout(planes);
    grid->setContentsMargins(0, 0, 0, 0);
    planeFit_ = new QRadioButton(QStringLiteral("pr&oložená použitými vlícovacími body"), planes);
    planeFit_->setObjectName(QStringLiteral("PlaneFit"));
    planeHeight_ = new QRadioButton(QStringLiteral("vodorovná &Z ="), planes);
    planeHeight_->setObjectName(QStringLiteral("PlaneHeight"));
    planePoints_ = new QRadioButton(QStringLiteral("&body č."), planes);
    planePoints_->setObjectName(QStringLiteral("PlanePoints"));
    auto* group = new QButtonGroup(planes);
    for (QRadioButton* button : {planeFit_, planeHeight_, planePoints_}) group->addButton(button);
    planeFit_->setChecked(true);
    height_ = Edit("PlaneHeightEdit", planes);
    height_->setToolTip(QStringLiteral("výška roviny [m]"));
    numbers_ = Edit("PlanePointsEdit", planes);
    numbers_->setToolTip(QStringLiteral("čísla tří nebo více bodů, oddělená čárkou nebo mezerou"));
    grid->addWidget(planeFit_, 0, 0, 1, 2);
    grid->addWidget(planeHeight_, 1, 0);
    grid->addWidget(height_, 1, 1);
    grid->addWidget(planePoints_, 2, 0);
    grid->addWidget(numbers_, 2, 1);
    // Typing into a field chooses its plane.
    connect(height_, &QLineEdit::textEdited, planeHeight_, [this] { planeHeight_->setChecked(true); });
    connect(numbers_, &QLineEdit::textEdited, planePoints_, [this] { planePoints_->setChecked(true); });
    // and choosing a plane goes on to its field.
    connect(planeHeight_, &QRadioButton::clicked, height_, [this] { height_->setFocus(); });
    connect(planePoints_, &QRadioButton::clicked, numbers_, [this] { numbers_->setFocus(); });
    form->addRow(QStringLiteral("Rovina:"), planes);
  } else {
    terrain_ = Edit("TerrainEdit", this);
    auto* browse = new QPushButton(QStringLiteral("Vybrat ..."), this);
    browse->setObjectName(QStringLiteral("TerrainBrowse"));
    connect(browse, &QPushButton::clicked, this, &TRectifyDialog::ChooseTerrain);
    auto* label = new QLabel(QStringLiteral("&Model terénu:"), this);
    label->setBuddy(terrain_);
    form->addRow(label, WithButton(terrain_, browse, this));
  }

  pixelSize_ = Edit("PixelSizeEdit", this);
  if (ortho) pixelSize_->setPlaceholderText(QStringLiteral("podle snímku"));
  auto* sizeLabel = new QLabel(QStringLiteral("Velikost &pixelu [m]:"), this);
  sizeLabel->setBuddy(pixelSize_);
  form->addRow(sizeLabel, pixelSize_);

  // The extent as GDAL's -te: least and greatest along the plane and up it.
  auto* extent = new QWidget(this);
  auto* extentGrid = new QGridLayout(extent);
  extentGrid->setContentsMargins(0, 0, 0, 0);
  const bool xy = ortho;
  const QString names[4] = {xy ? QStringLiteral("X min") : QStringLiteral("podél min"),
                            xy ? QStringLiteral("Y min") : QStringLiteral("vzhůru min"),
                            xy ? QStringLiteral("X max") : QStringLiteral("podél max"),
                            xy ? QStringLiteral("Y max") : QStringLiteral("vzhůru max")};
  const char* objectNames[4] = {"ExtentMinAlong", "ExtentMinUp", "ExtentMaxAlong", "ExtentMaxUp"};
  for (int k = 0; k < 4; ++k) {
    extent_[k] = Edit(objectNames[k], extent);
    extent_[k]->setPlaceholderText(names[k]);
    extent_[k]->setToolTip(names[k] + QStringLiteral(" [m]"));
    extentGrid->addWidget(extent_[k], k / 2, k % 2);
  }
  auto* extentLabel = new QLabel(QStringLiteral("&Rozsah [m] (nepovinný,\nbez něj celý snímek):"), this);
  extentLabel->setBuddy(extent_[0]);
  form->addRow(extentLabel, extent);

  resampling_ = new QComboBox(this);
  resampling_->setObjectName(QStringLiteral("ResamplingBox"));
  resampling_->addItem(QStringLiteral("bilineární"), static_cast<int>(rectify::Resampling::Bilinear));
  resampling_->addItem(QStringLiteral("bikubické"), static_cast<int>(rectify::Resampling::Bicubic));
  resampling_->addItem(QStringLiteral("nejbližší pixel"), static_cast<int>(rectify::Resampling::Nearest));
  auto* resamplingLabel = new QLabel(QStringLiteral("Převzorková&ní:"), this);
  resamplingLabel->setBuddy(resampling_);
  form->addRow(resamplingLabel, resampling_);

  output_ = Edit("OutputEdit", this);
  output_->setToolTip(QStringLiteral("formát podle přípony: .tif (GeoTIFF), .png nebo .jpg se souborem polohy"));
  auto* browse = new QPushButton(QStringLiteral("Vybrat ..."), this);
  browse->setObjectName(QStringLiteral("OutputBrowse"));
  connect(browse, &QPushButton::clicked, this, &TRectifyDialog::ChooseOutput);
  auto* outputLabel = new QLabel(QStringLiteral("&Výstupní soubor:"), this);
  outputLabel->setBuddy(output_);
  form->addRow(outputLabel, WithButton(output_, browse, this));

  if (ortho) {
    // The horizontal sigma of every cell, as mapping gives it: where the
    // orthophoto can be trusted.
    sigma_ = Edit("SigmaEdit", this);
    sigma_->setPlaceholderText(QStringLiteral("nepovinný, GeoTIFF"));
    sigma_->setToolTip(
        QStringLiteral("GeoTIFF s polohovou přesností (sigma [m]) každého pixelu ortofota; prázdné: neukládá se"));
    auto* sigmaBrowse = new QPushButton(QStringLiteral("Vybrat ..."), this);
    sigmaBrowse->setObjectName(QStringLiteral("SigmaBrowse"));
    connect(sigmaBrowse, &QPushButton::clicked, this, &TRectifyDialog::ChooseSigma);
    auto* sigmaLabel = new QLabel(QStringLiteral("Přesnos&t do souboru:"), this);
    sigmaLabel->setBuddy(sigma_);
    form->addRow(sigmaLabel, WithButton(sigma_, sigmaBrowse, this));
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* start = buttons->addButton(QStringLiteral("&Spustit"), QDialogButtonBox::AcceptRole);
  start->setObjectName(QStringLiteral("StartButton"));
  start->setDefault(true);
  QPushButton* close = buttons->addButton(QStringLiteral("Zavřít"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("CloseButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TRectifyDialog::Start);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(520);
}

std::optional<ProductSettings> TRectifyDialog::Settings(QString& error) const {
  ProductSettings settings;
  settings.kind = kind_;
  if (kind_ == ProductKind::Rectified) {
    if (planeHeight_->isChecked()) {
      const std::optional<double> height = WindowNumber(height_->text(), decimal_);
      if (!height) {
        error = QStringLiteral("výška roviny není číslo: ") + height_->text();
        return std::nullopt;
      }
      settings.plane.kind = mapping::PlaneOption::Kind::Height;
      settings.plane.height = *height;
    } else if (planePoints_->isChecked()) {
      settings.plane.kind = mapping::PlaneOption::Kind::Points;
      // Point numbers are whole numbers as a rule: a comma separates them
      // whatever the locale's decimal separator.
      for (const QString& item :
           numbers_->text().split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        long double number = 0;
        if (!ParseFileNumber(item.toStdString(), number)) {
          error = QStringLiteral("číslo bodu roviny není číslo: ") + item;
          return std::nullopt;
        }
        settings.plane.numbers.push_back(number);
      }
      if (settings.plane.numbers.size() < 3) {
        error = QStringLiteral("rovinu určují nejméně tři body");
        return std::nullopt;
      }
    }
  } else {
    settings.terrainFile = terrain_->text().trimmed();
    if (settings.terrainFile.isEmpty()) {
      error = QStringLiteral("není zadán model terénu");
      return std::nullopt;
    }
  }
  if (!pixelSize_->text().trimmed().isEmpty() || kind_ == ProductKind::Rectified) {
    const std::optional<double> size = WindowNumber(pixelSize_->text(), decimal_);
    if (!size || !(*size > 0)) {
      error = QStringLiteral("velikost pixelu musí být číslo větší než nula [m]: ") + pixelSize_->text();
      return std::nullopt;
    }
    settings.pixelSize = size;
  }
  int given = 0;
  double values[4] = {};
  for (int k = 0; k < 4; ++k) {
    if (extent_[k]->text().trimmed().isEmpty()) continue;
    const std::optional<double> value = WindowNumber(extent_[k]->text(), decimal_);
    if (!value) {
      error = QStringLiteral("rozsah: ") + extent_[k]->toolTip() + QStringLiteral(" není číslo: ") + extent_[k]->text();
      return std::nullopt;
    }
    values[k] = *value;
    ++given;
  }
  if (given != 0) {
    if (given != 4 || !(values[0] < values[2]) || !(values[1] < values[3])) {
      error = QStringLiteral("rozsah: zadejte všechny čtyři meze, nejmenší před největší, nebo žádnou");
      return std::nullopt;
    }
    settings.extent = rectify::Extent{values[0], values[1], values[2], values[3]};
  }
  settings.resampling = static_cast<rectify::Resampling>(resampling_->currentData().toInt());
  settings.output = output_->text().trimmed();
  if (settings.output.isEmpty()) {
    error = QStringLiteral("není zadán výstupní soubor");
    return std::nullopt;
  }
  if (!rectify::RasterFormatOf(QFile::encodeName(settings.output).toStdString())) {
    error = QStringLiteral("výstupní soubor musí končit .tif, .tiff, .png, .jpg nebo .jpeg: ") + settings.output;
    return std::nullopt;
  }
  if (sigma_ != nullptr) settings.sigmaOutput = sigma_->text().trimmed();
  if (!settings.sigmaOutput.isEmpty()) {
    if (rectify::RasterFormatOf(QFile::encodeName(settings.sigmaOutput).toStdString()) !=
        rectify::RasterFormat::GeoTiff) {
      error = QStringLiteral("přesnost ortofota se ukládá jen jako GeoTIFF (.tif, .tiff): ") + settings.sigmaOutput;
      return std::nullopt;
    }
    if (QFileInfo(settings.sigmaOutput).absoluteFilePath() == QFileInfo(settings.output).absoluteFilePath()) {
      error = QStringLiteral("přesnost ortofota patří do jiného souboru než ortofoto: ") + settings.sigmaOutput;
      return std::nullopt;
    }
  }
  return settings;
}

void TRectifyDialog::Start() {
  QString error;
  const std::optional<ProductSettings> settings = Settings(error);
  if (!settings) {
    refuse_(error);
    return;
  }
  if (run_(*settings)) accept();
}

namespace {

std::optional<QString> AskFile(QWidget* parent, bool save, const char* kind, const QStringList& filters) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  MakeFileDialogCzech(dialog);
  const QString key = QStringLiteral("folders/") + QString::fromLatin1(kind);
  const QString folder = QSettings().value(key).toString();
  dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath());
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setNameFilters(filters);
  if (save) dialog.setDefaultSuffix(QStringLiteral("tif"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  QSettings().setValue(key, QFileInfo(chosen).absolutePath());
  return chosen;
}

}  // namespace

void TRectifyDialog::ChooseTerrain() {
  if (const std::optional<QString> file =
          AskFile(this, false, "terrain",
                  {QStringLiteral("Modely terénu (*.tif *.tiff *.TIF *.TIFF *.asc *.ASC *.img *.vrt *.dem)"),
                   QStringLiteral("Všechny soubory (*)")})) {
    terrain_->setText(*file);
  }
}

void TRectifyDialog::ChooseOutput() {
  if (const std::optional<QString> file =
          AskFile(this, true, "rectified",
                  {QStringLiteral("GeoTIFF (*.tif *.tiff)"), QStringLiteral("PNG (*.png)"),
                   QStringLiteral("JPEG (*.jpg *.jpeg)")})) {
    output_->setText(*file);
  }
}

void TRectifyDialog::ChooseSigma() {
  if (const std::optional<QString> file =
          AskFile(this, true, "rectified", {QStringLiteral("GeoTIFF (*.tif *.tiff)")})) {
    sigma_->setText(*file);
  }
}

}  // namespace stelvar
