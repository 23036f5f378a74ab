// The logarithm and the exponential of Extended, with a 128-bit significand
// inside. A 64-bit result rounded from 128 good bits is the exact value
// rounded, except where the exact value lies within about 2^-120 of halfway
// between two 64-bit values; and the power keeps the logarithm's product with
// the exponent to 128 bits, so no error of the logarithm is magnified.

#include "format/extended.h"

#include <array>
#include <cstdint>

#include "format/uint128.h"

namespace pesalibra {
namespace {

// sign x significand x 2^(exponent - 127), the significand's bit 127 set (or
// the whole value 0). Operations truncate: each is off by less than 2^-126
// relative, which the callers' error budget absorbs many times over.
struct Wide {
  bool negative = false;
  int exponent = 0;
  Uint128 significand = 0;
};

constexpr Wide normalised(bool negative, int exponent, Uint128 significand) {
  if (significand == 0) {
    return {};
  }
  const int shift = countLeadingZeros(significand);
  return {negative, exponent - shift, significand << shift};
}

constexpr Wide wideFromInteger(std::int64_t n) {
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  return normalised(n < 0, 127, magnitude);
}

constexpr Wide wideFromExtended(Extended x) {  // x finite
  if (x.isZero()) {
    return {};
  }
  const extended_detail::Unpacked u = extended_detail::unpack(x);
  return {u.negative, u.exponent, Uint128{u.significand} << 64};
}

constexpr Wide negated(Wide a) {
  a.negative = !a.negative && a.significand != 0;
  return a;
}

constexpr Wide add(Wide a, Wide b) {
  if (a.significand == 0) {
    return b;
  }
  if (b.significand == 0) {
    return a;
  }
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
    const Wide larger = b;
    b = a;
    a = larger;
  }
  const int distance = a.exponent - b.exponent;
  // One bit of headroom for the carry of a sum.
  const Uint128 big = a.significand >> 1;
  const Uint128 small = distance >= 127 ? 0 : (b.significand >> 1) >> distance;
  const Uint128 sum = a.negative == b.negative ? big + small : big - small;
  return normalised(a.negative, a.exponent + 1, sum);
}

constexpr Wide multiply(Wide a, Wide b) {
  if (a.significand == 0 || b.significand == 0) {
    return {};
  }
  const auto aHigh = static_cast<std::uint64_t>(a.significand >> 64);
  const auto aLow = static_cast<std::uint64_t>(a.significand);
  const auto bHigh = static_cast<std::uint64_t>(b.significand >> 64);
  const auto bLow = static_cast<std::uint64_t>(b.significand);
  const Uint128 high = Uint128{aHigh} * bHigh;
  const Uint128 middle1 = Uint128{aHigh} * bLow;
  const Uint128 middle2 = Uint128{aLow} * bHigh;
  const Uint128 low = Uint128{aLow} * bLow;
  const Uint128 carries = (low >> 64) + static_cast<std::uint64_t>(middle1) + static_cast<std::uint64_t>(middle2);
  const Uint128 top = high + (middle1 >> 64) + (middle2 >> 64) + (carries >> 64);  // >= 2^126
  const bool negative = a.negative != b.negative;
  if ((top >> 127) != 0) {
    return {negative, a.exponent + b.exponent + 1, top};
  }
  const auto nextBit = static_cast<std::uint64_t>(carries >> 63) & 1U;
  return {negative, a.exponent + b.exponent, (top << 1) | nextBit};
}

constexpr Wide divide(Wide a, Wide b) {  // b nonzero
  if (a.significand == 0) {
    return {};
  }
  // floor(a x 2^127 / b) by long division, one quotient bit per step.
  Uint128 remainder = a.significand;
  Uint128 quotient = 0;
  if (remainder >= b.significand) {
    quotient = 1;
    remainder -= b.significand;
  }
  for (int i = 0; i < 127; ++i) {
    const bool carry = (remainder >> 127) != 0;
    remainder <<= 1;
    quotient <<= 1;
    if (carry || remainder >= b.significand) {
      remainder -= b.significand;
      quotient |= 1;
    }
  }
  return normalised(a.negative != b.negative, a.exponent - b.exponent, quotient);
}

// ln 2 = 2 atanh(1/3) = sum over k of 2 / ((2k + 1) 3^(2k + 1)).
constexpr Wide computeLn2() {
  const Wide third = divide(wideFromInteger(1), wideFromInteger(3));
  const Wide ninth = multiply(third, third);
  Wide term = third;
  Wide sum;
  for (int k = 0; k < 44; ++k) {  // 9^-44 < 2^-139
    sum = add(sum, divide(term, wideFromInteger(2 * k + 1)));
    term = multiply(term, ninth);
  }
  Wide ln2 = sum;
  ln2.exponent += 1;
  return ln2;
}

constexpr Wide ln2 = computeLn2();
constexpr Wide twoOverLn2 = divide(wideFromInteger(2), ln2);

// atanh(s) = s x sum of z^k / (2k + 1), z = s^2 <= 0.0295 here: 26 terms
// bring the next below 2^-132.
constexpr int atanhTerms = 26;
constexpr std::array<Wide, atanhTerms> makeOddReciprocals() {
  std::array<Wide, atanhTerms> table{};
  for (int k = 0; k < atanhTerms; ++k) {
    table[static_cast<std::size_t>(k)] = divide(wideFromInteger(1), wideFromInteger(2 * k + 1));
  }
  return table;
}
constexpr std::array<Wide, atanhTerms> oddReciprocals = makeOddReciprocals();

// e^x = sum of x^k / k! for 0 <= x < ln 2: 34 terms bring the next below 2^-136.
constexpr int expTerms = 34;
constexpr std::array<Wide, expTerms> makeInverseFactorials() {
  std::array<Wide, expTerms> table{};
  Wide value = wideFromInteger(1);
  for (int k = 0; k < expTerms; ++k) {
    if (k > 0) {
      value = divide(value, wideFromInteger(k));
    }
    table[static_cast<std::size_t>(k)] = value;
  }
  return table;
}
constexpr std::array<Wide, expTerms> inverseFactorials = makeInverseFactorials();

// 0xB504F333F9DE6484: the top 64 bits of sqrt(2) x 2^63.
constexpr std::uint64_t sqrt2Significand = 0xB504F333F9DE6484ULL;

// log2 x for finite x > 0, x != 1: never 0.
Wide log2Wide(Extended x) {
  const extended_detail::Unpacked u = extended_detail::unpack(x);
  // x = m x 2^k with sqrt(1/2) <= m < sqrt(2); m - 1 and m + 1 are exact.
  int k = u.exponent;
  Wide m{false, 0, Uint128{u.significand} << 64};
  if (u.significand >= sqrt2Significand) {
    m.exponent = -1;
    ++k;
  }
  const Wide one = wideFromInteger(1);
  const Wide s = divide(add(m, negated(one)), add(m, one));  // |s| <= 0.1716
  const Wide z = multiply(s, s);
  Wide series = oddReciprocals[atanhTerms - 1];
  for (int i = atanhTerms - 2; i >= 0; --i) {
    series = add(oddReciprocals[static_cast<std::size_t>(i)], multiply(z, series));
  }
  const Wide logOfM = multiply(multiply(s, series), twoOverLn2);  // 2 atanh(s) / ln 2
  return add(wideFromInteger(k), logOfM);
}

// The largest magnitude of t for which 2^t can be finite and nonzero in the
// format lies below 2^15.
constexpr int exponentLimit = 15;

// 2^t rounded once, for |t| < 2^15.
Extended exp2Wide(Wide t) {
  // n = floor(t), f = t - n in [0, 1).
  std::int64_t n = 0;
  if (t.significand != 0) {
    if (t.exponent >= 0) {
      const int fractionBits = 127 - t.exponent;
      const auto whole = static_cast<std::int64_t>(t.significand >> fractionBits);
      const bool fraction = (t.significand & ((Uint128{1} << fractionBits) - 1)) != 0;
      n = t.negative ? -whole - (fraction ? 1 : 0) : whole;
    } else {
      n = t.negative ? -1 : 0;
    }
  }
  const Wide f = add(t, wideFromInteger(-n));
  const Wide x = multiply(f, ln2);
  Wide series = inverseFactorials[expTerms - 1];
  for (int i = expTerms - 2; i >= 0; --i) {
    series = add(inverseFactorials[static_cast<std::size_t>(i)], multiply(x, series));
  }
  return extended_detail::roundPack(false, series.exponent + static_cast<int>(n), series.significand);
}

bool beyondLimit(const Wide& t) { return t.significand != 0 && t.exponent >= exponentLimit; }

// The power once its logarithm t is known: 0 or infinity beyond the range.
Extended exp2OrLimit(const Wide& t) {
  if (beyondLimit(t)) {
    return t.negative ? Extended::zero(false) : Extended::infinity(false);
  }
  return exp2Wide(t);
}

}  // namespace

Extended log2(Extended x) noexcept {
  if (x.isNaN()) {
    return extended_detail::quiet(x);
  }
  if (x.isZero()) {
    return Extended::infinity(true);
  }
  if (x.negative()) {
    return Extended::defaultNaN();
  }
  if (x.isInfinite()) {
    return x;
  }
  if (x == Extended(1)) {
    return Extended::zero(false);
  }
  const Wide l = log2Wide(x);
  return extended_detail::roundPack(l.negative, l.exponent, l.significand);
}

Extended exp2(Extended x) noexcept {
  if (x.isNaN()) {
    return extended_detail::quiet(x);
  }
  if (x.isInfinite()) {
    return x.negative() ? Extended::zero(false) : x;
  }
  return exp2OrLimit(wideFromExtended(x));
}

Extended powerOfPositive(Extended base, Extended exponent) noexcept {
  if (base.isNaN() || exponent.isNaN()) {
    return extended_detail::propagateNaN(base, exponent);
  }
  if (base.negative() && !base.isZero()) {
    return Extended::defaultNaN();
  }
  if (exponent.isZero() || base == Extended(1)) {
    return Extended(1);
  }
  if (base.isZero() || base.isInfinite() || exponent.isInfinite()) {
    // The logarithm is infinite, or the exponent is: t = exponent x log2 base.
    const bool logNegative = base.isZero() || (base.isFinite() && base < Extended(1));
    const bool tNegative = logNegative != exponent.negative();
    return tNegative ? Extended::zero(false) : Extended::infinity(false);
  }
  return exp2OrLimit(multiply(wideFromExtended(exponent), log2Wide(base)));
}

}  // namespace pesalibra
