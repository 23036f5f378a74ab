#include "platform/terminal/terminal_display.h"

#include <optional>

namespace pesalibra {

TerminalDisplay::TerminalDisplay(TerminalSession& session) noexcept : session_(session) {}

bool TerminalDisplay::isPresent() { return session_.available(); }

bool TerminalDisplay::canShowText(int columns, int rows) {
  if (!session_.available()) {
    return false;
  }
  std::optional<WindowSize> size = session_.windowSize();
  if (!size) {
    // A line with no window size (a serial terminal): nothing says it is too small.
    assumedSize_ = {columns, rows};
    return true;
  }
  if (size->columns < columns || size->rows < rows) {
    size = session_.growWindow(columns, rows);
  }
  if (size) {
    renderer_.setWindowSize(size->columns, size->rows);
  }
  const bool fits = size && size->columns >= columns && size->rows >= rows;
  if (size && !fits) {
    session_.noteTooSmall({size->columns, size->rows, columns, rows});
  }
  return fits;
}

void TerminalDisplay::takeOver() {
  if (!session_.available() || session_.screenEntered()) {
    return;
  }
  session_.enterScreen();
  taken_ = true;
  measureWindow();
  renderer_.invalidate();
}

void TerminalDisplay::show(const CellGrid& grid) {
  // In the background nothing is sent: the job stops here until it is in
  // the foreground again, or the terminal is never this program's again.
  if (!session_.claim() || !session_.screenEntered()) {
    return;
  }
  held_ = &grid;
  if (session_.takeResume()) {
    // Giving the terminal back for the stop ended any frame in progress: the
    // rest of it would start inside a sequence. Everything is repainted, in
    // the window as it is now (it may have changed while another job had it).
    frameSent_ = frame_.size();
    measureWindow();
    renderer_.invalidate();
  }
  if (!sendRest(false)) {
    return;  // the terminal is not reading: this grid waits for the next frame
  }
  // The window may have lost what it showed even at the same size (shrunk
  // and grown back): every resize repaints, once the burst is over.
  if (session_.takeResizeWhenDue()) {
    measureWindow();
    renderer_.invalidate();
  }
  frame_.clear();
  frameSent_ = 0;
  renderer_.render(grid, frame_);
  held_ = nullptr;
  if (!frame_.empty()) {
    session_.setFrameOpen(true);
    sendRest(false);
  }
}

bool TerminalDisplay::needsRepaint() const {
  if (session_.held()) {
    return session_.available() && !session_.lost() && taken_;  // show() claims the terminal back
  }
  return session_.screenEntered() && (renderer_.invalidated() || session_.resizePending() || session_.resumePending() ||
                                      held_ != nullptr || frameSent_ < frame_.size());
}

void TerminalDisplay::bell() {
  if (frameSent_ < frame_.size()) {
    frame_ += '\a';  // after the frame before it
  } else {
    session_.writeNow("\a");
  }
}

void TerminalDisplay::giveBack() {
  if (!session_.screenEntered()) {
    return;
  }
  sendRest(true);
  if (held_ != nullptr && session_.claim()) {
    frame_.clear();
    frameSent_ = 0;
    renderer_.render(*held_, frame_);
    held_ = nullptr;
    session_.setFrameOpen(true);
    sendRest(true);
  }
  session_.leaveScreen();
  session_.explain();  // a window too small, said once the normal screen shows
}

bool TerminalDisplay::sendRest(bool wait) noexcept {
  if (frameSent_ < frame_.size()) {
    const std::string_view rest = std::string_view(frame_).substr(frameSent_);
    if (wait) {
      session_.writeAll(rest);
      frameSent_ = frame_.size();  // all sent, or the terminal failed
    } else {
      frameSent_ += session_.writeNow(rest);
    }
  }
  if (frameSent_ < frame_.size()) {
    return false;
  }
  session_.setFrameOpen(false);
  return true;
}

void TerminalDisplay::measureWindow() noexcept {
  const WindowSize size = session_.windowSize().value_or(assumedSize_);
  renderer_.setWindowSize(size.columns, size.rows);
}

}  // namespace pesalibra
