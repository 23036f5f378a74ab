#include "platform/browser/browser_display.h"

#include <string_view>

#include "platform/browser/browser_host.h"

namespace pesalibra {
namespace {

// The same screen handling as on a POSIX terminal: alternate screen, cursor
// hidden, autowrap off, character set and attributes reset; at the end
// attributes reset, the alternate screen cleared and left, autowrap on and
// the cursor shown.
constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m";
constexpr std::string_view leaveSequence = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h";

}  // namespace

bool BrowserDisplay::canShowText(int columns, int rows) {
  const browser::TerminalSize size = browser::terminalSize();
  renderer_.setWindowSize(size.columns, size.rows);
  const bool fits = size.columns >= columns && size.rows >= rows;
  if (!fits) {
    tooSmall_ = WindowTooSmall{size.columns, size.rows, columns, rows};
  }
  return fits;
}

void BrowserDisplay::takeOver() {
  if (takenOver_ || givenBack_) {
    return;
  }
  takenOver_ = true;
  browser::writeToTerminal(enterSequence);
  const browser::TerminalSize size = browser::terminalSize();
  renderer_.setWindowSize(size.columns, size.rows);
  renderer_.invalidate();
}

void BrowserDisplay::show(const CellGrid& grid) {
  if (!takenOver_ || givenBack_) {
    return;
  }
  frame_.clear();
  renderer_.render(grid, frame_);
  browser::writeFrame(frame_);
}

bool BrowserDisplay::needsRepaint() const { return takenOver_ && !givenBack_ && renderer_.invalidated(); }

void BrowserDisplay::bell() { browser::writeToTerminal("\a"); }

void BrowserDisplay::giveBack() {
  if (!takenOver_ || givenBack_) {
    return;
  }
  givenBack_ = true;
  browser::writeToTerminal(leaveSequence);
}

}  // namespace pesalibra
