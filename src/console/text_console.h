#pragma once
// TextConsole: the PC console the form runs on. It owns the text screen, the
// keyboard poll and the program's lifetime: start-up, the normal end, the
// fatal-error report and the end actions every end path runs.
//
// Example: with redirected standard input holding "12", pollKey() returns "1",
// then "2", then ends the program with status 0.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "format/run_time_error.h"
#include "format/text.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace pesalibra {

class TextConsole {
 public:
  TextConsole(Display& display, Keyboard& keyboard, System& system) noexcept;

  // Before the form's first statement: records the display and the console
  // kind, adds restoreDisplay to the end actions, switches break checking off.
  // Keys typed before start are kept.
  void startProgram();
  // The next key: "" (none waiting), one byte, or NUL + scan code. Never waits
  // on the console; with redirected input reads one byte, and ends the
  // program at the end of input. The key stays valid until the next poll; the
  // empty key is one shared text, returned without allocating. A keyboard
  // that has gone ends the program like endProgram.
  [[nodiscard]] const Text& pollKey();
  // The empty key pollKey returns when none is waiting: one shared text.
  [[nodiscard]] static const Text& noKey() noexcept;
  // After an empty poll: sleeps until a key may be waiting (input, a pending
  // Esc's deadline or a signal). The empty poll has sent the frame. Never spins.
  void waitForInput();
  // The one place a frame leaves for the display: the cells changed since
  // the last frame (or all of them after a resize or resume). Frames are held
  // back while keys keep coming, and sent when the program is about to wait
  // (an empty poll, redirected input not ready), before the report and before
  // the end. The text screen also sends one before a bell.
  void sendFrame();
  // Runs the end actions, restores break checking, exits with status 0.
  [[noreturn]] void endProgram();
  // Writes the report for this error, waits for a key when input and output
  // are the console, then ends like endProgram. Standard output that is the
  // console leaves the alternate screen first, so the report stays readable.
  // Example: raiseFatalError(5, {0x1A2B, 0x00C3}) with output redirected writes
  // "\r\nIllegal function call in module PESALIB  at address 1A2B:00C3\r\n".
  [[noreturn]] void raiseFatalError(int number, ErrorLocation where);
  // Ends at once when the program cannot go on (memory has run out): no end
  // action runs; the platform gives the display and input back, writes
  // `line` on its error output and ends with status 1.
  [[noreturn]] void endAfterFailure(std::string_view line) noexcept;
  // Appends an action every end path runs, in the order added.
  void addEndAction(std::function<void()> action);

  [[nodiscard]] TextScreen& screen() noexcept { return screen_; }
  [[nodiscard]] bool inputIsConsole() const noexcept { return inputIsConsole_; }
  [[nodiscard]] bool outputIsConsole() const noexcept { return outputIsConsole_; }
  [[nodiscard]] int errorNumber() const noexcept { return errorNumber_; }

 private:
  void runEndActions();
  [[noreturn]] void finish();

  Display& display_;
  Keyboard& keyboard_;
  System& system_;
  TextScreen screen_;
  std::vector<std::function<void()>> endActions_;
  std::size_t nextEndAction_ = 0;  // actions before it have run
  Text key_;
  bool inputIsConsole_ = false;
  bool outputIsConsole_ = false;
  bool extendedKeyboard_ = false;
  bool breakCheckingOff_ = false;
  int errorNumber_ = 0;
};

}  // namespace pesalibra
