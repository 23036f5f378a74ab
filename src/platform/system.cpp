#include "platform/system.h"

#include <cstdlib>
#include <string_view>

namespace pesalibra {
namespace {

// 200 rounds of 1000 steps give 200,000 volatile decrements, so the time taken depends on
// processor speed.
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

}  // namespace pesalibra
