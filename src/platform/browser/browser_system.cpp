#include "platform/browser/browser_system.h"

#include <string>

#include "platform/browser/browser_host.h"

namespace pesalibra {

bool BrowserSystem::readStandardInputByte(std::uint8_t& byte) {
  byte = 0;
  return false;
}

void BrowserSystem::writeStandardOutput(std::string_view bytes) { browser::writeToTerminal(bytes); }

void BrowserSystem::shortPause() { countDownBriefly(); }

void BrowserSystem::exitProcess(int status) {
  // After the report of a terminal too small, the reason, for the person
  // reading it; the display is given back by now. The line ends as a
  // terminal's output translation ends it.
  if (const auto& tooSmall = display_.tooSmall()) {
    const std::string line = tooSmall->line() + "\r\n";
    browser::writeToTerminal(line);
  }
  browser::endProgram(status);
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
