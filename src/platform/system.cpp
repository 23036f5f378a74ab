#include "platform/system.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace pesalibra {
namespace {

constexpr int pauseOuterSteps = 200;
constexpr int pauseInnerSteps = 1000;

}  // namespace

void System::endAfterFailure(std::string_view /*line*/) noexcept {
  exitProcess(1);
  std::abort();  // not reached: exitProcess does not return
}

void countDownBriefly() noexcept {
  // volatile keeps the compiler from removing the empty loop.
  for (int outer = 0; outer < pauseOuterSteps; ++outer) {
    volatile int steps = pauseInnerSteps;
    while (steps > 0) {
      steps = steps - 1;
    }
  }
}

std::string windowTooSmallLine(int columns, int rows, int neededColumns, int neededRows) {
  return "pesalibra: the window is " + std::to_string(columns) + " x " + std::to_string(rows) +
         "; the form needs at least " + std::to_string(neededColumns) + " x " + std::to_string(neededRows);
}

}  // namespace pesalibra
