// decimalDigits: the exact value of a double rounded to 16 significant
// digits, ties to even.
//
// A finite double is m x 2^k with m < 2^53. When the scaled value
// m x 2^k x 10^s needed for 16 digits can be formed exactly in 128 bits, the
// digits and the rounding come from integer arithmetic alone: that covers
// every value from about 1e-7 up to 2^127, the whole range the form uses.
// Everything else is scaled exactly in a wide integer: slower, and only
// reached by values the form never shows.

#include "format/decimal_digits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "format/extended.h"
#include "format/uint128.h"
#include "format/wide_integer.h"

namespace pesalibra {
namespace {

constexpr int significantDigits = 16;
constexpr std::uint64_t lowest16 = 1000000000000000ULL;  // 10^15
constexpr std::uint64_t beyond16 = 10 * lowest16;        // 10^16

constexpr int largestPower = 38;  // 10^38 < 2^128 <= 10^39

struct PowerTable {
  Uint128 values[largestPower + 1];
};

constexpr PowerTable makePowers() {
  PowerTable table{};
  Uint128 power = 1;
  for (int i = 0; i <= largestPower; ++i) {
    table.values[i] = power;
    power *= 10;
  }
  return table;
}

constexpr PowerTable powers = makePowers();

// The 16-digit integer N and exponent e with |x| ~ N x 10^(e - 16).
struct Scaled {
  std::uint64_t digits = 0;
  int exponent = 0;
};

// Rounds q + remainder/divisor to an integer, ties to even.
constexpr std::uint64_t roundHalfEven(std::uint64_t q, Uint128 remainder, Uint128 divisor) {
  const Uint128 twice = remainder * 2;  // remainder < divisor < 2^127 in every use
  if (twice > divisor || (twice == divisor && (q & 1U) != 0)) {
    ++q;
  }
  return q;
}

// Whether a scaled value has exactly 16 digits; otherwise `correction` says
// which way the exponent guess was off.
bool hasSixteenDigits(Uint128 value, int& correction) {
  if (value >= beyond16) {
    correction = 1;
    return false;
  }
  if (value < lowest16) {
    correction = -1;
    return false;
  }
  return true;
}

// Integer value v < 2^127 with v >= 1, the exponent guess e (v below 10^e).
// Returns false when the guess was wrong and tells which way through `exponent`.
bool scaleWhole(Uint128 v, int exponent, Scaled& out, int& correction) {
  if (exponent <= significantDigits) {
    const Uint128 n = v * powers.values[significantDigits - exponent];
    if (!hasSixteenDigits(n, correction)) {
      return false;
    }
    out = {static_cast<std::uint64_t>(n), exponent};
    return true;
  }
  const Uint128 divisor = powers.values[exponent - significantDigits];
  const Uint128 q = v / divisor;
  if (!hasSixteenDigits(q, correction)) {
    return false;
  }
  out = {roundHalfEven(static_cast<std::uint64_t>(q), v % divisor, divisor), exponent};
  return true;
}

// Value m / 2^shift with 0 < shift < 128 and m < 2^53; needs e >= -6 so that
// m x 10^(16 - e) fits in 128 bits.
bool scaleFraction(std::uint64_t m, int shift, int exponent, Scaled& out, int& correction) {
  const Uint128 n = Uint128{m} * powers.values[significantDigits - exponent];
  const Uint128 q = n >> shift;
  if (!hasSixteenDigits(q, correction)) {
    return false;
  }
  const Uint128 divisor = Uint128{1} << shift;
  out = {roundHalfEven(static_cast<std::uint64_t>(q), n & (divisor - 1), divisor), exponent};
  return true;
}

// The exact integer path. False when the value lies outside its range.
bool scaleExactly(double magnitude, Scaled& out) {
  const std::uint64_t bits = doubleBits(magnitude);
  const auto biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  if (biased == 0) {
    return false;  // subnormal: far below the integer path's range
  }
  // magnitude = m x 2^k with m a 53-bit integer, and 2^(b-1) <= magnitude < 2^b.
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int k = biased - 1075;
  const int b = k + 53;
  // 10^e is the first power of ten above the magnitude for e = ceil(b log10 2)
  // or one less; start from floor((b - 1) log10 2) + 1 and correct.
  int exponent = ((b - 1) * 78913 >> 18) + 1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (exponent > largestPower || exponent < -6) {
      return false;
    }
    int correction = 0;
    bool done = false;
    if (k >= 0) {
      if (k > 73) {
        return false;
      }
      done = scaleWhole(Uint128{m} << k, exponent, out, correction);
    } else {
      if (exponent > significantDigits) {
        return false;
      }
      done = scaleFraction(m, -k, exponent, out, correction);
    }
    if (done) {
      return true;
    }
    exponent += correction;
  }
  return false;
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of value < 10^8, leading zeros included.
void writeEightDigits(char* out, std::uint32_t value) {
  for (int i = 6; i >= 0; i -= 2) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    out[i] = digitPairs[2 * static_cast<std::size_t>(pair)];
    out[i + 1] = digitPairs[2 * pair + 1];
  }
}

// Wide enough for the significand of any double times 10^341, or shifted up
// by 971 bits.
using ScalingInteger = WideInteger<2304>;

constexpr std::uint64_t lowest17 = 10 * lowest16;
constexpr std::uint64_t beyond17 = 10 * beyond16;

// The exact path for every finite double: 17 digits of m x 2^k x 10^(17 - e)
// and whether anything lies below them, then one rounding, ties to even.
Scaled scaleByWideInteger(double magnitude) {
  const std::uint64_t bits = doubleBits(magnitude);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int k = biased == 0 ? -1074 : biased - 1075;
  int bitLength = 64;
  while ((m >> (bitLength - 1)) == 0) {
    --bitLength;
  }
  const int b = k + bitLength;  // 2^(b-1) <= magnitude < 2^b
  int exponent = (b - 1) >= 0 ? ((b - 1) * 78913 >> 18) + 1 : -((-(b - 1) * 78913) >> 18);
  for (;;) {
    ScalingInteger value(m);
    bool inexact = false;
    const int power = 17 - exponent;
    if (power >= 0) {
      for (int left = power; left > 0; left -= 9) {
        value.multiplyBy(static_cast<std::uint32_t>(powers.values[left < 9 ? left : 9]));
      }
      if (k >= 0) {
        value.shiftLeft(k);
      } else {
        inexact = value.shiftRight(-k);
      }
    } else {
      value.shiftLeft(k);  // here the magnitude is at least 10^17, so k > 0
      for (int left = -power; left > 0; left -= 9) {
        inexact = value.divideBy(static_cast<std::uint32_t>(powers.values[left < 9 ? left : 9])) || inexact;
      }
    }
    if (!value.fits64() || value.low64() >= beyond17) {
      ++exponent;
      continue;
    }
    const std::uint64_t seventeen = value.low64();
    if (seventeen < lowest17) {
      --exponent;
      continue;
    }
    std::uint64_t digits = seventeen / 10;
    const std::uint64_t dropped = seventeen % 10;
    if (dropped > 5 || (dropped == 5 && (inexact || (digits & 1U) != 0))) {
      ++digits;
    }
    return {digits, exponent};
  }
}

}  // namespace

DigitForm decimalDigits(double x) noexcept {
  DigitForm form;
  if (x == 0.0 || !std::isfinite(x)) {
    return form;  // zero of either sign; non-finite values show as zero too
  }
  form.negative = std::signbit(x);
  const double magnitude = std::fabs(x);

  Scaled scaled;
  if (!scaleExactly(magnitude, scaled)) {
    scaled = scaleByWideInteger(magnitude);
  }
  if (scaled.digits >= beyond16) {  // rounding carried into a 17th digit: 10^16
    scaled.digits /= 10;
    ++scaled.exponent;
  }

  // Two independent halves of eight digits, two digits per step, keep the
  // chain of divisions short.
  char digits[significantDigits];
  writeEightDigits(digits, static_cast<std::uint32_t>(scaled.digits / 100000000U));
  writeEightDigits(digits + 8, static_cast<std::uint32_t>(scaled.digits % 100000000U));
  int count = significantDigits;
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  for (int i = 0; i < count; ++i) {
    form.digits[static_cast<std::size_t>(i)] = digits[i];
  }
  form.count = static_cast<std::uint8_t>(count);
  form.exponent = scaled.exponent;
  return form;
}

}  // namespace pesalibra
