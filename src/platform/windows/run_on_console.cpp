/*
 * Ties the console session's lifetime to one call, through stack objects sharing it.
 */
#include "platform/windows/run_on_console.h"

#include "platform/windows/console_display.h"
#include "platform/windows/console_keyboard.h"
#include "platform/windows/console_session.h"
#include "platform/windows/console_system.h"

namespace pesalibra {

void runOnConsole(PlatformProgram program) {
  // Declared first, so destroyed last: the objects below are built on it, and its destructor gives
  // the console back.
  ConsoleSession session;
  ConsoleDisplay display(session);
  ConsoleKeyboard keyboard(session);
  ConsoleSystem system(session);
  program(display, keyboard, system);
}

}  // namespace pesalibra
