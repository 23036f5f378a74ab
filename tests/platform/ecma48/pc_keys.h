#pragma once
// The PC key each xdotool key gives on a PC keyboard, written out from the
// PC key tables and the standard scan-code set (BIOS extended reporting), in
// the notation of the terminal key notes: "00 48" NUL and scan code 48,
// "— 98" a discarded extended key with its scan code, "c13" the one-byte
// key 13. Used to check the key bytes captured in real terminals
// (tests/e2e/terminals/captured-keys/*.txt): each captured key must decode to
// the PC key of its name, unless the terminal's bytes say something else, in
// which case an entry of terminalMeanings below names what they mean and why.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/hex.h"

namespace pesalibra::pckeys {

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// A key with its PC key plain, with Shift, with Ctrl and with Alt; empty
// where the combination is not written down (no capture needs it yet).
struct PcKey {
  std::string_view name;
  std::string_view plain;
  std::string_view shift;
  std::string_view ctrl;
  std::string_view alt;
};

// clang-format off
inline constexpr std::array<PcKey, 23> pcKeys = {{
    // The cursor block: Shift leaves a key as it is; Ctrl gives 73-77 and
    // 84 or the discarded 8D 91 92 93; Alt the discarded 97-A3.
    {"Home",      "00 47", "00 47", "00 77", "— 97"},
    {"Up",        "00 48", "00 48", "— 8D",  "— 98"},
    {"Prior",     "00 49", "00 49", "00 84", "— 99"},
    {"Left",      "00 4B", "00 4B", "00 73", "— 9B"},
    {"Right",     "00 4D", "00 4D", "00 74", "— 9D"},
    {"End",       "00 4F", "00 4F", "00 75", "— 9F"},
    {"Down",      "00 50", "00 50", "— 91",  "— A0"},
    {"Next",      "00 51", "00 51", "00 76", "— A1"},
    {"Insert",    "00 52", "00 52", "— 92",  "— A2"},
    {"Delete",    "00 53", "00 53", "— 93",  "— A3"},
    // The numeric keypad without NumLock (Alt with it types a number, no key).
    {"KP_Home",   "00 47", "",      "00 77", ""},
    {"KP_Up",     "00 48", "",      "— 8D",  ""},
    {"KP_Begin",  "— 4C",  "",      "— 8F",  ""},
    {"KP_Delete", "00 53", "",      "— 93",  ""},
    // With NumLock: the digit; the keypad's Enter is Enter.
    {"KP_5",      "c53",   "",      "",      ""},
    {"KP_Enter",  "c13",   "",      "c10",   "— A6"},
    // Keys with a character.
    {"Escape",    "c27",   "c27",   "c27",   "— 01"},
    {"Return",    "c13",   "c13",   "c10",   "— 1C"},
    {"Tab",       "c9",    "00 0F", "— 94",  "— A5"},
    {"BackSpace", "c8",    "c8",    "c127",  "— 0E"},
    {"space",     "c32",   "c32",   "c32",   "c32"},
    {"grave",     "c96",   "c126",  "",      "— 29"},
    {"backslash", "c92",   "c124",  "c28",   "— 2B"},
}};
// clang-format on

using testing::hexByte;

// F1-F10: 3B-44, Shift 54-5D, Ctrl 5E-67, Alt 68-71; F11 and F12: 85 86,
// Shift 87 88, Ctrl 89 8A, Alt 8B 8C. Alt beats Ctrl beats Shift.
inline std::optional<std::string> functionKey(unsigned number, Modifiers modifiers) {
  if (number < 1 || number > 12) return std::nullopt;
  unsigned code = 0;
  if (number <= 10) {
    const unsigned index = number - 1;
    code = modifiers.alt ? 0x68 + index : modifiers.ctrl ? 0x5E + index : modifiers.shift ? 0x54 + index : 0x3B + index;
  } else {
    const unsigned index = number - 11;
    code = modifiers.alt ? 0x8B + index : modifiers.ctrl ? 0x89 + index : modifiers.shift ? 0x87 + index : 0x85 + index;
  }
  return "00 " + hexByte(code);
}

// Letters: the character, its capital with Shift, 1-26 with Ctrl, and with
// Alt the scan code of its key along the three letter rows.
inline std::optional<std::string> letterKey(char letter, Modifiers modifiers) {
  constexpr std::array<std::pair<std::string_view, unsigned>, 3> rows = {{
      {"qwertyuiop", 0x10},
      {"asdfghjkl", 0x1E},
      {"zxcvbnm", 0x2C},
  }};
  if (modifiers.alt) {
    for (const auto& [keys, first] : rows) {
      const std::size_t at = keys.find(letter);
      if (at != std::string_view::npos) return "00 " + hexByte(first + static_cast<unsigned>(at));
    }
    return std::nullopt;
  }
  if (modifiers.ctrl) return "c" + std::to_string(letter - 'a' + 1);
  if (modifiers.shift) return "c" + std::to_string(letter - 'a' + 'A');
  return "c" + std::to_string(static_cast<int>(letter));
}

// The digit row: the digit; Alt+1 ... Alt+9, Alt+0 are 78 ... 81; Ctrl+2 is
// the key that types NUL (00 03).
inline std::optional<std::string> digitKey(char digit, Modifiers modifiers) {
  if (modifiers.alt) return "00 " + hexByte(digit == '0' ? 0x81U : 0x78U + static_cast<unsigned>(digit - '1'));
  if (modifiers.ctrl) return digit == '2' ? std::optional<std::string>("00 03") : std::nullopt;
  if (modifiers.shift) return std::nullopt;
  return "c" + std::to_string(static_cast<int>(digit));
}

// The PC key of an xdotool key name such as "ctrl+F1", "alt+shift+Tab" or
// "a"; nullopt for a name or combination not written down here.
inline std::optional<std::string> pcKey(std::string_view name) {
  Modifiers modifiers;
  for (;;) {
    const std::size_t plus = name.find('+');
    if (plus == std::string_view::npos || plus + 1 == name.size()) break;
    const std::string_view modifier = name.substr(0, plus);
    if (modifier == "shift") {
      modifiers.shift = true;
    } else if (modifier == "ctrl") {
      modifiers.ctrl = true;
    } else if (modifier == "alt") {
      modifiers.alt = true;
    } else {
      return std::nullopt;
    }
    name.remove_prefix(plus + 1);
  }
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return letterKey(name[0], modifiers);
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return digitKey(name[0], modifiers);
  if (name.size() >= 2 && name[0] == 'F' && name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    return functionKey(static_cast<unsigned>(std::stoi(std::string(name.substr(1)))), modifiers);
  }
  for (const PcKey& key : pcKeys) {
    if (key.name != name) continue;
    const std::string_view code = modifiers.alt     ? key.alt
                                  : modifiers.ctrl  ? key.ctrl
                                  : modifiers.shift ? key.shift
                                                    : key.plain;
    if (code.empty()) return std::nullopt;
    return std::string(code);
  }
  return std::nullopt;
}

// Where a terminal's bytes for a key are not that key's PC key: the terminal
// sends the bytes of another key (it does not tell the modifier apart, or
// gives the key a meaning of its own), and the bytes must decode to what they
// mean in the terminal's family. `terminal` "*" is every terminal that
// captured the key and has no entry of its own; `bytes` are the captured
// bytes the entry is about.
struct TerminalMeaning {
  std::string_view terminal;
  std::string_view key;
  std::string_view bytes;
  std::string_view expected;
  std::string_view why;
};

inline constexpr TerminalMeaning terminalMeanings[] = {
    {"*", "ctrl+space", "00", "00 03", "NUL, the character of Ctrl+2 (a PC's Ctrl+Space types a space)"},
    {"*", "KP_Delete", "2e", "c46", "the keypad's '.': xdotool's KP_Delete arrives as the decimal point under Xvfb"},
    {"alacritty", "KP_Enter", "0a", "c10", "alacritty sends LF for the keypad's Enter: Ctrl+Enter's character"},
    {"konsole", "alt+shift+Tab", "1b 5b 5a", "00 0F", "CSI Z without the Alt: Shift+Tab"},
    {"lxterminal", "alt+shift+Tab", "1b 5b 5a", "00 0F", "CSI Z without the Alt: Shift+Tab"},
    {"mlterm", "alt+shift+Tab", "1b 5b 5a", "00 0F", "CSI Z without the Alt: Shift+Tab"},
    {"mlterm", "alt+a", "c3 a1", "c160", "mlterm sets the eighth bit for Alt: U+00E1, code page 437 160"},
    {"mlterm", "alt+m", "c3 ad", "c161", "mlterm sets the eighth bit for Alt: U+00ED, code page 437 161"},
    {"mlterm", "alt+1", "c2 b1", "c241", "mlterm sets the eighth bit for Alt: U+00B1, code page 437 241"},
    {"mlterm", "alt+grave", "c3 a0", "c133", "mlterm sets the eighth bit for Alt: U+00E0, code page 437 133"},
    {"st", "ctrl+Home", "1b 5b 48", "00 47", "st sends Home itself"},
    {"st", "alt+Home", "1b 5b 48", "00 47", "st sends Home itself"},
    {"st", "alt+End", "1b 5b 34 7e", "00 4F", "st sends End itself"},
    {"st", "alt+Insert", "1b 5b 34 68", "00 52", "st sends Insert itself"},
    {"st", "alt+Delete", "1b 5b 50", "00 53", "st sends Delete itself"},
    {"st", "alt+Prior", "1b 5b 35 7e", "00 49", "st sends PgUp itself"},
    {"urxvt", "shift+F1", "1b 5b 32 33 7e", "00 85", "CSI 23~, F11's bytes: rxvt's Shift+F1 and F11 are one sequence"},
    {"urxvt", "shift+F2", "1b 5b 32 34 7e", "00 86", "CSI 24~, F12's bytes: rxvt's Shift+F2 and F12 are one sequence"},
    {"st", "alt+Next", "1b 5b 36 7e", "00 51", "st sends PgDn itself"},
    // Keys that most terminals send as another key's character or sequence.
    {"*", "ctrl+Return", "0d", "c13", "CR, Enter's character"},
    {"*", "ctrl+Tab", "09", "c9", "Tab's character"},
    {"konsole", "ctrl+Tab", "1b 5b 32 37 3b 35 3b 39 7e", "—",
     "CSI 27;5;9~, a modified-key report with no PC key: dropped (discarded either way)"},
    {"*", "ctrl+BackSpace", "08", "c8", "BS, taken as Backspace like Ctrl+H"},
    {"mlterm", "ctrl+BackSpace", "7f", "c8", "DEL, Backspace's byte"},
    {"*", "alt+Tab", "1b 09", "00 0F", "ESC TAB, the Linux console's Shift+Tab: taken as Shift+Tab everywhere"},
    {"*", "alt+Escape", "1b 1b", "c27", "ESC ESC, Esc pressed twice: Esc"},
    {"mlterm", "alt+Escape", "1b", "c27", "ESC alone: Esc"},
    {"mlterm", "alt+Tab", "09", "c9", "mlterm sends control characters without Alt: Tab"},
    {"mlterm", "alt+Return", "0d", "c13", "mlterm sends control characters without Alt: Enter"},
    {"mlterm", "alt+BackSpace", "7f", "c8", "mlterm sends control characters without Alt: Backspace"},
    {"mlterm", "alt+z", "c3 ba", "c163", "mlterm sets the eighth bit for Alt: U+00FA, code page 437 163"},
    {"mlterm", "alt+q", "c3 b1", "c164", "mlterm sets the eighth bit for Alt: U+00F1, code page 437 164"},
    {"mlterm", "alt+0", "c2 b0", "c248", "mlterm sets the eighth bit for Alt: U+00B0, code page 437 248"},
    {"mlterm", "alt+space", "c2 a0", "c255", "mlterm sets the eighth bit for Alt: U+00A0, code page 437 255"},
};

}  // namespace pesalibra::pckeys
