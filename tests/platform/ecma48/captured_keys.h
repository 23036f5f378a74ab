#pragma once
// Key bytes captured in Debian 12 terminals (xdotool key under Xvfb, default
// configurations, keypad in its normal mode), with the PC key each must give.
// Expected keys in the notation of the terminal key notes: "00 48" is NUL and
// scan code 48, "— 98" a discarded extended key with the scan code a PC
// keyboard gives it, "c27" the one-byte key 27; keys a terminal keeps for
// itself are left out.

#include <string_view>

namespace pesalibra::captured {

struct CapturedKey {
  std::string_view terminal;
  std::string_view key;
  std::string_view bytes;
  std::string_view expected;
};

inline constexpr CapturedKey keys[] = {
    // st 0.9
    {"st", "Home", "\033[H", "00 47"},
    {"st", "End", "\033[4~", "00 4F"},
    {"st", "Insert", "\033[4h", "00 52"},
    {"st", "Delete", "\033[P", "00 53"},
    {"st", "F1", "\033OP", "00 3B"},
    {"st", "Alt+F1", "\033[1;3P", "00 68"},
    {"st", "Alt+F9", "\033[20;3~", "00 70"},
    {"st", "Shift+F1", "\033[1;2P", "00 54"},
    {"st", "Ctrl+F1", "\033[1;5P", "00 5E"},
    {"st", "Shift+F2", "\033[1;2Q", "00 55"},
    {"st", "Ctrl+F4", "\033[1;5S", "00 61"},
    {"st", "Ctrl+Home", "\033[H", "00 47"},  // st sends Home itself
    {"st", "Ctrl+End", "\033[J", "00 75"},
    {"st", "Shift+Home", "\033[2J", "00 47"},
    {"st", "Ctrl+Left", "\033[1;5D", "00 73"},
    {"st", "Ctrl+Up", "\033[1;5A", "— 8D"},
    {"st", "Shift+Up", "\033[1;2A", "00 48"},
    {"st", "Alt+Up", "\033[1;3A", "— 98"},
    {"st", "keypad 5", "\033[E", "— 4C"},
    {"st", "Alt+a", "\033a", "00 1E"},
    {"st", "Alt+1", "\0331", "00 78"},
    {"st", "Shift+End", "\033[K", "00 4F"},
    {"st", "Shift+Delete", "\033[2K", "00 53"},
    {"st", "Ctrl+Delete", "\033[M", "— 93"},
    // urxvt 9.30
    {"urxvt", "Home", "\033[7~", "00 47"},
    {"urxvt", "End", "\033[8~", "00 4F"},
    {"urxvt", "Insert", "\033[2~", "00 52"},
    {"urxvt", "Delete", "\033[3~", "00 53"},
    {"urxvt", "F1", "\033[11~", "00 3B"},
    {"urxvt", "Alt+F1", "\033\033[11~", "00 68"},
    {"urxvt", "Alt+F9", "\033\033[20~", "00 70"},
    {"urxvt", "Shift+F1", "\033[23~", "00 85"},  // the same bytes as F11, taken as F11
    {"urxvt", "Ctrl+F1", "\033[11^", "00 5E"},
    {"urxvt", "Shift+F2", "\033[24~", "00 86"},  // the same bytes as F12
    {"urxvt", "Ctrl+F4", "\033[14^", "00 61"},
    {"urxvt", "Ctrl+Home", "\033[7^", "00 77"},
    {"urxvt", "Ctrl+End", "\033[8^", "00 75"},
    {"urxvt", "Shift+Home", "\033[7$", "00 47"},
    {"urxvt", "Ctrl+Left", "\033Od", "00 73"},
    {"urxvt", "Ctrl+Up", "\033Oa", "— 8D"},
    {"urxvt", "Shift+Up", "\033[a", "00 48"},
    {"urxvt", "Alt+Up", "\033\033[A", "— 98"},
    {"urxvt", "Alt+a", "\033a", "00 1E"},
    {"urxvt", "Alt+1", "\0331", "00 78"},
    // mlterm 3.9, lxterminal 0.4 (VTE), kitty 0.26, alacritty 0.11
    {"xterm-like", "Home", "\033[H", "00 47"},
    {"xterm-like", "End", "\033[F", "00 4F"},
    {"xterm-like", "Insert", "\033[2~", "00 52"},
    {"xterm-like", "Delete", "\033[3~", "00 53"},
    {"xterm-like", "F1", "\033OP", "00 3B"},
    {"xterm-like", "Alt+F1", "\033[1;3P", "00 68"},
    {"xterm-like", "Alt+F9", "\033[20;3~", "00 70"},
    {"xterm-like", "Shift+F1", "\033[1;2P", "00 54"},
    {"xterm-like", "Ctrl+F1", "\033[1;5P", "00 5E"},
    {"xterm-like", "Shift+F2", "\033[1;2Q", "00 55"},
    {"xterm-like", "Ctrl+F4", "\033[1;5S", "00 61"},
    {"xterm-like", "Ctrl+Home", "\033[1;5H", "00 77"},
    {"xterm-like", "Ctrl+End", "\033[1;5F", "00 75"},
    {"kitty", "Shift+Home", "\033[1;2H", "00 47"},
    {"xterm-like", "Ctrl+Left", "\033[1;5D", "00 73"},
    {"xterm-like", "Ctrl+Up", "\033[1;5A", "— 8D"},
    {"xterm-like", "Shift+Up", "\033[1;2A", "00 48"},
    {"xterm-like", "Alt+Up", "\033[1;3A", "— 98"},
    {"xterm-like", "keypad 5", "\033[E", "— 4C"},
    {"xterm-like", "Alt+a", "\033a", "00 1E"},
    {"xterm-like", "Alt+1", "\0331", "00 78"},
    {"mlterm", "Alt+a", "\xc3\xa1", "c160"},  // á as an 8-bit character: code page 437 160
    {"mlterm", "Alt+1", "\xc2\xb1", "c241"},  // ±: 241
    // konsole 22.12
    {"konsole", "Home", "\033[H", "00 47"},
    {"konsole", "End", "\033[F", "00 4F"},
    {"konsole", "Insert", "\033[2~", "00 52"},
    {"konsole", "Delete", "\033[3~", "00 53"},
    {"konsole", "F1", "\033OP", "00 3B"},
    {"konsole", "Alt+F1", "\033O3P", "00 68"},
    {"konsole", "Alt+F9", "\033[20;3~", "00 70"},
    {"konsole", "Shift+F2", "\033O2Q", "00 55"},
    {"konsole", "Ctrl+F4", "\033O5S", "00 61"},
    {"konsole", "Ctrl+Home", "\033[1;5H", "00 77"},
    {"konsole", "Ctrl+End", "\033[1;5F", "00 75"},
    {"konsole", "Ctrl+Left", "\033[1;5D", "00 73"},
    {"konsole", "Ctrl+Up", "\033[1;5A", "— 8D"},
    {"konsole", "Alt+Up", "\033[1;3A", "— 98"},
    {"konsole", "keypad 5", "\033[E", "— 4C"},
    {"konsole", "Alt+a", "\033a", "00 1E"},
    {"konsole", "Alt+1", "\0331", "00 78"},
};

}  // namespace pesalibra::captured
