#include "platform/browser/browser_system.h"

#include <string>

#include "platform/browser/browser_host.h"

namespace pesalibra {

bool BrowserSystem::readStandardInputByte(std::uint8_t& byte) {
  byte = 0;
  return false;
}

void BrowserSystem::writeStandardOutput(std::string_view bytes) {
  // Why the form cannot run comes first, where it can be read (not while the
  // alternate screen would hide it), as on a POSIX terminal.
  explain();
  browser::writeToTerminal(bytes);
}

void BrowserSystem::shortPause() { countDownBriefly(); }

void BrowserSystem::exitProcess(int status) {
  // The reason, if nothing has said it yet; the display is given back by now.
  explain();
  browser::endProgram(status);
}

void BrowserSystem::explain() {
  if (explained_ || display_.screenInUse()) {
    return;
  }
  if (const auto& tooSmall = display_.tooSmall()) {
    explained_ = true;
    // The line ends as a terminal's output translation ends it.
    const std::string line = tooSmall->line() + "\r\n";
    browser::writeToTerminal(line);
  }
}

void BrowserSystem::endAfterFailure(std::string_view line) noexcept {
  display_.giveBack();
  // The page's terminal does no output translation: the line ends in CR LF.
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  browser::writeToTerminal(line);
  browser::writeToTerminal("\r\n");
  browser::endProgram(1);
}

}  // namespace pesalibra
