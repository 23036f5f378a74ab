#pragma once
// runInBrowser: the program in a web page. It stands the browser's display,
// keyboard and system up and runs `program` with them.
//
// Example: int main() { runInBrowser(runTheForm); }

#include "platform/platform.h"

namespace pesalibra {

void runInBrowser(PlatformProgram program);

}  // namespace pesalibra
