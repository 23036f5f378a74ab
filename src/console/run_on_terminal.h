#pragma once
// runOnTerminal: the program's platform wiring, shared by every program that
// runs on the real terminal. It opens the terminal session, stands the
// display, keyboard and system on it, builds the TextConsole, calls
// startProgram and then `program`. A run-time error `program` raises goes to
// raiseFatalError; a failed allocation gives the terminal back and says so in
// one line on standard error, and the process ends with status 1.
//
// Example:
//   int main() {
//     FormState form{};
//     runOnTerminal([&form](TextConsole& console) { runForm(console, form); });
//   }

#include <functional>

#include "console/text_console.h"

namespace pesalibra {

void runOnTerminal(const std::function<void(TextConsole&)>& program);

}  // namespace pesalibra
