#pragma once
// Hexadecimal, upper case, for the tests' messages and for the tools that
// take bytes as hex (tmux send-keys -H reads either case):
//   hexDigit(12) is 'C'; hexByte(0x4B) is "4B";
//   hexNumber(0xA0, 4) is "00A0", hexNumber(0x12345, 4) is "12345";
//   hexBytes("\x1b[A") is "1B 5B 41"; codePointName(U'\u263A') is "U+263A".

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pesalibra::testing {

// The digit of a value 0-15.
inline char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xFU]; }

// `value` with zeros in front up to `digits` digits; more digits when it needs them.
inline std::string hexNumber(std::uint64_t value, std::size_t digits) {
  std::string text;
  for (; value != 0 || text.size() < digits; value >>= 4U) {
    text.insert(text.begin(), hexDigit(static_cast<unsigned>(value & 0xFU)));
  }
  return text;
}

// A byte, or any code 0-255 of whatever integer type, as two digits.
template <std::integral Code>
std::string hexByte(Code code) {
  return hexNumber(static_cast<std::uint64_t>(code), 2);
}

// The first `limit` bytes, two digits each, separated by spaces.
inline std::string hexBytes(std::string_view bytes, std::size_t limit = std::string_view::npos) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (!text.empty()) text += ' ';
    text += hexByte(static_cast<unsigned char>(bytes[i]));
  }
  return text;
}

// A Unicode code point in its usual notation.
inline std::string codePointName(char32_t codePoint) { return "U+" + hexNumber(codePoint, 4); }

}  // namespace pesalibra::testing
