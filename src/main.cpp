// Pesalibra: the weight-assessment form. Takes no arguments and ignores any
// given. One main for every platform: the browser's build defines
// PESALIBRA_BROWSER and links the browser platform, every other the terminal.

#include "console/run_program.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "platform/platform.h"
#if defined(PESALIBRA_BROWSER)
#include "platform/browser/run_in_browser.h"
#else
#include "platform/terminal/run_on_terminal.h"
#endif

namespace {

void runTheForm(pesalibra::Display& display, pesalibra::Keyboard& keyboard, pesalibra::System& system) {
  pesalibra::FormState form{};
  pesalibra::runProgram(display, keyboard, system,
                        [&form](pesalibra::TextConsole& console) { pesalibra::runForm(console, form); });
}

}  // namespace

int main() {
#if defined(PESALIBRA_BROWSER)
  pesalibra::runInBrowser(runTheForm);
#else
  pesalibra::runOnTerminal(runTheForm);
#endif
}
