#pragma once
// What the two pictures of a result show, taken out of the Workbench once so
// that drawing, saving and the benchmark work on plain numbers.
//
// The photograph is drawn in pixel coordinates as the photograph is seen:
// column x to the right, row downwards (the corrected table's y reversed).
// The plan view is drawn in object coordinates, X to the right, Y up.

#include <string>
#include <vector>

#include "resection/resection.h"

namespace stelvar {

class Workbench;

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
  // Residuals are drawn this many times their length; 0 when there are none.
  double magnification = 0;
};

struct PlanCentre {
  std::string label;        // "1", "2", ... for the rows, "V" for the final orientation
  double X = 0, Y = 0;      // projection centre [m]
  double dirX = 0, dirY = 0;  // viewing direction in the plan, unit length, or 0 0 looking straight down/up
  bool final = false;
};

struct PlanPoint {
  long double number = 0;
  double X = 0, Y = 0;
};

struct PlanScene {
  std::vector<PlanPoint> points;
  std::vector<PlanCentre> centres;
};

// A round magnification (1, 2 or 5 times a power of ten) that makes the
// largest residual of the used points about `targetLength` pixels long; 0
// when no used point has a residual.
double ResidualMagnification(const std::vector<PhotoPoint>& points, double targetLength);

// The photograph of the latest result: the points of image 1 as corrected for
// the last computation and, after a final orientation, its residuals.
// Empty (no points) before any computation.
PhotoScene PhotoSceneOf(const Workbench& bench);

// The plan of the latest result: the control points of image 1, the centre
// and viewing direction of every non-zero solution row, and of the final
// orientation when there is one.
PlanScene PlanSceneOf(const Workbench& bench);

// The viewing direction in the plan of an OrientationSolutions-style rotation
// (r11 .. r33, row-major): the camera looks along -z.
void PlanDirection(const long double* rotation, double& dirX, double& dirY);

// The label a number carries in the pictures: as short as it can be.
std::string PointLabel(long double number);

}  // namespace stelvar
