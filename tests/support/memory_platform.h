#pragma once
// The platform doubles of the tests, the fuzz targets and the benchmarks: a
// display, a keyboard and a system held in memory. A test sets their options
// before the run and reads back what they saw. Each writes what happens to it
// on an event log, its own unless it is given one: three doubles given the
// same log record the order of events across display, keyboard and system.
//
//   EventLog events;
//   MemoryDisplay display(events);
//   MemoryKeyboard keyboard(events);
//   MemorySystem system(events);
//   keyboard.script.push_back({'y', 0x15});  // typed once the program waits
//
// The events: "takeOver", "show", "bell", "giveBack" (display); "wait",
// "take y" (the key's character), "discard" (keyboard); "breakOff",
// "breakRestored", "pause", "out " and the bytes written, "exit 0" (system).
// The system ends the program by throwing ProgramExit. It keeps System's
// endAfterFailure (exitProcess(1)), where that throw leaves a noexcept
// function and ends the test program: only a death test goes down that path.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace pesalibra {

using EventLog = std::vector<std::string>;

class MemoryDisplay final : public Display {
  EventLog ownEvents_;  // first, so that it is there when `events` is bound to it

 public:
  MemoryDisplay() : events(ownEvents_) {}
  explicit MemoryDisplay(EventLog& log) : events(log) {}

  bool graphicsMode = true;  // answer of isPresent()
  int windowColumns = 80;    // canShowText(c, r) holds when c, r fit
  int windowRows = 43;
  bool repaintNeeded = false;  // answer of needsRepaint(), until the next show()
  bool keepsFrames = false;    // show() keeps a copy of every grid in `frames`

  int takeOverCount = 0;
  int showCount = 0;
  int bellCount = 0;
  int giveBackCount = 0;
  CellGrid shown;                // the grid at the last show()
  std::vector<CellGrid> frames;  // with keepsFrames, every grid shown, in order
  EventLog& events;

  bool isPresent() override { return graphicsMode; }
  bool canShowText(int columns, int rows) override { return columns <= windowColumns && rows <= windowRows; }
  void takeOver() override;
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override { return repaintNeeded; }
  void bell() override;
  void giveBack() override;
};

// Keys already typed wait in `queue`; keys of the `script` are typed while
// the program waits, one at each wait that finds the queue empty. A wait
// that finds both empty finds the keyboard gone: a test has no one to type.
class MemoryKeyboard final : public Keyboard {
  EventLog ownEvents_;  // first, so that it is there when `events` is bound to it

 public:
  MemoryKeyboard() : events(ownEvents_) {}
  explicit MemoryKeyboard(EventLog& log) : events(log) {}

  std::deque<KeyEvent> queue;
  std::deque<KeyEvent> script;
  // Runs at each wait that finds the queue empty, before the next key of the
  // script is typed; told how many such waits came before.
  std::function<void(std::size_t wait)> onWait;
  bool isGone = false;

  int waitCount = 0;  // every call of waitForInput
  int discardCount = 0;
  EventLog& events;

  void press(std::uint8_t character, std::uint8_t scanCode = 0) { queue.push_back({character, scanCode}); }
  bool keyWaiting() override { return !queue.empty(); }
  KeyEvent takeKey() override;
  bool gone() const override { return isGone; }
  void waitForInput() override;
  // Discards the queue; the script is still to be typed.
  void discardTyped() override;
  bool extendedReporting() const override { return true; }

 private:
  std::size_t emptyWaits_ = 0;
};

// Thrown by MemorySystem::exitProcess.
struct ProgramExit {
  int status;
};

class MemorySystem final : public System {
  EventLog ownEvents_;  // first, so that it is there when `events` is bound to it

 public:
  MemorySystem() : events(ownEvents_) {}
  explicit MemorySystem(EventLog& log) : events(log) {}

  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::string input;  // redirected standard input
  // Redirected input runs dry once before the byte at each of these indexes,
  // as a pipe does whose writer is slower than the program: one readiness
  // test sees the gap, then the writer has caught up.
  std::set<std::size_t> dryBefore;

  std::size_t inputRead = 0;
  std::string output;  // everything written to standard output
  bool breakCheckingOff = false;
  int pauseCount = 0;
  EventLog& events;

  bool standardInputIsConsole() override { return inputIsConsole; }
  bool standardOutputIsConsole() override { return outputIsConsole; }
  bool readStandardInputByte(std::uint8_t& byte) override;
  bool standardInputReady() override { return dryBefore.erase(inputRead) == 0; }
  bool waitForStandardInput() override { return true; }
  void writeStandardOutput(std::string_view bytes) override;
  void enterRawInput() override;
  void leaveRawInput() override;
  void shortPause() override;
  [[noreturn]] void exitProcess(int status) override;
};

}  // namespace pesalibra
