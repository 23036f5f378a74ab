#include "platform/windows/console_display.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/cp437.h"

namespace pesalibra {
namespace {

// The console has no blink: bit 7 would be a bright background there.
constexpr std::uint8_t shownAttributeBits = 0x7F;

CHAR_INFO consoleCell(const Cell& cell) noexcept {
  CHAR_INFO out{};
  out.Char.UnicodeChar = static_cast<WCHAR>(glyphCodePoint(cell.character));
  out.Attributes = static_cast<WORD>(cell.attribute & shownAttributeBits);
  return out;
}

// Blanks, in black, the cells of the buffer from (column, row), counted
// from 0, for `count` cells.
void blank(HANDLE buffer, int column, int row, int count) noexcept {
  if (count <= 0) {
    return;
  }
  DWORD written = 0;
  const COORD at{static_cast<SHORT>(column), static_cast<SHORT>(row)};
  FillConsoleOutputCharacterW(buffer, L' ', static_cast<DWORD>(count), at, &written);
  FillConsoleOutputAttribute(buffer, 0, static_cast<DWORD>(count), at, &written);
}

}  // namespace

ConsoleDisplay::ConsoleDisplay(ConsoleSession& session) noexcept : session_(session) {}

bool ConsoleDisplay::isPresent() { return session_.hasOutput(); }

bool ConsoleDisplay::canShowText(int columns, int rows) {
  if (!session_.hasOutput()) {
    return false;
  }
  std::optional<ConsoleSize> window;
  if (session_.screenEntered()) {
    window = session_.growScreen(columns, rows);
  } else {
    window = session_.largestWindow();
  }
  if (!window) {
    return false;
  }
  const bool fits = window->columns >= columns && window->rows >= rows;
  if (!fits) {
    session_.noteTooSmall(*window, ConsoleSize{columns, rows});
  }
  invalid_ = true;
  return fits;
}

void ConsoleDisplay::takeOver() {
  if (session_.screenEntered()) {
    return;
  }
  if (session_.enterScreen()) {
    invalid_ = true;
  }
}

void ConsoleDisplay::show(const CellGrid& grid) {
  const ConsoleSession::Lock lock(session_);
  if (!session_.screenEntered()) {
    return;
  }
  session_.checkCursor();
  // Any change of the buffer or its window, reported as an event or only
  // seen here (a console may cut the buffer to a smaller window and not
  // grow it back), may have lost what was shown: the buffer is made the
  // grid's size again and everything is drawn.
  const bool layoutChanged = session_.screenLayout() != layout_;
  if (session_.takeResize() || layoutChanged || invalid_ || grid.columns != shown_.columns ||
      grid.rows != shown_.rows) {
    session_.growScreen(grid.columns, grid.rows);
    layout_ = session_.screenLayout();
    repaint(grid);
    return;
  }
  for (int row = 1; row <= grid.rows; ++row) {
    int first = 0;
    int last = 0;
    for (int column = 1; column <= grid.columns; ++column) {
      if (grid.at(row, column) != shown_.at(row, column)) {
        first = first == 0 ? column : first;
        last = column;
      }
    }
    if (first != 0) {
      writeSpan(grid, row, first, last);
    }
  }
}

bool ConsoleDisplay::needsRepaint() const { return session_.screenEntered() && (invalid_ || session_.resizePending()); }

void ConsoleDisplay::bell() {
  const ConsoleSession::Lock lock(session_);
  if (!session_.screenEntered()) {
    return;
  }
  DWORD written = 0;
  WriteConsoleW(session_.screen(), L"\a", 1, &written, nullptr);
}

void ConsoleDisplay::giveBack() {
  session_.leaveScreen();
  session_.explain();  // a window too small, said once the user's buffer shows
}

// The whole grid in one write, and black beyond it.
void ConsoleDisplay::repaint(const CellGrid& grid) {
  const HANDLE screen = session_.screen();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns; ++column) {
      cells_[CellGrid::index(row, column)] = consoleCell(grid.at(row, column));
    }
  }
  SMALL_RECT area{0, 0, static_cast<SHORT>(grid.columns - 1), static_cast<SHORT>(grid.rows - 1)};
  WriteConsoleOutputW(screen, cells_.data(), COORD{maxGridColumns, static_cast<SHORT>(grid.rows)}, COORD{0, 0}, &area);
  for (int row = 0; row < grid.rows; ++row) {
    blank(screen, grid.columns, row, info.dwSize.X - grid.columns);
  }
  blank(screen, 0, grid.rows, (info.dwSize.Y - grid.rows) * info.dwSize.X);
  shown_ = grid;
  invalid_ = false;
}

// Columns first to last of one row (counted from 1) in one write.
void ConsoleDisplay::writeSpan(const CellGrid& grid, int row, int first, int last) {
  for (int column = first; column <= last; ++column) {
    const Cell& cell = grid.at(row, column);
    cells_[static_cast<std::size_t>(column - first)] = consoleCell(cell);
    shown_.at(row, column) = cell;
  }
  const auto top = static_cast<SHORT>(row - 1);
  SMALL_RECT area{static_cast<SHORT>(first - 1), top, static_cast<SHORT>(last - 1), top};
  WriteConsoleOutputW(session_.screen(), cells_.data(), COORD{static_cast<SHORT>(last - first + 1), 1}, COORD{0, 0},
                      &area);
}

}  // namespace pesalibra
