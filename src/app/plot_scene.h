#pragma once
// What the two pictures of a result show, built once from the core's values
// (core/picture_source.h) so that drawing, saving and the benchmark work on
// plain numbers. Qt-free: stelvar-cli hands the values to the pictures'
// library, which builds the scenes as the window does.
//
// The photograph is drawn in pixel coordinates as the photograph is seen:
// column x to the right, row downwards (the corrected table's y reversed).
// The plan view is drawn in object coordinates, X to the right, Y up.

#include <optional>
#include <string>
#include <vector>

#include "core/picture_source.h"
#include "core/rating.h"
#include "resection/resection.h"

namespace stelvar {

struct PhotoPoint {
  long double number = 0;
  double x = 0, row = 0;  // [px], row pointing down
  PointRole role = PointRole::NotUsed;
  bool hasResidual = false;
  double vx = 0, vrow = 0;  // computed - measured [px], in the same directions
};

struct PhotoScene {
  // The image frame: 2 x0 by 2 y0 pixels from the top-left corner.
  double frameWidth = 0, frameHeight = 0;
  std::vector<PhotoPoint> points;
  // The residuals of used and unused points are drawn this many times their
  // length, those of gross errors `grossMagnification` times; 0 when there
  // are none of the kind.
  double magnification = 0;
  double grossMagnification = 0;

  // The computation the residuals come from: the final orientation (row 0)
  // or row `row` of the approximate method's solutions, the best rated.
  // Nothing: no residuals at all.
  std::optional<ComputationStamp> source;
  int row = 0;
  // RMS of the residuals of the used points (the final orientation) or of
  // every point in front (a solution row) [px].
  bool hasRms = false;
  double rmsPx = 0;
  // Object features drawn onto the photograph (--overlay), in its pixels.
  std::vector<OverlayLine> overlay;
};

struct PlanCentre {
  std::string label;          // "1", "2", ... for the rows, "V" for the final orientation
  double X = 0, Y = 0;        // projection centre [m]
  double dirX = 0, dirY = 0;  // viewing direction in the plan, unit length, or 0 0 looking straight down/up
  bool final = false;
  int behind = 0;       // points of image 1 behind this camera
  bool hasRms = false;  // RMS reprojection error over the points in front [px]
  double rmsPx = 0;
};

struct PlanPoint {
  long double number = 0;
  double X = 0, Y = 0;
  PointRole role = PointRole::Used;
};

struct PlanScene {
  std::vector<PlanPoint> points;
  std::vector<PlanCentre> centres;
  // The computations of the rows and of "V", for the captions.
  std::optional<ComputationStamp> rowsSource;
  std::optional<ComputationStamp> finalSource;
};

// A round magnification (1, 2 or 5 times a power of ten) for the residual
// vectors of `points` whose role passes `counts`: the smallest that makes the
// median vector at least `shortest` long, unless that would make the largest
// longer than `longest`; then the largest round factor that keeps it within.
// 0 when no counted point has a residual.
double ResidualMagnification(const std::vector<PhotoPoint>& points, bool (*counts)(PointRole), double shortest,
                             double longest);

// The photograph of the latest computation: the points of image 1 as
// corrected for it, with the residuals of the final orientation when that was
// the latest, else against the best rated row of the approximate method.
// Empty (no points) before any computation.
PhotoScene PhotoSceneOf(const PictureSource& source);

// The plan of the latest results: the control points of image 1 with the
// roles of the latest computation, the centre, viewing direction and rating
// of every non-zero solution row, and the final orientation when there is one.
PlanScene PlanSceneOf(const PictureSource& source);

// The row (1-based) a picture shows the residuals against when there is no
// adjustment: every point in front of its camera before fewer behind, then
// the smallest RMS. 0 when no row is rated.
int BestRatedRow(const std::vector<RowQuality>& ratings);

// The viewing direction in the plan of an OrientationSolutions-style rotation
// (r11 .. r33, row-major): the camera looks along -z.
void PlanDirection(const long double* rotation, double& dirX, double& dirY);

// The label a number carries in the pictures: as short as it can be.
std::string PointLabel(long double number);

// How the captions name a method, as the methods' table has it:
// "Voxelová metoda", "Vyrovnání vnější orientace" ...
std::string MethodCaption(OrientationMethod method);

}  // namespace stelvar
