/*
 * Draws the program's screen on the page's terminal through a lifecycle that runs one way:
 * takeOver(), then show() as often as needed, then giveBack(). Two flags that only ever turn true
 * hold the stage, so a repeated or late call of these three writes nothing. The renderer turns
 * each grid into bytes in a reused buffer.
 */
#include "platform/browser/browser_display.h"

#include <string_view>

#include "platform/browser/browser_host.h"
#include "platform/ecma48/screen_sequences.h"

namespace pesalibra {
namespace {

// The same screen handling as on a POSIX terminal.
constexpr std::string_view enterSequence = enterScreenSequence;
constexpr std::string_view leaveSequence = leaveScreenSequence;

}  // namespace

bool BrowserDisplay::canShowText(int columns, int rows) {
  const browser::TerminalSize size = browser::terminalSize();
  renderer_.setWindowSize(size.columns, size.rows);
  const bool fits = size.columns >= columns && size.rows >= rows;
  if (!fits) {
    // A later size that fits leaves this record in place; a later misfit replaces it.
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
  // Done last, so needsRepaint() is true as soon as the screen is taken over.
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
