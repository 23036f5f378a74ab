// The mass index weight / raiseToPower(height / 100, 2), formed in the 64-bit
// format and stored once, against exact rational arithmetic for every whole
// weight and height from 1 to 999: the stored double must be the double
// nearest 10000 x W / H^2. The 64-bit steps (height / 100, the square, the
// quotient) each round once, a relative error below 3e-19 in all, so a
// quotient that close to halfway between two doubles may go to either one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "format/raise_to_power.h"
#include "format/uint128.h"

namespace pesalibra {
namespace {

// A positive double as significand x 2^exponent with a 53-bit significand.
struct Binary {
  std::uint64_t significand;
  int exponent;
};

Binary split(double x) {
  int e = 0;
  const double fraction = std::frexp(x, &e);
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 53)), e - 53};
}

// d x 2^scale as an integer; scale makes every double compared exact.
Uint128 scaled(double d, int scale) {
  const Binary b = split(d);
  return Uint128{b.significand} << (b.exponent + scale);
}

enum class Verdict { nearest, withinAllowance, beyondTenToMinus19, wrong };

// Sides are compared as 2 x 10000 W x 2^scale against (d1 + d2) x 2^scale x H^2,
// both sides of Q = 10000 W / H^2 against the midpoint (d1 + d2) / 2.
Verdict judge(int weight, int height, double stored) {
  const double below = std::nextafter(stored, 0.0);
  const double above = std::nextafter(stored, 1e300);
  const int scale = -split(below).exponent;
  const Uint128 squareH = static_cast<Uint128>(height) * static_cast<Uint128>(height);
  const Uint128 q = (Uint128{10000} * static_cast<Uint128>(weight) << (scale + 1));  // 2Q x H^2 x 2^scale
  const Uint128 lowMid = (scaled(below, scale) + scaled(stored, scale)) * squareH;   // 2 x midpoint x H^2 x 2^scale
  const Uint128 highMid = (scaled(stored, scale) + scaled(above, scale)) * squareH;
  const bool even = (split(stored).significand & 1U) == 0;

  const bool aboveLow = q > lowMid || (q == lowMid && even);
  const bool belowHigh = q < highMid || (q == highMid && even);
  if (aboveLow && belowHigh) {
    return Verdict::nearest;
  }
  // Relative distance of Q from the midpoint it lies beyond: |q - mid| / q < 3e-19.
  const Uint128 mid = aboveLow ? highMid : lowMid;
  const Uint128 distance = q > mid ? q - mid : mid - q;
  if (distance < (Uint128{1} << 64) && distance * Uint128{10000000000000000000ULL} < q * 3) {
    return distance * Uint128{10000000000000000000ULL} < q ? Verdict::withinAllowance : Verdict::beyondTenToMinus19;
  }
  return Verdict::wrong;
}

double massIndex(int weight, int height) {
  const Extended metres = Extended(height) / Extended(100);
  return (Extended(weight) / raiseToPower(metres, Extended(2))).toDouble();
}

TEST(PowerOracle, EveryWeightAndHeightStoresTheNearestDouble) {
  int allowances = 0;
  int beyondTenToMinus19 = 0;  // of those, the ones further than 1e-19 from halfway
  int wrong = 0;
  for (int weight = 1; weight <= 999; ++weight) {
    for (int height = 1; height <= 999; ++height) {
      const double stored = massIndex(weight, height);
      const Verdict verdict = judge(weight, height, stored);
      if (verdict == Verdict::withinAllowance) {
        ++allowances;
      } else if (verdict == Verdict::beyondTenToMinus19) {
        ++allowances;
        ++beyondTenToMinus19;
      } else if (verdict == Verdict::wrong && ++wrong <= 10) {
        ADD_FAILURE() << weight << " / " << height << " stored " << stored;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  std::printf("pairs that needed the halfway allowance: %d of 998001 (%d of them beyond 1e-19)\n", allowances,
              beyondTenToMinus19);
}

// The judge itself: a neighbour of the right double is caught.
TEST(PowerOracle, JudgeRejectsANeighbour) {
  EXPECT_EQ(judge(72, 160, 28.125), Verdict::nearest);
  EXPECT_EQ(judge(72, 160, std::nextafter(28.125, 0.0)), Verdict::wrong);
  EXPECT_EQ(judge(70, 170, 24.22145328719723), Verdict::nearest);
  EXPECT_EQ(judge(70, 170, 24.221453287197235), Verdict::wrong);
  EXPECT_EQ(judge(1, 100, 1.0), Verdict::nearest);  // a power of two: the neighbour below is closer
  EXPECT_EQ(judge(1, 100, std::nextafter(1.0, 0.0)), Verdict::wrong);
}

TEST(PowerOracle, TableOfStoredIndices) {
  EXPECT_EQ(massIndex(72, 160), 28.125);
  EXPECT_EQ(massIndex(24, 160), 9.375);
  EXPECT_EQ(massIndex(56, 160), 21.875);
  EXPECT_EQ(massIndex(70, 170), 24.22145328719723);
}

}  // namespace
}  // namespace pesalibra
