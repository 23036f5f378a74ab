#pragma once
// ConsoleDisplay: the text screen's display on a Windows console. The grid's
// cells are the console's own kind of cell: each byte becomes the Unicode
// character of its code page 437 glyph and the PC attribute byte is the
// console attribute (the same colour order), with the blink bit left out.
// A frame writes only the rows' spans of cells that changed since the last
// one, with WriteConsoleOutputW, into the program's own screen buffer.
//
// Example:
//   ConsoleDisplay display(session);
//   display.takeOver();              // a buffer of its own, active, cursor hidden
//   display.canShowText(80, 43);     // grown to 80 x 43 where the console can
//   display.show(grid);              // the changed cells
//   display.giveBack();              // the user's buffer active again

#include <array>
#include <cstddef>

#include "platform/display.h"
#include "platform/windows/console_session.h"

namespace pesalibra {

class ConsoleDisplay final : public Display {
 public:
  explicit ConsoleDisplay(ConsoleSession& session) noexcept;

  // The process has a console screen buffer to draw on.
  bool isPresent() override;
  // The window shows at least columns x rows, after growing the program's
  // buffer and window as far as the console allows. Before the screen is
  // taken over, whether the console could show that much.
  bool canShowText(int columns, int rows) override;
  void takeOver() override;
  // The cells that differ from what the buffer shows; everything, in a
  // buffer made the grid's size again, after any change of the buffer's or
  // the window's size or place, and of the grid's size. Nothing before takeOver() or
  // after giveBack().
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override;
  // BEL through the console, which sounds it.
  void bell() override;
  void giveBack() override;

 private:
  void repaint(const CellGrid& grid);
  void writeSpan(const CellGrid& grid, int row, int first, int last);

  ConsoleSession& session_;
  CellGrid shown_;        // what the program's buffer shows
  ConsoleLayout layout_;  // the buffer's size and window when it was drawn
  bool invalid_ = true;   // shown_ does not hold what the buffer shows
  std::array<CHAR_INFO, static_cast<std::size_t>(maxGridColumns) * maxGridRows> cells_{};
};

}  // namespace pesalibra
