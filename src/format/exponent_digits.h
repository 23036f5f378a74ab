#pragma once
// The digits of an exponent as the number forms show it: the magnitude in
// decimal, at least two digits ("+05", "E-07", "D+123"). The digits are base's
// decimal writer's; this adds only the leading 0. No allocation.
//
// Example:
//   std::array<char, maxExponentDigits> digits{};
//   char* end = writeExponentDigits(digits.data(), 7);   // "07"

#include <cstddef>
#include <cstdint>

#include "base/decimal.h"

namespace pesalibra {

// The most characters writeExponentDigits writes (a 64-bit magnitude).
inline constexpr std::size_t maxExponentDigits = maxDecimalLength;

// Writes `magnitude` from `out` on, most significant digit first, with a
// leading 0 below 10, and returns the end.
constexpr char* writeExponentDigits(char* out, std::uint64_t magnitude) noexcept {
  if (magnitude < 10) {
    *out++ = '0';
  }
  return writeDecimal(out, magnitude);
}

}  // namespace pesalibra
