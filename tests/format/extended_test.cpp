// Extended against hand-worked values on every platform, and against the x87
// unit bit for bit where there is one: every operation over random operands,
// at every exponent distance, at ties, under cancellation and at the edges of
// the subnormal and overflow ranges.
#include "format/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "format/x87_oracle.h"

namespace pesalibra {
namespace {

constexpr std::uint64_t top = Extended::leadingBit;

// 1 + k x 2^-63: one plus k units of the 64th bit.
constexpr Extended onePlusUnits(std::uint64_t k) { return Extended::fromBits(false, Extended::bias, top | k); }
constexpr Extended powerOfTwo(int n) { return Extended(1).scaledByPowerOfTwo(n); }

TEST(Extended, SignificandHas64Bits) {
  const Extended one(1);
  EXPECT_NE(one + powerOfTwo(-63), one);
  EXPECT_EQ(one + powerOfTwo(-63), onePlusUnits(1));
  // Half a unit in the 64th bit is a tie and goes to the even neighbour.
  EXPECT_EQ(one + powerOfTwo(-64), one);
  EXPECT_EQ(onePlusUnits(1) + powerOfTwo(-64), onePlusUnits(2));
  EXPECT_EQ(onePlusUnits(1) - powerOfTwo(-64), onePlusUnits(0));
  // Just past the tie rounds up; far below it changes nothing.
  EXPECT_EQ(one + (powerOfTwo(-64) + powerOfTwo(-120)), onePlusUnits(1));
  EXPECT_EQ(one + powerOfTwo(-1000), one);
  // Below 1 the last place is 2^-64: half of it is a tie, a little more is not.
  EXPECT_EQ(one - powerOfTwo(-65), one);
  EXPECT_EQ(one - (powerOfTwo(-65) + powerOfTwo(-120)),
            Extended::fromBits(false, Extended::bias - 1, ~std::uint64_t{0}));
}

TEST(Extended, WideningIsExact) {
  EXPECT_EQ(Extended(0.1).toDouble(), 0.1);
  EXPECT_EQ(Extended(DBL_MAX).toDouble(), DBL_MAX);
  EXPECT_EQ(Extended(DBL_TRUE_MIN).toDouble(), DBL_TRUE_MIN);
  EXPECT_EQ(Extended(-32768).toDouble(), -32768.0);
  EXPECT_EQ(Extended(std::numeric_limits<int>::min()).toDouble(), -2147483648.0);
  // 2^64 - 1 needs all 64 bits: one less than 2^64, which a double cannot tell apart.
  const Extended largest(~std::uint64_t{0});
  EXPECT_EQ(largest, Extended::fromBits(false, Extended::bias + 63, ~std::uint64_t{0}));
  EXPECT_EQ(largest.toDouble(), 0x1p64);
  EXPECT_EQ(Extended(0.1), Extended::fromBits(false, Extended::bias - 4, 0xCCCCCCCCCCCCD000ULL));
  EXPECT_TRUE(Extended(std::numeric_limits<double>::quiet_NaN()).isNaN());
  EXPECT_EQ(Extended(-std::numeric_limits<double>::infinity()), Extended::infinity(true));
}

// 72 / 1.6^2 with 1.6 formed as 160 / 100: the 64-bit quotient stores as
// exactly 28.125, where double arithmetic throughout loses it.
TEST(Extended, MassIndexKeepsItsDigits) {
  struct Case {
    int weight;
    int height;
    double extended;
    double doubleOnly;
  };
  const Case cases[] = {
      {72, 160, 28.125, 28.124999999999993},
      {24, 160, 9.375, 9.374999999999998},
      {56, 160, 21.875, 21.874999999999996},
      {70, 170, 24.22145328719723, 24.221453287197235},
  };
  for (const Case& c : cases) {
    const Extended metres = Extended(c.height) / Extended(100);
    EXPECT_EQ((Extended(c.weight) / (metres * metres)).toDouble(), c.extended) << c.weight << "/" << c.height;
    volatile double height = c.height;  // keeps the double expression in double
    const double metresInDouble = height / 100.0;
    EXPECT_EQ(c.weight / (metresInDouble * metresInDouble), c.doubleOnly) << c.weight << "/" << c.height;
  }
}

// toDouble rounds once, to nearest with ties to even, from all 64 bits.
TEST(Extended, RoundingToDouble) {
  struct Case {
    Extended value;
    double stored;
  };
  const Case cases[] = {
      {onePlusUnits(std::uint64_t{1} << 10), 1.0},                      // tie, even below
      {onePlusUnits(std::uint64_t{3} << 10), 1.0 + 0x1p-51},            // tie, even above
      {onePlusUnits((std::uint64_t{1} << 10) + 1), 1.0 + 0x1p-52},      // just past the tie
      {-onePlusUnits((std::uint64_t{1} << 10) + 1), -(1.0 + 0x1p-52)},  //
      {Extended::fromBits(false, Extended::bias + 1023, ~std::uint64_t{0} >> 1 | top),
       std::numeric_limits<double>::infinity()},
      {Extended::fromBits(false, Extended::bias + 1023, 0xFFFFFFFFFFFFFBFFULL), DBL_MAX},  // below the tie
      {Extended::fromBits(false, Extended::bias + 1023, 0xFFFFFFFFFFFFFC00ULL),
       std::numeric_limits<double>::infinity()},              // the tie: even is 2^1024
      {powerOfTwo(-1075), 0.0},                               // tie with 0: even
      {powerOfTwo(-1075) + powerOfTwo(-1130), DBL_TRUE_MIN},  // just above it
      {powerOfTwo(-1076), 0.0},
      {-powerOfTwo(-2000), -0.0},
      // Into the subnormal range once, from 64 bits: 1.5 x 2^-1074 is a tie
      // between 1 and 2 units and goes to 2; a double rounding through 53
      // bits would be the same here, but 1.25 + 2^-60 goes up only from 64 bits.
      {Extended(1.5) * powerOfTwo(-1074), 2 * DBL_TRUE_MIN},
      {(Extended(1.5) + powerOfTwo(-62)) * powerOfTwo(-1073), 3 * DBL_TRUE_MIN},
      {Extended::fromBits(false, Extended::bias - 1023, ~std::uint64_t{0}), 0x1p-1022},  // rounds up to normal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doubleBits(c.value.toDouble()), doubleBits(c.stored)) << hexOf(c.value) << " -> " << c.stored;
  }
}

TEST(Extended, SpecialValues) {
  const Extended inf = Extended::infinity(false);
  const Extended zero(0);
  EXPECT_TRUE((inf - inf).isNaN());
  EXPECT_TRUE((zero * inf).isNaN());
  EXPECT_TRUE((zero / zero).isNaN());
  EXPECT_TRUE((inf / inf).isNaN());
  EXPECT_EQ(Extended(1) / zero, inf);
  EXPECT_EQ(Extended(-1) / zero, -inf);
  EXPECT_EQ(Extended(1) / inf, zero);
  EXPECT_TRUE((Extended(1) / -inf).negative());
  EXPECT_FALSE((Extended(3) - Extended(3)).negative());  // exact cancellation is +0
  EXPECT_TRUE((-zero + -zero).negative());
  // Overflow goes to infinity, underflow through the subnormals to 0.
  const Extended largest = Extended::fromBits(false, 0x7FFE, ~std::uint64_t{0});
  EXPECT_EQ(largest * Extended(2), inf);
  EXPECT_EQ(largest + largest, inf);
  const Extended smallestNormal = Extended::fromBits(false, 1, top);
  EXPECT_EQ(smallestNormal / Extended(2), Extended::fromBits(false, 0, top >> 1));
  EXPECT_EQ(Extended::fromBits(false, 0, 1) / Extended(2), zero);                             // a tie with 0
  EXPECT_EQ(Extended::fromBits(false, 0, 3) / Extended(2), Extended::fromBits(false, 0, 2));  // 1.5 units, even
}

TEST(Extended, Comparisons) {
  EXPECT_LT(Extended(1), Extended(2));
  EXPECT_EQ(Extended(0.5), Extended(1) / Extended(2));
  EXPECT_EQ(-Extended(3), Extended(-3));
  EXPECT_GT(onePlusUnits(1), Extended(1));
  EXPECT_EQ(Extended(0.0), Extended(-0.0));
  EXPECT_LT(Extended::fromBits(false, 0, 5), Extended::fromBits(false, 1, top));
  EXPECT_LT(-Extended::infinity(false), Extended(-1e300));
  const Extended nan = Extended::defaultNaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < Extended(1) || nan > Extended(1) || nan <= Extended(1));
}

TEST(Extended, TruncationAndScaling) {
  EXPECT_EQ(Extended(2.75).truncated(), Extended(2));
  EXPECT_EQ(Extended(-2.75).truncated(), Extended(-2));
  EXPECT_TRUE(Extended(-0.5).truncated().negative());
  EXPECT_EQ(Extended(0x1p70).truncated(), Extended(0x1p70));
  EXPECT_EQ(Extended(3).scaledByPowerOfTwo(-1), Extended(1.5));
  EXPECT_EQ(Extended(1).scaledByPowerOfTwo(20000), Extended::infinity(false));
  EXPECT_EQ(Extended(1).scaledByPowerOfTwo(-16445), Extended::fromBits(false, 0, 1));
  EXPECT_EQ(Extended(-7.5).abs(), Extended(7.5));
}

// The IEEE results for special operands of log2, exp2 and the power, and the
// exact results at powers of two: each one a value, not an approximation.
TEST(Extended, LogarithmAndPowerOfSpecialOperands) {
  const Extended inf = Extended::infinity(false);
  const Extended zero(0);
  const Extended one(1);
  struct Case {
    const char* what;
    Extended result;
    Extended expected;
  };
  const Case cases[] = {
      {"log2(+0)", log2(zero), -inf},
      {"log2(-0)", log2(-zero), -inf},
      {"log2(+inf)", log2(inf), inf},
      {"log2(1)", log2(one), zero},
      {"log2(8)", log2(Extended(8)), Extended(3)},
      {"log2(1/8)", log2(Extended(0.125)), Extended(-3)},
      {"exp2(+inf)", exp2(inf), inf},
      {"exp2(-inf)", exp2(-inf), zero},
      {"exp2(0)", exp2(zero), one},
      {"exp2(-3)", exp2(Extended(-3)), Extended(0.125)},
      {"exp2(20000)", exp2(Extended(20000)), inf},
      {"exp2(-20000)", exp2(Extended(-20000)), zero},
      {"exp2(-16445)", exp2(Extended(-16445)), Extended::fromBits(false, 0, 1)},  // the least subnormal
      {"exp2(-16446)", exp2(Extended(-16446)), zero},                             // half of it: a tie, even is 0
      {"0^2", powerOfPositive(zero, Extended(2)), zero},
      {"0^0.5", powerOfPositive(zero, Extended(0.5)), zero},
      {"0^-2", powerOfPositive(zero, Extended(-2)), inf},
      {"0^+inf", powerOfPositive(zero, inf), zero},
      {"0^-inf", powerOfPositive(zero, -inf), inf},
      {"1^+inf", powerOfPositive(one, inf), one},
      {"1^-inf", powerOfPositive(one, -inf), one},
      {"1^2.5", powerOfPositive(one, Extended(2.5)), one},
      {"1^-1e300", powerOfPositive(one, Extended(-1e300)), one},
      {"7^0", powerOfPositive(Extended(7), zero), one},
      {"inf^0", powerOfPositive(inf, zero), one},
      {"inf^2", powerOfPositive(inf, Extended(2)), inf},
      {"inf^-2", powerOfPositive(inf, Extended(-2)), zero},
      {"0.5^+inf", powerOfPositive(Extended(0.5), inf), zero},
      {"0.5^-inf", powerOfPositive(Extended(0.5), -inf), inf},
      {"2^+inf", powerOfPositive(Extended(2), inf), inf},
      {"2^-inf", powerOfPositive(Extended(2), -inf), zero},
      {"4^0.5", powerOfPositive(Extended(4), Extended(0.5)), Extended(2)},
      {"2^-16445", powerOfPositive(Extended(2), Extended(-16445)), Extended::fromBits(false, 0, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(sameBits, c.result, c.expected) << c.what;
  }
  EXPECT_TRUE(log2(Extended(-1)).isNaN());
  EXPECT_TRUE(powerOfPositive(Extended(-2), Extended(0.5)).isNaN());
}

// log2 where the value lies between sqrt(1/2) and sqrt(2), so the whole part
// is 0 and the result is the logarithm of the significand alone, of either
// sign. The expected values are the exact logarithms rounded to 64 bits (by
// MPFR), none of them within a fifth of a unit of halfway.
TEST(Extended, LogarithmNearOne) {
  struct Case {
    Extended x;
    Extended expected;
  };
  const Case cases[] = {
      {Extended(0.75), Extended::fromBits(true, Extended::bias - 2, 0xD47FCB8C0852F0C1ULL)},
      {Extended(0.875), Extended::fromBits(true, Extended::bias - 3, 0xC544C055FDE99333ULL)},
      {Extended(1.25), Extended::fromBits(false, Extended::bias - 2, 0xA4D3C25E68DC57F2ULL)},
      {onePlusUnits(3), Extended::fromBits(false, Extended::bias - 61, 0x8A7FAC5F0511F48BULL)},
      // 1 - 3 x 2^-64, just below 1.
      {Extended::fromBits(false, Extended::bias - 1, ~std::uint64_t{2}),
       Extended::fromBits(true, Extended::bias - 62, 0x8A7FAC5F0511F48EULL)},
      // Beyond sqrt(2), with a whole part: log2 3 = 1.58496...
      {Extended(3), Extended::fromBits(false, Extended::bias, 0xCAE00D1CFDEB43D0ULL)},
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(sameBits, log2(c.x), c.expected) << hexOf(c.x);
  }
}

#ifdef PESALIBRA_HAVE_X87
using x87::fromX87;
using x87::toX87;

// Random operands of every kind: mostly normal values over the whole
// exponent range, with subnormals, values at both ends of the range, short
// significands (whose products are exact or ties), zeros, infinities and NaNs.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t bits() { return random_(); }
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  std::uint64_t significand() {
    switch (below(6)) {
      case 0:
        return top | (bits() << below(64));  // low bits zero
      case 1:
        return top | (bits() >> 31 << 31);  // 33 significant bits
      case 2:
        return top | (~std::uint64_t{0} >> below(64));  // runs of ones
      case 3:
        return top | (std::uint64_t{1} << below(63)) | (std::uint64_t{1} << below(63));
      default:
        return top | bits();
    }
  }

  Extended withExponent(int biased) {
    const bool negative = (bits() & 1U) != 0;
    if (biased <= 0) {
      return Extended::fromBits(negative, 0, significand() >> (1 + below(63)));
    }
    if (biased >= 0x7FFF) {
      return Extended::infinity(negative);
    }
    return Extended::fromBits(negative, static_cast<std::uint16_t>(biased), significand());
  }

  Extended any() {
    const int kind = below(100);
    const bool negative = (bits() & 1U) != 0;
    if (kind < 2) {
      return Extended::zero(negative);
    }
    if (kind < 4) {
      return Extended::infinity(negative);
    }
    if (kind < 6) {  // NaNs, quiet or signalling, with any payload
      std::uint64_t payload = bits() >> 2;
      payload |= payload == 0 ? 1 : 0;
      return Extended::fromBits(negative, 0x7FFF, top | payload | ((bits() & 1U) != 0 ? Extended::quietBit : 0));
    }
    if (kind < 14) {
      return withExponent(0);
    }
    if (kind < 24) {
      return withExponent(1 + below(80));
    }
    if (kind < 34) {
      return withExponent(0x7FFE - below(80));
    }
    if (kind < 60) {
      return withExponent(Extended::bias - 70 + below(140));  // near 1: many results exact or tied
    }
    return withExponent(1 + below(0x7FFE));
  }

 private:
  std::mt19937_64 random_;
};

using Binary = Extended (*)(Extended, Extended);
using Oracle = long double (*)(long double, long double);

struct Operation {
  const char* name;
  Binary soft;
  Oracle x87;
};

const Operation operations[] = {
    {"+", [](Extended a, Extended b) { return a + b; }, [](long double a, long double b) { return a + b; }},
    {"-", [](Extended a, Extended b) { return a - b; }, [](long double a, long double b) { return a - b; }},
    {"*", [](Extended a, Extended b) { return a * b; }, [](long double a, long double b) { return a * b; }},
    {"/", [](Extended a, Extended b) { return a / b; }, [](long double a, long double b) { return a / b; }},
};

// Checks every operation and comparison on one pair; reports the first few differences.
class Differential {
 public:
  void pair(Extended a, Extended b) {
    const long double la = toX87(a);
    const long double lb = toX87(b);
    for (const Operation& op : operations) {
      const Extended soft = op.soft(a, b);
      const Extended hard = fromX87(op.x87(la, lb));
      if (!sameBits(soft, hard)) {
        report(hexOf(a) + " " + op.name + " " + hexOf(b) + ": " + hexOf(soft) + ", x87 " + hexOf(hard));
      }
    }
    const bool same = (a == b) == (la == lb) && (a < b) == (la < lb) && (a <= b) == (la <= lb) &&
                      (a > b) == (la > lb) && (a >= b) == (la >= lb);
    if (!same) {
      report("comparing " + hexOf(a) + " with " + hexOf(b));
    }
    ++checked_;
  }

  void single(Extended a) {
    const long double la = toX87(a);
    check("toDouble", a, doubleBits(a.toDouble()), doubleBits(static_cast<double>(la)));
    check("abs", a, a.abs(), fromX87(std::fabs(la)));
    check("negate", a, -a, fromX87(-la));
    if (!a.isNaN()) {  // the library's NaN results are not the unit's
      check("truncated", a, a.truncated(), fromX87(std::trunc(la)));
      const int n = static_cast<int>(a.significand() % 200) - 100;
      check("scaled", a, a.scaledByPowerOfTwo(n), fromX87(std::ldexp(la, n)));
    }
  }

  ~Differential() {
    EXPECT_EQ(failures_, 0) << "of " << checked_ << " pairs";
    std::printf("%ld pairs checked, %ld differences\n", checked_, failures_);
  }

 private:
  void check(const char* name, Extended a, Extended soft, Extended hard) {
    if (!sameBits(soft, hard)) {
      report(std::string(name) + " " + hexOf(a) + ": " + hexOf(soft) + ", x87 " + hexOf(hard));
    }
  }
  void check(const char* name, Extended a, std::uint64_t soft, std::uint64_t hard) {
    if (soft != hard) {
      report(std::string(name) + " " + hexOf(a));
    }
  }
  void report(const std::string& what) {
    if (++failures_ <= 8) {
      ADD_FAILURE() << what;
    }
  }

  long checked_ = 0;
  long failures_ = 0;
};

TEST(ExtendedAgainstX87, RandomOperands) {
  Operands operands(1);
  Differential check;
  for (int i = 0; i < 300000; ++i) {
    const Extended a = operands.any();
    const Extended b = operands.any();
    check.pair(a, b);
    check.single(a);
  }
}

// Sums and differences at every distance between the exponents, both ways round.
TEST(ExtendedAgainstX87, EveryExponentDistance) {
  Operands operands(2);
  Differential check;
  for (int distance = 0; distance <= 200; ++distance) {
    for (int i = 0; i < 300; ++i) {
      const int exponent = distance + 1 + operands.below(0x7FFE - distance);
      const Extended a = operands.withExponent(exponent);
      const Extended b = operands.withExponent(exponent - distance);
      check.pair(a, b);
      check.pair(b, a);
    }
  }
}

// Addends whose bits below the larger operand's last place are exactly half
// of it, so the sum is a tie; and near-equal operands that cancel.
TEST(ExtendedAgainstX87, TiesAndCancellation) {
  Operands operands(3);
  Differential check;
  for (int i = 0; i < 100000; ++i) {
    const int exponent = 200 + operands.below(0x7FFE - 400);
    const Extended a = operands.withExponent(exponent);
    const int distance = 1 + operands.below(63);
    const std::uint64_t tail = std::uint64_t{1} << (distance - 1);
    const std::uint64_t tied = (operands.significand() & ~((tail << 1) - 1)) | tail | top;
    const Extended b = Extended::fromBits(operands.bits() & 1U, static_cast<std::uint16_t>(exponent - distance), tied);
    check.pair(a, b);
    const std::uint64_t near = a.significand() + static_cast<std::uint64_t>(operands.below(7)) - 3;
    const Extended c =
        Extended::fromBits(!a.negative(), static_cast<std::uint16_t>(exponent - operands.below(2)), near | top);
    check.pair(a, c);
    check.pair(a, -c);
  }
}

// Products and quotients whose exponents land around the subnormal range and
// the overflow threshold, and values around the double's own limits.
TEST(ExtendedAgainstX87, SubnormalAndOverflowEdges) {
  Operands operands(4);
  Differential check;
  for (int i = 0; i < 100000; ++i) {
    const int ea = 1 + operands.below(0x7FFE);
    const int target = operands.below(2) == 0 ? -64 + operands.below(70) : 0x7FFE - 4 + operands.below(8);
    const int forProduct = target - ea + Extended::bias;  // ea + eb - bias is near the target
    const int forQuotient = ea - target + Extended::bias;
    check.pair(operands.withExponent(ea), operands.withExponent(forProduct));
    check.pair(operands.withExponent(ea), operands.withExponent(forQuotient));
    check.single(operands.withExponent(Extended::bias - 1022 - operands.below(70)));  // the double's subnormals
    check.single(operands.withExponent(Extended::bias + 1022 + operands.below(3)));   // and its top
    // Ties at the double's rounding position.
    const Extended tie =
        Extended::fromBits(false, static_cast<std::uint16_t>(Extended::bias - 1080 + operands.below(2200)),
                           (operands.significand() & ~std::uint64_t{0x7FF}) | 0x400);
    check.single(tie);
  }
}

TEST(ExtendedAgainstX87, Conversions) {
  Operands operands(5);
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 8; ++i) {
    const double d = doubleFromBits(operands.bits() >> operands.below(12));  // many subnormals too
    const auto n = static_cast<int>(operands.bits());
    const std::uint64_t u = operands.bits() >> operands.below(64);
    const bool same = sameBits(Extended(d), fromX87(static_cast<long double>(d))) &&
                      sameBits(Extended(n), fromX87(static_cast<long double>(n))) &&
                      sameBits(Extended(u), fromX87(static_cast<long double>(u)));
    if (!same) {
      ++failures;
      ADD_FAILURE() << d << " " << n << " " << u;
    }
  }
  for (const double d : {0.0, -0.0, DBL_TRUE_MIN, DBL_MIN, DBL_MAX, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::signaling_NaN(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_PRED2(sameBits, Extended(d), fromX87(static_cast<long double>(d))) << d;
  }
}
#else
TEST(ExtendedAgainstX87, RandomOperands) { GTEST_SKIP() << "no x87 unit on this platform to compare with"; }
#endif

}  // namespace
}  // namespace pesalibra
