/*
 * Plays prepared keys and input bytes to the program and notes what it does in return. Calls that
 * change state also append to the event log, which the doubles may share, so the order of appends
 * matters; reading an input byte leaves no event.
 */
#include "support/memory_platform.h"

#include <string>

namespace pesalibra {

void MemoryDisplay::takeOver() {
  ++takeOverCount;
  events.emplace_back("takeOver");
}

void MemoryDisplay::show(const CellGrid& grid) {
  ++showCount;
  shown = grid;
  if (keepsFrames) frames.push_back(grid);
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
  // The queue must hold a key, as front() on an empty deque is undefined.
  const KeyEvent event = queue.front();
  queue.pop_front();
  events.push_back("take " + std::string(1, static_cast<char>(event.character)));
  return event;
}

void MemoryKeyboard::waitForInput() {
  ++waitCount;
  events.emplace_back("wait");
  if (!queue.empty() || isGone) return;
  if (onWait) onWait(emptyWaits_);
  // Counted after the hook has run, so the first empty wait passes 0. The script is tested after
  // it too, so keys the hook adds there are still typed.
  ++emptyWaits_;
  if (script.empty()) {
    isGone = true;
    return;
  }
  queue.push_back(script.front());
  script.pop_front();
}

void MemoryKeyboard::discardTyped() {
  ++discardCount;
  events.emplace_back("discard");
  queue.clear();
}

bool MemorySystem::readStandardInputByte(std::uint8_t& byte) {
  // At the end of input `byte` is left unchanged.
  if (inputRead >= input.size()) {
    return false;
  }
  byte = static_cast<std::uint8_t>(input[inputRead++]);
  return true;
}

void MemorySystem::writeStandardOutput(std::string_view bytes) {
  output.append(bytes);
  events.push_back("out " + std::string(bytes));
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
  // Logged before the throw, which leaves this function without returning.
  events.push_back("exit " + std::to_string(status));
  throw ProgramExit{status};
}

}  // namespace pesalibra
