#pragma once
// KeyDecoder: terminal input bytes in, PC key events out. A pure state
// machine: it is fed bytes with the time they arrived and told the time when
// no byte came, and does no I/O. It understands the key sequences of the
// xterm family (VTE, kitty's legacy mode, alacritty, mlterm), rxvt, st,
// Konsole, tmux, GNU screen and the Linux console. The keys each sequence
// names and their PC codes are tables of their own (key_tables.h); this is
// the grammar around them.
//
// Example: feeding ESC [ A yields {character 0, scan code 0x48} (Up); feeding
// ESC alone and then expire(t + 100 ms) yields {27, 0x01} (Esc).
//
// Events are what a PC keyboard would queue, not final key strings: keys the
// console discards (Alt+Up, Alt+Enter, ...) come out with their PC scan code
// and the console's scan-code list drops them. Keys with no PC code at all
// (Ctrl+Alt+letter, mouse and focus reports, paste markers) are dropped here.
//
// What is never typed: no byte of an escape sequence, known or not, complete,
// malformed or cut, ever comes out as a typed character. In particular:
// - Control sequences (CSI, SS3, as ESC [ / ESC O or the C1 bytes) run from
//   their introducer to their final byte (0x40-0x7E) and are dropped whole
//   unless they are a key: parameters, intermediates (0x20-0x2F), C0 bytes,
//   DEL and non-ASCII bytes inside them included. Only ESC breaks one off,
//   and starts anew. One longer than sequenceLimit is skipped to its end.
// - Control strings (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^, APC ESC _,
//   and their C1 bytes 0x9D 0x90 0x98 0x9E 0x9F) run up to their
//   terminator: ST (ESC \, or the byte 0x9C where it is not inside a UTF-8
//   character of the string) or, for OSC, BEL. They are never stored, so a
//   string of any length costs nothing; an ESC inside one that does not
//   begin ST ends it and starts anew. C1 controls count as raw bytes only,
//   where no UTF-8 character is under way; U+0080-U+009F decoded from UTF-8
//   are characters (without a code page 437 code, so dropped).
// - X10 mouse reports (CSI M and three characters) are told from st's
//   Ctrl+Delete (CSI M alone) by arriving in the same read: see feed().
//
// The keypad in application mode (ESC =, which a program may leave behind)
// sends SS3 and a letter per key: those are the keypad's keys, digits and
// signs with their PC keypad scan codes, Enter as character 13.
//
// Esc pressed twice: ESC ESC and then '[' or 'O' is Alt with the sequence
// that follows (rxvt's Alt keys); ESC ESC and anything else, or nothing, is
// Esc for the first ESC, and the second goes on with what follows.
//
// Timing. A partial sequence waits escapeTimeout (100 ms) from its last byte
// for the rest, judged only when no byte is waiting (see feedReadable()):
// then a lone ESC is Esc, ESC ESC is Esc too (a double press), ESC with one
// introducer (ESC [, ESC O, ESC P, ...) is Alt with that key, and anything
// else partial is dropped. A control string that has begun waits longer,
// stringTimeout (the "long pause"): a terminal writes a string in one go,
// so a gap inside one means a slow link, not typing; after that
// pause the string is over and dropped, and what comes later counts anew.
// Keys typed within the pause after a cut string are taken for its rest;
// an ESC with more after it ends the string, so a cursor key still counts,
// while a lone ESC there is taken for a cut ST (the next Esc press counts).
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
#include <variant>

#include "platform/ecma48/utf8_stepper.h"
#include "platform/keyboard.h"

namespace pesalibra {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr std::chrono::milliseconds escapeTimeout{100};
  static constexpr std::chrono::milliseconds stringTimeout{500};
  static constexpr std::size_t keyCapacity = 256;
  // A control sequence longer than this (ESC and '[' included) is dropped.
  static constexpr std::size_t sequenceLimit = 32;

  KeyDecoder() noexcept;

  // Takes one byte that arrived at `now`, as part of a read that goes on,
  // first resolving a partial sequence whose timeout had already passed.
  // Returns false, taking nothing, when the ring is too full.
  // Example: feed(0x7F, t) queues {8, 0x0E} (Backspace).
  bool feed(std::uint8_t byte, TimePoint now);
  // Takes the bytes of one read from the terminal, all arrived at `now`;
  // returns how many. Once all are taken the read is over (endRead()),
  // unless the read filled all of capacityForBytes(): then it may have been
  // cut by that room, and the next read goes on with it.
  // Example: feed({ESC, '[', '1', ';', '5', 'D'}, t) returns 6 and queues
  // {0, 0x73} (Ctrl+Left).
  std::size_t feed(std::span<const std::uint8_t> bytes, TimePoint now);
  // The same for bytes a keyboard found waiting to be read at `now`: they
  // end no partial sequence by its timeout, however long ago its last byte
  // came (the process may have been stopped, traced or paged out between
  // them), and the timeout counts on from `now`. The lone-Esc rule is "no
  // byte readable, and escapeTimeout since the last one": a keyboard feeds
  // what it reads here and calls expire() only after a look that found
  // nothing more to read.
  // Example: after feed(ESC, t), feedReadable({'[', 'A'}, t + 5 s) queues
  // {0, 0x48} (Up), where feed() would queue Esc, then '[' and 'A'.
  std::size_t feedReadable(std::span<const std::uint8_t> bytes, TimePoint now);
  // The read the last bytes came in is over. A terminal writes a mouse
  // report in one go, so CSI M that ends its read is st's Ctrl+Delete and
  // the next bytes are keys; CSI M and more in the same read is a report.
  // Example: feed({ESC, '[', 'M'}) then feed({'a'}) yields {0, 0x93}, 'a';
  // feed({ESC, '[', 'M', 'a', 'b', 'c'}) yields nothing.
  void endRead() noexcept;
  // How many bytes feed() is sure to take now (keyCapacity - 3 when empty).
  [[nodiscard]] std::size_t capacityForBytes() const noexcept;

  // Resolves a pending partial sequence whose deadline has passed (see
  // Timing above). Example: after feed(ESC, t), expire(t + 99 ms) does
  // nothing and expire(t + 100 ms) queues {27, 0x01}.
  void expire(TimePoint now);
  // When expire() would next act, if a partial sequence is pending.
  [[nodiscard]] std::optional<TimePoint> deadline() const noexcept;
  // The same as a wait in whole milliseconds: -1 with nothing pending, 0 when
  // the deadline has passed, else rounded up, so a wait never ends just
  // before the deadline and spins. Example: 40.2 ms left gives 41.
  [[nodiscard]] int millisecondsToDeadline(TimePoint now) const noexcept;

  [[nodiscard]] bool hasKey() const noexcept;
  // The oldest decoded key; only after hasKey().
  KeyEvent takeKey() noexcept;
  // Forgets every pending byte and decoded key (keeps the console kind).
  void clear() noexcept;

  // On a Linux virtual terminal CSI 25~ ... 34~ are Shift+F1 ... Shift+F8;
  // elsewhere (rxvt) they are Shift+F3 ... Shift+F10. Off by default.
  // Example: with setLinuxConsole(true), ESC [ 2 5 ~ yields {0, 0x54}.
  void setLinuxConsole(bool linuxConsole) noexcept;
  // Bytes of the partial sequence held now (0 when idle, an Alt ESC in
  // front not counted, a control string's body never held); never above
  // sequenceLimit.
  [[nodiscard]] std::size_t pendingBytes() const noexcept;

 private:
  static constexpr std::size_t maxParameters = 4;

  // Decoded keys waiting, oldest first.
  class KeyRing {
   public:
    [[nodiscard]] std::size_t count() const noexcept { return count_; }
    [[nodiscard]] std::size_t room() const noexcept { return keyCapacity - count_; }
    void push(KeyEvent event) noexcept;
    KeyEvent take() noexcept;
    void clear() noexcept;

   private:
    std::array<KeyEvent, keyCapacity> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };

  // The stages of a partial sequence, each with what it has seen so far. A
  // stage begins afresh: what the one before knew is gone with it.
  struct Idle {};
  struct Escape {};        // ESC
  struct EscapeEscape {};  // ESC ESC: Esc pressed twice, or Alt with a sequence
  // CSI and SS3 parameters and intermediates, up to the final byte.
  struct Sequence {
    enum class Kind : std::uint8_t {
      csi,
      ss3,
      linuxFunction,  // ESC [ [ (the Linux console's F1-F5)
      skip,           // the rest of an over-long sequence, up to its final byte
    };
    Kind kind = Kind::csi;
    std::uint8_t introducer = 0;  // '[' or 'O'; 0 for a C1 form
    bool alt = false;             // an extra ESC before it
    bool malformed = false;       // dropped at the final byte
    bool intermediate = false;    // an intermediate byte was seen
    std::uint8_t length = 0;      // bytes so far (an Alt ESC in front not counted)
    std::uint8_t bytes = 0;       // bytes after the introducer
    std::array<std::uint16_t, maxParameters> parameters{};
    std::uint8_t parameterCount = 0;  // parameters begun

    // The introducer and nothing after it yet: Alt with it, if nothing follows.
    [[nodiscard]] bool introducerOnly() const noexcept {
      return bytes == 0 && (kind == Kind::csi || kind == Kind::ss3);
    }
  };
  // CSI M: st's Ctrl+Delete, or the three characters of an X10 mouse report.
  struct Mouse {
    bool alt = false;
    std::uint8_t length = 0;  // of the CSI M in front
    std::uint8_t left = 3;    // report characters still expected
    bool begun = false;       // a report character has come
    Utf8Stepper character;    // a character of the extended encoding
  };
  // A control string, up to its terminator; its body is never held.
  struct String {
    std::uint8_t introducer = 0;  // ']', 'P', 'X', '^' or '_'; 0 for a C1 form
    std::uint8_t length = 0;
    bool osc = false;       // BEL ends it too
    bool begun = false;     // a byte of the body has come
    bool escape = false;    // an ESC inside: ST if '\\' follows
    Utf8Stepper character;  // so a 0x9C inside a character is not ST
  };
  // A multi-byte UTF-8 character.
  struct Character {
    Utf8Stepper utf8;
    bool alt = false;  // after an ESC: Alt with it has no PC code
  };
  using State = std::variant<Idle, Escape, EscapeEscape, Sequence, Mouse, String, Character>;

  void process(std::uint8_t byte);
  void processIdle(std::uint8_t byte);
  void processEscape(std::uint8_t byte);
  void processEscapeEscape(std::uint8_t byte);
  void processSequence(Sequence& sequence, std::uint8_t byte);
  static void processParameter(Sequence& sequence, std::uint8_t byte);
  void processMouse(Mouse& mouse, std::uint8_t byte);
  void processString(String& string, std::uint8_t byte);
  void processCharacter(Character& character, std::uint8_t byte);
  void startC1(std::uint8_t control);
  void startSequence(Sequence::Kind kind, std::uint8_t introducer, bool alt = false);
  void startString(std::uint8_t introducer, bool osc);
  void startCharacter(std::uint8_t lead, bool alt);
  void finishSequence(const Sequence& sequence, std::uint8_t final);
  void endMouse(const Mouse& mouse) noexcept;
  void pushAltIntroducer(const Sequence& sequence);
  void pushAltCode(std::uint8_t byte) noexcept;
  void reset() noexcept { state_ = Idle{}; }
  [[nodiscard]] bool timedOut(TimePoint now) const noexcept;

  KeyRing keys_;
  State state_;
  TimePoint lastByte_{};  // when the last byte came
  bool linuxConsole_ = false;
};

}  // namespace pesalibra
