#pragma once
// The canonical text of a number: a leading space or "-", at most 16
// significant digits (decimalDigits), plain or "D" exponent form. Never fails.
//
// Example: numberToText(0.5) is " .5", numberToText(1e16) is " 1D+16".

#include "format/text.h"

namespace pesalibra {

Text numberToText(double x);

}  // namespace pesalibra
