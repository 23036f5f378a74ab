/*
 * Draws cell grids on the terminal between one takeover of the screen and one give-back.
 * canShowText settles the size beforehand, takeOver enters the screen and measures it, and show
 * writes frames until giveBack leaves. Two flags, never reset here, keep show from drawing outside
 * that span.
 */
#include "platform/terminal.h"

#include <optional>

namespace pesalibra {

TerminalDisplay::TerminalDisplay(Terminal& terminal) noexcept : terminal_(terminal) {}

bool TerminalDisplay::hasGraphicsMode() { return terminal_.available(); }

bool TerminalDisplay::canShowText(int columns, int rows) {
  if (!terminal_.available()) {
    return false;
  }
  std::optional<WindowSize> size = terminal_.windowSize();
  if (!size) {
    // A line with no window size (a serial terminal): nothing says it is too small.
    assumedSize_ = {columns, rows};
    return true;
  }
  if (size->columns < columns || size->rows < rows) {
    size = terminal_.growWindow(columns, rows);
  }
  if (size) {
    renderer_.setWindowSize(size->columns, size->rows);
  }
  // An empty size after the grow request counts as not fitting, but is not noted. If 80 x 43 is
  // needed and the window stays 80 x 24, the rows fail and both sizes are noted.
  const bool fits = size && size->columns >= columns && size->rows >= rows;
  if (size && !fits) {
    terminal_.noteTooSmall(*size, {columns, rows});
  }
  return fits;
}

void TerminalDisplay::takeOver() {
  if (takenOver_ || givenBack_ || !terminal_.available()) {
    return;
  }
  takenOver_ = true;
  terminal_.enterScreen();
  measureWindow();
  renderer_.invalidate();
}

void TerminalDisplay::show(const CellGrid& grid) {
  if (!takenOver_ || givenBack_) {
    return;
  }
  // Taking the resize clears it, so the renderer must get the new size in this same call.
  if (terminal_.takeResize()) {
    measureWindow();
    renderer_.invalidate();
  }
  if (terminal_.takeResume()) {
    renderer_.invalidate();
  }
  frame_.clear();
  renderer_.render(grid, frame_);
  if (!frame_.empty()) {
    terminal_.write(frame_);
  }
}

bool TerminalDisplay::needsRepaint() const {
  return takenOver_ && !givenBack_ &&
         (renderer_.invalidated() || terminal_.resizePending() || terminal_.resumePending());
}

void TerminalDisplay::bell() { terminal_.write("\a"); }

void TerminalDisplay::giveBack() {
  if (!takenOver_ || givenBack_) {
    return;
  }
  givenBack_ = true;
  terminal_.leaveScreen();
}

void TerminalDisplay::measureWindow() noexcept {
  // If measuring fails, the size canShowText last assumed is used.
  const WindowSize size = terminal_.windowSize().value_or(assumedSize_);
  renderer_.setWindowSize(size.columns, size.rows);
}

}  // namespace pesalibra
