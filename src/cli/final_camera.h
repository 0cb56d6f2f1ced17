#pragma once
// The JSON block "camera" of the final orientation with interior unknowns:
// c, x0, y0, k1, k2, k3, p1, p2 (estimated or as given), "estimated" (the
// names estimated), "stdDev" (name -> value of the estimated ones),
// "notDeterminable" (the names kept at their given values) and "warning".

#include "cli/json_writer.h"
#include "resection/resection.h"

namespace stelvar {

// Writes nothing for a result without interior unknowns.
void WriteFinalCamera(JsonWriter& json, const ResectionResult& result);

}  // namespace stelvar
