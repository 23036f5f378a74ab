/*
 * Translates between code page 437 bytes and Unicode in both directions. The two glyph arrays are
 * expanded at compile time into one table holding each byte's code point and its UTF-8 bytes, so
 * the byte-to-glyph lookups only index it. The reverse lookup searches the upper array alone, from
 * its start.
 */
#include "base/cp437.h"

#include <array>
#include <cstddef>

namespace pesalibra {
namespace {

// Glyph code points for bytes 0-31 and 128-255; 32-126 are ASCII and 127 is
// the house. Byte 0 shows as a blank.
constexpr std::array<char32_t, 32> lowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr std::array<char32_t, 128> highGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// The order of the tests matters: 127 has to be caught before the ASCII range returns a code as
// itself. highGlyphs starts at byte 128, so 0xDB reads entry 91, U+2588. The code must be below
// 256.
constexpr char32_t codePointOf(std::size_t code) {
  if (code < 32) return lowGlyphs[code];
  if (code == 127) return 0x2302;
  if (code < 128) return static_cast<char32_t>(code);
  return highGlyphs[code - 128];
}

// One glyph's UTF-8 bytes (at most three for these code points).
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
};

constexpr char byteOf(char32_t value) { return static_cast<char>(static_cast<unsigned char>(value & 0xFFU)); }

// Handles code points up to U+FFFF, which covers both arrays. U+2554 takes the three-byte branch:
// its top four bits are 2, the middle six 0x15 and the low six 0x14, giving E2 95 94.
constexpr Utf8Glyph encode(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = byteOf(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = byteOf(0xC0U | (cp >> 6));
    g.bytes[1] = byteOf(0x80U | (cp & 0x3FU));
    g.length = 2;
  } else {
    g.bytes[0] = byteOf(0xE0U | (cp >> 12));
    g.bytes[1] = byteOf(0x80U | ((cp >> 6) & 0x3FU));
    g.bytes[2] = byteOf(0x80U | (cp & 0x3FU));
    g.length = 3;
  }
  return g;
}

struct GlyphTable {
  std::array<char32_t, 256> codePoints{};
  std::array<Utf8Glyph, 256> utf8{};
};

constexpr GlyphTable makeTable() {
  GlyphTable t;
  for (std::size_t code = 0; code < 256; ++code) {
    t.codePoints[code] = codePointOf(code);
    t.utf8[code] = encode(t.codePoints[code]);
  }
  return t;
}

constexpr GlyphTable table = makeTable();

}  // namespace

// The view points into the static table, so it stays valid after the call, and a one-byte index
// cannot run past the 256 entries.
std::string_view glyphUtf8(std::uint8_t code) noexcept {
  const Utf8Glyph& g = table.utf8[code];
  return {g.bytes.data(), g.length};
}

char32_t glyphCodePoint(std::uint8_t code) noexcept { return table.codePoints[code]; }

// Returns 128-255 or -1: U+00C7 gives 128. ASCII is refused at once, and the glyphs of bytes 1-31
// and 127, such as U+263A, end at -1 too.
int codeForCodePoint(char32_t codePoint) noexcept {
  if (codePoint < 0x80) return -1;
  for (std::size_t i = 0; i < highGlyphs.size(); ++i) {
    if (highGlyphs[i] == codePoint) return static_cast<int>(128 + i);
  }
  return -1;
}

}  // namespace pesalibra
