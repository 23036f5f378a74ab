// Pesalibra: the weight-assessment form. Takes no arguments and ignores any
// given. One main for every platform: the browser's build defines
// PESALIBRA_BROWSER and links the browser platform, every other the terminal.

#include "console/run_program.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "platform/platform.h"
#if defined(PESALIBRA_BROWSER)
#include <string>

#include "form/screen_layout.h"
#include "platform/browser/described_display.h"
#include "platform/browser/run_in_browser.h"
#elif defined(_WIN32)
#include "platform/windows/run_on_console.h"
#else
#include "platform/terminal/run_on_terminal.h"
#endif

namespace {

#if defined(PESALIBRA_BROWSER)
// The form as text for the page's screen reader (see DescribedDisplay).
std::string describeForm(const pesalibra::FormState& form) {
  std::string lines;
  try {
    for (const pesalibra::FormLine& line : pesalibra::formLines(form)) {
      lines += (line.selected ? ">" : "") + line.label + "\t" + line.value + "\n";
    }
  } catch (...) {
    return {};  // drawForm fails the same way, and reports it
  }
  return lines;
}
#endif

void runTheForm(pesalibra::Display& display, pesalibra::Keyboard& keyboard, pesalibra::System& system) {
  pesalibra::FormState form{};
#if defined(PESALIBRA_BROWSER)
  pesalibra::DescribedDisplay described(display, [&form] { return describeForm(form); });
  pesalibra::Display& shown = described;
#else
  pesalibra::Display& shown = display;
#endif
  pesalibra::runProgram(shown, keyboard, system,
                        [&form](pesalibra::TextConsole& console) { pesalibra::runForm(console, form); });
}

}  // namespace

int main() {
#if defined(PESALIBRA_BROWSER)
  pesalibra::runInBrowser(runTheForm);
#elif defined(_WIN32)
  pesalibra::runOnConsole(runTheForm);
#else
  pesalibra::runOnTerminal(runTheForm);
#endif
}
