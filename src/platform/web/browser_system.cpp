#include "platform/web/browser_system.h"

#include <string>

#include "platform/web/browser_host.h"

namespace pesalibra {
namespace {

constexpr int pauseOuterSteps = 200;
constexpr int pauseInnerSteps = 1000;

}  // namespace

bool BrowserSystem::readStandardInputByte(std::uint8_t& byte) {
  byte = 0;
  return false;
}

void BrowserSystem::writeStandardOutput(std::string_view bytes) { browser::writeToTerminal(bytes); }

void BrowserSystem::shortPause() {
  // An empty countdown; volatile keeps the compiler from removing it.
  for (int outer = 0; outer < pauseOuterSteps; ++outer) {
    volatile int steps = pauseInnerSteps;
    while (steps > 0) {
      steps = steps - 1;
    }
  }
}

void BrowserSystem::exitProcess(int status) {
  // After the report of a terminal too small, the reason, for the person
  // reading it; the display is given back by now. The line ends as a
  // terminal's output translation ends it.
  if (const auto& tooSmall = display_.tooSmall()) {
    const std::string line = "pesalibra: the window is " + std::to_string(tooSmall->columns) + " x " +
                             std::to_string(tooSmall->rows) + "; the form needs at least " +
                             std::to_string(tooSmall->neededColumns) + " x " + std::to_string(tooSmall->neededRows) +
                             "\r\n";
    browser::writeToTerminal(line);
  }
  browser::endProgram(status);
}

}  // namespace pesalibra
