/*
 * Lays the decimal digits of a double out in a local buffer, sign position first, then as a bare
 * zero, in plain form or in exponent form, and builds the Text once from the bytes written.
 */
#include "format/number_to_text.h"

#include <cstdint>
#include <string_view>

#include "format/decimal_digits.h"
#include "format/exponent_digits.h"

namespace pesalibra {

Text numberToText(double x) {
  const DigitForm form = decimalDigits(x);
  const std::string_view d = form.digitView();
  const int n = form.count;
  const int p = form.exponent;
  // The value is 0.d x 10^p, so q is the power of ten of the last digit: 0.5 has d "5", p 0 and q
  // -1.
  const int q = p - n;

  char buffer[32];
  char* out = buffer;
  *out++ = form.negative ? '-' : ' ';
  if (d == "0") {
    *out++ = '0';  // zero, of either sign, is the one number written with a digit before the point
  } else if (p <= 16 && q >= -16 && q <= 16) {
    // The last digit stands at most 16 places after the point here, so sign, point, zeros and
    // digits take at most 18 characters.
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
    // The point moves behind the first digit, which lowers the power by one: 1e16 has p 17 and
    // shows D+16.
    const int shown = p - 1;
    *out++ = shown < 0 ? '-' : '+';
    out = writeExponentDigits(out, static_cast<std::uint64_t>(shown < 0 ? -shown : shown));
  }
  return Text(buffer, static_cast<std::size_t>(out - buffer));
}

}  // namespace pesalibra
