#pragma once
// Writing a whole number in decimal into a caller's buffer: no allocation, no
// locale, nothing but arithmetic, so signal handlers may use it too.
//
// Example:
//   std::array<char, maxDecimalLength> digits{};
//   char* end = writeDecimal(digits.data(), 1049);   // "1049", end = data() + 4

#include <cstddef>
#include <cstdint>

namespace pesalibra {

// The most digits a 64-bit unsigned number takes.
inline constexpr std::size_t maxDecimalLength = 20;

// How many digits `value` takes in decimal: 1 for 0.
constexpr int decimalLength(std::uint64_t value) noexcept {
  int length = 1;
  for (; value >= 10; value /= 10) {
    ++length;
  }
  return length;
}

// Writes `value`'s digits from `out` on, most significant first, and returns
// the end; `out` must have room for decimalLength(value) characters.
constexpr char* writeDecimal(char* out, std::uint64_t value) noexcept {
  char* const end = out + decimalLength(value);
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

static_assert(decimalLength(0) == 1 && decimalLength(9) == 1 && decimalLength(10) == 2 &&
              decimalLength(UINT64_MAX) == static_cast<int>(maxDecimalLength));

}  // namespace pesalibra
