// The text operations: joining, the right part, spaces, one character,
// capitals and comparison, NUL and the upper half of code page 437 included.

#include "format/text_operations.h"

#include <gtest/gtest.h>

#include <string>

#include "format/error_of.h"
#include "format/run_time_error.h"

namespace pesalibra {
namespace {

using testing::errorOf;
using namespace std::string_literals;

// The longest text is 32767 characters: 32000 + 767 just fits, and one more raises an error
// instead of being cut.
TEST(JoinText, JoinsUpToTheLongestText) {
  EXPECT_EQ(joinText("ab", "cd"), "abcd");
  EXPECT_EQ(joinText("", ""), "");
  // The s suffix keeps the NUL; as a plain literal the text would end before it and be empty.
  EXPECT_EQ(joinText("\0"s, "H"), "\0H"s);
  EXPECT_EQ(joinText(Text(32000, 'a'), Text(767, 'b')).size(), 32767U);
  EXPECT_EQ(errorOf([] { joinText(Text(32000, 'a'), Text(768, 'b')); }), errorIllegalFunctionCall);
}

// A count beyond the length gives the whole text, but a negative one is an error.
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
  // Code 0 gives a text holding one NUL, not an empty text.
  EXPECT_EQ(charText(0).size(), 1U);
  EXPECT_EQ(charText(27), "\x1b");
  EXPECT_EQ(charText(255), "\xff");
  EXPECT_EQ(errorOf([] { charText(-1); }), errorIllegalFunctionCall);
  EXPECT_EQ(errorOf([] { charText(256); }), errorIllegalFunctionCall);
}

// The characters ` { @ [ stand directly beside a, z, A and Z in ASCII, so a range one too wide at
// either end would change them.
TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(upperCase("mario"), "MARIO");
  EXPECT_EQ(upperCase(""), "");
  EXPECT_EQ(upperCase("a-z AZ 09 `{@["), "A-Z AZ 09 `{@[");
  EXPECT_EQ(upperCase("\x85\x8a\x95\x97\x87\x81"), "\x85\x8a\x95\x97\x87\x81");  // à è ò ù ç ü stay
  EXPECT_EQ(upperCase("\0h"s), "\0H"s);
  EXPECT_EQ(compareText(upperCase("\0h"s), "\0H"s), 0);
}

// Bytes compare as unsigned: "\x80" is 128 and follows "\x7f", where a signed char would make it
// -128 and put it first.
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
    // Only the sign of the result is checked, so its size is left open.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    // Swapping the operands must flip the sign, and equal texts must stay at 0.
    const int reverse = compareText(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace pesalibra
