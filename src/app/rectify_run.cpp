// "Překreslení" and "Ortofoto" of the main window: the settings' dialog,
// the product planned by the rectification's core, drawn and written
// through the GIS library on a worker thread with the window's progress
// dialog and "Storno", and the result in its own window.

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/modal.h"
#include "app/photo_image.h"
#include "app/photo_window.h"
#include "app/quorvan.h"
#include "app/rectify_dialog.h"
#include "app/rectify_window.h"
#include "gis/photo_read.h"
#include "gis/raster_write.h"
#include "gis/linked_entries.h"
#include "mapping/map_points.h"
#include "mapping/plane_option.h"
#include "numeric/cancel.h"
#include "numeric/number_text.h"
#include "rectify/precision_raster.h"
#include "rectify/product.h"
#include "rectify/raster_layout.h"
#include "rectify/ray.h"
#include "workbench/messages.h"

namespace stelvar {
namespace {

// The marks of the points: their object positions, and for those the
// orientation did not use, where their measured rays meet the surface.
std::vector<RectifiedMark> MarksOf(const std::vector<ControlPoint>& points, const ResectionResult& result,
                                   const Camera& camera, const mapping::Surface& surface, const mapping::Plane* plane,
                                   const rectify::OutputGrid& grid, char decimal) {
  const Solution solution = Solution::FromRow(result.row);
  const Eigen::Vector3d centre(static_cast<double>(result.centre[0]), static_cast<double>(result.centre[1]),
                               static_cast<double>(result.centre[2]));
  // A point off the plane is not where the rectified image shows it: only
  // those on it (a per cent of the output's size) are marked.
  const double nearPlane =
      0.01 * grid.pixelSize * std::hypot(static_cast<double>(grid.width), static_cast<double>(grid.height));
  std::vector<RectifiedMark> marks;
  for (const ControlPoint& p : points) {
    RectifiedMark mark;
    mark.number = QString::fromStdString(FormatGeneral(p.number, decimal));
    mark.object = Eigen::Vector3d(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(p.Z));
    if (plane != nullptr && std::abs(plane->Distance(mark.object)) > nearPlane) continue;
    mark.used = false;
    for (const PointResidual& r : result.points) {
      if (r.number != p.number) continue;
      mark.used = r.role == PointRole::Used;
      mark.setAside = r.role == PointRole::GrossError;
    }
    if (!mark.used && p.image) {
      const Eigen::Vector3d direction =
          rectify::RayDirection(camera, solution, static_cast<double>(p.image->x), static_cast<double>(p.image->y));
      const mapping::Hit hit = surface.Intersect(centre, direction);
      if (hit.ok()) mark.seen = hit.point;
    }
    marks.push_back(mark);
  }
  return marks;
}

}  // namespace

void TQuorvan::Prekresleni1Click() { OpenProductDialog(rectifyDialog_, false); }

void TQuorvan::Ortofoto1Click() { OpenProductDialog(orthophotoDialog_, true); }

void TQuorvan::OpenProductDialog(TRectifyDialog*& dialog, bool ortho) {
  if (dialog == nullptr) {
    dialog = new TRectifyDialog(
        ortho ? ProductKind::Orthophoto : ProductKind::Rectified, DecimalSeparator(),
        [this](const ProductSettings& settings) { return RunProduct(settings); },
        [this](const QString& reason) {
          WriteStatus("Chyba - " + reason.toStdString());
          ShowMessage(reason.toStdString());
        },
        this);
  }
  ShowModalCentred(*dialog);
}

bool TQuorvan::RunProduct(const ProductSettings& settings) {
  const bool ortho = settings.kind == ProductKind::Orthophoto;
  const QByteArray encoded = QFile::encodeName(settings.output);
  const std::string out(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  // A refusal: its status line, and the message without "Chyba - ".
  const auto refuse = [this](const std::string& line) {
    WriteStatus(line);
    ShowMessage(line.rfind("Chyba - ", 0) == 0 ? line.substr(8) : line);
    return false;
  };
  const std::optional<ResectionResult>& final = workbench_.FinalOrientation();
  if (!final) return refuse("Chyba - překreslení a ortofoto potřebují vyrovnání vnější orientace");
  if (photoWindow_ == nullptr || photoWindow_->CurrentPhoto() == nullptr) {
    return refuse("Chyba - není načten snímek (Soubor - Načíst snímek): " + out + " nezapsán");
  }
  const ObjectFrame& frame = workbench_.GetObjectFrame();
  if (IsLeftHanded(frame) || IsLocalFrame(frame)) {
    return refuse(
        "Chyba - překreslení a ortofoto kreslí v pravotočivých souřadnicích bodů, ne v levotočivém "
        "ani místním rámu: " +
        out + " nezapsán");
  }
  const Camera camera = mapping::OrientedCamera(workbench_.Camera(), *final);
  const std::optional<std::vector<ControlPoint>> points = workbench_.ComputingPoints();
  if (!points) return refuse("Chyba - body nelze převést: " + out + " nezapsán");

  rectify::PhotoPixels pixels;
  const QByteArray photoName = QFile::encodeName(photoWindow_->CurrentPhoto()->FileName());
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pixels = gis::ReadPhotoPixels(std::string(photoName.constData(), static_cast<std::size_t>(photoName.size())));
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& error) {
    QApplication::restoreOverrideCursor();
    return refuse(error.what());
  }
  // A photograph scaled or cropped after the calibration is not the one the
  // orientation projects into.
  if (const std::optional<std::string> line =
          messages::FrameMismatchLine(pixels.width, pixels.height, camera, DecimalSeparator())) {
    const std::string::size_type dash = line->find(" - ");
    return refuse("Chyba - " + (dash == std::string::npos ? *line : line->substr(dash + 3)) + ": " + out + " nezapsán");
  }

  rectify::ProductRequest request;
  request.photo = &pixels;
  request.camera = camera;
  request.solution = Solution::FromRow(final->row);
  request.points = *points;
  request.pixelSize = settings.pixelSize.value_or(0);
  request.extent = settings.extent;
  request.resampling = settings.resampling;
  const QByteArray sigmaEncoded = QFile::encodeName(settings.sigmaOutput);
  const std::string sigmaOut(sigmaEncoded.constData(), static_cast<std::size_t>(sigmaEncoded.size()));
  if (ortho && !sigmaOut.empty()) {
    // As the window maps: sigma0 for the image points, an exact surface.
    request.precision = std::make_shared<const rectify::PrecisionSource>(
        rectify::PrecisionSource{workbench_.Camera(), *final, mapping::MappingSettings{}});
  }

  std::unique_ptr<mapping::Terrain> terrain;
  std::optional<mapping::Plane> plane;
  rectify::ProductPlan plan;
  if (ortho) {
    const QByteArray terrainName = QFile::encodeName(settings.terrainFile);
    const std::string terrainFile(terrainName.constData(), static_cast<std::size_t>(terrainName.size()));
    std::string error;
    terrain = gis::ReadTerrain(gis::LinkedEntries, terrainFile, frame.crs ? frame.crs->code : std::string(), error);
    if (!terrain) return refuse("Chyba - model terénu " + terrainFile + " nelze použít: " + error);
    plan = rectify::PlanOrthophoto(request, *terrain);
  } else {
    std::string error;
    if (!mapping::ResolvePlane(settings.plane, *points, &*final, plane, error)) {
      return refuse("Chyba - " + error + ": " + out + " nezapsán");
    }
    plan = rectify::PlanRectified(request, *plane);
  }
  if (!plan.ok()) return refuse(plan.text + ": " + out + " nezapsán");

  const std::string crs = frame.crs ? frame.crs->code : std::string();
  std::string error;
  const rectify::RasterLayout layout = rectify::LayoutOf(plan, out, crs);
  std::unique_ptr<rectify::TileOutput> output = gis::OpenTileOutput(layout, error);
  if (!output) return refuse(error);
  std::unique_ptr<rectify::PrecisionOutput> sigmaOutput;
  std::optional<rectify::PrecisionCompanion> sigma;
  if (request.precision) {
    rectify::RasterLayout sigmaLayout = layout;
    sigmaLayout.path = sigmaOut;
    sigmaOutput = gis::OpenPrecisionOutput(sigmaLayout, error);
    if (!sigmaOutput) return refuse(error);
    sigma.emplace(plan, *sigmaOutput);
  }
  RectifiedPreview preview(plan.job.grid, *output);

  CancelToken cancel;
  plan.job.cancel = &cancel;
  bool written = false, cancelled = false;
  RunComputation(
      [&] {
        try {
          written = rectify::WriteProduct(
              plan, preview, sigma ? &*sigma : nullptr,
              [this](std::int64_t done, std::int64_t total) {
                computationPercent_ = static_cast<int>(100 * done / std::max<std::int64_t>(total, 1));
              },
              error);
        } catch (const ComputationCancelled&) {
          cancelled = true;
        } catch (const std::exception& failure) {
          error = failure.what();
        }
      },
      cancel);
  if (!written) {
    // The rasters begun under their temporary names go with their writers.
    output.reset();
    // The precision's pool ends before the raster it writes into goes.
    sigma.reset();
    sigmaOutput.reset();
    // The user's own stop needs no message box, as a method's does not.
    if (cancelled) {
      WriteStatus("Chyba - výpočet přerušen: " + out + " nezapsán");
      return false;
    }
    return refuse(error.empty() ? "Chyba - " + out + " nezapsán" : error);
  }
  output.reset();

  const rectify::OutputGrid& g = plan.job.grid;
  WriteStatus(std::string(ortho ? "Ortofoto uloženo: " : "Překreslený snímek uložen: ") + FullFileName(out) + " (" +
              std::to_string(g.width) + " × " + std::to_string(g.height) + " pixelů po " +
              FormatGeneral(g.pixelSize, DecimalSeparator()) + " m)" +
              (sigma ? ", přesnost: " + FullFileName(sigmaOut) : std::string()));
  const mapping::Surface& surface =
      ortho ? static_cast<const mapping::Surface&>(*terrain) : static_cast<const mapping::Surface&>(*plane);
  const std::vector<RectifiedMark> marks =
      MarksOf(*points, *final, camera, surface, ortho ? nullptr : &*plane, g, DecimalSeparator());
  if (rectifiedWindow_ == nullptr) rectifiedWindow_ = new TRectifiedWindow(this);
  const QString title = (ortho ? QStringLiteral("Ortofoto - ") : QStringLiteral("Překreslený snímek - ")) +
                        QFileInfo(settings.output).fileName();
  rectifiedWindow_->Show(preview.TakeImage(), preview.Step(), g, title, marks, DecimalSeparator());
  rectifiedWindow_->show();
  rectifiedWindow_->raise();
  rectifiedWindow_->activateWindow();
  return true;
}

}  // namespace stelvar
