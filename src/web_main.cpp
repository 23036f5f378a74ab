// Pesalibra in a web page: the same program as on the terminal, with the
// browser's display, keyboard and system under the console.

#include "console/text_console.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "format/run_time_error.h"
#include "platform/web/browser_display.h"
#include "platform/web/browser_keyboard.h"
#include "platform/web/browser_system.h"

int main() {
  pesalibra::BrowserDisplay display;
  pesalibra::BrowserKeyboard keyboard;
  pesalibra::BrowserSystem system(display);
  pesalibra::TextConsole console(display, keyboard, system);
  pesalibra::FormState form{};

  console.startProgram();
  try {
    pesalibra::runForm(console, form);
  } catch (const pesalibra::RunTimeError& error) {
    console.raiseFatalError(error.number(), error.where());
  }
}
