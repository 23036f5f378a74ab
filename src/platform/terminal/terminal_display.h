#pragma once
// TerminalDisplay: the text screen's display on the terminal session. It
// renders the grid into one frame of the cells that differ and sends it
// without ever waiting on the terminal: a frame the terminal cannot take at
// once is finished before the next one, and while it is unfinished newer
// grids are not rendered, so a terminal that stops reading holds at most one
// frame and is shown the newest grid when it reads again.
//
// Example:
//   TerminalDisplay display(session);
//   display.takeOver();       // alternate screen, cursor hidden
//   display.show(grid);       // one frame
//   display.giveBack();       // the last frame finished, the screen left

#include <string>

#include "platform/display.h"
#include "platform/ecma48/renderer.h"
#include "platform/terminal/terminal_session.h"

namespace pesalibra {

class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(TerminalSession& session) noexcept;

  // A controlling terminal exists.
  bool isPresent() override;
  // The window is at least columns x rows, after asking a smaller one to grow.
  // A window whose size cannot be measured is taken to fit.
  bool canShowText(int columns, int rows) override;
  void takeOver() override;
  // One frame: only the cells that differ from what the terminal shows. A
  // resize signal (once its burst is over) or a resume since the last frame
  // repaints everything. Does nothing before takeOver() or after giveBack(),
  // nor while the terminal is not this program's (the session claims it).
  void show(const CellGrid& grid) override;
  // A grid change, a resize, a resume, a frame not yet all sent, or the
  // terminal to be claimed back after a stop.
  bool needsRepaint() const override;
  void bell() override;
  // Finishes the frame in progress and the newest grid, then gives the screen back.
  void giveBack() override;

 private:
  void measureWindow() noexcept;
  // Sends what is left of the frame in progress; true when nothing is left.
  bool sendRest(bool wait) noexcept;

  TerminalSession& session_;
  Renderer renderer_;
  std::string frame_;
  std::size_t frameSent_ = 0;       // bytes of frame_ the terminal has taken
  const CellGrid* held_ = nullptr;  // the newest grid, not rendered while a frame is unfinished
  WindowSize assumedSize_{80, 43};  // for a window that cannot be measured
  bool taken_ = false;              // takeOver() entered the screen
};

}  // namespace pesalibra
