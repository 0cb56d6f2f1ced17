#pragma once
// Lens distortion correction of the measured image coordinates (Brown model,
// radial k1 k2 k3 and tangential p1 p2, applied to pixel offsets from the
// principal point). The output's y axis points up: column 6 is the corrected
// y with its sign reversed; the principal point is not subtracted. The shift
// is geometry/brown_shift.h's, its powers formed from the radius.

#include <memory>

#include "geometry/camera_models.h"
#include "matrix/matice.h"

namespace stelvar {

// Builds a new table of the source's size into `corrected` before any row is
// filled (the previous one is released then), copies columns 1-4, writes the
// corrected x into column 5 and the reversed corrected y into column 6, row by
// row. False when there is no source (or it has fewer than six columns; then
// nothing is created and `corrected` keeps what it held) or when an arithmetic
// fault stops the work: the rows before the failing one are corrected, that
// row and all later ones stay zero. Nothing propagates.
bool CorrectDistortion(const Matice* source, std::unique_ptr<Matice>& corrected, long double x0, long double y0,
                       long double k1, long double k2, long double k3, long double p1, long double p2);

// The correction of a field model's camera, into the same table: each
// measured pixel to its ideal ray (x, y), written as the pinhole of constant
// `c` and principal point (x0, y0) sees it: x0 + c x in column 5, -(y0 + c y)
// in column 6. So fx != fy is exact: both axes are scaled by the one
// constant. False as CorrectDistortion, and also for a point the model
// cannot correct (beyond its valid radius); `failedRow` then names its row.
bool CorrectWithLens(const Matice* source, std::unique_ptr<Matice>& corrected, const LensModel& model, long double c,
                     long double x0, long double y0, std::int32_t* failedRow = nullptr);

}  // namespace stelvar
