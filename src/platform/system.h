#pragma once
// The operating-system services of the console: standard input and output,
// break checking and the process end. PosixSystem is the real one;
// MemorySystem records everything for tests and ends by throwing ProgramExit.

#include <cstdint>
#include <string_view>

namespace pesalibra {

class System {
 public:
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  virtual ~System() = default;

  // Standard input / output is the console: a terminal, the same device as
  // the display.
  [[nodiscard]] virtual bool standardInputIsConsole() = 0;
  [[nodiscard]] virtual bool standardOutputIsConsole() = 0;
  // Reads exactly one byte from standard input, waiting for it. False at the
  // end of input (or when standard input is closed or unreadable).
  virtual bool readStandardInputByte(std::uint8_t& byte) = 0;
  // A byte can be read from standard input without waiting (or its end seen).
  [[nodiscard]] virtual bool standardInputReady() = 0;
  // Sleeps until standard input is ready or a signal concerning the display
  // (a resize, a resume) arrives. False when the terminal has gone away.
  virtual bool waitForStandardInput() = 0;
  // Writes to standard output; a closed standard output is not an error.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // Raw input: the console's input mode saved and set so that every key,
  // Ctrl+C and Ctrl+Break included, reaches the keyboard as a key, unechoed;
  // the saved mode put back at the end. The console calls this switching
  // break checking off and on.
  virtual void enterRawInput() = 0;
  virtual void leaveRawInput() = 0;
  // The short pause before the fatal-error key wait.
  virtual void shortPause() = 0;
  // Ends the process with this status.
  [[noreturn]] virtual void exitProcess(int status) = 0;
  // The end when the program cannot go on and its end actions may not run
  // (memory has run out): gives the display and the input mode back without
  // allocating, writes `line` where a person reads errors, ends with status 1.
  // This default only ends the process.
  [[noreturn]] virtual void endAfterFailure(std::string_view line) noexcept;
};

// The pause of shortPause: an empty countdown of fixed length, the same on
// every platform (it waits for nothing the program could observe).
void countDownBriefly() noexcept;

}  // namespace pesalibra
