#pragma once
// The code page 437 glyph of every byte as UTF-8: 0 is a space, 1-31 and 127
// the PC's picture glyphs (U+263A ... U+25BC, U+2302), 128-255 as in the
// published CP437 mapping. None is a control character.
//
// Example: glyphUtf8(0xC9) is "\u2554" (the double-line corner).

#include <cstdint>
#include <string_view>

namespace pesalibra {

std::string_view glyphUtf8(std::uint8_t code) noexcept;
// The Unicode code point of a byte's glyph: glyphCodePoint(0xDB) is U+2588.
char32_t glyphCodePoint(std::uint8_t code) noexcept;
// The byte whose glyph is this code point, if any (for UTF-8 keyboard input).
int codeForCodePoint(char32_t codePoint) noexcept;

}  // namespace pesalibra
