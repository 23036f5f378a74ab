#pragma once
// Renderer: turns the text screen's cell grid into the bytes that bring a
// terminal from what it shows to that grid. It remembers what it last sent
// and emits only the cells that differ on screen, moving the cursor and
// changing attributes only where the terminal's are not already right, each
// by the shortest sequence it knows. Cell bytes become code page 437 glyphs in
// UTF-8, never control characters. Pure: it writes to a string, never to a
// device.
//
// The terminal is assumed to have autowrap off (a glyph written in the last
// column leaves the cursor there) and to erase in the current background.
// Sequences used: CUP, CUU, CUD, CUF, CUB, CHA, ED 0, EL 0 and SGR
// 0/5/25/30-37/40-47/90-97.
//
// Example: after a full paint, with light red (0x0C) in force and the cursor
// at row 20, column 39, changing cell (6, 11) to 'M' in attribute 0x09
// renders as ESC[94m ESC[6;11H M.

#include <string>

#include "platform/display.h"

namespace pesalibra {

class Renderer {
 public:
  Renderer() noexcept;

  // Appends to `out` the bytes of one frame bringing the terminal to `grid`.
  // Cells outside the window are not drawn; cells of the window outside the
  // grid are shown blank on black. Appends nothing when nothing differs.
  // Allocates nothing beyond the growth of `out`.
  void render(const CellGrid& grid, std::string& out);
  // What the terminal shows is unknown (start, resize, resume): the next
  // frame resets the attributes, clears and repaints everything.
  void invalidate() noexcept;
  // The terminal window's size in cells. A different size invalidates: the
  // terminal may have moved the cursor or dropped cells.
  void setWindowSize(int columns, int rows) noexcept;
  [[nodiscard]] bool invalidated() const noexcept { return invalidated_; }

 private:
  // The terminal's graphic rendition as far as it is known. -1 is a part not
  // known; after a reset without a foreground the foreground is the
  // terminal's default, also -1. `clean`: no other attribute (bold,
  // underline, ...) can be on.
  struct Rendition {
    int foreground = -1;
    int background = -1;
    int blink = -1;
    bool clean = false;
  };

  void clearScreen(const CellGrid& grid, int rows, int columns, std::string& out);
  // foreground < 0: any foreground will do (the cell is a space).
  void setRendition(int foreground, int background, int blink, std::string& out);
  void moveTo(int row, int column, std::string& out);
  void drawCell(int row, int column, Cell cell, std::string& out);
  void erase(int row, int column, bool toBottom, int rows, int columns, std::string& out);
  [[nodiscard]] bool showsAsIs(Cell cell) const noexcept;

  CellGrid shown_;
  int windowColumns_ = 80;
  int windowRows_ = 43;
  bool invalidated_ = true;
  // The terminal's cursor after the last frame; -1 unknown.
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  Rendition rendition_;
};

}  // namespace pesalibra
