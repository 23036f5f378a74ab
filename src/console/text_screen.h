#pragma once
// The text screen: an emulated PC colour text screen of character cells (a
// code page 437 byte and an attribute byte each), with the PC's rules for
// modes, sizes, colours, the cursor, control characters, line ends, wrapping
// and scrolling. It is a model: it knows nothing of escape sequences, and a
// Display shows its grid.
//
// Example: after setScreenMode(12, 1), setTextSize(80, 43) and clearScreen(),
// writeLine(" * Pesalibra *") leaves the title on row 1 in attribute 0x07
// and the cursor at row 2, column 1.

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/picture.h"
#include "format/run_time_error.h"
#include "format/text.h"
#include "platform/display.h"

namespace pesalibra {

struct ScreenState {
  std::uint8_t mode = 0;  // 0 colour text, 12 VGA 640 x 480 16 colours
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::uint8_t viewTop = 1;  // the viewport: the rows that scroll
  std::uint8_t viewBottom = 24;
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;  // columns + 1: the row is full, a wrap is pending
  std::uint8_t foreground = 7;    // 0-31, 16-31 blinking
  std::uint8_t background = 0;    // 0-15
  std::uint8_t textAttribute = 0x07;
  std::uint8_t blankAttribute = 0x07;
  bool cursorVisible = true;
  std::uint8_t activePage = 0;
  std::uint8_t visualPage = 0;
};

// The display as found at start, for restoreDisplay.
struct StartDisplay {
  std::uint8_t mode = 0;
  std::uint8_t page = 0;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::uint8_t cursorRow = 1;  // where the cursor stood at start
  bool cursorVisible = true;
};

// attribute(f, b): 128 if f >= 16, plus 16 x (b mod 8), plus f mod 16.
std::uint8_t attribute(int foreground, int background) noexcept;

class TextScreen final : public CharacterSink {
 public:
  explicit TextScreen(Display& display) noexcept;

  // Records the display found at start (called by startProgram, before any
  // screen operation). The state takes its mode, size, page and cursor (sizes
  // beyond the 80 x 60 grid are clipped to it); no cell changes.
  // Example: recordStartDisplay({.rows = 25, .cursorRow = 25}) makes the first
  // operation scroll once and leave the cursor on row 24.
  void recordStartDisplay(const StartDisplay& start) noexcept;

  // Every argument is an integer; a missing one keeps its value. Any failure is
  // error 5 and changes nothing (except that the cursor is already hidden).
  void setScreenMode(std::optional<long> mode, std::optional<long> colourSwitch = std::nullopt,
                     std::optional<long> activePage = std::nullopt, std::optional<long> visualPage = std::nullopt,
                     SourceLocation where = SourceLocation::current());
  void setTextSize(std::optional<long> columns, std::optional<long> rows,
                   SourceLocation where = SourceLocation::current());
  void clearScreen();
  void moveCursor(std::optional<long> row, std::optional<long> column,
                  SourceLocation where = SourceLocation::current());
  void setColour(std::optional<long> foreground, std::optional<long> background = std::nullopt,
                 std::optional<long> border = std::nullopt, SourceLocation where = SourceLocation::current());
  void writeText(const Text& s);
  void writeLine(const Text& s);
  void tabToColumn(long n);
  void writeChar(std::uint8_t code) override;
  void writeChars(std::string_view codes) override;
  void endLine() override;
  // End action: gives the display back as found at start.
  void restoreDisplay();

  [[nodiscard]] const ScreenState& state() const noexcept { return state_; }
  [[nodiscard]] const CellGrid& grid() const noexcept { return grid_; }
  [[nodiscard]] bool screenInUse() const noexcept { return screenInUse_; }
  // Whether cells changed since the last present().
  [[nodiscard]] bool changed() const noexcept { return changed_; }
  // Sends a frame to the display if anything changed or it needs a repaint.
  void present();

 private:
  void firstUse();
  void scrollViewport();
  void drawCharacter(std::uint8_t code);
  // writeChar without the first-use check: an acting control code or a drawn character.
  void putCharacter(std::uint8_t code);
  // The line end, without the first-use check.
  void lineEnd();
  void clearCells();
  // Sets a display mode afresh: the grid takes the size and is blanked in `blank`,
  // the viewport becomes rows 1 to rows - 1, the cursor goes home, page 0.
  void setGrid(std::uint8_t mode, std::uint8_t columns, std::uint8_t rows, std::uint8_t blank);

  Display& display_;
  ScreenState state_;
  StartDisplay start_;
  CellGrid grid_;
  bool colourSwitch_ = true;  // the colour switch of the last mode set
  bool screenInUse_ = false;
  bool changed_ = true;
};

}  // namespace pesalibra
