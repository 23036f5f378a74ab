/*
 * Runs a program on one terminal session shared by its display, keyboard and system.
 */
#include "platform/terminal/run_on_terminal.h"

#include "platform/terminal/posix_system.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_session.h"

namespace pesalibra {

void runOnTerminal(PlatformProgram program) {
  // Declared first, so destroyed last: `system` keeps a reference to it.
  TerminalSession session;
  TerminalDisplay display(session);
  TerminalKeyboard keyboard(session);
  PosixSystem system(session);
  program(display, keyboard, system);
}

}  // namespace pesalibra
