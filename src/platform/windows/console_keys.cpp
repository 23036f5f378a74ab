#include "platform/windows/console_keys.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/cp437.h"

namespace pesalibra {
namespace {

constexpr std::uint8_t greyPrefix = 224;  // the character of a grey key

// PC scan codes (the key positions) this file names.
constexpr std::uint8_t escapeKey = 0x01;
constexpr std::uint8_t firstDigitKey = 0x02;  // 1; then 2 ... 0, minus, equals up to 0x0D
constexpr std::uint8_t twoKey = 0x03;
constexpr std::uint8_t sixKey = 0x07;
constexpr std::uint8_t minusKey = 0x0C;
constexpr std::uint8_t equalsKey = 0x0D;
constexpr std::uint8_t backspaceKey = 0x0E;
constexpr std::uint8_t tabKey = 0x0F;
constexpr std::uint8_t enterKey = 0x1C;
constexpr std::uint8_t slashKey = 0x35;  // ENHANCED_KEY: the keypad's slash
constexpr std::uint8_t starKey = 0x37;   // the keypad's star; ENHANCED_KEY: PrtSc
constexpr std::uint8_t spaceKey = 0x39;
constexpr std::uint8_t f1Key = 0x3B;
constexpr std::uint8_t f10Key = 0x44;
constexpr std::uint8_t homeKey = 0x47;
constexpr std::uint8_t keypadMinusKey = 0x4A;
constexpr std::uint8_t keypadPlusKey = 0x4E;
constexpr std::uint8_t deleteKey = 0x53;
constexpr std::uint8_t f11Key = 0x57;
constexpr std::uint8_t f12Key = 0x58;

// Extended codes of the PC keyboard's modified keys.
constexpr std::uint8_t shiftF1 = 0x54;
constexpr std::uint8_t ctrlF1 = 0x5E;
constexpr std::uint8_t altF1 = 0x68;
constexpr std::uint8_t f11Code = 0x85;
constexpr std::uint8_t shiftF11 = 0x87;
constexpr std::uint8_t ctrlF11 = 0x89;
constexpr std::uint8_t altF11 = 0x8B;
constexpr std::uint8_t altFirstDigit = 0x78;  // Alt+1 ... Alt+0, Alt+minus, Alt+equals: 78-83
constexpr std::uint8_t ctrlPrtSc = 0x72;
constexpr std::uint8_t shiftTab = 0x0F;
constexpr std::uint8_t ctrlTab = 0x94;
constexpr std::uint8_t altTab = 0xA5;
constexpr std::uint8_t altKeypadEnter = 0xA6;
constexpr std::uint8_t ctrlKeypadSlash = 0x95;
constexpr std::uint8_t altKeypadSlash = 0xA4;
constexpr std::uint8_t ctrlKeypadStar = 0x96;
constexpr std::uint8_t ctrlKeypadMinus = 0x8E;
constexpr std::uint8_t ctrlKeypadPlus = 0x90;
constexpr std::uint8_t cursorAltOffset = 0x50;  // Alt with a cursor-block key: 97-A3

constexpr std::uint8_t backspaceCharacter = 8;
constexpr std::uint8_t tabCharacter = 9;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t escapeCharacter = 27;
constexpr std::uint8_t recordSeparator = 0x1E;  // Ctrl+6
constexpr std::uint8_t unitSeparator = 0x1F;    // Ctrl+minus
constexpr std::uint8_t deleteCharacter = 127;   // Ctrl+Backspace

// Ctrl with the keys 47-53 of the keypad and the cursor block (Home, Up,
// PgUp, keypad minus, Left, keypad 5, Right, keypad plus, End, Down, PgDn,
// Ins, Del); the minus and plus are decided before.
constexpr std::array<std::uint8_t, 13> ctrlCursorCodes = {
    0x77, 0x8D, 0x84, ctrlKeypadMinus, 0x73, 0x8F, 0x74, ctrlKeypadPlus, 0x75, 0x91, 0x76, 0x92, 0x93};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

constexpr KeyEvent extended(std::uint8_t code) noexcept { return {0, code}; }
constexpr KeyEvent key(std::uint8_t character, std::uint8_t scanCode) noexcept { return {character, scanCode}; }

// The key position of a key that is the same on every layout, for a console
// that gives its virtual key without the scan code.
std::uint8_t scanCodeOfVirtualKey(WORD virtualKey) noexcept {
  if (virtualKey >= VK_F1 && virtualKey <= VK_F10) {
    return static_cast<std::uint8_t>(f1Key + (virtualKey - VK_F1));
  }
  switch (virtualKey) {
    case VK_ESCAPE:
      return escapeKey;
    case VK_BACK:
      return backspaceKey;
    case VK_TAB:
      return tabKey;
    case VK_RETURN:
      return enterKey;
    case VK_SPACE:
      return spaceKey;
    case VK_F11:
      return f11Key;
    case VK_F12:
      return f12Key;
    case VK_HOME:
      return 0x47;
    case VK_UP:
      return 0x48;
    case VK_PRIOR:
      return 0x49;
    case VK_LEFT:
      return 0x4B;
    case VK_RIGHT:
      return 0x4D;
    case VK_END:
      return 0x4F;
    case VK_DOWN:
      return 0x50;
    case VK_NEXT:
      return 0x51;
    case VK_INSERT:
      return 0x52;
    case VK_DELETE:
      return deleteKey;
    default:
      return 0;
  }
}

bool isLetterKey(std::uint8_t scanCode) noexcept {
  return (scanCode >= 0x10 && scanCode <= 0x19) || (scanCode >= 0x1E && scanCode <= 0x26) ||
         (scanCode >= 0x2C && scanCode <= 0x32);
}

// A key that types a character (letters, punctuation, the 102nd key): its
// character, or with Ctrl the control character the layout made of it, or
// with Alt its position as an extended key (the letters' are delivered, the
// punctuation's discarded).
std::optional<KeyEvent> characterKey(std::uint8_t scanCode, int character, Modifiers modifiers) noexcept {
  if (modifiers.alt) {
    return extended(scanCode);
  }
  if (modifiers.ctrl) {
    if (character >= 1 && character < ' ') {
      return key(static_cast<std::uint8_t>(character), scanCode);
    }
    // A console that gives the letter itself with Ctrl.
    const int upper = character & ~0x20;
    if (isLetterKey(scanCode) && upper >= 'A' && upper <= 'Z') {
      return key(static_cast<std::uint8_t>(upper - 'A' + 1), scanCode);
    }
    return std::nullopt;
  }
  if (character > 0) {
    return key(static_cast<std::uint8_t>(character), scanCode);
  }
  return std::nullopt;
}

// The digit row: the digit or its shifted sign; Alt+1 ... Alt+equals; of the
// Ctrl forms only 2 (NUL, as an extended key), 6 and minus.
std::optional<KeyEvent> digitRowKey(std::uint8_t scanCode, int character, Modifiers modifiers) noexcept {
  if (modifiers.alt) {
    return extended(static_cast<std::uint8_t>(altFirstDigit + (scanCode - firstDigitKey)));
  }
  if (modifiers.ctrl) {
    switch (scanCode) {
      case twoKey:
        return extended(twoKey);
      case sixKey:
        return key(recordSeparator, sixKey);
      case minusKey:
        return key(unitSeparator, minusKey);
      default:
        return std::nullopt;
    }
  }
  if (character > 0) {
    return key(static_cast<std::uint8_t>(character), scanCode);
  }
  return std::nullopt;
}

std::uint8_t functionKeyCode(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl, std::uint8_t alt,
                             Modifiers modifiers) noexcept {
  if (modifiers.alt) return alt;
  if (modifiers.ctrl) return ctrl;
  if (modifiers.shift) return shift;
  return plain;
}

// Home ... Del, 47-53: the cursor block (grey) or the keypad.
std::optional<KeyEvent> cursorKey(std::uint8_t scanCode, bool grey, int character, Modifiers modifiers) noexcept {
  if (!grey && scanCode == keypadMinusKey) {
    if (modifiers.alt) return extended(keypadMinusKey);
    if (modifiers.ctrl) return extended(ctrlKeypadMinus);
    return key('-', keypadMinusKey);
  }
  if (!grey && scanCode == keypadPlusKey) {
    if (modifiers.alt) return extended(keypadPlusKey);
    if (modifiers.ctrl) return extended(ctrlKeypadPlus);
    return key('+', keypadPlusKey);
  }
  const std::uint8_t prefix = grey ? greyPrefix : 0;
  if (modifiers.alt) {
    // Alt with the keypad types a character by its number, which arrives
    // when Alt is let go; Alt with the cursor block is a key of its own.
    if (!grey) return std::nullopt;
    return extended(static_cast<std::uint8_t>(scanCode + cursorAltOffset));
  }
  if (modifiers.ctrl) {
    return key(prefix, ctrlCursorCodes[static_cast<std::size_t>(scanCode - homeKey)]);
  }
  // The keypad with NumLock (or Shift) types its digit or point.
  if (!grey && ((character >= '0' && character <= '9') || character == '.' || character == ',')) {
    return key(static_cast<std::uint8_t>(character), scanCode);
  }
  return key(prefix, scanCode);
}

}  // namespace

int cp437OfCharacter(wchar_t character) noexcept {
  const auto value = static_cast<char32_t>(character);
  if (value == 0) return -1;
  if (value < 0x80) return static_cast<int>(value);
  const int code = codeForCodePoint(value);
  return code >= 0x80 && code <= 0xFF ? code : -1;
}

std::optional<KeyEvent> pcKeyOf(const KEY_EVENT_RECORD& event) noexcept {
  const int character = cp437OfCharacter(event.uChar.UnicodeChar);
  if (event.bKeyDown == FALSE) {
    return std::nullopt;
  }
  const DWORD state = event.dwControlKeyState;
  const Modifiers modifiers{(state & SHIFT_PRESSED) != 0, (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                            (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
  const bool grey = (state & ENHANCED_KEY) != 0;
  auto scanCode = static_cast<std::uint8_t>(event.wVirtualScanCode & 0xFF);
  if (scanCode == 0) {
    scanCode = scanCodeOfVirtualKey(event.wVirtualKeyCode);
  }
  // AltGr (Ctrl and Alt together) with a character the layout made: the
  // character, as the PC's keyboard driver of that layout gives it.
  if (modifiers.ctrl && modifiers.alt && character >= ' ') {
    return key(static_cast<std::uint8_t>(character), scanCode);
  }

  if (scanCode == escapeKey) {
    return modifiers.alt ? extended(escapeKey) : key(escapeCharacter, escapeKey);
  }
  if (scanCode >= firstDigitKey && scanCode <= equalsKey) {
    return digitRowKey(scanCode, character, modifiers);
  }
  if (scanCode == backspaceKey) {
    if (modifiers.alt) return extended(backspaceKey);
    return key(modifiers.ctrl ? deleteCharacter : backspaceCharacter, backspaceKey);
  }
  if (scanCode == tabKey) {
    if (modifiers.alt) return extended(altTab);
    if (modifiers.ctrl) return extended(ctrlTab);
    if (modifiers.shift) return extended(shiftTab);
    return key(tabCharacter, tabKey);
  }
  if (scanCode == enterKey) {
    if (grey) {
      if (modifiers.alt) return extended(altKeypadEnter);
      return key(modifiers.ctrl ? lineFeed : carriageReturn, greyPrefix);
    }
    if (modifiers.alt) return extended(enterKey);
    return key(modifiers.ctrl ? lineFeed : carriageReturn, enterKey);
  }
  if (scanCode == slashKey && grey) {
    if (modifiers.alt) return extended(altKeypadSlash);
    if (modifiers.ctrl) return extended(ctrlKeypadSlash);
    return key('/', greyPrefix);
  }
  if (scanCode == starKey) {
    if (grey) {
      // PrtSc: only Ctrl+PrtSc is a key.
      return modifiers.ctrl && !modifiers.alt ? std::optional<KeyEvent>(extended(ctrlPrtSc)) : std::nullopt;
    }
    if (modifiers.alt) return extended(starKey);
    if (modifiers.ctrl) return extended(ctrlKeypadStar);
    return key('*', starKey);
  }
  if (scanCode == spaceKey) {
    return key(' ', spaceKey);
  }
  if (scanCode >= f1Key && scanCode <= f10Key) {
    const auto index = static_cast<std::uint8_t>(scanCode - f1Key);
    return extended(functionKeyCode(scanCode, static_cast<std::uint8_t>(shiftF1 + index),
                                    static_cast<std::uint8_t>(ctrlF1 + index), static_cast<std::uint8_t>(altF1 + index),
                                    modifiers));
  }
  if (scanCode == f11Key || scanCode == f12Key) {
    const auto index = static_cast<std::uint8_t>(scanCode - f11Key);
    return extended(functionKeyCode(
        static_cast<std::uint8_t>(f11Code + index), static_cast<std::uint8_t>(shiftF11 + index),
        static_cast<std::uint8_t>(ctrlF11 + index), static_cast<std::uint8_t>(altF11 + index), modifiers));
  }
  if (scanCode >= homeKey && scanCode <= deleteKey) {
    return cursorKey(scanCode, grey, character, modifiers);
  }
  if (isLetterKey(scanCode) || scanCode == 0x1A || scanCode == 0x1B || (scanCode >= 0x27 && scanCode <= 0x29) ||
      scanCode == 0x2B || (scanCode >= 0x33 && scanCode <= slashKey)) {
    return characterKey(scanCode, character, modifiers);
  }
  // The modifiers and locks themselves make no key.
  switch (scanCode) {
    case 0x1D:  // Ctrl
    case 0x2A:  // left Shift
    case 0x36:  // right Shift
    case 0x38:  // Alt
    case 0x3A:  // CapsLock
    case 0x45:  // NumLock (ENHANCED_KEY), Pause
    case 0x46:  // ScrollLock, Ctrl+Break
      return std::nullopt;
    default:
      break;
  }
  // Any other key (the 102nd key, keys of other keyboards, characters a
  // console gives without a position): its character, unmodified by Alt.
  if (modifiers.alt || character <= 0) {
    return std::nullopt;
  }
  if (modifiers.ctrl && character >= ' ') {
    return std::nullopt;
  }
  return key(static_cast<std::uint8_t>(character), scanCode);
}

std::optional<KeyEvent> ConsoleKeyDecoder::decode(const KEY_EVENT_RECORD& event) noexcept {
  if (event.bKeyDown == FALSE) {
    if (event.wVirtualKeyCode != VK_MENU) {
      return std::nullopt;
    }
    // Alt let go: after a number typed on the keypad, the character it makes.
    const bool typed = std::exchange(typingNumber_, false);
    const int character = cp437OfCharacter(event.uChar.UnicodeChar);
    if (typed && character > 0) {
      return key(static_cast<std::uint8_t>(character), 0);
    }
    return std::nullopt;
  }
  const DWORD state = event.dwControlKeyState;
  const auto scanCode = static_cast<std::uint8_t>(event.wVirtualScanCode & 0xFF);
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool keypadDigit = (state & ENHANCED_KEY) == 0 && scanCode >= homeKey && scanCode < deleteKey &&
                           scanCode != keypadMinusKey && scanCode != keypadPlusKey;
  if (alt && !ctrl && keypadDigit) {
    typingNumber_ = true;
  } else if (event.wVirtualKeyCode != VK_MENU && event.wVirtualKeyCode != VK_SHIFT &&
             event.wVirtualKeyCode != VK_CONTROL && event.wVirtualKeyCode != VK_NUMLOCK) {
    typingNumber_ = false;  // any other key abandons the number
  }
  return pcKeyOf(event);
}

}  // namespace pesalibra
