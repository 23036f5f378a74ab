#pragma once
// Runs the form against the in-memory platform with the keys as the
// keyboard's script: one key is typed at every wait, so a snapshot of the
// screen and the state taken at each wait shows the result of every key.
// With the script used up the keyboard is gone, which ends the program. Also
// builds expected screens (rows of text plus attribute runs) and compares
// them cell by cell.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_console.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "support/code_page_437.h"
#include "support/hex.h"
#include "support/memory_platform.h"

namespace pesalibra::testing {

// Key events as the PC keyboard delivers them.
inline KeyEvent character(std::uint8_t code) { return {code, 0x39}; }
inline KeyEvent extended(std::uint8_t scanCode) { return {0, scanCode}; }
inline const KeyEvent up = extended(0x48);
inline const KeyEvent down = extended(0x50);
inline const KeyEvent left = extended(0x4B);
inline const KeyEvent right = extended(0x4D);
inline const KeyEvent altF1 = extended(0x68);
inline const KeyEvent altF9 = extended(0x70);
inline const KeyEvent escape = {27, 0x01};

inline std::vector<KeyEvent> typed(std::string_view characters) {
  std::vector<KeyEvent> events;
  for (const char c : characters) events.push_back(character(static_cast<std::uint8_t>(c)));
  return events;
}

inline std::vector<KeyEvent> keys(std::initializer_list<std::vector<KeyEvent>> parts) {
  std::vector<KeyEvent> events;
  for (const auto& part : parts) events.insert(events.end(), part.begin(), part.end());
  return events;
}

struct Snapshot {
  CellGrid grid;
  ScreenState screen;
  FormState form;
};

// The whole program from start-up: startProgram, then runForm until the
// console ends it.
struct FormRun {
  MemoryDisplay display;
  MemoryKeyboard keyboard;
  MemorySystem system;
  TextConsole console{display, keyboard, system};
  FormState form;
  // One per wait: [0] is the first screen, [i] the result of the i-th key.
  std::vector<Snapshot> waits;
  int exitStatus = -1;

  explicit FormRun(const std::vector<KeyEvent>& script) {
    keyboard.script.assign(script.begin(), script.end());
    keyboard.onWait = [this](std::size_t) { waits.push_back(snapshot()); };
  }

  FormRun& run() {
    console.startProgram();
    try {
      runForm(console, form);
    } catch (const ProgramExit& exit) {
      exitStatus = exit.status;
    }
    return *this;
  }

  [[nodiscard]] Snapshot snapshot() { return {console.screen().grid(), console.screen().state(), form}; }
  [[nodiscard]] const Snapshot& last() const { return waits.back(); }
  [[nodiscard]] const Snapshot& afterKey(std::size_t key) const { return waits.at(key); }
};

// Expected screens. Text is UTF-8 in code page 437 glyphs, with U+2400 for
// the NUL byte (whose glyph is a blank). Attributes are runs "9*26 7*45", one
// hex digit per attribute, for the foreground on black.
inline constexpr char32_t nulMark = U'\u2400';

inline std::vector<std::uint8_t> cp437Bytes(std::string_view utf8Text) {
  std::vector<std::uint8_t> bytes;
  const std::string converted = cp437FromUtf8(utf8Text);
  bytes.assign(converted.begin(), converted.end());
  return bytes;
}

inline std::vector<std::uint8_t> attributeRuns(std::string_view runs) {
  std::vector<std::uint8_t> attributes;
  std::istringstream in{std::string(runs)};
  std::string run;
  while (in >> run) {
    const auto star = run.find('*');
    const auto value =
        static_cast<std::uint8_t>(std::stoi(run.substr(0, star == std::string::npos ? 1 : star), nullptr, 16));
    const int count = star == std::string::npos ? 1 : std::stoi(run.substr(star + 1));
    attributes.insert(attributes.end(), static_cast<std::size_t>(count), value);
  }
  return attributes;
}

struct ExpectedGrid {
  CellGrid grid;

  // Every cell a space in this attribute, 80 x 43.
  explicit ExpectedGrid(std::uint8_t blank) {
    grid.columns = 80;
    grid.rows = 43;
    for (Cell& cell : grid.cells) cell = {' ', blank};
  }
  // Writes text and attributes over the row from column 1; cells beyond the
  // overlay keep what they hold. Attribute runs shorter than the text fail.
  ExpectedGrid& row(int row, std::string_view text, std::string_view attributes) {
    const auto bytes = cp437Bytes(text);
    const auto attrs = attributeRuns(attributes);
    EXPECT_EQ(bytes.size(), attrs.size()) << "overlay of row " << row << " has text and attributes of unequal length";
    for (std::size_t i = 0; i < bytes.size() && i < attrs.size(); ++i) {
      grid.at(row, static_cast<int>(i) + 1) = {bytes[i], attrs[i]};
    }
    return *this;
  }
};

inline std::string glyphsOf(const CellGrid& grid, int row) {
  std::string text;
  for (int column = 1; column <= grid.columns; ++column) {
    const std::uint8_t code = grid.at(row, column).character;
    text += code == 0 ? std::string("\u2400") : utf8(referenceGlyph(code));
  }
  return text;
}

inline std::string attributesOf(const CellGrid& grid, int row) {
  std::string map;
  for (int column = 1; column <= grid.columns; ++column) {
    const std::uint8_t attribute = grid.at(row, column).attribute;
    map += attribute < 16 ? hexDigit(attribute) : '?';
  }
  return map;
}

// Cell-by-cell comparison; on a difference it prints, for every differing
// row, the expected and observed characters and attributes and a marker line.
inline ::testing::AssertionResult sameScreen(const ExpectedGrid& expected, const CellGrid& observed) {
  std::ostringstream report;
  if (observed.columns != expected.grid.columns || observed.rows != expected.grid.rows) {
    report << "grid is " << observed.columns << " x " << observed.rows << "\n";
  }
  for (int row = 1; row <= expected.grid.rows; ++row) {
    std::string marks;
    bool differs = false;
    for (int column = 1; column <= expected.grid.columns; ++column) {
      const bool same = expected.grid.at(row, column) == observed.at(row, column);
      marks += same ? ' ' : '^';
      differs = differs || !same;
    }
    if (!differs) continue;
    report << "row " << row << ":\n"
           << "  expected |" << glyphsOf(expected.grid, row) << "|\n"
           << "  observed |" << glyphsOf(observed, row) << "|\n"
           << "  exp attr |" << attributesOf(expected.grid, row) << "|\n"
           << "  obs attr |" << attributesOf(observed, row) << "|\n"
           << "  diff     |" << marks << "|\n";
  }
  if (report.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screens differ\n" << report.str();
}

}  // namespace pesalibra::testing
