#pragma once
// Rotation from a known projection centre: the last step of every method.
// Solves R (camera frame -> object frame) from the centre and the first three
// control points of the prepared table, so that for consistent data
// R * w_k / |w_k| = (P_k - O) / |P_k - O| with w_k = (x_k - x0, y_k + y0, -c)
// (column 6 holds the reversed image y, y0 is on the unreversed axis).

#include <memory>

#include "matrix/matice.h"

namespace stelvar {

// Orthonormal frame on three points (Gram-Schmidt): `points` is a 9 x 1
// column holding p1, p2, p3 one after another; `frame` receives a new 3 x 3
// matrix with rows e1 (along p2 - p1), e2 (in the plane, towards p3) and
// e3 = e1 x e2. False on a zero norm (coincident or exactly collinear
// points), `frame` then left as it was.
bool PointTriad(const Matice& points, std::unique_ptr<Matice>& frame);

// `centre` is 1 x 3 (X0, Y0, Z0). `resultRow` receives a new 1 x 12 row
// r11 r12 r13 r21 r22 r23 r31 r32 r33 X0 Y0 Z0, the rotation rebuilt from its
// angles omega, phi, kappa (R = Rx(omega) Ry(phi) Rz(kappa)) and the centre
// copied bit for bit. Degenerate geometry is not a failure: a frame that
// cannot be built stays zero and the row carries the identity rotation.
// False only after an unexpected fault (or a table with fewer than three
// rows or six columns); `resultRow` then keeps what it held.
bool RotationFromCentre(const Matice& table, const Matice& centre, std::unique_ptr<Matice>& resultRow, long double c,
                        long double x0, long double y0);

// One solution of a multi-solution method: the rotation for `centre`
// (X0, Y0, Z0) written with the centre into row `row` of `solutions`. A row
// whose rotation cannot be derived stays as it was (all zero), and the
// method goes on with its next solution.
void StoreSolutionRow(const Matice& table, const long double (&centre)[3], long double c, long double x0,
                      long double y0, Matice& solutions, int row);

}  // namespace stelvar
