#pragma once
// The key decoder's tables: which key each escape sequence names, and the PC
// key each gives plain and with Shift, Ctrl and Alt. Data and plain lookups
// only; key_decoder.cpp holds the grammar that reads them.
//
// Example: keyCodes[left].ctrl is 0x73, so ESC [ 1 ; 5 D (Ctrl+Left) gives
// {0, 0x73}; altCodes['a'] is 0x1E, so ESC a (Alt+A) gives {0, 0x1E}.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace pesalibra::key_tables {

inline constexpr KeyEvent escKey{27, 0x01};
inline constexpr KeyEvent backspaceKey{8, 0x0E};
inline constexpr KeyEvent ctrl2Key{0, 0x03};
inline constexpr KeyEvent altSpaceKey{32, 0x39};
inline constexpr KeyEvent altBackspaceKey{0, 0x0E};
inline constexpr KeyEvent altEnterKey{0, 0x1C};
inline constexpr KeyEvent altTabKey{0, 0x0F};  // Shift+Tab on the Linux console, Alt+Tab elsewhere

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};
inline constexpr Modifiers withShift{true, false, false};
inline constexpr Modifiers withCtrl{false, false, true};
inline constexpr Modifiers withCtrlShift{true, false, true};

constexpr Modifiers combined(Modifiers a, Modifiers b) {
  return {a.shift || b.shift, a.alt || b.alt, a.ctrl || b.ctrl};
}

// The keys escape sequences name, and their PC scan codes plain, with Shift,
// with Ctrl and with Alt (Alt beats Ctrl beats Shift); 0 where the PC
// keyboard has no code.
// clang-format off
enum Key : std::uint8_t {
  up, down, right, left, home, end, pageUp, pageDown, insert, del, begin, backTab,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, keyCount
};
// clang-format on
struct KeyCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
inline constexpr std::array<KeyCodes, keyCount> keyCodes = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x4C, 0x4C, 0x8F, 0x00},  // keypad 5
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift+Tab (the key is Tab: Ctrl+Tab, Alt+Tab)
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

constexpr std::uint8_t scanCode(Key key, Modifiers modifiers) {
  const KeyCodes& codes = keyCodes[key];
  if (modifiers.alt) return codes.alt;
  if (modifiers.ctrl) return codes.ctrl;
  if (modifiers.shift) return codes.shift;
  return codes.plain;
}

constexpr Key functionKey(unsigned index) { return static_cast<Key>(f1 + index); }

// Alt with a printable key of the US layout: the PC scan codes run along the
// keyboard's rows (Alt with the digit row has codes of its own). A shifted
// symbol shares its key's code, as a capital letter does.
struct AltRow {
  std::string_view keys;
  std::string_view shifted;
  std::uint8_t first;
};
inline constexpr std::array<AltRow, 4> altRows = {{
    {"1234567890-=", "!@#$%^&*()_+", 0x78},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
}};

constexpr std::array<std::uint8_t, 128> buildAltCodes() {
  std::array<std::uint8_t, 128> codes{};
  for (const AltRow& row : altRows) {
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(row.first + i);
      codes[static_cast<std::uint8_t>(row.keys[i])] = code;
      codes[static_cast<std::uint8_t>(row.shifted[i])] = code;
    }
  }
  return codes;
}
// The scan code of Alt with each ASCII character; 0 where there is none.
inline constexpr std::array<std::uint8_t, 128> altCodes = buildAltCodes();

// CSI n ~ and rxvt's CSI n $ / ^ / @: the key of each number.
struct NumberedKey {
  std::uint16_t number;
  Key key;
};
inline constexpr std::array<NumberedKey, 20> numberedKeys = {{
    {1, home}, {2, insert}, {3, del}, {4, end}, {5, pageUp}, {6, pageDown}, {7, home}, {8, end},  {11, f1},  {12, f2},
    {13, f3},  {14, f4},    {15, f5}, {17, f6}, {18, f7},    {19, f8},      {20, f9},  {21, f10}, {23, f11}, {24, f12},
}};
// F13-F20: Shift+F1-F8 on the Linux console, Shift+F3-F10 on rxvt.
inline constexpr std::array<std::uint16_t, 8> shiftedNumbers = {25, 26, 28, 29, 31, 32, 33, 34};

// Keys named by a final letter: which introducers send it, and the
// parameters it takes.
enum Introducer : std::uint8_t { csiOnly = 1, ss3Only = 2, either = 3 };
enum class Form : std::uint8_t {
  modifiable,  // X, m X or 1;m X
  prefixed,    // X or 1;m X
  bare,        // X alone
  two,         // 2 X
  four,        // 4 X
};
struct LetterKey {
  char final;
  Introducer introducers;
  Form form;
  Key key;
  Modifiers modifiers;
};
// The first row that fits wins.
inline constexpr std::array<LetterKey, 30> letterKeys = {{
    {'A', either, Form::modifiable, up, {}},
    {'B', either, Form::modifiable, down, {}},
    {'C', either, Form::modifiable, right, {}},
    {'D', either, Form::modifiable, left, {}},
    {'H', either, Form::modifiable, home, {}},
    {'F', either, Form::modifiable, end, {}},
    {'E', either, Form::modifiable, begin, {}},  // xterm's keypad 5
    {'G', either, Form::bare, begin, {}},        // the Linux console's keypad 5
    {'P', csiOnly, Form::bare, del, {}},         // st's Delete (DCH); F1 is SS3 P or CSI 1;m P
    {'P', either, Form::modifiable, f1, {}},
    {'Q', either, Form::modifiable, f2, {}},
    {'R', either, Form::modifiable, f3, {}},
    {'S', either, Form::modifiable, f4, {}},
    {'Z', csiOnly, Form::prefixed, backTab, {}},
    {'a', csiOnly, Form::bare, up, withShift},  // rxvt Shift+arrows
    {'b', csiOnly, Form::bare, down, withShift},
    {'c', csiOnly, Form::bare, right, withShift},
    {'d', csiOnly, Form::bare, left, withShift},
    {'a', ss3Only, Form::bare, up, withCtrl},  // rxvt Ctrl+arrows
    {'b', ss3Only, Form::bare, down, withCtrl},
    {'c', ss3Only, Form::bare, right, withCtrl},
    {'d', ss3Only, Form::bare, left, withCtrl},
    // st sends ECMA-48 editing functions for some editing keys.
    {'h', csiOnly, Form::four, insert, {}},         // IRM set: Insert
    {'l', csiOnly, Form::four, insert, withShift},  // IRM reset: Shift+Insert
    {'L', csiOnly, Form::bare, insert, withCtrl},   // IL: Ctrl+Insert
    {'M', csiOnly, Form::bare, del, withCtrl},      // DL: Ctrl+Delete (when no mouse report)
    {'J', csiOnly, Form::bare, end, withCtrl},      // ED: Ctrl+End
    {'J', csiOnly, Form::two, home, withShift},     // ED 2: Shift+Home
    {'K', csiOnly, Form::bare, end, withShift},     // EL: Shift+End
    {'K', csiOnly, Form::two, del, withShift},      // EL 2: Shift+Delete
}};

// The keypad in application mode (ESC =): SS3 and one letter for each key.
// Each comes as a PC keypad gives it with NumLock on, its character with the
// keypad's scan code (the grey / and Enter with E0); the keys a PC keypad
// lacks (xterm's , = and Tab) come as those characters typed.
struct KeypadKey {
  char final;
  KeyEvent key;
};
inline constexpr std::array<KeypadKey, 19> keypadKeys = {{
    {'p', {'0', 0x52}}, {'q', {'1', 0x4F}}, {'r', {'2', 0x50}}, {'s', {'3', 0x51}}, {'t', {'4', 0x4B}},
    {'u', {'5', 0x4C}}, {'v', {'6', 0x4D}}, {'w', {'7', 0x47}}, {'x', {'8', 0x48}}, {'y', {'9', 0x49}},
    {'j', {'*', 0x37}}, {'k', {'+', 0x4E}}, {'l', {',', 0x00}}, {'m', {'-', 0x4A}}, {'n', {'.', 0x53}},
    {'o', {'/', 0xE0}}, {'M', {13, 0xE0}},  {'X', {'=', 0x00}}, {'I', {9, 0x00}},
}};
// The Linux console sends the VT100's letters for its operators, where they
// differ: PF1 (SS3 P) is NumLock, which gives no key, PF2-PF4 / * -, and +
// takes the comma's letter. Its F1-F4 are ESC [ [ A-D, so these are never
// function keys there.
inline constexpr std::array<KeypadKey, 5> linuxKeypadKeys = {{
    {'l', {'+', 0x4E}},
    {'P', {}},
    {'Q', {'/', 0xE0}},
    {'R', {'*', 0x37}},
    {'S', {'-', 0x4A}},
}};

}  // namespace pesalibra::key_tables
