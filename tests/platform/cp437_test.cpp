/*
 * Checks the code page 437 table in both directions: from a byte to its glyph, as a code point and
 * as UTF-8, and from a code point back to a byte. The two glyph forms are held against each other
 * by decoding the UTF-8, and a list of known glyphs ties them to fixed values. The way back covers
 * only bytes 128 to 255, which works because the glyphs there are distinct.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "utf8_decode.h"

namespace pesalibra {
namespace {

// Decodes one complete UTF-8 character; -1 when `text` is not exactly one.
long decodeSingle(std::string_view text) {
  std::size_t pos = 0;
  const long value = testing::decodeUtf8(text, pos);
  // Bytes left over after the first character also give -1, so a glyph of two characters cannot
  // pass as its first.
  return pos == text.size() ? value : -1;
}

TEST(Cp437Table, EveryGlyphIsPrintableAndItsUtf8MatchesItsCodePoint) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t cp = glyphCodePoint(byte);
    SCOPED_TRACE(code);
    // This holds for bytes 0 to 31 too: they stand for glyphs here, not for control codes.
    EXPECT_GE(cp, U'\x20');
    EXPECT_NE(cp, U'\x7F');
    EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << "C1 control";
    EXPECT_EQ(decodeSingle(glyphUtf8(byte)), static_cast<long>(cp));
  }
}

TEST(Cp437Table, PrintableAsciiIsItself) {
  // Stops before 0x7F, whose glyph is U+2302 and not the ASCII control character.
  for (int code = 0x20; code < 0x7F; ++code) {
    EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
}

TEST(Cp437Table, UpperHalfGlyphsAreDistinctAndOutsideAscii) {
  std::set<char32_t> seen;
  for (int code = 128; code < 256; ++code) {
    const char32_t cp = glyphCodePoint(static_cast<std::uint8_t>(code));
    // The bound includes U+00A0 itself, the glyph of byte 0xFF.
    EXPECT_GE(cp, U'\xA0') << code;
    EXPECT_TRUE(seen.insert(cp).second) << "duplicate glyph at " << code;
  }
}

TEST(Cp437Table, SpotValues) {
  struct Case {
    int code;
    char32_t cp;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, U' ', " "},      {0x01, U'\u263A', "☺"}, {0x07, U'\u2022', "•"}, {0x08, U'\u25D8', "◘"},
      {0x0A, U'\u25D9', "◙"}, {0x0D, U'\u266A', "♪"}, {0x1B, U'\u2190', "←"}, {0x1F, U'\u25BC', "▼"},
      {0x7F, U'\u2302', "⌂"}, {0x80, U'\u00C7', "Ç"}, {0x85, U'\u00E0', "à"}, {0x9E, U'\u20A7', "₧"},
      {0xB3, U'\u2502', "│"}, {0xBA, U'\u2551', "║"}, {0xBB, U'\u2557', "╗"}, {0xBC, U'\u255D', "╝"},
      {0xBF, U'\u2510', "┐"}, {0xC0, U'\u2514', "└"}, {0xC1, U'\u2534', "┴"}, {0xC2, U'\u252C', "┬"},
      {0xC4, U'\u2500', "─"}, {0xC8, U'\u255A', "╚"}, {0xC9, U'\u2554', "╔"}, {0xCA, U'\u2569', "╩"},
      {0xCB, U'\u2566', "╦"}, {0xCD, U'\u2550', "═"}, {0xCE, U'\u256C', "╬"}, {0xD9, U'\u2518', "┘"},
      {0xDA, U'\u250C', "┌"}, {0xDB, U'\u2588', "█"}, {0xE1, U'\u00DF', "ß"}, {0xE6, U'\u00B5', "µ"},
      {0xEE, U'\u03B5', "ε"}, {0xF9, U'\u2219', "∙"}, {0xFA, U'\u00B7', "·"}, {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const Case& c : cases) {
    const auto byte = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(glyphCodePoint(byte), c.cp) << c.code;
    EXPECT_EQ(glyphUtf8(byte), c.utf8) << c.code;
  }
}

// Two bytes sharing a glyph would fail here, since one code point can return only one of them.
TEST(CodeForCodePoint, RoundTripsTheUpperHalf) {
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(codeForCodePoint(glyphCodePoint(static_cast<std::uint8_t>(code))), code);
  }
}

// U+263A and U+2302 are in the table, but at bytes 0x01 and 0x7F, below the upper half, so they
// give -1 as 'A' does. U+0080 is a code point here, not byte 0x80, whose glyph is U+00C7.
TEST(CodeForCodePoint, AsciiAndGlyphsOutsideTheUpperHalfHaveNoCode) {
  const char32_t cases[] = {U'\0',     U'A',      U'\x7F',   U'\x80',   U'\x9F',      U'\u263A',
                            U'\u2190', U'\u2302', U'\u20AC', U'\uFFFD', U'\U0001F600'};
  for (const char32_t cp : cases) EXPECT_EQ(codeForCodePoint(cp), -1) << static_cast<long>(cp);
}

}  // namespace
}  // namespace pesalibra
