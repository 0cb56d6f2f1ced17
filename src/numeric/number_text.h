#pragma once
// Number text: parsing and formatting, in one place.
//
// File numbers always use '.'; window numbers use the locale's decimal
// separator, which the caller passes in (the core never reads the process
// locale). A number is: optional sign, digits, optional fraction, optional
// exponent (E or e, optional sign, digits). "nan", "inf", hexadecimal, an
// empty string, thousands separators, two separators, trailing letters and a
// value beyond the long double range are not numbers.

#include <string>
#include <string_view>

namespace stelvar {

// '.'-only form used by every file the program reads. Surrounding white space
// is not accepted here: the readers split fields themselves.
bool ParseFileNumber(std::string_view text, long double& value);

// Window form: `decimalSeparator` is the only accepted decimal mark.
// Leading and trailing spaces are not accepted either (as the window's own
// conversion refuses them).
bool ParseWindowNumber(std::string_view text, char decimalSeparator, long double& value);

// The dialogs' integer boxes: an optional sign and decimal digits, nothing
// else (no spaces, no separator, no exponent), within the range of int.
bool ParseDialogInteger(std::string_view text, int& value);

// General format of the window: at most 15 significant digits, no trailing
// zeros, a separator only when there is a fraction; scientific notation with
// "E", a sign only when negative and the shortest exponent ("1E-7", "-2.1E-8")
// when the magnitude is below 1e-5 (zero excepted) or the integer part needs
// more than 15 digits. Examples: 50.5, -2.4, -2.1E-8, 1E-7, 0.
std::string FormatGeneral(long double value, char decimalSeparator);

// The matrix dump's two fixed formats, '.' always, right-aligned in a field
// of 15 characters (wider when the number needs it), minus sign when negative.
std::string FormatFixedWhole(long double value);  // rounded to a whole number
std::string FormatFixedFive(long double value);   // exactly 5 decimals

}  // namespace stelvar
