#pragma once
// Renderer: turns the text screen's cell grid into the bytes that bring a
// terminal from what it shows to that grid. It remembers what it last sent
// and emits only the cells that differ, moving the cursor and changing
// attributes only where the terminal's are not already right. Cell bytes
// become code page 437 glyphs in UTF-8, never control characters.
//
// Example: after a full paint, changing cell (6, 11) to 'M' in attribute 0x09
// renders as ESC[6;11H ESC[0;94;40m M (when the attribute differs from the
// terminal's current one).

#include <string>

#include "platform/display.h"

namespace pesalibra {

class Renderer {
 public:
  Renderer() noexcept;

  // Appends to `out` the bytes of one frame bringing the terminal to `grid`.
  // Cells outside the window are not drawn. Appends nothing when nothing
  // differs.
  void render(const CellGrid& grid, std::string& out);
  // What the terminal shows is unknown (start, resize, resume): the next
  // frame clears and repaints everything.
  void invalidate() noexcept;
  // The terminal window's size in cells.
  void setWindowSize(int columns, int rows) noexcept;
  [[nodiscard]] bool invalidated() const noexcept { return invalidated_; }

 private:
  CellGrid shown_;
  int windowColumns_ = 80;
  int windowRows_ = 43;
  bool invalidated_ = true;
  // The terminal's cursor and attribute after the last frame; -1 unknown.
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  int attribute_ = -1;
};

}  // namespace pesalibra
