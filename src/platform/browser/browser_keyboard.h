#pragma once
// BrowserKeyboard: the bytes xterm.js gives for the keys typed in the page
// (its onData, UTF-8 encoded), decoded by the same key decoder as on a POSIX
// terminal, with the browser's clock timing a lone Esc. Waiting for a key
// hands control back to the browser until a byte is typed or a pending Esc's
// time is up.
//
// The page types each key press in one piece, so a sequence left unfinished
// at the end of one is decided at once (a lone ESC is Esc, ESC [ is Alt+[);
// one from anywhere else (a paste, a script) waits as on a terminal. A long paste is taken in slices of sliceLength,
// with control handed back to the browser between them.

#include <array>
#include <chrono>
#include <cstdint>

#include "platform/ecma48/key_decoder.h"
#include "platform/keyboard.h"

namespace pesalibra {

class BrowserKeyboard final : public Keyboard {
 public:
  BrowserKeyboard() = default;

  // Takes the bytes typed so far (never waits), decodes them and, once none
  // is left, resolves a lone Esc whose timeout has passed.
  bool keyWaiting() override;
  KeyEvent takeKey() override;
  // The page's keyboard stays as long as the page.
  bool gone() const override { return false; }
  // Yields to the browser until a byte is typed or a pending sequence's
  // deadline has passed.
  void waitForInput() override;
  void discardTyped() override;
  bool extendedReporting() const override { return true; }

  // How long the module runs on typed bytes before it gives control back.
  static constexpr std::chrono::milliseconds sliceLength{10};

 private:
  bool drain();

  KeyDecoder decoder_;
  std::array<std::uint8_t, KeyDecoder::keyCapacity> buffer_{};
  KeyDecoder::TimePoint sliceStart_ = KeyDecoder::Clock::now();
  // The slice is over: give control back before reading more.
  bool handBack_ = false;
};

}  // namespace pesalibra
