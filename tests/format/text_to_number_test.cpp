// textToNumber: blanks, signs, exponents, the one rounding, type suffixes,
// the radix forms, the reading window and the errors.

#include "format/text_to_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "format/error_of.h"
#include "format/extended.h"
#include "format/number_to_text.h"
#include "format/run_time_error.h"
#include "format/text_operations.h"

namespace pesalibra {
namespace {

using testing::errorOf;
using namespace std::string_literals;

bool sameDouble(double a, double b) { return doubleBits(a) == doubleBits(b); }

struct ReadCase {
  Text text;
  double value;
};

void expectReads(const ReadCase& c) {
  double got = std::numeric_limits<double>::quiet_NaN();
  try {
    got = textToNumber(c.text);
  } catch (const RunTimeError& error) {
    ADD_FAILURE() << "\"" << c.text << "\" raised " << error.number();
    return;
  }
  EXPECT_TRUE(sameDouble(got, c.value)) << "\"" << c.text << "\" read as " << got << ", expected " << c.value;
}

// Without a digit the result is +0, whatever sign stands before.
TEST(TextToNumber, BlanksSignsPointsAndEmptyTexts) {
  const ReadCase cases[] = {
      {"", 0.0},     {"   ", 0.0},         {" . ", 0.0},   {" 5", 5.0},       {"1 2 3", 123.0},       {"- 5", -5.0},
      {"12.", 12.0}, {"3.14.15", 3.14},    {".5", 0.5},    {"+7", 7.0},       {"  -", 0.0},           {"-.", 0.0},
      {"-0", -0.0},  {"-0.000", -0.0},     {"-00", -0.0},  {"\t\n 42", 42.0}, {"1\t2\r3\n4", 1234.0}, {"\r5", 5.0},
      {"0001", 1.0}, {"000.0025", 0.0025}, {" 75", 75.0},  {"999", 999.0},    {"12x5", 12.0},         {"1-2", 1.0},
      {"1+", 1.0},   {"--5", 0.0},         {"12,5", 12.0},
  };
  for (const ReadCase& c : cases) {
    expectReads(c);
  }
}

TEST(TextToNumber, NulEndsTheText) {
  expectReads({"5\0K"s, 5.0});
  expectReads({"\0005"s, 0.0});
  expectReads({"1.5\0%"s, 1.5});
  expectReads({"&H1\0F"s, 1.0});
}

// A bare letter, or a letter and a sign, is the exponent 0; "E5" has no mantissa digit.
TEST(TextToNumber, Exponents) {
  const ReadCase cases[] = {
      {"12E", 12.0},    {"12e", 12.0},    {"12D", 12.0},      {"12d", 12.0},     {"12E+", 12.0},
      {"12d-", 12.0},   {"1e3", 1000.0},  {"1 E - 3", 0.001}, {"1D+2", 100.0},   {"2.5e-1", 0.25},
      {".5E1", 5.0},    {"E5", 0.0},      {"1E-400", 0.0},    {"-1E-400", -0.0}, {"1E-99999999999999999999", 0.0},
      {"1e2e3", 100.0}, {"1e2.5", 100.0},
  };
  for (const ReadCase& c : cases) {
    expectReads(c);
  }
}

// The value is the 18-digit integer times a power of ten, rounded once.
TEST(TextToNumber, ShortDecimalsAndWholeNumbersAreExact) {
  const ReadCase cases[] = {
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"1.6", 1.6},
      {"28.125", 28.125},
      {"24.22145328719723", 24.22145328719723},
      {"9007199254740993", 9007199254740992.0},  // halfway: to even
      {"9007199254740995", 9007199254740996.0},
      {"123456789012345678", 123456789012345680.0},
      {"1e22", 1e22},
      {"1e-22", 1e-22},
      {"1.7976931348623157e308", DBL_MAX},
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"3e-324", std::numeric_limits<double>::denorm_min()},
      {"2e-324", 0.0},
  };
  for (const ReadCase& c : cases) {
    expectReads(c);
  }
}

TEST(TextToNumber, DigitsBeyondTheEighteenthAreDroppedWithoutRounding) {
  // 100000000000000008 is halfway between two doubles and goes to the even
  // one; the dropped ".1" would have decided for the upper one.
  expectReads({"100000000000000008.1", 1e17});
  expectReads({"100000000000000008.9", 1e17});
  expectReads({"100000000000000009", 100000000000000016.0});
  // Dropped digits still count for the point.
  expectReads({"1000000000000000069", 1e18});  // 10^18 + 60 rounds down, 10^18 + 69 would not
  expectReads({"100000000000000000099999", 1e23});
  expectReads({"0.0000000000100000000000000008999", 1.0000000000000001e-11});
  expectReads({"9999999999999999999999", 1e22});
}

TEST(TextToNumber, OverflowThreshold) {
  // 2^1024 - 2^970 = 1.797693134862315807937...e308 rounds beyond DBL_MAX.
  expectReads({"1.79769313486231580e308", DBL_MAX});
  expectReads({"-1.79769313486231580e308", -DBL_MAX});
  for (const char* text : {"1.79769313486231581e308", "-1.79769313486231581e308", "1.797693134862316D+308", "1D400",
                           "1E309", "1e99999999999999999999", "1000000000000000000000e300", "-1D+32767"}) {
    EXPECT_EQ(errorOf([&] { textToNumber(text); }), errorOverflow) << text;
  }
}

TEST(TextToNumber, TypeSuffixes) {
  const ReadCase accepted[] = {
      {"12%", 12.0},
      {"12&", 12.0},
      {"12#", 12.0},
      {"12!", 12.0},
      {"1.5#", 1.5},
      {"1.5!", 1.5},
      {"1e3#", 1000.0},
      {"12 %", 12.0},
      {"  %", 0.0},
      {"  &", 0.0},
      {".%", 0.0},
      {"-%", 0.0},
      {"E5%", 0.0},
      {"32767%", 32767.0},
      {"-32768%", -32768.0},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"12x%", 12.0},
      {"-0%", 0.0},  // a whole-number type has no -0
      {"12%%", 12.0},
  };
  for (const ReadCase& c : accepted) {
    expectReads(c);
  }
  for (const char* text : {"1.5%", "40000%", "32768%", "-32769%", "12.%", "1E2%", "1e%", "1.5 %", "1.5&", "2147483648&",
                           "-2147483649&", "1d0&", "100000000000000000000%"}) {
    EXPECT_EQ(errorOf([&] { textToNumber(text); }), errorTypeMismatch) << text;
  }
  // The value is formed before the suffix is looked at.
  EXPECT_EQ(errorOf([] { textToNumber("1e400%"); }), errorOverflow);
}

TEST(TextToNumber, RadixForms) {
  const ReadCase cases[] = {
      {"&H1F", 31.0},
      {"&h1f", 31.0},
      {"&HFFFF", -1.0},
      {"&HFFFF&", 65535.0},
      {"&H8000", -32768.0},
      {"&H7FFF", 32767.0},
      {"&H10000", 65536.0},
      {"&HFFFFFFFF", -1.0},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H-1", -1.0},
      {"&H-FFFF", -65535.0},
      {"&H+10", 16.0},
      {"&H123456789", 0x23456789},  // more than 32 bits: the low 32 stay
      {"&17", 15.0},
      {"&O17", 15.0},
      {"&o777", 511.0},
      {"&18", 1.0},
      {"&O8", 0.0},
      {"&", 0.0},
      {"&H", 0.0},
      {"&H1G", 1.0},
      {"&H 1", 0.0},  // no blanks inside the radix form
      {"& H1", 0.0},
      {"  &H10", 16.0},
      {"\n&H10", 16.0},
      {"\r&H10", 0.0},  // a carriage return is no leading blank
      {"&HFFFF%", -1.0},
      {"&H%", 0.0},
      {"&HFFFFFFFF&", -1.0},
      {"&H1#", 1.0},
      {"&H1.5", 1.0},
      {"&HFFFF&%", 65535.0},
  };
  for (const ReadCase& c : cases) {
    expectReads(c);
  }
  for (const char* text : {"&H10000%", "&H-8001%", "&H80000000%"}) {
    EXPECT_EQ(errorOf([&] { textToNumber(text); }), errorTypeMismatch) << text;
  }
}

// Every letter digit on its own and in the lead, the characters either side
// of A to F, and octal numbers at the 16- and 32-bit borders. Values worked
// by hand: &HABCD is 43981, which as 16 bits is 43981 - 65536.
TEST(TextToNumber, RadixDigitsAndBorders) {
  const ReadCase cases[] = {
      {"&HA", 10.0},
      {"&Ha", 10.0},
      {"&HB", 11.0},
      {"&HC", 12.0},
      {"&HD", 13.0},
      {"&HE", 14.0},
      {"&HF", 15.0},
      {"&Hf", 15.0},
      {"&H9", 9.0},
      {"&H0A", 10.0},
      {"&HA0", 160.0},
      {"&H19", 25.0},
      {"&HEF", 239.0},
      {"&HABCD", -21555.0},
      {"&Habcd&", 43981.0},
      {"&HDEAD&", 57005.0},
      {"&H-A", -10.0},
      {"&H+FFFF", -1.0},  // a "+" leaves the value non-negative: 16 bits
      {"&H@", 0.0},       // the characters just before "A" and after "F"
      {"&HG", 0.0},
      {"&H`", 0.0},
      {"&Hg", 0.0},
      {"&H1F&", 31.0},
      {"&H1F!", 31.0},
      {"&O1A", 1.0},  // letters are no octal digits
      {"&7A", 7.0},
      {"&OA", 0.0},
      {"&O", 0.0},
      {"&G7", 0.0},  // an unknown letter stays unread, and ends the octal digits
      {"&O-7", -7.0},
      {"&O177777", -1.0},
      {"&O177777&", 65535.0},
      {"&O77777", 32767.0},
      {"&O100000", -32768.0},
      {"&O200000", 65536.0},
      {"&O37777777777", -1.0},
      {"&O17777777777", 2147483647.0},
      {"&H-8000%", -32768.0},
      {"&H7FFF%", 32767.0},
      {"&HFFFF8000%", -32768.0},
      {"&HFFFFFFFF%", -1.0},
      {"&H7FFFFFFF&", 2147483647.0},
  };
  for (const ReadCase& c : cases) {
    expectReads(c);
  }
  for (const char* text : {"&HFFFF7FFF%", "&O200000%", "&HA0000%"}) {
    EXPECT_EQ(errorOf([&] { textToNumber(text); }), errorTypeMismatch) << text;
  }
}

// before, then count copies of fill, then after.
Text padded(const char* before, std::size_t count, char fill, const char* after) {
  Text text(before);
  text.append(count, fill).append(after);
  return text;
}

// Reading covers 255 characters after the leading blanks (after the prefix
// in radix form); the rest is not looked at, a suffix there included.
TEST(TextToNumber, ReadingWindow) {
  expectReads({padded("1", 253, ' ', "2"), 12.0});
  expectReads({padded("1", 254, ' ', "2"), 1.0});
  expectReads({Text(300, ' ').append(padded("1", 253, ' ', "2")), 12.0});
  expectReads({padded("1.5", 252, ' ', "%"), 1.5});
  EXPECT_EQ(errorOf([] { textToNumber(padded("1.5", 251, ' ', "%")); }), errorTypeMismatch);
  expectReads({padded("&H", 254, '0', "F"), 15.0});
  expectReads({padded("&H", 255, '0', "F"), 0.0});
  expectReads({padded("&", 254, '0', "7"), 7.0});
  expectReads({padded("&", 255, '0', "7"), 0.0});
  expectReads({padded(".", 253, '0', "1"), 1e-254});
  expectReads({Text(255, '9'), 9.99999999999999999e254});
}

TEST(TextToNumber, ErrorsCarryTheCallersLocation) {
  const SourceLocation here = SourceLocation::current();
  try {
    textToNumber("1.5%", here);
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), errorTypeMismatch);
    EXPECT_EQ(error.where(), ErrorLocation::at(here));
  }
}

// Every text the numeric editing rule can read: a space-led number of up to
// three digits followed by one key, cut to its last three characters.
TEST(TextToNumber, EveryFieldEditReadsAWholeNumber) {
  for (int number = 0; number <= 999; ++number) {
    const Text field = numberToText(number);
    for (int key = 1; key <= 255; ++key) {
      const Text text = rightPart(joinText(joinText(spaceText(3), field), charText(key)), 3);
      const double value = textToNumber(text);
      EXPECT_TRUE(value >= 0.0 && value <= 999.0 && value == std::floor(value)) << "\"" << text << "\"";
      EXPECT_FALSE(std::signbit(value)) << "\"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace pesalibra
