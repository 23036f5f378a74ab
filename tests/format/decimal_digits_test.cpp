// decimalDigits against an exact decimal expansion computed here with a
// small base-10^9 big integer: every finite double m x 2^k is an integer
// (k >= 0) or m x 5^-k / 10^-k, so its full decimal digits are those of one
// big integer, and rounding them to 16 digits is string work.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "format/extended.h"

#include "format/decimal_digits.h"

namespace pesalibra {
namespace {

// Little-endian limbs of 10^9.
class BigInteger {
 public:
  explicit BigInteger(std::uint64_t value) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    }
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  void multiplyByPower(std::uint32_t factor, int count) {
    // Chunks of factor^c below 2^32 keep each limb product within 64 bits.
    std::uint32_t chunk = 1;
    for (int i = 0; i < count; ++i) {
      if (std::uint64_t{chunk} * factor > 0xFFFFFFFFULL) {
        multiply(chunk);
        chunk = 1;
      }
      chunk *= factor;
    }
    multiply(chunk);
  }

  [[nodiscard]] std::string decimal() const {
    if (limbs_.empty()) {
      return "0";
    }
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string part = std::to_string(limbs_[i]);
      text.append(9 - part.size(), '0').append(part);
    }
    return text;
  }

 private:
  static constexpr std::uint64_t base = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

struct Reference {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Exact |x| rounded to 16 digits, ties to even, trailing zeros removed.
Reference exactDigits(double x) {
  if (x == 0.0) {
    return {false, "0", 0};
  }
  Reference ref;
  ref.negative = std::signbit(x);
  int binaryExponent = 0;
  const double fraction = std::frexp(std::fabs(x), &binaryExponent);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 64));  // exact: 53 bits shifted
  const int k = binaryExponent - 64;
  BigInteger n(m);
  int pointShift = 0;  // |x| = n x 10^pointShift
  if (k >= 0) {
    n.multiplyByPower(2, k);
  } else {
    n.multiplyByPower(5, -k);
    pointShift = k;
  }
  std::string all = n.decimal();
  ref.exponent = static_cast<int>(all.size()) + pointShift;
  if (all.size() > 16) {
    const std::string kept = all.substr(0, 16);
    const char first = all[16];
    const bool beyondHalf = all.find_first_not_of('0', 17) != std::string::npos;
    bool up = first > '5' || (first == '5' && beyondHalf);
    if (first == '5' && !beyondHalf) {
      up = (kept.back() - '0') % 2 == 1;
    }
    all = kept;
    if (up) {
      int i = 15;
      while (i >= 0 && all[static_cast<std::size_t>(i)] == '9') {
        all[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i < 0) {
        all.assign(16, '0');
        all[0] = '1';
        ++ref.exponent;
      } else {
        ++all[static_cast<std::size_t>(i)];
      }
    }
  }
  all.erase(all.find_last_not_of('0') + 1);
  ref.digits = all;
  return ref;
}

void expectExact(double x) {
  const Reference ref = exactDigits(x);
  const DigitForm form = decimalDigits(x);
  EXPECT_EQ(form.negative, ref.negative) << x;
  EXPECT_EQ(std::string(form.digitView()), ref.digits) << "x = " << std::hexfloat << x;
  EXPECT_EQ(form.exponent, ref.exponent) << "x = " << std::hexfloat << x;
}

TEST(DecimalDigitsReference, SelfCheck) {
  const Reference half = exactDigits(0.5);
  EXPECT_EQ(half.digits, "5");
  EXPECT_EQ(half.exponent, 0);
  const Reference third = exactDigits(1.0 / 3.0);
  EXPECT_EQ(third.digits, "3333333333333333");
  const Reference tenth = exactDigits(0.1);  // 0.1000000000000000055511...
  EXPECT_EQ(tenth.digits, "1");
  EXPECT_EQ(tenth.exponent, 0);
}

TEST(DecimalDigits, WorkedExamples) {
  struct Case {
    double x;
    bool negative;
    const char* digits;
    int exponent;
  };
  const Case cases[] = {
      {-12.5, true, "125", 2},
      {0.5, false, "5", 0},
      {1000.0, false, "1", 4},
      {1.0 / 3.0, false, "3333333333333333", 0},
      {0.1 + 0.2, false, "3", 0},
      {2.0 / 3.0, false, "6666666666666666", 0},  // 0.66666666666666662965...
      {1e16, false, "1", 17},
      {1e-16, false, "1", -15},
      {DBL_MAX, false, "1797693134862316", 309},
      {DBL_MIN, false, "2225073858507201", -307},
      {std::numeric_limits<double>::denorm_min(), false, "4940656458412465", -323},
      {9007199254740993.0, false, "9007199254740992", 16},  // 2^53 + 1 reads as 2^53
  };
  for (const Case& c : cases) {
    const DigitForm form = decimalDigits(c.x);
    EXPECT_EQ(form.negative, c.negative) << c.x;
    EXPECT_EQ(form.digitView(), c.digits) << c.x;
    EXPECT_EQ(form.exponent, c.exponent) << c.x;
  }
}

TEST(DecimalDigits, ZeroOfEitherSign) {
  for (double zero : {0.0, -0.0}) {
    const DigitForm form = decimalDigits(zero);
    EXPECT_FALSE(form.negative);
    EXPECT_EQ(form.digitView(), "0");
    EXPECT_EQ(form.exponent, 0);
  }
}

TEST(DecimalDigits, NonFiniteIsHarmless) {
  for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    const DigitForm form = decimalDigits(x);
    EXPECT_GE(form.count, 1);
    EXPECT_LE(form.count, 16);
  }
}

// Values exactly halfway at the 17th digit, and their neighbours.
TEST(DecimalDigits, RoundToEvenAtExactTies) {
  struct Case {
    double x;
    const char* digits;
  };
  const Case cases[] = {
      {1000000000000000.5, "1"},                 // tie, 0 is even
      {1000000000000001.5, "1000000000000002"},  // tie, up to even
      {1000000000000002.5, "1000000000000002"},  // tie, down to even
      {100000000000000.25, "1000000000000002"},  // ...2|5 stays
      {100000000000000.75, "1000000000000008"},  // ...7|5 goes up
      {10000000000000.125, "1000000000000012"},  // x.125
      {10000000000000.375, "1000000000000038"},  // x.375
      {10000000000000.625, "1000000000000062"},  // x.625
      {10000000000000.875, "1000000000000088"},  // x.875
      {std::nextafter(1000000000000000.5, 2e15), "1000000000000001"},
      {std::nextafter(1000000000000001.5, 0.0), "1000000000000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimalDigits(c.x).digitView(), c.digits) << std::hexfloat << c.x;
    expectExact(c.x);
  }
}

TEST(DecimalDigits, PowersOfTwoAndTen) {
  for (int k = -1074; k <= 1023; ++k) {
    expectExact(std::ldexp(1.0, k));
  }
  for (int k = -323; k <= 308; ++k) {
    // The nearest double can lie more than half a 16th-digit unit from 10^k
    // (1e-303 is 9.9999999999999993051e-304), so only the exact powers must read "1".
    const double x = std::strtod(std::string("1e").append(std::to_string(k)).c_str(), nullptr);
    if (k >= 0 && k <= 22) {
      const DigitForm form = decimalDigits(x);
      EXPECT_EQ(form.digitView(), "1") << k;
      EXPECT_EQ(form.exponent, k + 1) << k;
    }
    expectExact(x);
    expectExact(std::nextafter(x, 0.0));
    expectExact(std::nextafter(x, DBL_MAX));
  }
}

TEST(DecimalDigits, BoundariesOfTheDoubleRange) {
  const double denormMin = std::numeric_limits<double>::denorm_min();
  for (double x :
       {denormMin, 2 * denormMin, 3 * denormMin, std::nextafter(DBL_MIN, 0.0), DBL_MIN, std::nextafter(DBL_MIN, 1.0),
        DBL_MAX, std::nextafter(DBL_MAX, 0.0), -DBL_MAX, 0x1p127, std::nextafter(0x1p127, 0.0), 0x1p126 * 1.5, 1e-7,
        9.99999999999999e-8, 9999999999999999.0, 9999999999999998.0, 999999999999999.9, 0.999999999999999999}) {
    expectExact(x);
  }
}

TEST(DecimalDigits, RandomBitPatterns) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const double x = doubleFromBits(random());
    if (std::isfinite(x)) {
      expectExact(x);
    }
  }
}

// The range the integer path serves, where nearly every program value lies.
TEST(DecimalDigits, RandomValuesOfEveryDayMagnitude) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-30, 130);
  for (int i = 0; i < 50000; ++i) {
    const auto significand = static_cast<double>(random() >> 11);  // 53 random bits
    const double x = std::ldexp(significand, exponent(random) - 53);
    expectExact((i % 2 == 0) ? x : -x);
  }
}

// Numbers with few digits, and their neighbours: where a 16-digit
// rounding is closest to a tie.
TEST(DecimalDigits, ShortDecimalsAndNeighbours) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> power(-20, 25);
  for (int i = 0; i < 5000; ++i) {
    const std::string text =
        std::to_string(random() % 100000000000000000ULL).append("e").append(std::to_string(power(random)));
    const double x = std::strtod(text.c_str(), nullptr);
    expectExact(x);
    expectExact(std::nextafter(x, 0.0));
    expectExact(std::nextafter(x, DBL_MAX));
  }
}

}  // namespace
}  // namespace pesalibra
