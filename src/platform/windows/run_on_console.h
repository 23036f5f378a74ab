#pragma once
// runOnConsole: the program on the Windows console of the process. It finds
// the console, stands the display, keyboard and system on it and runs
// `program` with them.
//
// Example: int main() { runOnConsole(runTheForm); }

#include "platform/platform.h"

namespace pesalibra {

void runOnConsole(PlatformProgram program);

}  // namespace pesalibra
