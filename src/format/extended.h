#pragma once
// Extended: the program's arithmetic. Every expression is evaluated with
// 64-bit significands, rounding to nearest with ties to even, and rounded to
// double only where a result is stored or handed on (toDouble). On x86-64 the
// x87 `long double` is exactly that format; a platform without it needs a
// software implementation behind this same interface, so the build stops
// rather than silently computing in another precision.
//
// Example: Extended(72.0) / (x * x) with x = Extended(160.0) / Extended(100.0)
// stores as exactly 28.125, where double arithmetic gives 28.124999999999993.

#include <cfloat>
#include <compare>
#include <limits>

namespace pesalibra {

static_assert(std::numeric_limits<long double>::digits == 64,
              "Extended needs a long double with a 64-bit significand (x87 format)");
static_assert(std::numeric_limits<long double>::round_style == std::round_to_nearest);

class Extended {
 public:
  constexpr Extended() noexcept = default;
  // Widening from double or from an integer is exact.
  constexpr explicit Extended(double value) noexcept : value_(static_cast<long double>(value)) {}
  constexpr explicit Extended(int value) noexcept : value_(static_cast<long double>(value)) {}
  static constexpr Extended fromLongDouble(long double value) noexcept {
    Extended result;
    result.value_ = value;
    return result;
  }

  [[nodiscard]] constexpr long double value() const noexcept { return value_; }
  // The one rounding to double. A value rounded here was rounded once before,
  // to 64 bits, by the operation that produced it; that double rounding is the
  // arithmetic this program defines, not an accident.
  [[nodiscard]] constexpr double toDouble() const noexcept { return static_cast<double>(value_); }

  friend constexpr Extended operator+(Extended a, Extended b) noexcept { return fromLongDouble(a.value_ + b.value_); }
  friend constexpr Extended operator-(Extended a, Extended b) noexcept { return fromLongDouble(a.value_ - b.value_); }
  friend constexpr Extended operator*(Extended a, Extended b) noexcept { return fromLongDouble(a.value_ * b.value_); }
  friend constexpr Extended operator/(Extended a, Extended b) noexcept { return fromLongDouble(a.value_ / b.value_); }
  friend constexpr Extended operator-(Extended a) noexcept { return fromLongDouble(-a.value_); }

  friend constexpr bool operator==(Extended a, Extended b) noexcept { return a.value_ == b.value_; }
  friend constexpr std::partial_ordering operator<=>(Extended a, Extended b) noexcept { return a.value_ <=> b.value_; }

 private:
  long double value_ = 0.0L;
};

}  // namespace pesalibra
