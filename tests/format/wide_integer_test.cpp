// WideInteger against the compiler's 128-bit arithmetic wherever a value fits
// 128 bits, against exact round trips beyond that, and its leading bits
// against values worked out with exact integer arithmetic.
#include "format/wide_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "format/uint128.h"

namespace pesalibra {
namespace {

int bitLengthOf(Uint128 x) {
  int length = 0;
  for (; x != 0; x >>= 1) ++length;
  return length;
}

Uint128 uint128(std::uint64_t high, std::uint64_t low) { return (Uint128{high} << 64) | low; }

// Random steps on a value kept below 2^120, each done on both and compared,
// with the remainder and the lost bits each step reports.
TEST(WideInteger, AgreesWithTheCompilersArithmeticWithin128Bits) {
  std::mt19937_64 random(7);
  for (int run = 0; run < 200; ++run) {
    const std::uint64_t start = random() >> (random() % 64);
    WideInteger<256> wide(start);
    Uint128 narrow = start;
    for (int step = 0; step < 60; ++step) {
      const int length = bitLengthOf(narrow);
      switch (random() % 4) {
        case 0: {
          const auto factor = static_cast<std::uint32_t>((random() >> 32) >> (length > 88 ? length - 88 : 0));
          wide.multiplyBy(factor);
          narrow *= factor;
          break;
        }
        case 1: {
          const auto divisor = static_cast<std::uint32_t>(random() >> 32) | 1U;
          ASSERT_EQ(wide.divideBy(divisor), narrow % divisor != 0);
          narrow /= divisor;
          break;
        }
        case 2: {
          const int bits = static_cast<int>(random() % static_cast<std::uint64_t>(121 - length));
          wide.shiftLeft(bits);
          narrow <<= bits;
          break;
        }
        default: {
          const int bits = static_cast<int>(random() % 128);
          ASSERT_EQ(wide.shiftRight(bits), (narrow & ((Uint128{1} << bits) - 1)) != 0);
          narrow >>= bits;
          break;
        }
      }
      ASSERT_TRUE(wide.low128() == narrow) << "run " << run << " step " << step;
      ASSERT_EQ(wide.low64(), static_cast<std::uint64_t>(narrow));
      ASSERT_EQ(wide.fits64(), (narrow >> 64) == 0);
      ASSERT_EQ(wide.bitLength(), bitLengthOf(narrow));
    }
  }
}

// Far beyond 128 bits nothing is lost: 10^300 divided back down, 2^2000
// shifted back down, each to the starting value with no remainder.
TEST(WideInteger, RoundTripsBeyond128BitsAreExact) {
  constexpr std::uint64_t start = 0x1FFFFFFFFFFFFFULL;  // the largest double significand
  WideInteger<2304> value(start);
  for (int i = 0; i < 300; ++i) value.multiplyBy(10);
  EXPECT_FALSE(value.fits64());
  EXPECT_EQ(value.bitLength(), 53 + 997);  // 10^300 lies between 2^996 and 2^997
  for (int i = 0; i < 300; ++i) ASSERT_FALSE(value.divideBy(10)) << i;
  EXPECT_TRUE(value.fits64());
  EXPECT_EQ(value.low64(), start);

  value.shiftLeft(2000);
  EXPECT_EQ(value.bitLength(), 2053);
  EXPECT_EQ(value.low64(), 0U);
  EXPECT_FALSE(value.shiftRight(2000));
  EXPECT_EQ(value.low64(), start);
  EXPECT_TRUE(value.shiftRight(1));  // an odd value loses its last bit
  EXPECT_EQ(value.low64(), 0xFFFFFFFFFFFFFU);
  EXPECT_FALSE(value.divideBy(3));  // 2^52 - 1 is a multiple of 3
  EXPECT_EQ(value.low64(), 0x5555555555555U);
  EXPECT_TRUE(value.divideBy(2));
}

// The leading 128 bits with the leading one at bit 127, and bit 0 set when
// anything below them is nonzero. Expected values from exact integer
// arithmetic (10^40 has 133 bits, 10^100 333, 3^200 317).
TEST(WideInteger, Leading128BitsCarryAStickyBit) {
  const auto power = [](std::uint32_t base, int exponent) {
    WideInteger<1280> value(1);
    for (int i = 0; i < exponent; ++i) value.multiplyBy(base);
    return value;
  };
  // (2^63 + 1)(2^31 + 1)^3 has 157 bits; of the 29 below the leading 128
  // only the last is 1, and the last kept bit is 0.
  WideInteger<1280> lowBitFarDown(0x8000000000000001ULL);
  for (int i = 0; i < 3; ++i) lowBitFarDown.multiplyBy(0x80000001U);
  struct Case {
    const char* name;
    WideInteger<1280> value;
    Uint128 leading;
  };
  const Case cases[] = {
      {"1", WideInteger<1280>(1), uint128(0x8000000000000000, 0)},
      {"2^200", power(2, 200), uint128(0x8000000000000000, 0)},
      {"10^38", power(10, 38), uint128(0x96769950b50d88f4, 0x1314448000000000)},
      {"10^40", power(10, 40), uint128(0xeb194f8e1ae525fd, 0x5dcfab0800000000)},
      {"10^100", power(10, 100), uint128(0x924d692ca61be758, 0x593c2626705f9c57)},
      {"3^200", power(3, 200), uint128(0xfeac31e1f58234f6, 0x10d49bd3b79a197f)},
      {"(2^63 + 1)(2^31 + 1)^3", lowBitFarDown, uint128(0x8000000300000007, 0x0000000a0000000d)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.value.leading128() == c.leading) << c.name;
  }
}

}  // namespace
}  // namespace pesalibra
