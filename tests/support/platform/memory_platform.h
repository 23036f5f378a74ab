#pragma once
// In-memory display, keyboard and system for tests: the display keeps the
// last grid it was shown, the keyboard serves queued key events, the system
// serves standard input from a byte string, collects standard output, and
// ends the program by throwing ProgramExit.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace pesalibra {

class MemoryDisplay final : public Display {
 public:
  bool graphicsMode = true;  // answer of isPresent()
  int windowColumns = 80;    // canShowText(c, r) holds when c, r fit
  int windowRows = 43;

  int takeOverCount = 0;
  int showCount = 0;
  int bellCount = 0;
  int giveBackCount = 0;
  bool repaintNeeded = false;
  CellGrid shown;                   // the grid at the last show()
  std::vector<std::string> events;  // "takeOver", "show", "bell", "giveBack" in order

  bool isPresent() override { return graphicsMode; }
  bool canShowText(int columns, int rows) override { return columns <= windowColumns && rows <= windowRows; }
  void takeOver() override;
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override { return repaintNeeded; }
  void bell() override;
  void giveBack() override;
};

class MemoryKeyboard final : public Keyboard {
 public:
  std::deque<KeyEvent> queue;
  bool isGone = false;
  int waitCount = 0;
  int discardCount = 0;

  void press(std::uint8_t character, std::uint8_t scanCode = 0) { queue.push_back({character, scanCode}); }
  bool keyWaiting() override { return !queue.empty(); }
  KeyEvent takeKey() override;
  bool gone() const override { return isGone; }
  // With nothing queued the keyboard is gone: a test has no one to type.
  void waitForInput() override;
  void discardTyped() override;
  bool extendedReporting() const override { return true; }
};

// Thrown by MemorySystem::exitProcess.
struct ProgramExit {
  int status;
};

class MemorySystem final : public System {
 public:
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::string input;  // redirected standard input
  std::size_t inputRead = 0;
  std::string output;  // everything written to standard output
  bool breakCheckingOff = false;
  int pauseCount = 0;
  std::vector<std::string> events;  // "breakOff", "breakRestored", "pause", "exit N"

  bool standardInputIsConsole() override { return inputIsConsole; }
  bool standardOutputIsConsole() override { return outputIsConsole; }
  bool readStandardInputByte(std::uint8_t& byte) override;
  bool standardInputReady() override { return true; }
  bool waitForStandardInput() override { return true; }
  void writeStandardOutput(std::string_view bytes) override { output.append(bytes); }
  void enterRawInput() override;
  void leaveRawInput() override;
  void shortPause() override;
  [[noreturn]] void exitProcess(int status) override;
};

}  // namespace pesalibra
