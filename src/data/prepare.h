#pragma once
// The working table of one computation: the corrected rows of the chosen
// points, image by image, in the order they stand in the table.

#include <memory>

#include "matrix/matice.h"

namespace stelvar {

// For each image i and each of its rows (table order), the row is copied once
// for every one of the image's four entries in `chosen` (rows 4(i-1)+1 ..
// 4i) that equals its point number exactly. Rows whose point number rounds
// below 1 are then dropped; when nothing is left the result is a 1 x 1 zero.
// `prepared` always receives a new matrix. Missing tables select nothing.
void PreparePointTable(const Matice* chosen, const Matice* corrected, const Matice* counts, const Matice* ranges,
                       std::unique_ptr<Matice>& prepared);

}  // namespace stelvar
