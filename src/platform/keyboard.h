#pragma once
// The keyboard queue: key events (PC character code and scan code) in typing
// order, tested without removing and taken one at a time. TerminalKeyboard
// decodes the terminal's bytes; MemoryKeyboard serves a list for tests.

#include <cstdint>

namespace pesalibra {

struct KeyEvent {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class Keyboard {
 public:
  Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  virtual ~Keyboard() = default;

  // Whether a key event is waiting. Never blocks: reads what input is ready.
  [[nodiscard]] virtual bool keyWaiting() = 0;
  // The next event; only called after keyWaiting() returned true.
  virtual KeyEvent takeKey() = 0;
  // The keyboard can no longer deliver keys (the terminal went away).
  [[nodiscard]] virtual bool gone() const = 0;
  // Sleeps until input arrives, a pending key's deadline passes or a signal
  // comes. Returns at once if a key is already waiting.
  virtual void waitForInput() = 0;
  // Discards every key already typed, decoded or not.
  virtual void discardTyped() = 0;
  // Reports an enhanced (101/102-key) keyboard.
  [[nodiscard]] virtual bool extendedReporting() const = 0;
};

}  // namespace pesalibra
