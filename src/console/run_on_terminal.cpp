/*
 * Objects built in one frame carry the program, and what escapes it ends the process: a run-time
 * error through the console's report, exhausted memory through a bare write.
 */
#include "console/run_on_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string_view>

#include "format/run_time_error.h"
#include "platform/posix_system.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_session.h"

namespace pesalibra {

void runOnTerminal(const std::function<void(TextConsole&)>& program) {
  TerminalSession session;
  TerminalDisplay display(session);
  TerminalKeyboard keyboard(session);
  PosixSystem system(session);
  TextConsole console(display, keyboard, system);
  try {
    console.startProgram();
    // Nested so that an allocation failing while raiseFatalError builds its report still reaches
    // the outer handler.
    try {
      program(console);
    } catch (const RunTimeError& error) {
      console.raiseFatalError(error.number(), error.where());
    }
  } catch (const std::bad_alloc&) {
    // _Exit below runs no destructors, so the terminal is given back explicitly, ahead of the
    // message.
    session.giveBack();
    // A constant text and a plain write need no heap.
    constexpr std::string_view line = "pesalibra: out of memory\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
      // Nowhere left to say it.
    }
    std::_Exit(1);
  }
}

}  // namespace pesalibra
