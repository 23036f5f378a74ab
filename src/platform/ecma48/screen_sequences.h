#pragma once
// The sequences that take a terminal's screen for the form and give it back,
// the same on every byte-stream platform.
//
// Entering: the alternate screen, the cursor hidden, autowrap off (so writing
// the last cell cannot scroll), the character set and attributes reset, and
// the cursor keys and the keypad in their normal modes (DECCKM off, ESC >):
// a mode another program left behind must not lose keys.
//
// Leaving: attributes reset, the alternate screen cleared and left, autowrap
// on, the cursor shown, the cursor keys and the keypad left normal. The
// cursor goes home before the erase, so a terminal without an alternate
// screen (the Linux console, GNU screen without altscreen) ends cleared with
// the cursor in the top-left corner.
//
// Example: a run writes enterScreenSequence, then its frames, then
// leaveScreenSequence.

#include <string_view>

namespace pesalibra {

inline constexpr std::string_view enterScreenSequence = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m\x1b[?1l\x1b>";
inline constexpr std::string_view leaveScreenSequence = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h\x1b[?1l\x1b>";

}  // namespace pesalibra
