#pragma once
// A strict reader of the bytes the program sends to its terminal. It accepts
// only what the program is allowed to send: the CSI sequences of its own
// (cursor moves CUP CUU CUD CUF CUB CHA, erases ED EL, SGR with the
// parameters of the sixteen colours and blink, the modes ?1049 ?25 ?7 and the
// window-size request 8;rows;columns t), the character-set designation ESC ( B,
// the bell, and UTF-8 characters that are not controls. Anything else (another
// C0 byte, DEL, a C1 character, malformed or overlong UTF-8, an unknown or
// malformed sequence, a cursor move outside the window, a glyph drawn outside
// the alternate screen or with autowrap on) is an error, reported with the
// offset of its first byte in the stream.
//
// It also keeps the window's glyphs, so a test can read what was shown: the
// screen as it stood just before it was last wiped whole (the last frame before
// the program left its screen) and the modes in force at the end.
//
// Bytes may come in any pieces: a sequence split between two feeds is joined.
//
// Example:
//   TerminalStream stream(80, 43);
//   stream.feed(bytes);
//   stream.finish();
//   EXPECT_TRUE(stream.ok()) << stream.error();
//   EXPECT_EQ(stream.rowText(stream.lastFrame(), 1).substr(0, 14), U" * Pesalibra *");

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/code_page_437.h"

namespace pesalibra::e2e {

// The glyphs of code page 437, from the reference table: the only ones the
// program draws. For allowOnly.
inline std::u32string codePage437Glyphs() { return testing::referenceGlyphs(); }

class TerminalStream {
 public:
  using Screen = std::vector<std::u32string>;  // rows of code points

  TerminalStream(int columns, int rows) : columns_(columns), rows_(rows) { screen_ = blankScreen(); }

  // From now on a glyph outside `glyphs` is an error too.
  void allowOnly(std::u32string glyphs) { allowed_ = std::move(glyphs); }

  void feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t pos = 0;
    while (ok() && pos < pending_.size()) {
      current_ = std::string_view(pending_).substr(pos);
      const std::size_t used = step(current_);
      if (used == 0) break;  // an incomplete unit: wait for more bytes
      pos += used;
      offset_ += used;
    }
    pending_.erase(0, pos);
  }

  // The stream has ended: an unfinished sequence or character is an error.
  void finish() {
    if (ok() && !pending_.empty()) {
      current_ = pending_;
      fail("stream ends inside a sequence or character");
    }
  }

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

  [[nodiscard]] const Screen& screen() const { return screen_; }
  // The screen as it was just before the last time it was wiped whole.
  [[nodiscard]] const Screen& lastFrame() const { return lastFrame_; }
  [[nodiscard]] int bells() const { return bells_; }
  [[nodiscard]] long glyphs() const { return glyphs_; }
  // Whether `glyph` was ever drawn.
  [[nodiscard]] bool drew(char32_t glyph) const { return drawn_.count(glyph) != 0; }
  [[nodiscard]] bool alternateScreen() const { return alternate_; }
  [[nodiscard]] bool cursorShown() const { return cursorShown_; }
  [[nodiscard]] bool autowrap() const { return autowrap_; }
  [[nodiscard]] bool enteredAlternateScreen() const { return everAlternate_; }

  static std::u32string rowText(const Screen& screen, int row) {
    return row >= 1 && row <= static_cast<int>(screen.size()) ? screen[static_cast<std::size_t>(row - 1)]
                                                              : std::u32string();
  }

  static std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
      const auto cp = static_cast<std::uint32_t>(c);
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
    }
    return out;
  }

 private:
  Screen blankScreen() const {
    return Screen(static_cast<std::size_t>(rows_), std::u32string(static_cast<std::size_t>(columns_), U' '));
  }

  void fail(const std::string& what) {
    if (error_.empty()) {
      std::string context;
      static constexpr char digits[] = "0123456789abcdef";
      for (std::size_t i = 0; i < current_.size() && i < 24; ++i) {
        const auto byte = static_cast<unsigned char>(current_[i]);
        if (!context.empty()) context += ' ';
        context += digits[byte >> 4];
        context += digits[byte & 0x0F];
      }
      error_ = what + " at byte " + std::to_string(offset_) + " (bytes from there: " + context + ")";
    }
  }

  static std::string codePointName(char32_t glyph) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (auto value = static_cast<std::uint32_t>(glyph); value != 0 || hex.size() < 4; value >>= 4) {
      hex.insert(hex.begin(), digits[value & 0xFU]);
    }
    return "U+" + hex;
  }

  // Reads one unit from the front of `bytes`: its length, or 0 when it is
  // not complete yet (or an error was recorded).
  std::size_t step(std::string_view bytes) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    if (byte == 0x1B) return escape(bytes);
    if (byte == 0x07) {
      ++bells_;
      return 1;
    }
    if (byte < 0x20 || byte == 0x7F) {
      fail("control byte " + std::to_string(byte));
      return 0;
    }
    return character(bytes);
  }

  std::size_t character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1FU;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0FU;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07U;
      least = 0x10000;
    } else {
      fail("invalid UTF-8 lead byte");
      return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= bytes.size()) return 0;
      const auto next = static_cast<unsigned char>(bytes[i]);
      if ((next & 0xC0) != 0x80) {
        fail("invalid UTF-8 continuation");
        return 0;
      }
      cp = (cp << 6) | (next & 0x3FU);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      fail("overlong or invalid UTF-8 character");
      return 0;
    }
    if (cp >= 0x80 && cp <= 0x9F) {
      fail("C1 control character");
      return 0;
    }
    draw(static_cast<char32_t>(cp));
    return ok() ? length : 0;
  }

  void draw(char32_t glyph) {
    if (!alternate_) {
      fail("glyph drawn outside the alternate screen");
      return;
    }
    if (autowrap_) {
      fail("glyph drawn with autowrap on");
      return;
    }
    if (!allowed_.empty() && allowed_.find(glyph) == std::u32string::npos) {
      fail("glyph " + codePointName(glyph) + " is not one the program draws");
      return;
    }
    screen_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = glyph;
    ++glyphs_;
    drawn_.insert(glyph);
    if (column_ < columns_) ++column_;
  }

  std::size_t escape(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] == '(') {
      if (bytes.size() < 3) return 0;
      if (bytes[2] != 'B') {
        fail("unknown character set designation");
        return 0;
      }
      return 3;
    }
    if (bytes[1] != '[') {
      fail("ESC not followed by [ or (");
      return 0;
    }
    std::size_t end = 2;
    const bool privateMode = end < bytes.size() && bytes[end] == '?';
    if (privateMode) ++end;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size()) {
      if (end - 2 > 32) fail("over-long CSI sequence");
      return 0;
    }
    const char final = bytes[end];
    std::string_view text = bytes.substr(privateMode ? 3 : 2, end - (privateMode ? 3 : 2));
    std::vector<int> parameters;
    std::vector<bool> given;
    if (!parse(text, parameters, given)) {
      fail("malformed CSI parameters");
      return 0;
    }
    const bool accepted = privateMode ? mode(parameters, given, final) : control(parameters, given, final);
    if (!accepted) {
      fail("sequence the program does not send");
      return 0;
    }
    return ok() ? end + 1 : 0;
  }

  static bool parse(std::string_view text, std::vector<int>& parameters, std::vector<bool>& given) {
    int value = 0;
    bool any = false;
    for (const char c : text) {
      if (c == ';') {
        parameters.push_back(value);
        given.push_back(any);
        value = 0;
        any = false;
      } else {
        if (value > 100000) return false;
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    if (!text.empty()) {
      parameters.push_back(value);
      given.push_back(any);
    }
    return true;
  }

  bool mode(const std::vector<int>& parameters, const std::vector<bool>& given, char final) {
    if (parameters.size() != 1 || !given[0] || (final != 'h' && final != 'l')) return false;
    const bool on = final == 'h';
    switch (parameters[0]) {
      case 1049:
        if (on) {
          everAlternate_ = true;
          screen_ = blankScreen();
        }
        alternate_ = on;
        return true;
      case 25:
        cursorShown_ = on;
        return true;
      case 7:
        autowrap_ = on;
        return true;
      default:
        return false;
    }
  }

  // A count or position: missing or 0 means 1.
  static int count(const std::vector<int>& parameters, std::size_t i) {
    return i < parameters.size() && parameters[i] != 0 ? parameters[i] : 1;
  }

  bool moveTo(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      fail("cursor moved outside the window to " + std::to_string(row) + ";" + std::to_string(column));
      return true;  // a known sequence; the error is already recorded
    }
    row_ = row;
    column_ = column;
    return true;
  }

  bool control(const std::vector<int>& parameters, const std::vector<bool>& /*given*/, char final) {
    switch (final) {
      case 'H':
        return parameters.size() <= 2 && moveTo(count(parameters, 0), count(parameters, 1));
      case 'A':
        return parameters.size() <= 1 && moveTo(row_ - count(parameters, 0), column_);
      case 'B':
        return parameters.size() <= 1 && moveTo(row_ + count(parameters, 0), column_);
      case 'C':
        return parameters.size() <= 1 && moveTo(row_, column_ + count(parameters, 0));
      case 'D':
        return parameters.size() <= 1 && moveTo(row_, column_ - count(parameters, 0));
      case 'G':
        return parameters.size() <= 1 && moveTo(row_, count(parameters, 0));
      case 'J': {
        const int how = parameters.empty() ? 0 : parameters[0];
        if (parameters.size() > 1 || (how != 0 && how != 2)) return false;
        if (how == 2 || (row_ == 1 && column_ == 1)) {
          lastFrame_ = screen_;
          screen_ = blankScreen();
          return true;
        }
        eraseLine();
        for (int r = row_ + 1; r <= rows_; ++r) {
          screen_[static_cast<std::size_t>(r - 1)] = std::u32string(static_cast<std::size_t>(columns_), U' ');
        }
        return true;
      }
      case 'K':
        if (parameters.size() > 1 || (!parameters.empty() && parameters[0] != 0)) return false;
        eraseLine();
        return true;
      case 'm':
        for (const int p : parameters) {
          if (!(p == 0 || p == 5 || p == 25 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97)))
            return false;
        }
        return true;
      case 't':
        return parameters.size() == 3 && parameters[0] == 8 && parameters[1] > 0 && parameters[2] > 0;
      default:
        return false;
    }
  }

  void eraseLine() {
    std::u32string& line = screen_[static_cast<std::size_t>(row_ - 1)];
    for (int c = column_; c <= columns_; ++c) line[static_cast<std::size_t>(c - 1)] = U' ';
  }

  int columns_;
  int rows_;
  std::u32string allowed_;  // empty: any glyph that is not a control
  std::string pending_;
  std::string_view current_;  // the unit being read and what follows it
  std::size_t offset_ = 0;    // of current_'s first byte in the whole stream
  std::string error_;
  Screen screen_;
  Screen lastFrame_;
  int row_ = 1;
  int column_ = 1;
  bool alternate_ = false;
  bool everAlternate_ = false;
  bool cursorShown_ = true;
  bool autowrap_ = true;
  int bells_ = 0;
  long glyphs_ = 0;
  std::set<char32_t> drawn_;
};

}  // namespace pesalibra::e2e
