#pragma once
// Extended: the program's arithmetic, in software. A value is the x87
// extended format: a sign, a 15-bit exponent (bias 16383) and a 64-bit
// significand with an explicit leading bit, with subnormals (exponent field
// 0), infinities and NaNs encoded as that format has them. Every operation
// rounds its exact result once, to nearest with ties to even, exactly as the
// x87 unit does with 64-bit precision; toDouble rounds once more, as the x87
// store to a double does. The results are the same on every platform.
//
// Example: Extended(72.0) / (x * x) with x = Extended(160.0) / Extended(100.0)
// stores as exactly 28.125, where double arithmetic gives 28.124999999999993.
//
// Everything here is integer arithmetic on 64- and 128-bit unsigned integers
// (Uint128), and constexpr, so tables of constants are computed exactly at
// build time.

#include <compare>
#include <cstdint>

#include "format/uint128.h"

namespace pesalibra {

// The bits of a double and back, usable in constant expressions.
constexpr std::uint64_t doubleBits(double x) noexcept { return __builtin_bit_cast(std::uint64_t, x); }
constexpr double doubleFromBits(std::uint64_t bits) noexcept { return __builtin_bit_cast(double, bits); }

class Extended {
 public:
  static constexpr int bias = 16383;
  static constexpr std::uint16_t specialExponent = 0x7FFF;  // infinities and NaNs
  static constexpr std::uint64_t leadingBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;

  constexpr Extended() noexcept = default;
  // Widening from double or from an integer is exact.
  constexpr explicit Extended(double value) noexcept;
  constexpr explicit Extended(int value) noexcept : Extended(fromInteger(value < 0, magnitudeOf(value))) {}
  constexpr explicit Extended(std::uint64_t value) noexcept : Extended(fromInteger(false, value)) {}

  // A value from its fields. The fields must be a valid encoding: the leading
  // bit set exactly when the exponent field is not 0.
  static constexpr Extended fromBits(bool negative, std::uint16_t biasedExponent, std::uint64_t significand) noexcept {
    Extended result;
    result.significand_ = significand;
    result.signExponent_ = static_cast<std::uint16_t>((negative ? 0x8000U : 0U) | (biasedExponent & 0x7FFFU));
    return result;
  }
  static constexpr Extended infinity(bool negative) noexcept { return fromBits(negative, specialExponent, leadingBit); }
  static constexpr Extended zero(bool negative) noexcept { return fromBits(negative, 0, 0); }
  // The NaN an invalid operation produces (the x87 "indefinite").
  static constexpr Extended defaultNaN() noexcept { return fromBits(true, specialExponent, leadingBit | quietBit); }

  [[nodiscard]] constexpr bool negative() const noexcept { return (signExponent_ & 0x8000U) != 0; }
  [[nodiscard]] constexpr std::uint16_t biasedExponent() const noexcept {
    return static_cast<std::uint16_t>(signExponent_ & 0x7FFFU);
  }
  [[nodiscard]] constexpr std::uint64_t significand() const noexcept { return significand_; }

  [[nodiscard]] constexpr bool isNaN() const noexcept {
    return biasedExponent() == specialExponent && significand_ != leadingBit;
  }
  [[nodiscard]] constexpr bool isInfinite() const noexcept {
    return biasedExponent() == specialExponent && significand_ == leadingBit;
  }
  [[nodiscard]] constexpr bool isFinite() const noexcept { return biasedExponent() != specialExponent; }
  [[nodiscard]] constexpr bool isZero() const noexcept { return biasedExponent() == 0 && significand_ == 0; }

  // The one rounding to double, as the x87 store does: to nearest, ties to
  // even, directly from 64 bits into the double's subnormal range, beyond the
  // largest double to infinity. A value rounded here was rounded once before,
  // to 64 bits, by the operation that produced it; that double rounding is the
  // arithmetic this program defines, not an accident.
  [[nodiscard]] constexpr double toDouble() const noexcept;

  [[nodiscard]] constexpr Extended abs() const noexcept { return fromBits(false, biasedExponent(), significand_); }
  // Rounded toward zero to a whole number; the sign stays.
  [[nodiscard]] constexpr Extended truncated() const noexcept;
  // Times 2^n, rounded once like any other result.
  [[nodiscard]] constexpr Extended scaledByPowerOfTwo(int n) const noexcept;

  friend constexpr Extended operator-(Extended a) noexcept {
    a.signExponent_ ^= 0x8000U;
    return a;
  }

 private:
  static constexpr std::uint64_t magnitudeOf(int value) noexcept {
    return value < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                     : static_cast<std::uint64_t>(value);
  }
  static constexpr Extended fromInteger(bool negative, std::uint64_t magnitude) noexcept {
    if (magnitude == 0) {
      return zero(negative);
    }
    const int shift = countLeadingZeros(magnitude);
    return fromBits(negative, static_cast<std::uint16_t>(bias + 63 - shift), magnitude << shift);
  }

  std::uint64_t significand_ = 0;
  std::uint16_t signExponent_ = 0;
};

namespace extended_detail {

// A finite nonzero value as significand x 2^(exponent - 63) with the
// significand's leading bit set; subnormals are normalised here.
struct Unpacked {
  bool negative;
  int exponent;
  std::uint64_t significand;
};

constexpr Unpacked unpack(Extended x) noexcept {
  if (x.biasedExponent() == 0) {
    const int shift = countLeadingZeros(x.significand());
    return {x.negative(), 1 - Extended::bias - shift, x.significand() << shift};
  }
  return {x.negative(), x.biasedExponent() - Extended::bias, x.significand()};
}

// Rounds r x 2^(exponent - 127), r with bit 127 set, to the nearest value of
// the format, ties to even: one rounding, at the subnormal position when the
// value lies below the normal range, to infinity beyond the largest value.
constexpr Extended roundPack(bool negative, int exponent, Uint128 r) noexcept {
  int biased = exponent + Extended::bias;
  if (biased >= Extended::specialExponent) {
    return Extended::infinity(negative);
  }
  if (biased <= 0) {
    const int shift = 1 - biased;
    if (shift >= 128) {
      r = r != 0 ? 1 : 0;
    } else {
      const Uint128 lost = r & ((Uint128{1} << shift) - 1);
      r = (r >> shift) | (lost != 0 ? 1 : 0);
    }
    biased = 0;
  }
  auto significand = static_cast<std::uint64_t>(r >> 64);
  const auto rest = static_cast<std::uint64_t>(r);
  constexpr std::uint64_t half = Extended::leadingBit;
  if (rest > half || (rest == half && (significand & 1U) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of the top: the next power of two
      significand = Extended::leadingBit;
      if (++biased == Extended::specialExponent) {
        return Extended::infinity(negative);
      }
    } else if (biased == 0 && (significand & Extended::leadingBit) != 0) {
      biased = 1;  // a subnormal rounded up to the smallest normal value
    }
  }
  return Extended::fromBits(negative, static_cast<std::uint16_t>(biased), significand);
}

// NaN operands as the x87 unit treats them: a signalling NaN is quieted; of
// a signalling and a quiet NaN the quiet one wins, of two alike the one with
// the larger significand.
constexpr Extended quiet(Extended x) noexcept {
  return Extended::fromBits(x.negative(), x.biasedExponent(), x.significand() | Extended::quietBit);
}
constexpr Extended propagateNaN(Extended a, Extended b) noexcept {
  if (a.isNaN() && b.isNaN()) {
    const bool aQuiet = (a.significand() & Extended::quietBit) != 0;
    const bool bQuiet = (b.significand() & Extended::quietBit) != 0;
    if (aQuiet != bQuiet) {
      return aQuiet ? a : quiet(b);
    }
    const Extended qa = quiet(a);
    const Extended qb = quiet(b);
    if (qa.significand() != qb.significand()) {
      return qa.significand() > qb.significand() ? qa : qb;
    }
    return qa.negative() ? qb : qa;
  }
  return quiet(a.isNaN() ? a : b);
}

constexpr Extended add(Extended a, Extended b) noexcept {
  if (a.isNaN() || b.isNaN()) {
    return propagateNaN(a, b);
  }
  if (a.isInfinite()) {
    return b.isInfinite() && a.negative() != b.negative() ? Extended::defaultNaN() : a;
  }
  if (b.isInfinite()) {
    return b;
  }
  if (a.isZero()) {
    return b.isZero() ? Extended::zero(a.negative() && b.negative()) : b;
  }
  if (b.isZero()) {
    return a;
  }
  Unpacked x = unpack(a);
  Unpacked y = unpack(b);
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
    const Unpacked larger = y;
    y = x;
    x = larger;
  }
  // Both significands with 63 bits below them: a difference in exponent of
  // up to 126 loses nothing, and bits shifted out beyond that only need to be
  // known as nonzero, far below the rounding position.
  const Uint128 big = Uint128{x.significand} << 63;
  Uint128 small = Uint128{y.significand} << 63;
  const int distance = x.exponent - y.exponent;
  if (distance >= 127) {
    small = 1;
  } else if (distance > 0) {
    const Uint128 lost = small & ((Uint128{1} << distance) - 1);
    small = (small >> distance) | (lost != 0 ? 1 : 0);
  }
  const Uint128 sum = x.negative == y.negative ? big + small : big - small;
  if (sum == 0) {
    return Extended::zero(false);  // exact cancellation gives +0 when rounding to nearest
  }
  const int shift = countLeadingZeros(sum);
  return roundPack(x.negative, x.exponent + 1 - shift, sum << shift);
}

constexpr Extended multiply(Extended a, Extended b) noexcept {
  if (a.isNaN() || b.isNaN()) {
    return propagateNaN(a, b);
  }
  const bool negative = a.negative() != b.negative();
  if (a.isInfinite() || b.isInfinite()) {
    return a.isZero() || b.isZero() ? Extended::defaultNaN() : Extended::infinity(negative);
  }
  if (a.isZero() || b.isZero()) {
    return Extended::zero(negative);
  }
  const Unpacked x = unpack(a);
  const Unpacked y = unpack(b);
  const Uint128 product = Uint128{x.significand} * y.significand;  // 2^126 <= product < 2^128
  if ((product >> 127) != 0) {
    return roundPack(negative, x.exponent + y.exponent + 1, product);
  }
  return roundPack(negative, x.exponent + y.exponent, product << 1);
}

constexpr Extended divide(Extended a, Extended b) noexcept {
  if (a.isNaN() || b.isNaN()) {
    return propagateNaN(a, b);
  }
  const bool negative = a.negative() != b.negative();
  if (a.isInfinite()) {
    return b.isInfinite() ? Extended::defaultNaN() : Extended::infinity(negative);
  }
  if (b.isInfinite()) {
    return Extended::zero(negative);
  }
  if (b.isZero()) {
    return a.isZero() ? Extended::defaultNaN() : Extended::infinity(negative);
  }
  if (a.isZero()) {
    return Extended::zero(negative);
  }
  const Unpacked x = unpack(a);
  const Unpacked y = unpack(b);
  // 128 quotient bits after the leading one, and whether anything remains.
  const bool atLeastOne = x.significand >= y.significand;
  const std::uint64_t remainder = x.significand - (atLeastOne ? y.significand : 0);
  const Uint128 first = Uint128{remainder} << 64;
  const auto q1 = static_cast<std::uint64_t>(first / y.significand);
  const Uint128 second = (first % y.significand) << 64;
  const auto q2 = static_cast<std::uint64_t>(second / y.significand);
  const bool inexact = second % y.significand != 0;
  if (atLeastOne) {
    const Uint128 r = (Uint128{1} << 127) | (Uint128{q1} << 63) | (q2 >> 1);
    return roundPack(negative, x.exponent - y.exponent, r | (((q2 & 1U) != 0 || inexact) ? 1 : 0));
  }
  const Uint128 r = (Uint128{q1} << 64) | q2;
  return roundPack(negative, x.exponent - y.exponent - 1, r | (inexact ? 1 : 0));
}

}  // namespace extended_detail

constexpr Extended::Extended(double value) noexcept {
  const std::uint64_t bits = doubleBits(value);
  const bool isNegative = (bits >> 63) != 0;
  const auto exponent = static_cast<int>((bits >> 52) & 0x7FFU);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {
    // A signalling NaN is quieted on loading, as the x87 load does.
    *this = fraction == 0 ? infinity(isNegative)
                          : fromBits(isNegative, specialExponent, leadingBit | quietBit | (fraction << 11));
  } else if (exponent == 0) {
    if (fraction == 0) {
      *this = zero(isNegative);
    } else {
      const int shift = countLeadingZeros(fraction);  // a double subnormal is normal here
      *this = fromBits(isNegative, static_cast<std::uint16_t>(bias - 1011 - shift), fraction << shift);
    }
  } else {
    *this = fromBits(isNegative, static_cast<std::uint16_t>(exponent - 1023 + bias), leadingBit | (fraction << 11));
  }
}

constexpr double Extended::toDouble() const noexcept {
  const std::uint64_t sign = negative() ? std::uint64_t{1} << 63 : 0;
  constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 52) - 1;
  if (biasedExponent() == specialExponent) {
    if (isInfinite()) {
      return doubleFromBits(sign | (std::uint64_t{0x7FF} << 52));
    }
    return doubleFromBits(sign | (std::uint64_t{0x7FF} << 52) | (std::uint64_t{1} << 51) |
                          ((significand_ >> 11) & fractionMask));
  }
  if (isZero()) {
    return doubleFromBits(sign);
  }
  const extended_detail::Unpacked x = extended_detail::unpack(*this);
  int exponent = x.exponent;
  // Bits dropped: 11 for a normal double, more below its normal range.
  const int shift = 11 + (exponent < -1022 ? -1022 - exponent : 0);
  if (shift > 64) {
    return doubleFromBits(sign);  // below half the smallest subnormal
  }
  std::uint64_t kept = shift == 64 ? 0 : x.significand >> shift;
  const std::uint64_t rest = shift == 64 ? x.significand : x.significand & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1U) != 0)) {
    ++kept;
  }
  if (exponent < -1022) {
    return doubleFromBits(sign | kept);  // kept == 2^52 is the smallest normal double, encoded alike
  }
  if (kept == (std::uint64_t{1} << 53)) {
    kept >>= 1;
    ++exponent;
  }
  if (exponent > 1023) {
    return doubleFromBits(sign | (std::uint64_t{0x7FF} << 52));
  }
  return doubleFromBits(sign | (static_cast<std::uint64_t>(exponent + 1023) << 52) | (kept & fractionMask));
}

constexpr Extended Extended::truncated() const noexcept {
  if (!isFinite()) {
    return biasedExponent() == specialExponent && !isInfinite() ? extended_detail::quiet(*this) : *this;
  }
  const int exponent = biasedExponent() - bias;
  if (exponent < 0) {
    return zero(negative());
  }
  if (exponent >= 63) {
    return *this;
  }
  const std::uint64_t fractionBits = (std::uint64_t{1} << (63 - exponent)) - 1;
  return fromBits(negative(), biasedExponent(), significand_ & ~fractionBits);
}

constexpr Extended Extended::scaledByPowerOfTwo(int n) const noexcept {
  if (!isFinite() || isZero()) {
    return isNaN() ? extended_detail::quiet(*this) : *this;
  }
  constexpr int limit = 1 << 16;  // beyond this every result is 0 or infinity anyway
  n = n > limit ? limit : (n < -limit ? -limit : n);
  const extended_detail::Unpacked x = extended_detail::unpack(*this);
  return extended_detail::roundPack(x.negative, x.exponent + n, Uint128{x.significand} << 64);
}

constexpr Extended operator+(Extended a, Extended b) noexcept { return extended_detail::add(a, b); }
// A NaN operand keeps its sign: subtraction does not negate it.
constexpr Extended operator-(Extended a, Extended b) noexcept { return extended_detail::add(a, b.isNaN() ? b : -b); }
constexpr Extended operator*(Extended a, Extended b) noexcept { return extended_detail::multiply(a, b); }
constexpr Extended operator/(Extended a, Extended b) noexcept { return extended_detail::divide(a, b); }

// Exact comparisons; a NaN is unordered with everything, and -0 equals +0.
constexpr std::partial_ordering operator<=>(Extended a, Extended b) noexcept {
  if (a.isNaN() || b.isNaN()) {
    return std::partial_ordering::unordered;
  }
  if (a.isZero() && b.isZero()) {
    return std::partial_ordering::equivalent;
  }
  if (a.negative() != b.negative()) {
    return a.negative() ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  // For one sign, the encodings order like (exponent, significand).
  const auto key = [](Extended x) { return (Uint128{x.biasedExponent()} << 64) | x.significand(); };
  if (key(a) == key(b)) {
    return std::partial_ordering::equivalent;
  }
  const bool magnitudeLess = key(a) < key(b);
  return magnitudeLess != a.negative() ? std::partial_ordering::less : std::partial_ordering::greater;
}
constexpr bool operator==(Extended a, Extended b) noexcept {
  if (a.isNaN() || b.isNaN()) {
    return false;
  }
  return (a.isZero() && b.isZero()) || (a.negative() == b.negative() && a.biasedExponent() == b.biasedExponent() &&
                                        a.significand() == b.significand());
}

// The smallest magnitude that toDouble rounds beyond the largest double:
// 2^1024 - 2^970, halfway between DBL_MAX and 2^1024. It has 54 significant
// bits, so it is exact here. Reading a number and raising to a power report
// an overflow from it on.
inline constexpr Extended doubleOverflowThreshold = Extended(0x1.fffffffffffffp1023) + Extended(0x1p970);

// The logarithm and the power, computed with a 128-bit significand inside
// and rounded once: each result lies within a unit of the 64th significant
// bit of the exact value (in practice it is the exact value rounded). They
// follow the IEEE rules for special operands: log2 of a negative number is
// NaN, of 0 is -infinity; exp2 of -infinity is 0.
Extended log2(Extended x) noexcept;
Extended exp2(Extended x) noexcept;
// 2^(exponent x log2 base) for base > 0, with nothing rounded before the end:
// the general power. powerOfPositive(10, 100) is 10^100 rounded once.
Extended powerOfPositive(Extended base, Extended exponent) noexcept;

}  // namespace pesalibra
