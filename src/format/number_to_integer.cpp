#include "format/number_to_integer.h"

#include <cmath>

namespace pesalibra {

std::int16_t numberToInteger(double x, SourceLocation where) {
  // nearbyint rounds in the current mode, which is always to nearest, ties to even.
  const double rounded = std::nearbyint(x);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) {
    raiseRunTimeError(errorOverflow, where);
  }
  return static_cast<std::int16_t>(rounded);
}

double integerToNumber(std::int16_t i) noexcept { return static_cast<double>(i); }

}  // namespace pesalibra
