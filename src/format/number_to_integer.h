#pragma once
// A number rounded to a 16-bit whole number, and a whole number as a number:
// the form's field index and truth values pass through them.
//
// Example: numberToInteger(2.5) is 2, numberToInteger(3.5) is 4.

#include <cstdint>

#include "format/run_time_error.h"

namespace pesalibra {

// Nearest whole number, ties to even. Error 6 outside -32768..32767.
std::int16_t numberToInteger(double x, SourceLocation where = SourceLocation::current());
// The same value as a number, exactly.
double integerToNumber(std::int16_t i) noexcept;

}  // namespace pesalibra
