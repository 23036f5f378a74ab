// Pesalibra: the weight-assessment form on the controlling terminal. Takes no
// arguments and ignores any given.

#include "console/run_on_terminal.h"
#include "console/text_console.h"
#include "form/form_state.h"
#include "form/key_loop.h"

int main() {
  pesalibra::FormState form{};
  pesalibra::runOnTerminal([&form](pesalibra::TextConsole& console) { pesalibra::runForm(console, form); });
}
