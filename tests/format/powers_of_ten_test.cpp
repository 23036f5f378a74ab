// The table of powers of ten built at compile time: exact where the power
// fits 64 bits, each larger one the exact power rounded once, against values
// worked out with exact integer arithmetic. Entry by entry against the x87
// unit: text_to_number_x87_test.
#include "format/powers_of_ten.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "format/extended.h"

namespace pesalibra {
namespace {

// 10^n as exponent and significand, the value significand x 2^(exponent - 63).
struct Power {
  int n;
  int exponent;
  std::uint64_t significand;
};

TEST(PowersOfTen, ExactUpTo10To27) {
  std::uint64_t exact = 1;
  for (int n = 0; n <= 19; ++n) {
    EXPECT_EQ(powersOfTen[static_cast<std::size_t>(n)], Extended(exact)) << n;
    exact = n < 19 ? exact * 10 : exact;
  }
  // 10^20 .. 10^27 = 10^19 x 10^(n - 19): the product has at most 64
  // significant bits, so it is exact.
  const Extended tenTo19(std::uint64_t{10000000000000000000ULL});
  std::uint64_t factor = 10;
  for (int n = 20; n <= 27; ++n, factor *= 10) {
    EXPECT_EQ(powersOfTen[static_cast<std::size_t>(n)], tenTo19 * Extended(factor)) << n;
  }
}

TEST(PowersOfTen, LargerPowersAreRoundedOnce) {
  const Power cases[] = {
      {28, 93, 0x813f3978f8940984},  // the first inexact one: 0x813f3978f8940984.4 x 2^30, rounded down
      {30, 99, 0xc9f2c9cd04674edf},  // 0xc9f2c9cd04674ede.a4 x 2^36, rounded up
      {100, 332, 0x924d692ca61be758},  {308, 1023, 0x8e679c2f5e44ff8f},
      {309, 1026, 0xb201833b35d63f73}, {359, 1192, 0xbe4ea252e0bd3537},
  };
  for (const Power& p : cases) {
    const Extended entry = powersOfTen[static_cast<std::size_t>(p.n)];
    EXPECT_EQ(entry.biasedExponent(), Extended::bias + p.exponent) << p.n;
    EXPECT_EQ(entry.significand(), p.significand) << p.n;
  }
}

}  // namespace
}  // namespace pesalibra
