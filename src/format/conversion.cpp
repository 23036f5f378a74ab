// Conversions between numbers and text, the string operations and the
// numeric operations of the index formula.

#include "format/conversion.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "format/exponent_digits.h"
#include "format/run_time_error.h"

namespace pesalibra {
namespace {

// ---- Reading numbers -------------------------------------------------------

constexpr std::size_t readWindow = 255;  // characters read after the leading blanks
constexpr int keptDigits = 18;           // significant digits that take part in the value
constexpr int exponentCap = 32767;

// Powers of ten 10^0 .. 10^359, each the exact power rounded once to 64 bits
// (10^0 .. 10^27 are exact), computed at build time from the exact integer.
// Any digit integer times a larger power overflows the double range, and any
// one divided by a larger power is below half the smallest subnormal.
constexpr int powerCount = 360;

constexpr std::array<Extended, powerCount> makePowersOfTen() {
  using extended_detail::Uint128;
  constexpr int limbCount = 40;  // 1280 bits hold 10^359
  std::array<std::uint32_t, limbCount> limbs{};
  limbs[0] = 1;
  std::array<Extended, powerCount> table{};
  for (int n = 0; n < powerCount; ++n) {
    int bitLength = 0;
    for (int i = limbCount - 1; i >= 0; --i) {
      if (limbs[static_cast<std::size_t>(i)] != 0) {
        bitLength = 32 * i + 32 - __builtin_clz(limbs[static_cast<std::size_t>(i)]);
        break;
      }
    }
    // The top 128 bits, and whether anything below them is nonzero.
    const int shift = bitLength > 128 ? bitLength - 128 : 0;
    const int words = shift / 32;
    const int bits = shift % 32;
    unsigned sticky = 0;
    for (int i = 0; i < words; ++i) {
      sticky |= limbs[static_cast<std::size_t>(i)] != 0 ? 1U : 0U;
    }
    if (bits != 0) {
      sticky |= (limbs[static_cast<std::size_t>(words)] & ((1U << bits) - 1)) != 0 ? 1U : 0U;
    }
    const auto limbAt = [&](int index) -> Uint128 {
      return index < limbCount ? limbs[static_cast<std::size_t>(index)] : 0U;
    };
    Uint128 low = 0;  // limbs words .. words + 3
    for (int i = 0; i < 4; ++i) {
      low |= limbAt(words + i) << (32 * i);
    }
    Uint128 top = low >> bits;
    if (bits != 0) {
      top |= limbAt(words + 4) << (128 - bits);
    }
    top <<= 128 - (bitLength - shift);  // leading bit to the top
    table[static_cast<std::size_t>(n)] = extended_detail::roundPack(false, bitLength - 1, top | sticky);
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }
  return table;
}

constexpr std::array<Extended, powerCount> powersOfTen = makePowersOfTen();
static_assert(powersOfTen[27].significand() == 0xCECB8F27F4200F3AULL, "10^27 has 63 significant bits");

// The smallest magnitude that rounds beyond the largest double: 2^1024 - 2^970,
// halfway between DBL_MAX and 2^1024. It has 54 significant bits, so it is
// exact in the 64-bit format.
constexpr Extended overflowThreshold = Extended(0x1.fffffffffffffp1023) + Extended(0x1p970);

constexpr bool isDecimalBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Characters [next, end) of a text, read one at a time.
struct Cursor {
  const unsigned char* next;
  const unsigned char* end;

  [[nodiscard]] bool atEnd() const { return next == end; }
  [[nodiscard]] unsigned char peek() const { return *next; }
};

// The decimal form skips blanks wherever they stand.
void skipDecimalBlanks(Cursor& c) {
  while (!c.atEnd() && isDecimalBlank(c.peek())) {
    ++c.next;
  }
}

// The character after a number decides about its type. `plainWhole`
// says the number was written with neither point nor exponent.
double applySuffix(Cursor& c, double value, bool hasDigits, bool plainWhole, const SourceLocation& where) {
  if (c.atEnd() || !hasDigits) {
    return value;  // a number without digits is 0 whatever follows
  }
  const unsigned char suffix = c.peek();
  if (suffix == '%') {
    if (!plainWhole || !(value >= -32768.0 && value <= 32767.0)) {
      raiseRunTimeError(errorTypeMismatch, where);
    }
    return value + 0.0;  // a whole-number type has no -0
  }
  if (suffix == '&') {
    if (!plainWhole || !(value >= -2147483648.0 && value <= 2147483647.0)) {
      raiseRunTimeError(errorTypeMismatch, where);
    }
    return value + 0.0;
  }
  return value;  // "#", "!" or a character that is not part of the number
}

// Digits x 10^power, formed in the 64-bit format, rounded once to double.
double scaleDigits(std::uint64_t digits, int power, bool negative, const SourceLocation& where) {
  Extended value;
  if (digits != 0) {
    const Extended integer(digits);  // exact: digits < 10^18 < 2^64
    if (power >= powerCount) {
      value = overflowThreshold;  // at least 10^360
    } else if (power >= 0) {
      value = integer * powersOfTen[static_cast<std::size_t>(power)];
    } else if (power > -powerCount) {
      // Dividing by the (exact up to 10^27) power keeps short decimals to one
      // rounding; multiplying by a rounded 10^-n would add a second.
      value = integer / powersOfTen[static_cast<std::size_t>(-power)];
    }
  }
  if (value >= overflowThreshold) {
    raiseRunTimeError(errorOverflow, where);
  }
  const double result = value.toDouble();
  return negative ? -result : result;
}

double readDecimal(Cursor c, const SourceLocation& where) {
  skipDecimalBlanks(c);
  bool negative = false;
  if (!c.atEnd() && (c.peek() == '+' || c.peek() == '-')) {
    negative = c.peek() == '-';
    ++c.next;
  }

  std::uint64_t digits = 0;
  int kept = 0;
  int power = 0;  // digits x 10^power is the mantissa read so far
  bool hasDigits = false;
  bool hasPoint = false;
  for (skipDecimalBlanks(c); !c.atEnd(); ++c.next, skipDecimalBlanks(c)) {
    const unsigned char ch = c.peek();
    if (isDigit(ch)) {
      hasDigits = true;
      const auto digit = static_cast<unsigned>(ch - '0');
      if (kept == 0 && digit == 0) {
        power -= hasPoint ? 1 : 0;  // leading zeros only move the point
      } else if (kept < keptDigits) {
        digits = digits * 10 + digit;
        ++kept;
        power -= hasPoint ? 1 : 0;
      } else {
        power += hasPoint ? 0 : 1;  // dropped, but still a place before the point
      }
    } else if (ch == '.' && !hasPoint) {
      hasPoint = true;
    } else {
      break;
    }
  }

  bool hasExponent = false;
  if (!c.atEnd() && (upper(c.peek()) == 'E' || upper(c.peek()) == 'D')) {
    hasExponent = true;
    ++c.next;
    skipDecimalBlanks(c);
    bool negativeExponent = false;
    if (!c.atEnd() && (c.peek() == '+' || c.peek() == '-')) {
      negativeExponent = c.peek() == '-';
      ++c.next;
      skipDecimalBlanks(c);
    }
    int exponent = 0;
    for (; !c.atEnd() && isDigit(c.peek()); ++c.next, skipDecimalBlanks(c)) {
      exponent = exponent * 10 + (c.peek() - '0');
      if (exponent > exponentCap) {
        exponent = exponentCap;
      }
    }
    power += negativeExponent ? -exponent : exponent;
  }

  double value = 0.0;
  if (hasDigits) {
    value = scaleDigits(digits, power, negative, where);
  }
  return applySuffix(c, value, hasDigits, !hasPoint && !hasExponent, where);
}

// The radix form: "&H" hexadecimal, "&O" or "&" octal, in 16- or 32-bit two's complement.
double readRadix(const unsigned char* afterAmpersand, const unsigned char* end, const SourceLocation& where) {
  unsigned base = 8;
  const unsigned char* start = afterAmpersand;
  if (start != end && upper(*start) == 'H') {
    base = 16;
    ++start;
  } else if (start != end && upper(*start) == 'O') {
    ++start;
  }
  Cursor c{start, static_cast<std::size_t>(end - start) > readWindow ? start + readWindow : end};

  bool negative = false;
  if (!c.atEnd() && (c.peek() == '+' || c.peek() == '-')) {
    negative = c.peek() == '-';
    ++c.next;
  }
  std::uint32_t bits = 0;  // digits beyond 32 bits shift out at the top
  bool hasDigits = false;
  for (; !c.atEnd(); ++c.next) {
    const unsigned char ch = upper(c.peek());
    unsigned digit = base;
    if (isDigit(ch)) {
      digit = ch - unsigned{'0'};
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - unsigned{'A'} + 10;
    }
    if (digit >= base) {
      break;
    }
    hasDigits = true;
    bits = bits * base + digit;
  }

  const bool longSuffix = !c.atEnd() && c.peek() == '&';
  double value = 0.0;
  if (!negative && bits <= 0xFFFFU && !longSuffix) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  } else {
    const std::uint32_t signedBits = negative ? 0U - bits : bits;
    value = static_cast<std::int32_t>(signedBits);
  }
  return applySuffix(c, value, hasDigits, true, where);
}

// ---- Writing numbers -------------------------------------------------------

// ---- Powers ----------------------------------------------------------------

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

// ---- Public operations -----------------------------------------------------

double textToNumber(const Text& text, SourceLocation where) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  for (const unsigned char* p = begin; p != end; ++p) {
    if (*p == '\0') {
      end = p;
      break;
    }
  }
  const unsigned char* start = begin;
  while (start != end && isLeadingBlank(*start)) {
    ++start;
  }
  if (start != end && *start == '&') {
    return readRadix(start + 1, end, where);
  }
  const unsigned char* windowEnd = static_cast<std::size_t>(end - start) > readWindow ? start + readWindow : end;
  return readDecimal(Cursor{start, windowEnd}, where);
}

Text numberToText(double x) {
  const DigitForm form = decimalDigits(x);
  const std::string_view d = form.digitView();
  const int n = form.count;
  const int p = form.exponent;
  const int q = p - n;

  char buffer[32];
  char* out = buffer;
  *out++ = form.negative ? '-' : ' ';
  if (d == "0") {
    *out++ = '0';  // zero, of either sign, is the one number written with a digit before the point
  } else if (p <= 16 && q >= -16 && q <= 16) {
    if (p >= n) {
      for (char digit : d) {
        *out++ = digit;
      }
      for (int i = 0; i < p - n; ++i) {
        *out++ = '0';
      }
    } else if (p > 0) {
      for (int i = 0; i < n; ++i) {
        if (i == p) {
          *out++ = '.';
        }
        *out++ = d[static_cast<std::size_t>(i)];
      }
    } else {
      *out++ = '.';
      for (int i = 0; i < -p; ++i) {
        *out++ = '0';
      }
      for (char digit : d) {
        *out++ = digit;
      }
    }
  } else {
    *out++ = d[0];
    if (n > 1) {
      *out++ = '.';
      for (int i = 1; i < n; ++i) {
        *out++ = d[static_cast<std::size_t>(i)];
      }
    }
    *out++ = 'D';
    const int shown = p - 1;
    *out++ = shown < 0 ? '-' : '+';
    out = writeExponentDigits(out, static_cast<std::uint64_t>(shown < 0 ? -shown : shown));
  }
  return Text(buffer, static_cast<std::size_t>(out - buffer));
}

Text joinText(const Text& a, const Text& b, SourceLocation where) {
  if (a.size() + b.size() > maxTextLength) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  Text joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

Text rightPart(const Text& s, long n, SourceLocation where) {
  if (n < 0) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  const auto count = static_cast<std::size_t>(n);
  return count >= s.size() ? s : s.substr(s.size() - count);
}

Text spaceText(long n, SourceLocation where) {
  if (n < 0 || n > static_cast<long>(maxTextLength)) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  return Text(static_cast<std::size_t>(n), ' ');
}

Text charText(long code, SourceLocation where) {
  if (code < 0 || code > 255) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

Text upperCase(const Text& s) {
  Text result = s;
  for (char& ch : result) {
    ch = static_cast<char>(upper(static_cast<unsigned char>(ch)));
  }
  return result;
}

int compareText(const Text& a, const Text& b) noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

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
  if (!(result.abs() < overflowThreshold)) {
    raiseRunTimeError(errorOverflow, where);
  }
  // Below half the smallest subnormal the result would store as 0; it is 0.
  if (result.abs() <= belowSmallestDouble) {
    result = Extended::zero(result.negative());
  }
  return result;
}

std::int16_t numberToInteger(double x, SourceLocation where) {
  // nearbyint rounds in the current mode, which is always to nearest, ties to even.
  const double rounded = std::nearbyint(x);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) {
    raiseRunTimeError(errorOverflow, where);
  }
  return static_cast<std::int16_t>(rounded);
}

double integerToNumber(std::int16_t i) noexcept { return static_cast<double>(i); }

}  // namespace pesalibra
