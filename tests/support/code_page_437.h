#pragma once
// UTF-8 and code page 437 for tests, from sources other than the program's
// own glyph table: the C library's iconv CP437 decoder for the printable
// and upper ranges (on Windows the system's code page 437 conversion,
// MultiByteToWideChar), and the PC's picture glyphs for the control range
// (0-31, 127) written out here as data. Tests that check what the program
// shows build their expectations from these, never from glyphCodePoint.
//
// Example:
//   referenceGlyph(0xC9) == U'\u2554'
//   cp437FromUtf8("Età") == "Et\x85"
//   utf8(U"╔═") == "\xE2\x95\x94\xE2\x95\x90"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pesalibra::testing {
namespace detail {

// The PC's picture glyphs for the control codes, as Unicode's published
// notes on code page 437 give them for display: 0 shows blank, 127 a house.
inline constexpr std::array<char32_t, 32> controlGlyphs = {
    U'\u0020', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00-07
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08-0F
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10-17
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18-1F
};
inline constexpr char32_t deleteGlyph = U'\u2302';

#if defined(_WIN32)
// One byte through the system's code page 437 conversion.
inline char32_t fromSystem(std::uint8_t code) {
  const char in = static_cast<char>(code);
  wchar_t out = 0;
  if (MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) != 1) {
    throw std::runtime_error("the system cannot convert CP437 byte " + std::to_string(code));
  }
  return static_cast<char32_t>(out);
}
#else
// One byte through the C library's CP437 decoder.
inline char32_t fromIconv(iconv_t converter, std::uint8_t code) {
  char in = static_cast<char>(code);
  std::array<unsigned char, 4> out{};
  char* inPointer = &in;
  auto* outPointer = reinterpret_cast<char*>(out.data());
  std::size_t inLeft = 1;
  std::size_t outLeft = out.size();
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1) || outLeft != 0) {
    throw std::runtime_error("iconv cannot decode CP437 byte " + std::to_string(code));
  }
  return static_cast<char32_t>(out[0]) << 24 | static_cast<char32_t>(out[1]) << 16 |
         static_cast<char32_t>(out[2]) << 8 | static_cast<char32_t>(out[3]);
}

#endif

// The table from the PC's own glyphs below 32 and at 127, and `upper` for
// every other code: the system's CP437 decoder.
template <typename Upper>
std::u32string tableWith(const Upper& upper) {
  std::u32string table(256, U'\0');
  for (int code = 0; code < 256; ++code) {
    if (code < 32) {
      table[static_cast<std::size_t>(code)] = detail::controlGlyphs[static_cast<std::size_t>(code)];
    } else if (code == 127) {
      table[127] = detail::deleteGlyph;
    } else {
      table[static_cast<std::size_t>(code)] = upper(static_cast<std::uint8_t>(code));
    }
  }
  return table;
}

inline std::u32string buildTable() {
#if defined(_WIN32)
  return tableWith([](std::uint8_t code) { return detail::fromSystem(code); });
#else
  iconv_t converter = iconv_open("UTF-32BE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-32BE", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("the C library has no CP437 decoder");
  std::u32string table = tableWith([converter](std::uint8_t code) { return detail::fromIconv(converter, code); });
  iconv_close(converter);
  return table;
#endif
}

}  // namespace detail

// Decodes the UTF-8 character at `pos` and moves past it. -1 (and `pos`
// unchanged) when it is malformed, truncated, not in shortest form, a
// surrogate or beyond U+10FFFF.
// Example: for "\xE2\x95\x94" it gives 0x2554 and moves `pos` by 3.
inline long decodeUtf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return -1;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  long value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return -1;
  }
  if (pos + length > text.size()) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  pos += length;
  return value;
}

// The whole text as code points; std::nullopt when any of it is malformed.
inline std::optional<std::u32string> codePointsOf(std::string_view utf8Text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8Text.size();) {
    const long value = decodeUtf8(utf8Text, pos);
    if (value < 0) return std::nullopt;
    out += static_cast<char32_t>(value);
  }
  return out;
}

// The whole text as code points, each malformed byte read as U+FFFD (for
// screens read back from terminals, which may hold anything).
inline std::u32string codePointsLenient(std::string_view utf8Text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8Text.size();) {
    const long value = decodeUtf8(utf8Text, pos);
    if (value < 0) {
      out += U'\uFFFD';
      ++pos;
    } else {
      out += static_cast<char32_t>(value);
    }
  }
  return out;
}

inline std::string utf8(char32_t codePoint) {
  const auto cp = static_cast<std::uint32_t>(codePoint);
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) out += utf8(c);
  return out;
}

// The 256 glyphs of code page 437 in code order, from iconv and the control-range data.
inline const std::u32string& referenceGlyphs() {
  static const std::u32string table = detail::buildTable();
  return table;
}

// The glyph code page 437 gives `code`.
inline char32_t referenceGlyph(std::uint8_t code) { return referenceGlyphs()[code]; }

// The code whose glyph is `codePoint` (ASCII as itself, then 128-255, then 1-127), or -1.
inline int referenceCode(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  const std::u32string& table = referenceGlyphs();
  for (std::size_t code = 128; code < 256; ++code) {
    if (table[code] == codePoint) return static_cast<int>(code);
  }
  for (std::size_t code = 1; code < 128; ++code) {
    if (table[code] == codePoint) return static_cast<int>(code);
  }
  return -1;
}

// A UTF-8 literal as code page 437 bytes; U+2400 (the symbol for NUL) stands
// for byte 0, whose glyph is a space. A character code page 437 lacks is a
// test's own mistake: it throws std::invalid_argument.
inline std::string cp437FromUtf8(std::string_view utf8Text) {
  const auto points = codePointsOf(utf8Text);
  if (!points) throw std::invalid_argument("malformed UTF-8 in a test literal");
  std::string bytes;
  for (const char32_t cp : *points) {
    const int code = cp == U'\u2400' ? 0 : referenceCode(cp);
    if (code < 0) throw std::invalid_argument("no code page 437 glyph for U+" + std::to_string(cp));
    bytes += static_cast<char>(code);
  }
  return bytes;
}

// Code page 437 bytes as the UTF-8 of their glyphs.
inline std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) out += utf8(referenceGlyph(static_cast<std::uint8_t>(byte)));
  return out;
}

}  // namespace pesalibra::testing
