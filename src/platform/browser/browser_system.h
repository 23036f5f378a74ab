#pragma once
// BrowserSystem: the operating system as the page offers it. Standard input
// and output are the console (the page's terminal); the report goes to the
// terminal; there is no break checking to switch off (Ctrl+C reaches the
// program as the byte 3 anyway); ending the process is the end of this run
// of the program, which the page is told about. Standard error is the
// terminal too: when the form cannot have its text size, one line says the
// terminal's size, before anything else is written on the normal screen (so
// above the report, on screen while it waits for a key), as on a POSIX
// terminal.

#include <cstdint>
#include <string_view>

#include "platform/browser/browser_display.h"
#include "platform/system.h"

namespace pesalibra {

class BrowserSystem final : public System {
 public:
  explicit BrowserSystem(BrowserDisplay& display) noexcept : display_(display) {}

  bool standardInputIsConsole() override { return true; }
  bool standardOutputIsConsole() override { return true; }
  // Standard input is the console, so the console never reads it this way.
  bool readStandardInputByte(std::uint8_t& byte) override;
  bool standardInputReady() override { return true; }
  bool waitForStandardInput() override { return true; }
  // To the terminal; first, once, the line about a terminal too small.
  void writeStandardOutput(std::string_view bytes) override;
  void enterRawInput() override {}
  void leaveRawInput() override {}
  void shortPause() override;
  // Tells the page, then never returns: the run is over and nothing of it
  // runs again.
  [[noreturn]] void exitProcess(int status) override;
  // Gives the terminal back, writes `line` on it, ends with status 1.
  [[noreturn]] void endAfterFailure(std::string_view line) noexcept override;

 private:
  // The line about a terminal too small, once, when the normal screen shows.
  void explain();

  BrowserDisplay& display_;
  bool explained_ = false;
};

}  // namespace pesalibra
