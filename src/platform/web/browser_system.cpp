#include "platform/web/browser_system.h"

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

void BrowserSystem::exitProcess(int status) { browser::endProgram(status); }

}  // namespace pesalibra
