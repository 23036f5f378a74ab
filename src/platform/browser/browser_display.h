#pragma once
// BrowserDisplay: the text screen shown in the page's xterm.js terminal. The
// same renderer as on a POSIX terminal turns the grid into bytes, and they go
// to the terminal as they are: the alternate screen while the program runs,
// the normal screen given back at the end, exactly the bytes the program
// writes on a terminal of the same size.
//
// Example:
//   BrowserDisplay display;
//   BrowserKeyboard keyboard;
//   BrowserSystem system(display);
//   TextConsole console(display, keyboard, system);

#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/ecma48/renderer.h"
#include "platform/window_too_small.h"

namespace pesalibra {

class BrowserDisplay final : public Display {
 public:
  BrowserDisplay() = default;

  // The page's terminal is a colour display.
  bool isPresent() override { return true; }
  // The terminal is at least columns x rows. It is never asked to grow: its
  // size is the page's.
  bool canShowText(int columns, int rows) override;
  void takeOver() override;
  // One frame: only the cells that differ from what the terminal shows, in
  // one write. Does nothing before takeOver() or after giveBack().
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override;
  void bell() override;
  void giveBack() override;

  // The program's screen is showing: taken over and not given back.
  [[nodiscard]] bool screenInUse() const noexcept { return takenOver_ && !givenBack_; }
  // A text size that did not fit, and the terminal's size then.
  [[nodiscard]] const std::optional<WindowTooSmall>& tooSmall() const noexcept { return tooSmall_; }

 private:
  Renderer renderer_;
  std::optional<WindowTooSmall> tooSmall_;
  std::string frame_;
  bool takenOver_ = false;
  bool givenBack_ = false;
};

}  // namespace pesalibra
