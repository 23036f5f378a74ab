#pragma once
// runProgram: the one way a program runs on any platform. It builds the
// TextConsole on the platform's display, keyboard and system, calls
// startProgram and then `program`. A run-time error `program` raises goes to
// raiseFatalError; a failed allocation ends the process at once through the
// platform (System::endAfterFailure: the display and input given back,
// "pesalibra: out of memory" on the error output, status 1).
//
// Example (a main):
//   void runTheForm(Display& display, Keyboard& keyboard, System& system) {
//     runProgram(display, keyboard, system, [](TextConsole& console) { ... });
//   }
//   int main() { runOnTerminal(runTheForm); }

#include <functional>

#include "console/text_console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace pesalibra {

void runProgram(Display& display, Keyboard& keyboard, System& system, const std::function<void(TextConsole&)>& program);

}  // namespace pesalibra
