#pragma once
// The power of the index formula: base raised to exponent, in the
// 64-bit-significand format and left unrounded. Whole exponents up to 64 are
// repeated multiplication, each product rounded once; every other exponent is
// 2^(exponent x log2 |base|) with nothing rounded before the end.
//
// Example: raiseToPower(Extended(1.6), Extended(2)) is 1.6 x 1.6 rounded once
// to 64 bits, 2.56 to within the last bits.

#include "format/extended.h"
#include "format/run_time_error.h"

namespace pesalibra {

// Error 5 for a negative base with a non-whole exponent and for 0 to a
// negative power; error 6 for a result beyond the double range. A result
// that would store as 0 is 0.
Extended raiseToPower(Extended base, Extended exponent, SourceLocation where = SourceLocation::current());

}  // namespace pesalibra
