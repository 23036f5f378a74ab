#pragma once
// ConsoleKeyboard: the keyboard queue over the console's input events. Key
// events become PC key events (console_keys.h) as soon as they are read, so
// Esc is the Esc key at once; key-up, mouse, focus and menu events are
// dropped, and a change of the buffer's size has the next frame repaint.
//
// Example: with Up typed on the cursor block, keyWaiting() is true and
// takeKey() gives {224, 0x48}.

#include <windows.h>

#include <array>
#include <cstddef>

#include "platform/keyboard.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/console_session.h"

namespace pesalibra {

class ConsoleKeyboard final : public Keyboard {
 public:
  static constexpr std::size_t keyCapacity = 256;

  explicit ConsoleKeyboard(ConsoleSession& session) noexcept;

  // Reads the events the console has (never waits), as far as the queue has
  // room. Allocates nothing.
  bool keyWaiting() override;
  KeyEvent takeKey() override;
  // There is no console input, or reading it failed.
  bool gone() const override { return gone_; }
  // Waits on the console's input handle until an event comes; returns at
  // once when a key is already waiting.
  void waitForInput() override;
  void discardTyped() override;
  bool extendedReporting() const override { return true; }

 private:
  void drain();
  void push(KeyEvent key, int times) noexcept;

  ConsoleSession& session_;
  std::array<KeyEvent, keyCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::array<INPUT_RECORD, 64> records_{};
  ConsoleKeyDecoder decoder_;
  bool gone_ = false;
};

}  // namespace pesalibra
