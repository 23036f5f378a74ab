#pragma once
// TerminalKeyboard: the keyboard queue over the terminal session's input,
// decoded into PC key events by the key decoder.

#include <array>
#include <cstdint>

#include "platform/ecma48/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/terminal/terminal_session.h"

namespace pesalibra {

class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalSession& session) noexcept;

  // Reads what the terminal has ready (never waits), decodes it and, once
  // nothing more is readable, resolves a lone Esc whose timeout has passed.
  // Allocates nothing. After a stop it first claims the terminal back (see
  // TerminalSession::claim).
  bool keyWaiting() override;
  KeyEvent takeKey() override;
  // The terminal hung up or failed, or there is none.
  bool gone() const override { return gone_; }
  // Sleeps in poll() on the terminal and the signal wake-up, until input, a
  // pending sequence's deadline, a signal, the end of a resize burst, or
  // room for an unfinished frame.
  void waitForInput() override;
  void discardTyped() override;
  bool extendedReporting() const override { return true; }

 private:
  bool drain();

  TerminalSession& session_;
  KeyDecoder decoder_;
  std::array<std::uint8_t, KeyDecoder::keyCapacity> buffer_{};
  bool gone_ = false;
};

}  // namespace pesalibra
