#pragma once
// PosixSystem: the operating-system services of the console on POSIX:
// standard input and output, break checking on the terminal session, the
// process end.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/system.h"
#include "platform/terminal/terminal_session.h"

namespace pesalibra {

class PosixSystem final : public System {
 public:
  explicit PosixSystem(TerminalSession& session) noexcept;

  bool standardInputIsConsole() override;
  bool standardOutputIsConsole() override;
  // read(0) of one byte; never reads ahead. False at the end of input, on a
  // closed, write-only or failing standard input.
  bool readStandardInputByte(std::uint8_t& byte) override;
  // Ready also when standard input cannot deliver bytes: the read sees the end.
  bool standardInputReady() override;
  // poll() on standard input, the signal wake-up and the terminal's hang-up
  // (and room for an unfinished frame), until the end of a resize burst at most.
  bool waitForStandardInput() override;
  // All bytes, or as many as a closed or failing standard output takes.
  // Before them, on standard error, why the form cannot run (the session's
  // explain()), so that a person reads it first.
  void writeStandardOutput(std::string_view bytes) override;
  // Raw mode on the terminal: Ctrl+C, Ctrl+Z and Ctrl+\ become keys, or, with
  // standard input redirected, keep signalling.
  void enterRawInput() override;
  void leaveRawInput() override;
  void shortPause() override;
  // Gives back whatever the session still holds, then ends the process.
  [[noreturn]] void exitProcess(int status) override;
  // Gives the terminal back, writes `line` on standard error, _Exit(1).
  [[noreturn]] void endAfterFailure(std::string_view line) noexcept override;

 private:
  TerminalSession& session_;
  // Standard input is a regular file, found at the first readiness test.
  std::optional<bool> inputIsFile_;
  // Standard input was opened without read access.
  std::optional<bool> inputIsWriteOnly_;
};

}  // namespace pesalibra
