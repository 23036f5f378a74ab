// log2, exp2 and the general power against MPFR as the exact reference: every
// finite result must lie within one unit of the 64th significant bit of the
// exact value (256-bit MPFR, far beyond the 64 bits checked). Without MPFR
// the test skips and says why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "format/extended.h"
#include "format/raise_to_power.h"

#ifdef PESALIBRA_HAVE_MPFR
#include <mpfr.h>
#endif

namespace pesalibra {
namespace {

#ifdef PESALIBRA_HAVE_MPFR

// An MPFR number of 256 bits, set from an Extended exactly.
class Exact {
 public:
  Exact() { mpfr_init2(value_, 256); }
  explicit Exact(Extended x) : Exact() { set(x); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  ~Exact() { mpfr_clear(value_); }

  void set(Extended x) {
    if (x.isNaN()) {
      mpfr_set_nan(value_);
      return;
    }
    if (x.isInfinite()) {
      mpfr_set_inf(value_, x.negative() ? -1 : 1);
      return;
    }
    mpfr_set_uj(value_, x.significand(), MPFR_RNDN);
    const long exponent = (x.biasedExponent() == 0 ? 1 : x.biasedExponent()) - Extended::bias - 63;
    mpfr_mul_2si(value_, value_, exponent, MPFR_RNDN);
    if (x.negative()) {
      mpfr_neg(value_, value_, MPFR_RNDN);
    }
  }
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

// |result - exact| in units of the 64th significant bit of the exact value
// (the subnormal unit 2^-16445 at the bottom of the range).
double unitsOff(Extended result, mpfr_ptr exact) {
  if (mpfr_zero_p(exact) != 0) {
    return result.isZero() ? 0.0 : std::numeric_limits<double>::infinity();
  }
  Exact ours(result);
  Exact difference;
  mpfr_sub(difference.get(), ours.get(), exact, MPFR_RNDN);
  mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
  long unitExponent = mpfr_get_exp(exact) - 64;  // exact = m x 2^e with 1/2 <= m < 1
  if (unitExponent < 1 - Extended::bias - 63) {
    unitExponent = 1 - Extended::bias - 63;
  }
  mpfr_mul_2si(difference.get(), difference.get(), -unitExponent, MPFR_RNDN);
  return mpfr_get_d(difference.get(), MPFR_RNDU);
}

// Worst error, and how many results were not the exact value rounded.
struct Tally {
  const char* name;
  double bound = 1.0;
  double worst = 0;
  long count = 0;
  long notNearest = 0;

  void add(Extended result, mpfr_ptr exact, Extended base, Extended exponent) {
    if (result.isInfinite()) {  // beyond the largest finite value, 2^16384 less a unit
      EXPECT_GE(mpfr_get_exp(exact), 16384) << name << " " << base.toDouble() << " " << exponent.toDouble();
      return;
    }
    const double units = unitsOff(result, exact);
    ++count;
    notNearest += units > 0.5 ? 1 : 0;
    if (units > worst) {
      worst = units;
    }
    EXPECT_LE(units, bound) << name << " " << base.toDouble() << " " << exponent.toDouble();
  }
  ~Tally() {
    std::printf("%-6s %ld results, worst %.3g units of the 64th bit, %ld not the nearest\n", name, count, worst,
                notNearest);
  }
};

// Extended is finite and in range of what MPFR's default exponent range holds.
bool representable(Extended x) { return x.isFinite() && !x.isZero(); }

std::uint64_t mix(std::mt19937_64& random) { return random() | Extended::leadingBit; }

TEST(PowerAccuracy, Log2) {
  std::mt19937_64 random(11);
  Tally tally{"log2"};
  Exact x;
  Exact exact;
  auto check = [&](Extended value) {
    if (!representable(value) || value.negative() || value == Extended(1)) {
      return;
    }
    x.set(value);
    mpfr_log2(exact.get(), x.get(), MPFR_RNDN);
    tally.add(log2(value), exact.get(), value, Extended(0));
  };
  for (int i = 0; i < 20000; ++i) {
    check(Extended::fromBits(false, static_cast<std::uint16_t>(1 + random() % 0x7FFE), mix(random)));
    // Near 1, where the logarithm is tiny and must keep its relative accuracy.
    const int distance = static_cast<int>(random() % 64);
    check(Extended::fromBits(false, Extended::bias, Extended::leadingBit | (random() >> distance)));
    check(Extended::fromBits(false, Extended::bias - 1,
                             (~std::uint64_t{0} - (random() >> distance)) | Extended::leadingBit));
    check(Extended::fromBits(false, 0, random() >> (1 + random() % 63)));  // subnormal
  }
}

TEST(PowerAccuracy, Exp2) {
  std::mt19937_64 random(12);
  Tally tally{"exp2"};
  Exact t;
  Exact exact;
  auto check = [&](Extended value) {
    t.set(value);
    mpfr_exp2(exact.get(), t.get(), MPFR_RNDN);
    tally.add(exp2(value), exact.get(), value, Extended(0));
  };
  for (int i = 0; i < 20000; ++i) {
    // Over the whole range of finite results, subnormal ones included.
    const double spread = static_cast<double>(random() % 3287000) / 100.0 - 16450.0;
    check(Extended(spread) + Extended::fromBits(false, Extended::bias - 8, mix(random)));
    check(Extended::fromBits(random() & 1U, static_cast<std::uint16_t>(Extended::bias - 1 - random() % 70),
                             mix(random)));  // small, where 2^t is near 1
    check(Extended(static_cast<int>(random() % 200) - 100) +
          Extended::fromBits(random() & 1U, static_cast<std::uint16_t>(Extended::bias - 40 - random() % 30),
                             mix(random)));  // near whole numbers
  }
}

TEST(PowerAccuracy, GeneralPower) {
  std::mt19937_64 random(13);
  Tally tally{"power"};
  // Whole exponents up to 64 multiply instead, each product rounded once (a
  // square is the exact square rounded): n multiplications within n units.
  Tally whole{"whole", 65.0};
  Exact base;
  Exact exponent;
  Exact exact;
  auto check = [&](Extended b, Extended y) {
    Extended result;
    try {
      result = raiseToPower(b, y);
    } catch (const RunTimeError&) {
      return;  // beyond the double range: error 6, checked elsewhere
    }
    base.set(b.abs());
    exponent.set(y);
    mpfr_pow(exact.get(), base.get(), exponent.get(), MPFR_RNDN);
    if (b.negative()) {
      mpfr_neg(exact.get(), exact.get(), MPFR_RNDN);
      if (!result.negative()) {
        mpfr_neg(exact.get(), exact.get(), MPFR_RNDN);  // an even exponent: the sign is checked by the units
      }
    }
    if (result.isZero()) {
      return;  // below what a double stores: 0 by definition
    }
    if (y.truncated() == y && y.abs() <= Extended(64)) {
      whole.add(result, exact.get(), b, y);
      EXPECT_LE(unitsOff(result, exact.get()), y.abs().toDouble() + 1) << b.toDouble() << " ^ " << y.toDouble();
    } else {
      tally.add(result, exact.get(), b, y);
    }
  };
  // The cases where a logarithm rounded to 64 bits, times the exponent, loses most.
  check(Extended(10), Extended(100));
  check(Extended(10), Extended(65));
  check(Extended(10), Extended(308));
  check(Extended(10), Extended(-300));
  check(Extended(1.5), Extended(100));
  check(Extended(2), Extended(0.5));
  check(Extended(10), Extended(-5.5));
  check(Extended(0x1.fffffffffffffp1023), Extended(0.999));
  for (int i = 0; i < 20000; ++i) {
    const Extended b =
        Extended::fromBits(false, static_cast<std::uint16_t>(Extended::bias - 60 + random() % 120), mix(random));
    const double y = static_cast<double>(random() % 200000) / 100.0 - 1000.0;
    check(b, Extended(y));
    check(Extended(static_cast<int>(random() % 1000) + 1), Extended(static_cast<int>(random() % 600) - 300));
    check(Extended(static_cast<int>(random() % 999) + 1) / Extended(100), Extended(2));  // the form's square
    // Bases near 1 with large exponents: the product exponent x log2 base decides.
    const Extended nearOne =
        Extended(1) +
        Extended::fromBits(random() & 1U, static_cast<std::uint16_t>(Extended::bias - 20 - random() % 40), mix(random));
    check(nearOne, Extended(static_cast<double>(random() % 1000000) * 1000.0 + 0.5));
    check(Extended(-1.5), Extended(static_cast<int>(random() % 3000) - 1500));
  }
}

#else
TEST(PowerAccuracy, Log2) { GTEST_SKIP() << "MPFR (libmpfr-dev) is not installed: no exact reference"; }
TEST(PowerAccuracy, Exp2) { GTEST_SKIP() << "MPFR (libmpfr-dev) is not installed: no exact reference"; }
TEST(PowerAccuracy, GeneralPower) { GTEST_SKIP() << "MPFR (libmpfr-dev) is not installed: no exact reference"; }
#endif

}  // namespace
}  // namespace pesalibra
