#pragma once
// The final orientation of a photograph from a camera known roughly or not
// at all: the orientation together with chosen interior parameters
// (settings.calibrate, interior.h).
//
// Start: robust sampling of four points with P4Pf (p4pf.h), the DLT on all
// used points when six or more lie off one plane (dlt.h), and the robust
// search of the fixed camera with the given camera constant; the start that
// agrees with most points (truncated sum of squares) wins. Then the
// adjustment with the interior unknowns on the inliers, reclassification and
// data snooping as for the fixed camera. A parameter the points cannot
// determine is kept at its given value and named in `interior.warning`.

#include <vector>

#include "matrix/matice.h"
#include "resection/interior.h"
#include "resection/resection.h"

namespace stelvar {

// The camera as given: c, x0, y0 and the distortion coefficients the
// corrected coordinates of `points` were corrected with. Without interior
// unknowns in `settings.calibrate` this is ComputeResection, bit for bit.
// Never throws.
//
// With `field`, a camera of a field model: `points` corrected by its lens
// into the pinhole camera = (fx, cx, cy) of that lens, the unknowns its
// own (interior.h: InteriorName), and the result's interior in its units.
ResectionResult ComputeCalibratedResection(const std::vector<ResectionPoint>& points, const InteriorValues& camera,
                                           const ResectionSettings& settings, const Matice* startRows = nullptr,
                                           const FieldLens* field = nullptr);

}  // namespace stelvar
