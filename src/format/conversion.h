#pragma once
// Conversions between numbers and text, the string operations the form edits
// its fields with, and the numeric operations of the index formula. All are
// pure functions; a failing one changes nothing and throws RunTimeError with
// the location of the calling statement.

#include <array>
#include <cstdint>
#include <string_view>

#include "format/extended.h"
#include "format/run_time_error.h"
#include "format/text.h"

namespace pesalibra {

// A number as sign, 1 to 16 significant decimal digits and a decimal
// exponent: the value is 0.D x 10^exponent. The first and last digit of D are
// not '0', except that zero (of either sign) is negative = false, D = "0",
// exponent = 0. Example: decimalDigits(-12.5) is {true, "125", 2}.
struct DigitForm {
  bool negative = false;
  std::uint8_t count = 1;
  std::array<char, 16> digits{'0'};
  int exponent = 0;

  [[nodiscard]] std::string_view digitView() const noexcept { return {digits.data(), count}; }
};

// The exact value of x rounded to 16 significant digits, to nearest with ties
// to even. Never fails; non-finite values give some harmless digit form.
DigitForm decimalDigits(double x) noexcept;

// Reads a number the way a numeric field is read: blanks skipped, sign,
// mantissa, E/D exponent, type suffix, &H/&O radix forms. Errors 13 and 6.
// Example: textToNumber(" 75") is 75, textToNumber("5\0K") is 5.
double textToNumber(const Text& text, SourceLocation where = SourceLocation::current());

// The canonical text of a number: a leading space or "-", at most 16
// significant digits, plain or "D" exponent form. numberToText(0.5) is " .5",
// numberToText(1e16) is " 1D+16".
Text numberToText(double x);

// a followed by b. Error 5 when the result would be longer than 32767.
Text joinText(const Text& a, const Text& b, SourceLocation where = SourceLocation::current());
// The last n characters of s (all of s when n >= its length). Error 5 for n < 0.
Text rightPart(const Text& s, long n, SourceLocation where = SourceLocation::current());
// n spaces. Error 5 for n < 0 (and for n beyond the longest text).
Text spaceText(long n, SourceLocation where = SourceLocation::current());
// The one-character text with that code; charText(0) is NUL, not empty. Error 5 outside 0-255.
Text charText(long code, SourceLocation where = SourceLocation::current());
// a-z become A-Z; every other byte, code page 437 letters included, unchanged.
Text upperCase(const Text& s);
// Unsigned byte-wise comparison, shorter prefix first: negative, 0 or positive.
int compareText(const Text& a, const Text& b) noexcept;

// base raised to exponent, in the 64-bit-significand format and left
// unrounded. raiseToPower(1.6, 2) is 2.56 to within the last bits. Error 5 for
// a negative base with a non-whole exponent and for 0 to a negative power;
// error 6 for a result beyond the double range.
Extended raiseToPower(Extended base, Extended exponent, SourceLocation where = SourceLocation::current());

// Nearest whole number, ties to even: 2.5 gives 2, 3.5 gives 4. Error 6
// outside -32768..32767.
std::int16_t numberToInteger(double x, SourceLocation where = SourceLocation::current());
// The same value as a number, exactly.
double integerToNumber(std::int16_t i) noexcept;

}  // namespace pesalibra
