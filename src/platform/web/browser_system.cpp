#include "platform/web/browser_system.h"

#include <string>

#include "platform/web/browser_host.h"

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
    const std::string line =
        windowTooSmallLine(tooSmall->columns, tooSmall->rows, tooSmall->neededColumns, tooSmall->neededRows) + "\r\n";
    browser::writeToTerminal(line);
  }
  browser::endProgram(status);
}

}  // namespace pesalibra
