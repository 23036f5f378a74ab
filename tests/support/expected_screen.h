#pragma once
// The one format for expected screens, shared by the unit tests (the emulated
// text screen's grid), the renderer's tests and the golden files of the
// end-to-end tests (tests/e2e/terminals/expected_screen.txt): a "text"
// section of rows between | marks in UTF-8 glyphs, then a "colours" section
// with the PC foreground of every glyph as a hex digit (a space for a blank,
// whose foreground cannot be seen). Lines starting with # are comments.
// formatScreen also writes "backgrounds" and "bold" sections, which are
// read back but not needed.
//
// Example:
//   const auto expected = loadExpectedScreen(sourceDir() / "tests/e2e/terminals/expected_screen.txt");
//   EXPECT_EQ(screenDifferences(*expected, modelFromGrid(grid)), "");

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "support/terminal_model.h"

namespace pesalibra::testing {

struct ExpectedScreen {
  int columns = 0;
  int rows = 0;
  std::vector<std::u32string> text;      // rows of glyphs
  std::vector<std::vector<int>> colour;  // per cell; defaultColour for a blank
};

// Parses the format; std::nullopt (with `problem` said) when it is malformed.
std::optional<ExpectedScreen> parseExpectedScreen(std::string_view contents, std::string& problem, int columns = 80,
                                                  int rows = 43);
std::optional<ExpectedScreen> loadExpectedScreen(const std::filesystem::path& path, std::string& problem);

// What a cell grid of the emulated screen looks like, in the reference
// glyphs and PC colours (every cell on its own background).
TerminalModel modelFromGrid(const CellGrid& grid);
ExpectedScreen expectedFromGrid(const CellGrid& grid);

// The model written in the format, with backgrounds and bold too.
std::string formatScreen(const TerminalModel& model);

// How a blank cell's background may read back: some read-backs leave out the
// blanks at the end of a row, which then read as the default background.
enum class Blanks { onlyBlack, blackOrDefault };

// Empty when `shown` is the expected screen: every glyph matches and shows its
// colour, not bold, on black. Otherwise the rows that differ, expected and
// shown, and the first cells that differ.
std::string screenDifferences(const ExpectedScreen& expected, const TerminalModel& shown,
                              Blanks blanks = Blanks::onlyBlack);

}  // namespace pesalibra::testing
