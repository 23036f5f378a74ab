#pragma once
// The digits of an exponent as the number forms show it: the magnitude in
// decimal, at least two digits ("+05", "E-07", "D+123"). No allocation.
//
// Example:
//   std::array<char, maxExponentDigits> digits{};
//   char* end = writeExponentDigits(digits.data(), 7);   // "07"

#include <cstddef>
#include <cstdint>

namespace pesalibra {

// The most characters writeExponentDigits writes (a 64-bit magnitude).
inline constexpr std::size_t maxExponentDigits = 20;

// Writes `magnitude` from `out` on, most significant digit first, with a
// leading 0 below 10, and returns the end.
constexpr char* writeExponentDigits(char* out, std::uint64_t magnitude) noexcept {
  int length = 2;
  for (std::uint64_t rest = magnitude / 100; rest != 0; rest /= 10) {
    ++length;
  }
  char* const end = out + length;
  for (char* at = end; at != out; magnitude /= 10) {
    *--at = static_cast<char>('0' + magnitude % 10);
  }
  return end;
}

}  // namespace pesalibra
