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
//
// Events are what a PC keyboard would queue, not final key strings: keys the
// console discards (Alt+Up, Alt+Enter, ...) come out with their PC scan code
// and the console's scan-code list drops them. Keys with no PC code at all
// (Ctrl+Alt+letter, mouse and focus reports, paste markers) are dropped here.
// No byte of a sequence ever comes out as a typed character.
//
// Capacity: decoded keys wait in a fixed ring of keyCapacity events. feed()
// takes a byte only while the ring has room for what it can produce, and says
// how much it took; a caller reads at most capacityForBytes() bytes from the
// terminal at a time, and nothing is ever left over. Feeding and polling never
// allocate.

#include <array>
#include <chrono>
#include <cstddef>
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
  static constexpr std::size_t keyCapacity = 256;
  // A control sequence longer than this (ESC and '[' included) is dropped.
  static constexpr std::size_t sequenceLimit = 32;

  KeyDecoder() noexcept;

  // Takes one byte that arrived at `now`, first resolving a partial sequence
  // whose timeout had already passed. Returns false, taking nothing, when the
  // ring is too full. Example: feed(0x7F, t) queues {8, 0x0E} (Backspace).
  bool feed(std::uint8_t byte, TimePoint now);
  // Takes bytes from the front that all arrived at `now`; returns how many.
  // Example: feed({ESC, '[', '1', ';', '5', 'D'}, t) returns 6 and queues
  // {0, 0x73} (Ctrl+Left).
  std::size_t feed(std::span<const std::uint8_t> bytes, TimePoint now);
  // How many bytes feed() is sure to take now (keyCapacity - 2 when empty).
  [[nodiscard]] std::size_t capacityForBytes() const noexcept;

  // Resolves a pending partial sequence when escapeTimeout has passed since
  // its last byte: a lone Esc becomes Esc, Esc Esc Alt+Esc, Esc [ and Esc O
  // Alt+[ and Alt+O, other partial sequences are dropped.
  // Example: after feed(ESC, t), expire(t + 99 ms) does nothing and
  // expire(t + 100 ms) queues {27, 0x01}.
  void expire(TimePoint now);
  // When expire() would next act, if a partial sequence is pending.
  [[nodiscard]] std::optional<TimePoint> deadline() const noexcept;

  [[nodiscard]] bool hasKey() const noexcept;
  // The oldest decoded key; only after hasKey().
  KeyEvent takeKey() noexcept;
  // Forgets every pending byte and decoded key (keeps the console kind).
  void clear() noexcept;

  // On a Linux virtual terminal CSI 25~ ... 34~ are Shift+F1 ... Shift+F8;
  // elsewhere (rxvt) they are Shift+F3 ... Shift+F10. Off by default.
  // Example: with setLinuxConsole(true), ESC [ 2 5 ~ yields {0, 0x54}.
  void setLinuxConsole(bool linuxConsole) noexcept;
  // Length of the partial sequence held now (0 when idle, an Alt ESC in
  // front not counted); never above sequenceLimit.
  [[nodiscard]] std::size_t pendingBytes() const noexcept;

 private:
  enum class Stage : std::uint8_t {
    idle,
    escape,         // ESC
    escapeEscape,   // ESC ESC: Alt+Esc, or Alt with a sequence
    csi,            // ESC [ parameters...
    linuxFunction,  // ESC [ [ (the Linux console's F1-F5)
    ss3,            // ESC O parameters...
    mouse,          // ESC [ M and its three report bytes
    skip,           // the rest of an over-long sequence, up to its final byte
    utf8,           // a multi-byte UTF-8 character
  };
  static constexpr std::size_t maxParameters = 4;

  void process(std::uint8_t byte);
  void processIdle(std::uint8_t byte);
  void processEscape(std::uint8_t byte);
  void processEscapeEscape(std::uint8_t byte);
  bool processSequence(std::uint8_t byte);
  void processUtf8(std::uint8_t byte);
  void finishCsi(std::uint8_t final);
  void finishSs3(std::uint8_t final);
  void startSequence(Stage stage);
  void startUtf8(std::uint8_t lead);
  void push(KeyEvent event) noexcept;
  void reset() noexcept;
  [[nodiscard]] bool timedOut(TimePoint now) const noexcept;

  // Decoded keys: a ring of `keyCount_` events from `keyHead_`.
  std::array<KeyEvent, keyCapacity> keys_{};
  std::size_t keyHead_ = 0;
  std::size_t keyCount_ = 0;

  // The partial sequence.
  Stage stage_ = Stage::idle;
  bool alt_ = false;                // an extra ESC before the sequence
  bool malformed_ = false;          // drop at the final byte
  bool intermediate_ = false;       // an intermediate byte was seen
  std::uint8_t length_ = 0;         // bytes of the sequence so far
  std::uint8_t sequenceBytes_ = 0;  // bytes after ESC [ or ESC O
  std::array<std::uint16_t, maxParameters> parameters_{};
  std::uint8_t parameterCount_ = 0;  // parameters begun
  std::uint8_t mouseLeft_ = 0;
  std::uint8_t utf8Left_ = 0;    // continuation bytes still expected
  std::uint8_t utf8Low_ = 0x80;  // range of the next continuation byte
  std::uint8_t utf8High_ = 0xBF;
  char32_t utf8Value_ = 0;
  TimePoint lastByte_{};

  bool linuxConsole_ = false;
};

}  // namespace pesalibra
