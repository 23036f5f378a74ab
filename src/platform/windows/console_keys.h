#pragma once
// A Windows console's key events as the PC keyboard's key events. The event
// gives the key's position (its scan code, the PC's own, with ENHANCED_KEY
// for the grey keys of an enhanced keyboard), the character the layout made
// of it and the modifiers; the PC's character and scan code follow from the
// key's position and the modifiers, as its BIOS reports them with extended
// reporting: Alt beats Ctrl beats Shift. A grey key of the cursor block, the
// keypad's Enter and slash carry the character 224, as the PC's do.
//
// Example: Up on the cursor block (scan code 0x48, ENHANCED_KEY) is
// {224, 0x48}; with Ctrl {224, 0x8D}; with Alt {0, 0x98}. F1 with Shift is
// {0, 0x54}. The letter a (scan code 0x1E) is {'a', 0x1E}, with Alt
// {0, 0x1E}. An accented letter typed without a key position (scan code 0,
// as wine gives it) is its code page 437 code with scan code 0: à is {133, 0}.
//
// A key with nothing for the PC (a modifier alone, a character outside code
// page 437, a key-up) is no key.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"

namespace pesalibra {

// The PC key of one console key-down event; std::nullopt when it gives
// none, and for every key-up (see ConsoleKeyDecoder for the one that counts).
[[nodiscard]] std::optional<KeyEvent> pcKeyOf(const KEY_EVENT_RECORD& key) noexcept;

// The console's key events in order, as PC keys: one press is one key. A
// key-up is no key, except the release of Alt that ends a character typed as
// its number on the keypad (Alt held, keypad digits pressed): that is the
// character, with scan code 0. A console may hand a key-up any character it
// has (wineconsole gives the letter of Alt+letter again on Alt's release);
// such a character is no second key.
// Example: Alt down, keypad 1, 3, 0, Alt up carrying U+00E9 is {130, 0};
// Alt down, q down, Alt up carrying 'q' is only {0, 0x10}.
class ConsoleKeyDecoder {
 public:
  [[nodiscard]] std::optional<KeyEvent> decode(const KEY_EVENT_RECORD& key) noexcept;

 private:
  bool typingNumber_ = false;  // keypad digits pressed since Alt went down
};

// The code page 437 code of a character the console delivered: 1-127 as
// themselves, others when code page 437 has the glyph in 128-255; -1 when it
// has none (and for 0).
// Example: cp437OfCharacter(L'\u00e0') is 133; cp437OfCharacter(L'\u20ac') is -1.
[[nodiscard]] int cp437OfCharacter(wchar_t character) noexcept;

}  // namespace pesalibra
