#pragma once
// The protocol section of the final orientation, in the layout of the other
// orientation protocols: heading with "- program Stelvar", rules of asterisks
// and dashes, signed fixed decimals, the rotation matrix and the entrance
// pupil in their usual three-line blocks, then the angles, the precision and
// the residual table. Residuals are v = computed - measured [pix].

#include "orientation/protocol.h"
#include "resection/resection.h"

namespace stelvar {

// Appends the section for a successful result and returns true. A failed
// result appends nothing and returns false (the caller's status line says
// why); false also after any later failure, the lines already appended stay.
bool WriteResectionProtocol(const ResectionResult& result, char decimalSeparator,
                            const ProtocolLineSink& appendProtocolLine);

// Signed fixed-point text with `decimals` decimals ("+0.512", "-12.300"); a
// value that rounds to zero has a plus sign. Throws std::invalid_argument for
// a value that is not finite.
std::string FormatSignedFixed(double value, int decimals, char decimalSeparator);

}  // namespace stelvar
