#pragma once
// The text operations the form edits its fields with. Each is a pure
// function; a failing one changes nothing and throws RunTimeError with the
// location of the calling statement.
//
// Example: rightPart(joinText(" 75", "3"), 3) is "753".

#include "format/run_time_error.h"
#include "format/text.h"

namespace pesalibra {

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

// One character as upperCase changes it: a-z to A-Z, every other byte as it is.
constexpr unsigned char upperCaseOf(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

}  // namespace pesalibra
