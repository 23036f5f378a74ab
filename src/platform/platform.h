#pragma once
// What a platform hands the program: its display, keyboard and system, ready
// for the console. Each platform's wiring (runOnTerminal, runInBrowser)
// stands the three up, calls the program with them, and keeps them alive
// until it returns.

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace pesalibra {

using PlatformProgram = void (*)(Display& display, Keyboard& keyboard, System& system);

}  // namespace pesalibra
