#pragma once
// KeyDecoder: terminal input bytes in, PC key events out. A pure state
// machine: it is fed bytes with the time they arrived and told the time when
// no byte came, and does no I/O. It understands the key sequences of the
// xterm family, VTE, kitty's legacy mode, rxvt, tmux, GNU screen and the
// Linux console; a lone Esc counts once escapeTimeout has passed since the
// last byte; unknown or malformed sequences are dropped whole.
//
// Example: feeding ESC [ A yields {character 0, scan code 0x48} (Up); feeding
// ESC alone and then expire(t + 100 ms) yields {27, 0x01} (Esc).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/keyboard.h"

namespace pesalibra {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr std::chrono::milliseconds escapeTimeout{100};

  KeyDecoder() noexcept;

  // Takes one byte (or several) that arrived at `now`.
  void feed(std::uint8_t byte, TimePoint now);
  void feed(std::span<const std::uint8_t> bytes, TimePoint now);
  // Resolves a pending partial sequence when escapeTimeout has passed since
  // its last byte: a lone Esc becomes Esc, Esc + one byte an Alt key, other
  // partial sequences are dropped.
  void expire(TimePoint now);
  // When expire() would next act, if a partial sequence is pending.
  [[nodiscard]] std::optional<TimePoint> deadline() const noexcept;

  [[nodiscard]] bool hasKey() const noexcept;
  // The oldest decoded key; only after hasKey().
  KeyEvent takeKey() noexcept;
  // Forgets every pending byte and decoded key.
  void clear() noexcept;

 private:
  // Fixed-size state (pending bytes, time of the last byte, decoded keys):
  // feeding and polling never allocate.
};

}  // namespace pesalibra
