/*
 * Creates the display, keyboard and system as locals around a single call of the program.
 */
#include "platform/browser/run_in_browser.h"

#include "platform/browser/browser_display.h"
#include "platform/browser/browser_keyboard.h"
#include "platform/browser/browser_system.h"

namespace pesalibra {

void runInBrowser(PlatformProgram program) {
  // Must precede system, which keeps a reference to it.
  BrowserDisplay display;
  BrowserKeyboard keyboard;
  BrowserSystem system(display);
  program(display, keyboard, system);
}

}  // namespace pesalibra
