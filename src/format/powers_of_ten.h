#pragma once
// The powers of ten 10^0 .. 10^359 in the 64-bit-significand format, each the
// exact power rounded once (10^0 .. 10^27 are exact), computed at build time
// from the exact integer. Reading a number scales its digits by them: any
// digit integer below 10^18 times a larger power overflows the double range,
// and any one divided by a larger power is below half the smallest subnormal.
//
// Example: powersOfTen[27].significand() is 0xCECB8F27F4200F3A.

#include <array>
#include <cstddef>

#include "format/extended.h"
#include "format/wide_integer.h"

namespace pesalibra {

inline constexpr int powerOfTenCount = 360;

namespace powers_of_ten_detail {

constexpr std::array<Extended, powerOfTenCount> makePowersOfTen() {
  WideInteger<1280> power(1);  // 10^359 < 2^1193
  std::array<Extended, powerOfTenCount> table{};
  for (Extended& entry : table) {
    entry = extended_detail::roundPack(false, power.bitLength() - 1, power.leading128());
    power.multiplyBy(10);
  }
  return table;
}

}  // namespace powers_of_ten_detail

inline constexpr std::array<Extended, powerOfTenCount> powersOfTen = powers_of_ten_detail::makePowersOfTen();
static_assert(powersOfTen[27].significand() == 0xCECB8F27F4200F3AULL, "10^27 has 63 significant bits");

}  // namespace pesalibra
