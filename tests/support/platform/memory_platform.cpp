/*
 * Serves queued keys and input bytes and counts or logs the program's calls. Display and system
 * events go to separate logs, and keyboard calls and input reads leave none.
 */
#include "platform/memory_platform.h"

#include <string>

namespace pesalibra {

void MemoryDisplay::takeOver() {
  ++takeOverCount;
  events.emplace_back("takeOver");
}

void MemoryDisplay::show(const CellGrid& grid) {
  ++showCount;
  shown = grid;
  repaintNeeded = false;
  events.emplace_back("show");
}

void MemoryDisplay::bell() {
  ++bellCount;
  events.emplace_back("bell");
}

void MemoryDisplay::giveBack() {
  ++giveBackCount;
  events.emplace_back("giveBack");
}

KeyEvent MemoryKeyboard::takeKey() {
  // Needs a queued key: front() on an empty deque is undefined.
  const KeyEvent event = queue.front();
  queue.pop_front();
  return event;
}

void MemoryKeyboard::waitForInput() {
  ++waitCount;
  // A wait with keys queued only counts; the first one that finds none sets isGone, and nothing
  // here clears it.
  if (queue.empty()) {
    isGone = true;
  }
}

void MemoryKeyboard::discardTyped() {
  ++discardCount;
  queue.clear();
}

bool MemorySystem::readStandardInputByte(std::uint8_t& byte) {
  // At the end of input `byte` keeps its old value.
  if (inputRead >= input.size()) {
    return false;
  }
  byte = static_cast<std::uint8_t>(input[inputRead++]);
  return true;
}

void MemorySystem::enterRawInput() {
  breakCheckingOff = true;
  events.emplace_back("breakOff");
}

void MemorySystem::leaveRawInput() {
  breakCheckingOff = false;
  events.emplace_back("breakRestored");
}

void MemorySystem::shortPause() {
  ++pauseCount;
  events.emplace_back("pause");
}

void MemorySystem::exitProcess(int status) {
  events.push_back("exit " + std::to_string(status));
  // Unwinds to the test's handler, with the exit event already logged.
  throw ProgramExit{status};
}

}  // namespace pesalibra
