#pragma once
// The display the text screen shows itself on. The console keeps the model
// (cells, cursor, colours) and decides what every cell holds; a Display only
// shows that grid and answers what it can do. TerminalDisplay draws on the
// controlling terminal; MemoryDisplay keeps the last grid for tests.

#include <array>
#include <cstdint>

namespace pesalibra {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int maxGridColumns = 80;
inline constexpr int maxGridRows = 60;

// The cell grid of the text screen: rows and columns counted from 1.
struct CellGrid {
  int columns = 80;
  int rows = 25;
  std::array<Cell, static_cast<std::size_t>(maxGridColumns) * maxGridRows> cells{};

  [[nodiscard]] static std::size_t index(int row, int column) noexcept {
    return static_cast<std::size_t>(row - 1) * std::size_t{maxGridColumns} + static_cast<std::size_t>(column - 1);
  }
  [[nodiscard]] Cell& at(int row, int column) noexcept { return cells[index(row, column)]; }
  [[nodiscard]] const Cell& at(int row, int column) const noexcept { return cells[index(row, column)]; }
};

class Display {
 public:
  Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  virtual ~Display() = default;

  // A display device is there at all: for the terminal, a controlling
  // terminal exists. The console takes it for a colour graphics-capable
  // adapter (the VGA 640 x 480 mode).
  [[nodiscard]] virtual bool isPresent() = 0;
  // Whether a text grid of this size can be shown; may first ask the window
  // to grow, with a short bounded wait.
  [[nodiscard]] virtual bool canShowText(int columns, int rows) = 0;
  // The screen is taken over (first mode change): alternate screen, hidden
  // cursor, no autowrap, cleared. Called once; later calls do nothing.
  virtual void takeOver() = 0;
  // Sends what differs between the grid and what the display shows. The
  // cursor is hidden while the program runs.
  virtual void show(const CellGrid& grid) = 0;
  // Whether show() has anything to do (a grid change, a resize, a resume).
  [[nodiscard]] virtual bool needsRepaint() const = 0;
  // Sounds the bell.
  virtual void bell() = 0;
  // Gives the display back as it was found: attributes reset, alternate
  // screen cleared and left, autowrap on, cursor shown. Safe to call twice.
  virtual void giveBack() = 0;
};

}  // namespace pesalibra
