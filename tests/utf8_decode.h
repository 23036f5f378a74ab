#pragma once
// Strict UTF-8 decoding for tests that check what reaches a terminal.

#include <cstddef>
#include <string_view>

namespace pesalibra::testing {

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

}  // namespace pesalibra::testing
