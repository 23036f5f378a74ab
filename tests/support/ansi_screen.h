#pragma once
// Screens as the end-to-end tests read them back: a grid of 43 x 80 cells
// (glyph, PC foreground and background colour, bold), read from text with
// SGR sequences (what tmux's capture-pane -e, xterm's print-immediate and the
// xterm.js driver write: parseAnsiScreen) or replayed from the bytes a
// program sent to its terminal (AnsiTerminal); the expected screen of the
// scripted session (terminals/expected_screen.txt) and the differences from it.
//
// Example:
//   AnsiTerminal terminal;
//   terminal.feed(loggedBytes);
//   EXPECT_TRUE(noProblems(screenDifferences(expected, terminal.grid())));

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/code_page_437.h"
#include "support/support.h"

namespace pesalibra::e2e {

constexpr int kRows = 43;
constexpr int kColumns = 80;
constexpr int kBlack = 0;
constexpr int kDefault = -1;  // the terminal's default colour, not set by SGR
constexpr int kOther = 99;    // a colour outside the sixteen (256-colour or RGB)

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Cell {
  char32_t glyph = U' ';
  int foreground = kDefault;
  int background = kDefault;
  bool bold = false;
};

using Grid = std::array<std::array<Cell, kColumns>, kRows>;

// Text as code points; a malformed byte reads as U+FFFD.
inline std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const long code = pesalibra::testing::decodeUtf8(bytes, i);
    if (code < 0) {
      out += U'\uFFFD';
      ++i;
    } else {
      out += static_cast<char32_t>(code);
    }
  }
  return out;
}

inline std::string encodeUtf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// ANSI colour order (red in bit 0) to PC order (blue in bit 0).
inline int pcFromAnsi(int ansi) { return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

struct Attributes {
  int foreground = kDefault;
  int background = kDefault;
  bool bold = false;
};

// One SGR sequence's parameters (as in "0;31;40") applied to `attributes`.
inline void applySgr(std::string_view parameters, Attributes& attributes) {
  std::vector<int> values;
  std::string current;
  for (const char c : std::string(parameters) + ";") {
    if (c == ';' || c == ':') {
      values.push_back(current.empty() ? 0 : std::stoi(current));
      current.clear();
    } else {
      current += c;
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      attributes = {};
    } else if (v == 1) {
      attributes.bold = true;
    } else if (v == 22) {
      attributes.bold = false;
    } else if (v >= 30 && v <= 37) {
      attributes.foreground = pcFromAnsi(v - 30);
    } else if (v >= 90 && v <= 97) {
      attributes.foreground = pcFromAnsi(v - 90 + 8);
    } else if (v == 39) {
      attributes.foreground = kDefault;
    } else if (v >= 40 && v <= 47) {
      attributes.background = pcFromAnsi(v - 40);
    } else if (v >= 100 && v <= 107) {
      attributes.background = pcFromAnsi(v - 100 + 8);
    } else if (v == 49) {
      attributes.background = kDefault;
    } else if (v == 38 || v == 48) {
      int colour = kOther;
      if (i + 2 < values.size() && values[i + 1] == 5) {
        colour = values[i + 2] < 16 ? pcFromAnsi(values[i + 2]) : kOther;
        i += 2;
      } else if (i + 4 < values.size() && values[i + 1] == 2) {
        i += 4;
      }
      (v == 38 ? attributes.foreground : attributes.background) = colour;
    }
  }
}

// A screen written as lines of UTF-8 text with SGR sequences, as tmux's
// capture-pane -e, xterm's print-immediate and drive.js produce it. SGR state
// carries over from one line to the next (tmux relies on that); any other
// escape sequence, carriage returns and missing cells are blanks.
inline Grid parseAnsiScreen(std::string_view bytes) {
  Grid grid{};
  Attributes attributes;
  int row = 0;
  int column = 0;
  const std::u32string text = decodeUtf8(bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\x1b' && i + 1 < text.size()) {
      if (text[i + 1] == U'[') {
        std::size_t end = i + 2;
        while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
        if (end < text.size() && text[end] == U'm') {
          std::string parameters;
          for (std::size_t k = i + 2; k < end; ++k) parameters += static_cast<char>(text[k]);
          applySgr(parameters, attributes);
        }
        i = end;
      } else {
        std::size_t end = i + 1;  // ESC, intermediates, one final byte
        while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
        i = end;
      }
    } else if (c == U'\n') {
      ++row;
      column = 0;
    } else if (c >= 0x20 && c != 0x7F) {
      if (row < kRows && column < kColumns) {
        grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            Cell{c, attributes.foreground, attributes.background, attributes.bold};
      }
      ++column;
    }
  }
  return grid;
}

inline std::string rowText(const Grid& grid, int row) {
  std::string out;
  for (const Cell& cell : grid[static_cast<std::size_t>(row)]) out += encodeUtf8(cell.glyph);
  return trimmed(out);
}

inline char colourDigit(int colour) {
  if (colour == kDefault) return '-';
  if (colour < 0 || colour > 15) return '*';
  return "0123456789ABCDEF"[colour];
}

// A grid in the form of expected_screen.txt (background and bold noted in
// two more sections), to put beside the expected file.
inline std::string formatGrid(const Grid& grid) {
  std::string out = "text\n";
  for (const auto& row : grid) {
    out += '|';
    for (const Cell& cell : row) out += encodeUtf8(cell.glyph);
    out += "|\n";
  }
  for (const char* section : {"colours", "backgrounds", "bold"}) {
    out += std::string(section) + "\n";
    for (const auto& row : grid) {
      out += '|';
      for (const Cell& cell : row) {
        const std::string_view name(section);
        if (name == "colours") {
          out += cell.glyph == U' ' ? ' ' : colourDigit(cell.foreground);
        } else if (name == "backgrounds") {
          out += colourDigit(cell.background);
        } else {
          out += cell.bold ? 'b' : ' ';
        }
      }
      out += "|\n";
    }
  }
  return out;
}

// expected_screen.txt: glyphs, and the PC colour of every glyph that is not
// a space (std::nullopt for blanks, whose foreground cannot be seen).
struct ExpectedScreen {
  std::array<std::u32string, kRows> text;
  std::array<std::array<std::optional<int>, kColumns>, kRows> colour;
};

inline std::optional<ExpectedScreen> loadExpectedScreen(const std::filesystem::path& file, std::string& problem) {
  const auto contents = readFile(file);
  if (!contents) {
    problem = "cannot read " + file.string();
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::stringstream in(*contents);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto section = [&](const std::string& name) -> std::vector<std::u32string> {
    const auto start = std::find(lines.begin(), lines.end(), name);
    std::vector<std::u32string> rows;
    for (auto it = start == lines.end() ? start : start + 1; it != lines.end() && rows.size() < kRows; ++it) {
      const std::u32string row = decodeUtf8(*it);
      if (row.size() != kColumns + 2 || row.front() != U'|' || row.back() != U'|') break;
      rows.push_back(row.substr(1, kColumns));
    }
    return rows;
  };
  const auto text = section("text");
  const auto colours = section("colours");
  if (text.size() != kRows || colours.size() != kRows) {
    problem = "expected_screen.txt needs 43 text and 43 colour rows of 80 cells";
    return std::nullopt;
  }
  ExpectedScreen expected;
  for (std::size_t r = 0; r < kRows; ++r) {
    expected.text[r] = text[r];
    for (std::size_t c = 0; c < kColumns; ++c) {
      const char32_t digit = colours[r][c];
      if (digit == U' ') continue;
      const auto position = std::u32string_view(U"0123456789ABCDEF").find(digit);
      if (position == std::u32string_view::npos) {
        problem = "bad colour digit in expected_screen.txt";
        return std::nullopt;
      }
      expected.colour[r][c] = static_cast<int>(position);
    }
  }
  return expected;
}

// How a blank cell's background may read back. Where a terminal's read-back
// gives every cell, a blank must be black. tmux's capture-pane and xterm's
// print leave out the blanks at the end of a row, which then read as the
// default background; GNU screen erases in its default background (its
// "bce" is off), so blanks the program never rewrites stay in that.
enum class Blanks { kOnlyBlack, kBlackOrDefault };

// Empty when `shown` is the expected screen. Every glyph must match, and show
// its colour, not bold, on black. Otherwise: the rows that differ, expected
// and shown, and the first cells that differ.
inline std::string screenDifferences(const ExpectedScreen& expected, const Grid& shown,
                                     Blanks blanks = Blanks::kBlackOrDefault) {
  std::ostringstream rows;
  std::ostringstream cells;
  int count = 0;
  for (std::size_t r = 0; r < kRows; ++r) {
    bool rowDiffers = false;
    for (std::size_t c = 0; c < kColumns; ++c) {
      const Cell& cell = shown[r][c];
      const char32_t glyph = expected.text[r][c];
      const auto& colour = expected.colour[r][c];
      const bool same =
          cell.glyph == glyph &&
          (colour ? cell.foreground == *colour && cell.background == kBlack && !cell.bold
                  : cell.background == kBlack || (blanks == Blanks::kBlackOrDefault && cell.background == kDefault));
      if (same) continue;
      rowDiffers = true;
      if (++count <= 8) {
        cells << "  row " << r + 1 << " column " << c + 1 << ": expected '" << encodeUtf8(glyph) << "'";
        if (colour) cells << " in colour " << colourDigit(*colour);
        cells << ", shown '" << encodeUtf8(cell.glyph) << "' in colour " << colourDigit(cell.foreground) << " on "
              << colourDigit(cell.background) << (cell.bold ? " bold" : "") << "\n";
      }
    }
    if (rowDiffers) {
      std::string wanted;
      for (const char32_t c : expected.text[r]) wanted += encodeUtf8(c);
      rows << "  row " << r + 1 << " expected |" << trimmed(wanted) << "|\n"
           << "  row " << r + 1 << " shown    |" << rowText(shown, static_cast<int>(r)) << "|\n";
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " cells differ from expected_screen.txt\n" + rows.str() + cells.str();
}

// After the program has ended: the normal screen as the session script left
// it, its two lines one under the other and nothing of the form.
inline std::string normalScreenProblems(const Grid& shown) {
  std::ostringstream out;
  if (rowText(shown, 0) != "before pesalibra" || rowText(shown, 1) != "after pesalibra") {
    out << "rows 1 and 2 show '" << rowText(shown, 0) << "' and '" << rowText(shown, 1)
        << "', not the lines the shell wrote before and after the program\n";
  }
  for (int r = 2; r < kRows; ++r) {
    if (!rowText(shown, r).empty()) out << "row " << r + 1 << " is not blank: '" << rowText(shown, r) << "'\n";
  }
  return out.str();
}

// A list of problems as a test result: success when there are none.
inline ::testing::AssertionResult noProblems(const std::string& problems) {
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

// A terminal of 80 x 43 fed the bytes a program sent it: what it shows and
// which modes are in force. It follows what a full-screen program and a shell
// write: UTF-8 characters, CR LF BS TAB, the cursor moves CUP HVP CUU CUD CUF
// CUB CHA VPA, the erases ED and EL (filled with the current background, as
// in xterm), SGR, the modes ?1049 ?1047 ?47 (alternate screen), ?25 (cursor)
// and ?7 (autowrap), ESC 7 and ESC 8. Anything else (a bell, a character-set
// designation, a window-size request, an OSC string) changes nothing shown.
// Bytes may come in any pieces.
class AnsiTerminal {
 public:
  AnsiTerminal() = default;

  void feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t at = 0;
    while (at < pending_.size()) {
      const std::size_t used = step(std::string_view(pending_).substr(at));
      if (used == 0) break;  // an unfinished sequence or character
      at += used;
    }
    pending_.erase(0, at);
  }

  // The screen shown now: the alternate one while it is on.
  [[nodiscard]] const Grid& grid() const { return alternate_ ? alternateGrid_ : normalGrid_; }
  [[nodiscard]] bool alternateScreen() const { return alternate_; }
  [[nodiscard]] bool cursorShown() const { return cursorShown_; }
  [[nodiscard]] bool autowrap() const { return autowrap_; }

 private:
  struct Cursor {
    int row = 0;
    int column = 0;
    Attributes attributes;
  };

  Grid& screen() { return alternate_ ? alternateGrid_ : normalGrid_; }
  [[nodiscard]] Cell blank() const { return Cell{U' ', kDefault, cursor_.attributes.background, false}; }

  void erase(int row, int from, int to) {
    for (int c = std::max(from, 0); c < std::min(to, kColumns); ++c) {
      screen()[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = blank();
    }
  }
  void eraseRows(int from, int to) {
    for (int r = std::max(from, 0); r < std::min(to, kRows); ++r) erase(r, 0, kColumns);
  }
  void lineFeed() {
    if (cursor_.row + 1 < kRows) {
      ++cursor_.row;
      return;
    }
    std::rotate(screen().begin(), screen().begin() + 1, screen().end());
    erase(kRows - 1, 0, kColumns);
  }
  void moveTo(int row, int column) {
    cursor_.row = std::clamp(row, 0, kRows - 1);
    cursor_.column = std::clamp(column, 0, kColumns - 1);
    wrapPending_ = false;
  }

  void draw(char32_t glyph) {
    if (wrapPending_ && autowrap_) {
      cursor_.column = 0;
      lineFeed();
    }
    wrapPending_ = false;
    screen()[static_cast<std::size_t>(cursor_.row)][static_cast<std::size_t>(cursor_.column)] =
        Cell{glyph, cursor_.attributes.foreground, cursor_.attributes.background, cursor_.attributes.bold};
    if (cursor_.column + 1 < kColumns) {
      ++cursor_.column;
    } else {
      wrapPending_ = true;
    }
  }

  void setMode(int mode, bool on) {
    if (mode == 25) {
      cursorShown_ = on;
    } else if (mode == 7) {
      autowrap_ = on;
      if (!on) wrapPending_ = false;
    } else if (mode == 1049 || mode == 1047 || mode == 47) {
      if (on == alternate_) return;
      if (on && mode == 1049) saved_ = cursor_;
      if (!on && mode == 1047) eraseRows(0, kRows);
      alternate_ = on;
      if (on && mode == 1049) eraseRows(0, kRows);
      if (!on && mode == 1049) cursor_ = saved_;
    }
  }

  void control(std::string_view parameters, char final) {
    const bool isPrivate = !parameters.empty() && parameters.front() == '?';
    if (isPrivate) parameters.remove_prefix(1);
    std::vector<int> values;
    std::string current;
    for (const char c : std::string(parameters) + ";") {
      if (c == ';') {
        values.push_back(current.empty() ? -1 : std::atoi(current.c_str()));
        current.clear();
      } else if (c >= '0' && c <= '9') {
        current += c;
      }
    }
    const auto value = [&](std::size_t i, int otherwise) {
      return i < values.size() && values[i] > 0 ? values[i] : otherwise;
    };
    const int n = value(0, 1);
    if (isPrivate) {
      if (final == 'h' || final == 'l') {
        for (const int mode : values) setMode(mode, final == 'h');
      }
      return;
    }
    switch (final) {
      case 'H':
      case 'f':
        moveTo(value(0, 1) - 1, value(1, 1) - 1);
        break;
      case 'A':
        moveTo(cursor_.row - n, cursor_.column);
        break;
      case 'B':
        moveTo(cursor_.row + n, cursor_.column);
        break;
      case 'C':
        moveTo(cursor_.row, cursor_.column + n);
        break;
      case 'D':
        moveTo(cursor_.row, cursor_.column - n);
        break;
      case 'G':
        moveTo(cursor_.row, n - 1);
        break;
      case 'd':
        moveTo(n - 1, cursor_.column);
        break;
      case 'J': {
        const int how = values.empty() || values[0] < 0 ? 0 : values[0];
        if (how == 0) {
          erase(cursor_.row, cursor_.column, kColumns);
          eraseRows(cursor_.row + 1, kRows);
        } else if (how == 1) {
          eraseRows(0, cursor_.row);
          erase(cursor_.row, 0, cursor_.column + 1);
        } else {
          eraseRows(0, kRows);
        }
        break;
      }
      case 'K': {
        const int how = values.empty() || values[0] < 0 ? 0 : values[0];
        erase(cursor_.row, how == 0 ? cursor_.column : 0, how == 1 ? cursor_.column + 1 : kColumns);
        break;
      }
      case 'm': {
        std::string sgr;
        for (const char c : parameters) sgr += c == ':' ? ';' : c;
        applySgr(sgr, cursor_.attributes);
        break;
      }
      default:
        break;
    }
  }

  // Takes one unit (a character, a control, a sequence) from the front of
  // `bytes`; how many bytes it used, 0 when the unit is not complete yet.
  std::size_t step(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead == 0x1B) return escape(bytes);
    if (lead < 0x20 || lead == 0x7F) {
      if (lead == '\r') {
        cursor_.column = 0;
        wrapPending_ = false;
      } else if (lead == '\n' || lead == '\v' || lead == '\f') {
        lineFeed();
        wrapPending_ = false;
      } else if (lead == '\b') {
        moveTo(cursor_.row, cursor_.column - 1);
      } else if (lead == '\t') {
        moveTo(cursor_.row, (cursor_.column / 8 + 1) * 8);
      }
      return 1;
    }
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (bytes.size() < length) return 0;
    std::size_t at = 0;
    const long code = pesalibra::testing::decodeUtf8(bytes, at);
    if (code < 0) {
      draw(U'\uFFFD');
      return 1;
    }
    draw(static_cast<char32_t>(code));
    return at;
  }

  std::size_t escape(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    const char kind = bytes[1];
    if (kind == '[') {
      std::size_t end = 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end == bytes.size()) return 0;
      control(bytes.substr(2, end - 2), bytes[end]);
      return end + 1;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
      // A string, ended by BEL or ST (ESC \).
      for (std::size_t end = 2; end < bytes.size(); ++end) {
        if (bytes[end] == '\a') return end + 1;
        if (bytes[end] == 0x1B && end + 1 < bytes.size() && bytes[end + 1] == '\\') return end + 2;
      }
      return 0;
    }
    if (kind == '7') {
      saved_ = cursor_;
    } else if (kind == '8') {
      cursor_ = saved_;
      wrapPending_ = false;
    }
    std::size_t end = 1;  // intermediates, then one final byte
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F) ++end;
    if (end == bytes.size()) return 0;
    return end + 1;
  }

  std::string pending_;
  Grid normalGrid_{};
  Grid alternateGrid_{};
  bool alternate_ = false;
  bool cursorShown_ = true;
  bool autowrap_ = true;
  bool wrapPending_ = false;
  Cursor cursor_;
  Cursor saved_;
};

}  // namespace pesalibra::e2e
