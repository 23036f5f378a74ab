#include "base/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "support/code_page_437.h"
#include "support/hex.h"

namespace pesalibra {
namespace {

using testing::codePointName;
using testing::hexByte;
using testing::referenceGlyph;

// The reference itself: a few entries worked out by hand from the published
// mapping and the PC's glyph chart, so a wrong reference cannot pass unseen.
TEST(Cp437Reference, AgreesWithHandPickedEntries) {
  const std::pair<int, char32_t> cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'}, {0x20, U' '},
      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x85, U'\u00E0'},
      {0x9E, U'\u20A7'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xE6, U'\u00B5'}, {0xEE, U'\u03B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [code, glyph] : cases) {
    EXPECT_EQ(static_cast<long>(referenceGlyph(static_cast<std::uint8_t>(code))), static_cast<long>(glyph))
        << "code 0x" << hexByte(code);
  }
}

// Entry by entry against the reference: the code point and its UTF-8 bytes.
TEST(Cp437Table, EveryEntryIsTheReferenceGlyph) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t want = referenceGlyph(byte);
    EXPECT_EQ(static_cast<long>(glyphCodePoint(byte)), static_cast<long>(want))
        << "code 0x" << hexByte(code) << " should be " << codePointName(want);
    EXPECT_EQ(glyphUtf8(byte), testing::utf8(want)) << "UTF-8 of code 0x" << hexByte(code);
  }
}

TEST(Cp437Table, NoGlyphIsAControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    const auto cp = static_cast<long>(glyphCodePoint(static_cast<std::uint8_t>(code)));
    EXPECT_FALSE(cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) << "code 0x" << hexByte(code);
  }
}

// Keyboard input uses the table in reverse: every glyph of the upper half
// gives back its code, and nothing else has a code.
TEST(CodeForCodePoint, EveryUpperHalfGlyphOfTheReferenceGivesItsCode) {
  for (int code = 128; code < 256; ++code) {
    const char32_t glyph = referenceGlyph(static_cast<std::uint8_t>(code));
    EXPECT_EQ(codeForCodePoint(glyph), code) << codePointName(glyph);
  }
}

TEST(CodeForCodePoint, GlyphsOutsideTheUpperHalfHaveNoCode) {
  std::set<char32_t> upper;
  for (int code = 128; code < 256; ++code) upper.insert(referenceGlyph(static_cast<std::uint8_t>(code)));
  for (int code = 0; code < 128; ++code) {
    const char32_t glyph = referenceGlyph(static_cast<std::uint8_t>(code));
    if (upper.count(glyph) == 0) {
      EXPECT_EQ(codeForCodePoint(glyph), -1) << codePointName(glyph);
    }
  }
  for (const char32_t cp : {U'\0', U'\x7F', U'\x80', U'\x9F', U'\u20AC', U'\uFFFD', U'\U0001F600'}) {
    EXPECT_EQ(codeForCodePoint(cp), -1) << codePointName(cp);
  }
}

}  // namespace
}  // namespace pesalibra
