#pragma once
// runOnTerminal: the program on the controlling terminal. It opens the
// terminal session, stands the display, keyboard and system on it and runs
// `program` with them.
//
// Example: int main() { runOnTerminal(runTheForm); }

#include "platform/platform.h"

namespace pesalibra {

void runOnTerminal(PlatformProgram program);

}  // namespace pesalibra
