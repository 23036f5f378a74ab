#pragma once
// ConsoleSystem: the operating-system services of the console on Windows:
// standard input and output, break checking on the console's input mode,
// the process end.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/system.h"
#include "platform/windows/console_session.h"

namespace pesalibra {

class ConsoleSystem final : public System {
 public:
  explicit ConsoleSystem(ConsoleSession& session) noexcept;

  // The standard handle is a console handle (its console mode can be read).
  bool standardInputIsConsole() override;
  bool standardOutputIsConsole() override;
  // ReadFile of one byte; never reads ahead. False at the end of input, on a
  // broken pipe, a missing or failing standard input.
  bool readStandardInputByte(std::uint8_t& byte) override;
  // A file or device is always ready; a pipe when it holds a byte or has
  // been closed. After waitForStandardInput() a pipe counts as ready too.
  bool standardInputReady() override;
  // A pipe cannot be waited on: the wait lets the next read block instead,
  // once the frame has gone out. Never fails.
  bool waitForStandardInput() override;
  // WriteConsoleW on a console, else WriteFile of the bytes.
  void writeStandardOutput(std::string_view bytes) override;
  // The console's input mode without processed, line and echo input.
  void enterRawInput() override;
  void leaveRawInput() override;
  void shortPause() override;
  // Gives the console back, then ExitProcess.
  [[noreturn]] void exitProcess(int status) override;
  // Gives the console back, writes `line` on standard error, status 1.
  [[noreturn]] void endAfterFailure(std::string_view line) noexcept override;

 private:
  ConsoleSession& session_;
  std::optional<DWORD> inputType_;  // GetFileType of standard input, at the first readiness test
  bool blockingReadAllowed_ = false;
};

}  // namespace pesalibra
