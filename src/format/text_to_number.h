#pragma once
// Reading a number the way a numeric field is read: blanks skipped, sign,
// mantissa, E/D exponent, type suffix, &H/&O radix forms. The digits are
// scaled by a power of ten in the 64-bit-significand format and rounded once
// to double. Errors 13 (a type suffix the value does not fit) and 6 (beyond
// the double range) carry the location of the calling statement.
//
// Example: textToNumber(" 75") is 75, textToNumber("5\0K") is 5.

#include "format/run_time_error.h"
#include "format/text.h"

namespace pesalibra {

double textToNumber(const Text& text, SourceLocation where = SourceLocation::current());

}  // namespace pesalibra
