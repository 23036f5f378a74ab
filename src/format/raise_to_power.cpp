#include "format/raise_to_power.h"

namespace pesalibra {
namespace {

// Whole exponents up to this magnitude are computed by repeated
// multiplication, each product rounded once: a square is the exact product
// rounded once, and powers that fit 64 bits (10^27) come out exact.
constexpr unsigned repeatedMultiplicationLimit = 64;

Extended wholePower(Extended base, unsigned n, bool negativeExponent) {
  Extended result(1);
  Extended square = base;
  while (n != 0) {
    if ((n & 1U) != 0) {
      result = result * square;
    }
    n >>= 1;
    if (n != 0) {
      square = square * square;
    }
  }
  return negativeExponent ? Extended(1) / result : result;
}

// Half the smallest subnormal double: a result at or below it stores as 0.
constexpr Extended belowSmallestDouble = Extended(0x1p-1074).scaledByPowerOfTwo(-1);

}  // namespace

Extended raiseToPower(Extended base, Extended y, SourceLocation where) {
  if (base.isNaN() || y.isNaN()) {
    return base + y;  // no number to raise; stays NaN
  }
  if (y.isZero()) {
    return Extended(1);
  }
  if (base.isZero()) {
    if (y.negative()) {
      raiseRunTimeError(errorIllegalFunctionCall, where);
    }
    return Extended(0);
  }
  const bool whole = y.isFinite() && y.truncated() == y;
  if (base.negative() && !whole) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  const Extended magnitude = base.abs();
  const Extended count = y.abs();
  Extended result;
  if (whole && count <= Extended(static_cast<int>(repeatedMultiplicationLimit))) {
    result = wholePower(magnitude, static_cast<unsigned>(count.toDouble()), y.negative());
  } else {
    // 2^(y log2 |base|), with the product y log2 |base| kept to 128 bits.
    result = powerOfPositive(magnitude, y);
  }
  // An odd whole exponent keeps the base's sign; from 2^64 on every whole number is even.
  const Extended halfCount = count.scaledByPowerOfTwo(-1);
  if (base.negative() && halfCount.truncated() != halfCount) {
    result = -result;
  }
  if (!(result.abs() < doubleOverflowThreshold)) {
    raiseRunTimeError(errorOverflow, where);
  }
  // Below half the smallest subnormal the result would store as 0; it is 0.
  if (result.abs() <= belowSmallestDouble) {
    result = Extended::zero(result.negative());
  }
  return result;
}

}  // namespace pesalibra
