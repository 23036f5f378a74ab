/*
 * Runs a program on a freshly built console and turns the exceptions it lets out into the
 * console's two error endings.
 */
#include "console/run_program.h"

#include <functional>
#include <new>

#include "format/run_time_error.h"

namespace pesalibra {

void runProgram(Display& display, Keyboard& keyboard, System& system,
                const std::function<void(TextConsole&)>& program) {
  TextConsole console(display, keyboard, system);
  try {
    console.startProgram();
    // Nested, so an allocation that fails inside raiseFatalError still reaches the outer handler.
    try {
      program(console);
    } catch (const RunTimeError& error) {
      console.raiseFatalError(error.number(), error.where());
    }
  } catch (const std::bad_alloc&) {
    console.endAfterFailure("pesalibra: out of memory\n");
  }
}

}  // namespace pesalibra
