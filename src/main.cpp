// Pesalibra: the weight-assessment form on the controlling terminal. Takes no
// arguments and ignores any given.

#include "console/text_console.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "format/run_time_error.h"
#include "platform/terminal.h"

int main() {
  pesalibra::Terminal terminal;
  pesalibra::TerminalDisplay display(terminal);
  pesalibra::TerminalKeyboard keyboard(terminal);
  pesalibra::PosixSystem system(terminal);
  pesalibra::TextConsole console(display, keyboard, system);
  pesalibra::FormState form{};

  console.startProgram();
  try {
    pesalibra::runForm(console, form);
  } catch (const pesalibra::RunTimeError& error) {
    console.raiseFatalError(error.number(), error.where());
  }
}
