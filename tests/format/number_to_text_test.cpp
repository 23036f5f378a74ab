// numberToText: the plain and the exponent form and the borders between
// them, and the round trip through textToNumber.

#include "format/number_to_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "format/decimal_digits.h"
#include "format/error_of.h"
#include "format/extended.h"
#include "format/run_time_error.h"
#include "format/text_to_number.h"

namespace pesalibra {
namespace {

using testing::errorOf;

TEST(NumberToText, ExamplesTable) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0.0, " 0"},
      {-0.0, " 0"},
      {7.0, " 7"},
      {75.0, " 75"},
      {999.0, " 999"},
      {-5.0, "-5"},
      {0.5, " .5"},
      {-0.05, "-.05"},
      {12.5, " 12.5"},
      {1000.0, " 1000"},
      {1e15, " 1000000000000000"},
      {1e16, " 1D+16"},
      {1.0 / 3.0, " .3333333333333333"},
      {0.1 + 0.2, " .3"},
      {1e-16, " .0000000000000001"},
      {1.5e-16, " 1.5D-16"},
      {1e300, " 1D+300"},
      {0.01234567890123456, " 1.234567890123456D-02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToText(c.x), c.text) << c.x;
  }
}

// The borders between the plain and the exponent form: at most 16 places
// before the point, and the last digit no further than 16 places from it.
TEST(NumberToText, PlainAndExponentFormBorders) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {9999999999999998.0, " 9999999999999998"},
      {1234567890123456.0, " 1234567890123456"},
      {12345678901234560.0, " 1.234567890123456D+16"},
      {123456789012345.6, " 123456789012345.6"},
      {0.1234567890123456, " .1234567890123456"},
      {0.001234567890123, " .001234567890123"},
      {0.0012345678901234, " .0012345678901234"},
      {0.00123456789012345, " 1.23456789012345D-03"},
      {1.2e-15, " .0000000000000012"},
      {1.23e-15, " 1.23D-15"},
      {-1e-17, "-1D-17"},
      {1e-5, " .00001"},
      {1e-99, " 1D-99"},
      {1e-100, " 1D-100"},
      {1e99, " 1D+99"},
      {1e100, " 1D+100"},
      {-2.5e250, "-2.5D+250"},
      {DBL_MAX, " 1.797693134862316D+308"},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
      {28.125, " 28.125"},
      {24.22145328719723, " 24.22145328719723"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToText(c.x), c.text) << c.x;
  }
}

// Reading back a 16-digit form gives the same 16 digits, except where the form
// is a power of ten: the double nearest 10^k may lie below it, where the
// digits are ten times finer, and read as 9999999999999999 x 10^(k - 16).
bool sameSixteenDigits(const DigitForm& written, const DigitForm& read) {
  if (written.negative != read.negative) {
    return false;
  }
  if (written.digitView() == read.digitView() && written.exponent == read.exponent) {
    return true;
  }
  return written.digitView() == "1" && read.digitView() == "9999999999999999" && read.exponent == written.exponent - 1;
}

TEST(NumberToText, RoundTripKeepsTheSixteenDigits) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  int checked = 0;
  for (int i = 0; i < 40000; ++i) {
    double x = 0.0;
    if (i % 2 == 0) {
      x = doubleFromBits(random());
    } else {
      x = std::ldexp(static_cast<double>(random() >> 11), exponent(random) - 52);
    }
    if (!std::isfinite(x) || std::fabs(x) >= 1.797693134862315e308) {
      continue;
    }
    const Text text = numberToText(x);
    ASSERT_TRUE(sameSixteenDigits(decimalDigits(x), decimalDigits(textToNumber(text)))) << text;
    ++checked;
  }
  EXPECT_GT(checked, 30000);
}

TEST(NumberToText, RoundTripAtAPowerOfTen) {
  // 100000000000000009e16 reads as the double just above 10^33, written " 1D+33";
  // that reads as the double nearest 10^33, 5.4e16 below it.
  const double above = textToNumber("100000000000000009e16");
  EXPECT_EQ(above, 0x1.8a6e32246c99dp+109);
  EXPECT_EQ(numberToText(above), " 1D+33");
  const double back = textToNumber(numberToText(above));
  EXPECT_EQ(back, 0x1.8a6e32246c99cp+109);
  EXPECT_EQ(numberToText(back), " 9.999999999999999D+32");
  EXPECT_TRUE(sameSixteenDigits(decimalDigits(above), decimalDigits(back)));
}

TEST(NumberToText, TheLargestSixteenDigitFormOverflowsWhenRead) {
  EXPECT_EQ(errorOf([] { textToNumber(numberToText(DBL_MAX)); }), errorOverflow);
}

}  // namespace
}  // namespace pesalibra
