// textToNumber: the decimal form read into an 18-digit integer and a power of
// ten, scaled once in the 64-bit format and rounded once to double; the radix
// form read as 16- or 32-bit two's complement.

#include "format/text_to_number.h"

#include <cstddef>
#include <cstdint>

#include "format/extended.h"
#include "format/powers_of_ten.h"
#include "format/text_operations.h"

namespace pesalibra {
namespace {

constexpr std::size_t readWindow = 255;  // characters read after the leading blanks
constexpr int keptDigits = 18;           // significant digits that take part in the value
constexpr int exponentCap = 32767;

constexpr bool isDecimalBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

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
    if (power >= powerOfTenCount) {
      value = doubleOverflowThreshold;  // at least 10^360
    } else if (power >= 0) {
      value = integer * powersOfTen[static_cast<std::size_t>(power)];
    } else if (power > -powerOfTenCount) {
      // Dividing by the (exact up to 10^27) power keeps short decimals to one
      // rounding; multiplying by a rounded 10^-n would add a second.
      value = integer / powersOfTen[static_cast<std::size_t>(-power)];
    }
  }
  if (value >= doubleOverflowThreshold) {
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
  if (!c.atEnd() && (upperCaseOf(c.peek()) == 'E' || upperCaseOf(c.peek()) == 'D')) {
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
  if (start != end && upperCaseOf(*start) == 'H') {
    base = 16;
    ++start;
  } else if (start != end && upperCaseOf(*start) == 'O') {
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
    const unsigned char ch = upperCaseOf(c.peek());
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

}  // namespace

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

}  // namespace pesalibra
