#include "format/conversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include "format/extended.h"

#include "format/run_time_error.h"

namespace pesalibra {
namespace {

using namespace std::string_literals;

// The error number a call raises, or 0 when it returns.
template <typename Call>
int errorOf(Call call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

bool sameDouble(double a, double b) { return doubleBits(a) == doubleBits(b); }

// ---- numberToText ----------------------------------------------------------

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

// ---- textToNumber ----------------------------------------------------------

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

// ---- String operations -----------------------------------------------------

TEST(JoinText, JoinsUpToTheLongestText) {
  EXPECT_EQ(joinText("ab", "cd"), "abcd");
  EXPECT_EQ(joinText("", ""), "");
  EXPECT_EQ(joinText("\0"s, "H"), "\0H"s);
  EXPECT_EQ(joinText(Text(32000, 'a'), Text(767, 'b')).size(), 32767U);
  EXPECT_EQ(errorOf([] { joinText(Text(32000, 'a'), Text(768, 'b')); }), errorIllegalFunctionCall);
}

TEST(RightPart, LastCharacters) {
  EXPECT_EQ(rightPart("abcd", 10), "abcd");
  EXPECT_EQ(rightPart("abcd", 4), "abcd");
  EXPECT_EQ(rightPart("abcd", 3), "bcd");
  EXPECT_EQ(rightPart("abcd", 0), "");
  EXPECT_EQ(rightPart("", 3), "");
  EXPECT_EQ(rightPart("a\0b"s, 2), "\0b"s);
  EXPECT_EQ(errorOf([] { rightPart("abcd", -1); }), errorIllegalFunctionCall);
}

TEST(SpaceText, Spaces) {
  EXPECT_EQ(spaceText(0), "");
  EXPECT_EQ(spaceText(3), "   ");
  EXPECT_EQ(spaceText(32767).size(), 32767U);
  EXPECT_EQ(errorOf([] { spaceText(-1); }), errorIllegalFunctionCall);
  EXPECT_EQ(errorOf([] { spaceText(32768); }), errorIllegalFunctionCall);
}

TEST(CharText, OneCharacterOfEachCode) {
  EXPECT_EQ(charText(0), "\0"s);
  EXPECT_EQ(charText(0).size(), 1U);
  EXPECT_EQ(charText(27), "\x1b");
  EXPECT_EQ(charText(255), "\xff");
  EXPECT_EQ(errorOf([] { charText(-1); }), errorIllegalFunctionCall);
  EXPECT_EQ(errorOf([] { charText(256); }), errorIllegalFunctionCall);
}

TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(upperCase("mario"), "MARIO");
  EXPECT_EQ(upperCase(""), "");
  EXPECT_EQ(upperCase("a-z AZ 09 `{@["), "A-Z AZ 09 `{@[");
  EXPECT_EQ(upperCase("\x85\x8a\x95\x97\x87\x81"), "\x85\x8a\x95\x97\x87\x81");  // à è ò ù ç ü stay
  EXPECT_EQ(upperCase("\0h"s), "\0H"s);
  EXPECT_EQ(compareText(upperCase("\0h"s), "\0H"s), 0);
}

TEST(CompareText, UnsignedBytesShorterPrefixFirst) {
  struct Case {
    Text a;
    Text b;
    int sign;
  };
  const Case cases[] = {
      {"", "", 0},       {"A", "", 1},        {"AB", "A", 1},       {"A", "B", -1},
      {"\0H"s, "A", -1}, {"\0H"s, "\0H"s, 0}, {"\0H"s, "\0P"s, -1}, {"\x80", "\x7f", 1},
      {"\xff", "a", 1},  {"M", "F", 1},       {"abc", "abd", -1},   {"\0"s, "", 1},
  };
  for (const Case& c : cases) {
    const int result = compareText(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    const int reverse = compareText(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " / " << c.a;
  }
}

// ---- Numeric operations ----------------------------------------------------

Extended power(double base, double exponent) { return raiseToPower(Extended(base), Extended(exponent)); }

TEST(RaiseToPower, SpecialCases) {
  struct Case {
    double base;
    double exponent;
    Extended result;
  };
  const Extended tenTo27 = Extended(std::uint64_t{1000000000000000000}) * Extended(1000000000);  // exact
  const Case cases[] = {
      {0.0, 0.0, Extended(1)},
      {-7.5, 0.0, Extended(1)},
      {1e300, 0.0, Extended(1)},
      {0.0, 3.0, Extended(0)},
      {0.0, 0.5, Extended(0)},
      {-2.0, 3.0, Extended(-8)},
      {-2.0, 2.0, Extended(4)},
      {-0.5, -3.0, Extended(-8)},
      {-1.0, 1e10, Extended(1)},
      {-1.0, 1e10 + 1, Extended(-1)},
      {-1.0, 0x1p70, Extended(1)},  // every whole number from 2^64 on is even
      {2.0, -3.0, Extended(0.125)},
      {1.0, 1e300, Extended(1)},
      {10.0, 27.0, tenTo27},  // 10^27 has 63 significant bits
      {2.0, 1023.0, Extended(0x1p1023)},
      {2.0, -1074.0, Extended(0x1p-1074)},
      {2.0, -1076.0, Extended(0)},  // stores as 0: becomes 0
      {10.0, -400.0, Extended(0)},
      {0.5, 5000.0, Extended(0)},
      {4.0, 0.5, Extended(2)},
      {0.0625, -0.25, Extended(2)},
      {1e300, -1e300, Extended(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(power(c.base, c.exponent), c.result) << c.base << " ^ " << c.exponent;
  }
}

TEST(RaiseToPower, Errors) {
  struct Case {
    double base;
    double exponent;
    int error;
  };
  const Case cases[] = {
      {-8.0, 1.0 / 3.0, errorIllegalFunctionCall},
      {-2.0, 0.5, errorIllegalFunctionCall},
      {-2.0, std::numeric_limits<double>::infinity(), errorIllegalFunctionCall},
      {0.0, -1.0, errorIllegalFunctionCall},
      {0.0, -0.5, errorIllegalFunctionCall},
      {2.0, 1024.0, errorOverflow},
      {-2.0, 1025.0, errorOverflow},
      {10.0, 309.0, errorOverflow},
      {10.0, 4000.0, errorOverflow},  // finite in the 64-bit format, beyond a double
      {10.0, 5000.0, errorOverflow},
      {1.5, 1e6, errorOverflow},
      {DBL_MAX, 2.0, errorOverflow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { power(c.base, c.exponent); }), c.error) << c.base << " ^ " << c.exponent;
  }
  const SourceLocation here = SourceLocation::current();
  try {
    raiseToPower(Extended(0.0), Extended(-1.0), here);
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.where(), ErrorLocation::at(here));
  }
}

TEST(RaiseToPower, WholeExponentsMultiply) {
  // The form's square of a height: 160 / 100 formed in the 64-bit format, then
  // squared by one multiplication, the exact square rounded once.
  const Extended metres = Extended(160) / Extended(100);
  EXPECT_EQ(raiseToPower(metres, Extended(2)), metres * metres);
  EXPECT_EQ(power(1.6, 2.0), Extended(1.6) * Extended(1.6));
  EXPECT_EQ(power(1.6, -2.0), Extended(1) / (Extended(1.6) * Extended(1.6)));
  EXPECT_EQ(power(3.0, 40.0), Extended(std::uint64_t{12157665459056928801ULL}));  // 3^40 < 2^64, exact
}

TEST(NumberToInteger, NearestTiesToEven) {
  struct Case {
    double x;
    int whole;
  };
  const Case cases[] = {
      {0.0, 0},           {1.0, 1},           {2.0, 2},       {3.0, 3},   {4.0, 4},         {5.0, 5},
      {0.5, 0},           {1.5, 2},           {2.5, 2},       {3.5, 4},   {-0.5, 0},        {-1.5, -2},
      {-2.5, -2},         {2.4999999, 2},     {2.5000001, 3}, {-0.0, 0},  {32767.0, 32767}, {32767.4, 32767},
      {-32768.0, -32768}, {-32768.5, -32768}, {0.125, 0},     {1.375, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToInteger(c.x), c.whole) << c.x;
  }
  for (double x : {32767.5, 32768.0, -32768.6, -32769.0, 1e10, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(errorOf([&] { numberToInteger(x); }), errorOverflow) << x;
  }
}

TEST(IntegerToNumber, Exact) {
  for (int i : {-32768, -1, 0, 1, 5, 32767}) {
    EXPECT_EQ(integerToNumber(static_cast<std::int16_t>(i)), static_cast<double>(i));
  }
}

}  // namespace
}  // namespace pesalibra
