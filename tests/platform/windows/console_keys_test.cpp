// Console key events to PC key events. The expected (character, scan code)
// pairs are the PC keyboard's with extended reporting, written out from its
// key tables: plain, Shift, Ctrl and Alt forms by the key's position; the
// grey keys with the character 224. What the console poll then makes of them
// (delivered or discarded) is the console's and is tested there.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/console_keys.h"

namespace pesalibra {
namespace {

// These name the bits of dwControlKeyState, so a row combines them with |, as in grey | ctrl. Here
// none means no modifier, no lock and no enhanced flag, so a cursor key given with it stands for
// the keypad's key.
constexpr DWORD none = 0;
constexpr DWORD shift = SHIFT_PRESSED;
// Ctrl and Alt are the left-hand keys. AltGr is written out as ctrl | RIGHT_ALT_PRESSED, the form
// in which Windows reports it, and must not be treated as Alt: with it q gives '@' at 0x10, while
// Alt+q gives character 0.
constexpr DWORD ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD alt = LEFT_ALT_PRESSED;
// The enhanced flag is what separates two keys that share a scan code: 0x48 with it is Up on the
// cursor block, {224, 0x48}, and without it Up on the keypad, {0, 0x48}.
constexpr DWORD grey = ENHANCED_KEY;
constexpr DWORD numLock = NUMLOCK_ON;

// One key event as a console reports it, with the PC key it should give. The second test uses the
// same type merely to describe events; there expected is left at nullopt and not read.
struct Case {
  const char* name;
  // Zero means that the console gave no position. The key then has to be found from the virtual
  // key (VK_UP still gives 0x48) or, when that is zero too, from the character alone.
  WORD scanCode;
  WORD virtualKey;
  // What the console put in the event, which need not be what comes out: Ctrl+c is expected to be
  // 3 whether the console gives 3 or the letter, and Esc to be 27 even when the console gives 0.
  wchar_t character;
  DWORD state;
  // No value means that the event is no key at all. That differs from a key whose character is 0:
  // Ctrl+2 is {0, 0x03}, but Ctrl+1 is nullopt.
  std::optional<KeyEvent> expected;
};

// Only the event's side of the case goes into the record; name and expected stay with the test.
KEY_EVENT_RECORD keyDown(const Case& c) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualScanCode = c.scanCode;
  key.wVirtualKeyCode = c.virtualKey;
  key.uChar.UnicodeChar = c.character;
  key.dwControlKeyState = c.state;
  return key;
}

// Both sides of the comparisons go through this text, so a failure prints readable pairs. The
// character is decimal and the scan code hexadecimal with at least two digits: 133 with 0 becomes
// "{133, 0x00}". "no key" cannot be confused with a pair, as it has no brace.
std::string shown(const std::optional<KeyEvent>& key) {
  if (!key) return "no key";
  // A pair of byte values takes at most 11 characters, as in "{255, 0xFF}", so the text is not
  // cut.
  char text[32];
  std::snprintf(text, sizeof text, "{%d, 0x%02X}", key->character, key->scanCode);
  return text;
}

// Takes int so that rows can mix letters and numbers. The casts are needed because braces refuse a
// narrowing conversion, and they keep just the low eight bits, so arguments must lie in 0 to 255.
std::optional<KeyEvent> pc(int character, int scanCode) {
  return KeyEvent{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scanCode)};
}

// Each row is checked by itself, so rows may be added or moved freely. Many of the expected codes
// are a fixed distance from the key's own: Alt on the digit row adds 0x76 (0x02 to 0x78), and on
// F1 to F10 Shift adds 0x19, Ctrl 0x23 and Alt 0x2D (0x3B to 0x54, 0x5E and 0x68). F11 and F12 do
// not follow these and have codes of their own from 0x85 on.
const std::vector<Case> cases = {
    // Letters: the layout's character; Ctrl the control character; Alt the position.
    {"a", 0x1E, 'A', L'a', none, pc('a', 0x1E)},
    {"Shift+a", 0x1E, 'A', L'A', shift, pc('A', 0x1E)},
    {"Ctrl+a", 0x1E, 'A', 1, ctrl, pc(1, 0x1E)},
    {"Ctrl+c", 0x2E, 'C', 3, ctrl, pc(3, 0x2E)},
    {"Ctrl+c given as the letter", 0x2E, 'C', L'c', ctrl, pc(3, 0x2E)},
    {"Alt+a", 0x1E, 'A', L'a', alt, pc(0, 0x1E)},
    {"Alt+q", 0x10, 'Q', L'q', alt, pc(0, 0x10)},
    {"Alt+p", 0x19, 'P', L'p', alt, pc(0, 0x19)},
    {"Alt+l", 0x26, 'L', L'l', alt, pc(0, 0x26)},
    {"Alt+z", 0x2C, 'Z', L'z', alt, pc(0, 0x2C)},
    {"Alt+m", 0x32, 'M', L'm', alt, pc(0, 0x32)},
    {"AltGr+q (@ on a German layout)", 0x10, 'Q', L'@', ctrl | RIGHT_ALT_PRESSED, pc('@', 0x10)},
    // Punctuation: its character; Alt its (discarded) position.
    {"[", 0x1A, VK_OEM_4, L'[', none, pc('[', 0x1A)},
    {"Ctrl+[", 0x1A, VK_OEM_4, 27, ctrl, pc(27, 0x1A)},
    {"Alt+;", 0x27, VK_OEM_1, L';', alt, pc(0, 0x27)},
    {"Alt+/", 0x35, VK_OEM_2, L'/', alt, pc(0, 0x35)},
    {"Ctrl+\\", 0x2B, VK_OEM_5, 28, ctrl, pc(28, 0x2B)},
    // The digit row.
    {"1", 0x02, '1', L'1', none, pc('1', 0x02)},
    {"Shift+1", 0x02, '1', L'!', shift, pc('!', 0x02)},
    {"Alt+1", 0x02, '1', L'1', alt, pc(0, 0x78)},
    {"Alt+9", 0x0A, '9', L'9', alt, pc(0, 0x80)},
    {"Alt+0", 0x0B, '0', L'0', alt, pc(0, 0x81)},
    {"Alt+minus", 0x0C, VK_OEM_MINUS, L'-', alt, pc(0, 0x82)},
    {"Alt+equals", 0x0D, VK_OEM_PLUS, L'=', alt, pc(0, 0x83)},
    {"Ctrl+2 (NUL)", 0x03, '2', 0, ctrl, pc(0, 0x03)},
    {"Ctrl+6", 0x07, '6', 0x1E, ctrl, pc(0x1E, 0x07)},
    {"Ctrl+1 has no PC key", 0x02, '1', 0, ctrl, std::nullopt},
    // Esc, at once, also where the console gives it no character (wine).
    {"Esc", 0x01, VK_ESCAPE, 27, none, pc(27, 0x01)},
    {"Esc without its character", 0x01, VK_ESCAPE, 0, none, pc(27, 0x01)},
    {"Ctrl+Esc", 0x01, VK_ESCAPE, 27, ctrl, pc(27, 0x01)},
    {"Alt+Esc", 0x01, VK_ESCAPE, 27, alt, pc(0, 0x01)},
    // Enter, Backspace, Tab, Space.
    {"Enter", 0x1C, VK_RETURN, 13, none, pc(13, 0x1C)},
    {"Ctrl+Enter", 0x1C, VK_RETURN, 10, ctrl, pc(10, 0x1C)},
    {"Alt+Enter", 0x1C, VK_RETURN, 13, alt, pc(0, 0x1C)},
    {"keypad Enter", 0x1C, VK_RETURN, 13, grey, pc(13, 224)},
    {"Ctrl+keypad Enter", 0x1C, VK_RETURN, 10, grey | ctrl, pc(10, 224)},
    {"Alt+keypad Enter", 0x1C, VK_RETURN, 13, grey | alt, pc(0, 0xA6)},
    {"Backspace", 0x0E, VK_BACK, 8, none, pc(8, 0x0E)},
    {"Ctrl+Backspace", 0x0E, VK_BACK, 127, ctrl, pc(127, 0x0E)},
    {"Alt+Backspace", 0x0E, VK_BACK, 8, alt, pc(0, 0x0E)},
    {"Tab", 0x0F, VK_TAB, 9, none, pc(9, 0x0F)},
    {"Shift+Tab", 0x0F, VK_TAB, 9, shift, pc(0, 0x0F)},
    {"Ctrl+Tab", 0x0F, VK_TAB, 0, ctrl, pc(0, 0x94)},
    {"Alt+Tab", 0x0F, VK_TAB, 9, alt, pc(0, 0xA5)},
    {"Space", 0x39, VK_SPACE, L' ', none, pc(' ', 0x39)},
    {"Ctrl+Space", 0x39, VK_SPACE, L' ', ctrl, pc(' ', 0x39)},
    // Function keys: Alt beats Ctrl beats Shift.
    {"F1", 0x3B, VK_F1, 0, none, pc(0, 0x3B)},
    {"F10", 0x44, VK_F10, 0, none, pc(0, 0x44)},
    {"Shift+F1", 0x3B, VK_F1, 0, shift, pc(0, 0x54)},
    {"Ctrl+F1", 0x3B, VK_F1, 0, ctrl, pc(0, 0x5E)},
    {"Alt+F1", 0x3B, VK_F1, 0, alt, pc(0, 0x68)},
    {"Alt+F9", 0x43, VK_F9, 0, alt, pc(0, 0x70)},
    {"Ctrl+Alt+F1", 0x3B, VK_F1, 0, ctrl | alt, pc(0, 0x68)},
    {"Shift+F10", 0x44, VK_F10, 0, shift, pc(0, 0x5D)},
    {"F11", 0x57, VK_F11, 0, none, pc(0, 0x85)},
    {"F12", 0x58, VK_F12, 0, none, pc(0, 0x86)},
    {"Shift+F11", 0x57, VK_F11, 0, shift, pc(0, 0x87)},
    {"Shift+F12", 0x58, VK_F12, 0, shift, pc(0, 0x88)},
    {"Ctrl+F11", 0x57, VK_F11, 0, ctrl, pc(0, 0x89)},
    {"Ctrl+F12", 0x58, VK_F12, 0, ctrl, pc(0, 0x8A)},
    {"Alt+F11", 0x57, VK_F11, 0, alt, pc(0, 0x8B)},
    {"Alt+F12", 0x58, VK_F12, 0, alt, pc(0, 0x8C)},
    // The cursor block: grey, so with 224; Ctrl and Alt forms.
    {"Home", 0x47, VK_HOME, 0, grey, pc(224, 0x47)},
    {"Up", 0x48, VK_UP, 0, grey, pc(224, 0x48)},
    {"PgUp", 0x49, VK_PRIOR, 0, grey, pc(224, 0x49)},
    {"Left", 0x4B, VK_LEFT, 0, grey, pc(224, 0x4B)},
    {"Right", 0x4D, VK_RIGHT, 0, grey, pc(224, 0x4D)},
    {"End", 0x4F, VK_END, 0, grey, pc(224, 0x4F)},
    {"Down", 0x50, VK_DOWN, 0, grey, pc(224, 0x50)},
    {"PgDn", 0x51, VK_NEXT, 0, grey, pc(224, 0x51)},
    {"Ins", 0x52, VK_INSERT, 0, grey, pc(224, 0x52)},
    {"Del", 0x53, VK_DELETE, 0, grey, pc(224, 0x53)},
    {"Shift+Up", 0x48, VK_UP, 0, grey | shift, pc(224, 0x48)},
    {"Ctrl+Left", 0x4B, VK_LEFT, 0, grey | ctrl, pc(224, 0x73)},
    {"Ctrl+Right", 0x4D, VK_RIGHT, 0, grey | ctrl, pc(224, 0x74)},
    {"Ctrl+End", 0x4F, VK_END, 0, grey | ctrl, pc(224, 0x75)},
    {"Ctrl+PgDn", 0x51, VK_NEXT, 0, grey | ctrl, pc(224, 0x76)},
    {"Ctrl+Home", 0x47, VK_HOME, 0, grey | ctrl, pc(224, 0x77)},
    {"Ctrl+PgUp", 0x49, VK_PRIOR, 0, grey | ctrl, pc(224, 0x84)},
    {"Ctrl+Up", 0x48, VK_UP, 0, grey | ctrl, pc(224, 0x8D)},
    {"Ctrl+Down", 0x50, VK_DOWN, 0, grey | ctrl, pc(224, 0x91)},
    {"Ctrl+Ins", 0x52, VK_INSERT, 0, grey | ctrl, pc(224, 0x92)},
    {"Ctrl+Del", 0x53, VK_DELETE, 0, grey | ctrl, pc(224, 0x93)},
    {"Alt+Home", 0x47, VK_HOME, 0, grey | alt, pc(0, 0x97)},
    {"Alt+Up", 0x48, VK_UP, 0, grey | alt, pc(0, 0x98)},
    {"Alt+Down", 0x50, VK_DOWN, 0, grey | alt, pc(0, 0xA0)},
    {"Alt+Del", 0x53, VK_DELETE, 0, grey | alt, pc(0, 0xA3)},
    {"keypad slash", 0x35, VK_DIVIDE, L'/', grey, pc('/', 224)},
    {"Ctrl+keypad slash", 0x35, VK_DIVIDE, L'/', grey | ctrl, pc(0, 0x95)},
    {"Alt+keypad slash", 0x35, VK_DIVIDE, L'/', grey | alt, pc(0, 0xA4)},
    {"Ctrl+PrtSc", 0x37, VK_SNAPSHOT, 0, grey | ctrl, pc(0, 0x72)},
    {"PrtSc", 0x37, VK_SNAPSHOT, 0, grey, std::nullopt},
    // The keypad without NumLock: no character, scan code as on the PC.
    {"keypad Up", 0x48, VK_UP, 0, none, pc(0, 0x48)},
    {"keypad Home", 0x47, VK_HOME, 0, none, pc(0, 0x47)},
    {"keypad 5", 0x4C, VK_CLEAR, 0, none, pc(0, 0x4C)},
    {"Ctrl+keypad Home", 0x47, VK_HOME, 0, ctrl, pc(0, 0x77)},
    {"Ctrl+keypad 5", 0x4C, VK_CLEAR, 0, ctrl, pc(0, 0x8F)},
    {"Alt+keypad 1 (a character by its number)", 0x4F, VK_END, 0, alt, std::nullopt},
    {"keypad star", 0x37, VK_MULTIPLY, L'*', none, pc('*', 0x37)},
    {"Ctrl+keypad star", 0x37, VK_MULTIPLY, L'*', ctrl, pc(0, 0x96)},
    {"Alt+keypad star", 0x37, VK_MULTIPLY, L'*', alt, pc(0, 0x37)},
    {"keypad minus", 0x4A, VK_SUBTRACT, L'-', none, pc('-', 0x4A)},
    {"Ctrl+keypad minus", 0x4A, VK_SUBTRACT, L'-', ctrl, pc(0, 0x8E)},
    {"Alt+keypad plus", 0x4E, VK_ADD, L'+', alt, pc(0, 0x4E)},
    {"Ctrl+keypad plus", 0x4E, VK_ADD, L'+', ctrl, pc(0, 0x90)},
    // The keypad with NumLock: its digits.
    {"keypad 8 with NumLock", 0x48, VK_NUMPAD8, L'8', numLock, pc('8', 0x48)},
    {"keypad point with NumLock", 0x53, VK_DECIMAL, L'.', numLock, pc('.', 0x53)},
    // Keys a console gives by their virtual key only.
    {"Up by its virtual key", 0, VK_UP, 0, none, pc(0, 0x48)},
    {"F5 by its virtual key", 0, VK_F5, 0, none, pc(0, 0x3F)},
    {"Esc by its virtual key", 0, VK_ESCAPE, 0, none, pc(27, 0x01)},
    // Characters without a key position: their code page 437 code.
    {"a-grave with no position", 0, 0, L'\u00E0', none, pc(133, 0)},
    {"e-acute with no position", 0, 0, L'\u00E9', none, pc(130, 0)},
    {"no-break space", 0, 0, L'\u00A0', none, pc(255, 0)},
    {"the euro sign (not in code page 437)", 0, 0, L'\u20AC', none, std::nullopt},
    {"a smiling face (code page 437 has it at 1, not in 128-255)", 0, 0, L'\u263A', none, std::nullopt},
    {"a lone surrogate", 0, 0, static_cast<wchar_t>(0xD83D), none, std::nullopt},
    // Modifiers and locks alone.
    {"Shift", 0x2A, VK_SHIFT, 0, shift, std::nullopt},
    {"right Shift", 0x36, VK_SHIFT, 0, shift, std::nullopt},
    {"Ctrl", 0x1D, VK_CONTROL, 0, ctrl, std::nullopt},
    {"Alt", 0x38, VK_MENU, 0, alt, std::nullopt},
    {"CapsLock", 0x3A, VK_CAPITAL, 0, none, std::nullopt},
    {"NumLock", 0x45, VK_NUMLOCK, 0, grey, std::nullopt},
    {"Ctrl+Break", 0x46, VK_CANCEL, 3, grey | ctrl, std::nullopt},
};

// pcKeyOf is given one key-down event with nothing before it, so this test covers what position,
// character and modifiers decide. What depends on earlier events is left to the decoder's test
// below.
TEST(ConsoleKeys, KeyDownEventsGiveThePcKeysOfTheirPositionAndModifiers) {
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on, so one run names every row that differs.
    EXPECT_EQ(shown(pcKeyOf(keyDown(c))), shown(c.expected)) << c.name;
  }
}

// The release keeps the character and modifiers of the press. Where a console sends something else
// on release, the sequence passes a different Case, as for the q that comes up with character 0
// after Alt has gone.
KEY_EVENT_RECORD keyUp(const Case& c) {
  KEY_EVENT_RECORD key = keyDown(c);
  key.bKeyDown = FALSE;
  return key;
}

// Whole presses as consoles send them, down and up: one press is one key.
// Alt's release carries a character after a number typed on the keypad
// (Windows), and after Alt+letter or Alt+digit too (wineconsole gives the
// letter again there): only the first is a key.
TEST(ConsoleKeys, APressIsOneKeyAndOnlyAKeypadNumberMakesAltsReleaseAKey) {
  // The state includes alt because the key already counts as held in its own down event.
  const Case altKey{"Alt", 0x38, VK_MENU, 0, alt, std::nullopt};
  // Alt's release with the character the console attaches to it; 0 stands for none.
  const auto altUp = [&](wchar_t character) {
    KEY_EVENT_RECORD up = keyUp(altKey);
    up.uChar.UnicodeChar = character;
    // Alt is no longer held once its release is reported, so the bit that keyUp copied from the
    // press is cleared.
    up.dwControlKeyState = none;
    return up;
  };
  const auto press = [](const Case& c) { return std::vector<KEY_EVENT_RECORD>{keyDown(c), keyUp(c)}; };
  // A keypad digit pressed and released while Alt is held with NumLock on. It carries no
  // character, and by itself it must give no key: in the sequences the number's key comes with
  // Alt's release.
  const auto keypad = [&](WORD scanCode, WORD virtualKey) {
    return press({"keypad digit", scanCode, virtualKey, 0, alt | numLock, std::nullopt});
  };
  struct Sequence {
    const char* name;
    // Nested so that single events and the pairs from press and keypad can stand side by side. The
    // grouping has no meaning of its own, since the loop below feeds the events one after another.
    std::vector<std::vector<KEY_EVENT_RECORD>> parts;
    // The keys in order, as shown writes them; an empty list demands that the sequence gives none.
    std::vector<std::string> expected;
  };
  // The pair for a number comes from the character on Alt's release: after 1 3 0 that is e-acute,
  // code 130 with scan code 0. A repeated Alt down must not lose a number being typed, while a
  // letter or an earlier release of Alt must end it; otherwise the q on the last release would be
  // a second key after {0, 0x10}.
  const std::vector<Sequence> sequences{
      {"a, down and up", {press({"a", 0x1E, 'A', L'a', none, std::nullopt})}, {"{97, 0x1E}"}},
      {"Alt+q as wineconsole sends it",
       {{keyDown(altKey)},
        {keyDown({"q", 0x10, 'Q', L'q', alt, std::nullopt})},
        {altUp(L'q')},
        {keyUp({"q", 0x10, 'Q', 0, none, std::nullopt})}},
       {"{0, 0x10}"}},
      {"Alt+1 as wineconsole sends it",
       {{keyDown(altKey)}, {keyDown({"1", 0x02, '1', L'1', alt, std::nullopt})}, {altUp(L'1')}},
       {"{0, 0x78}"}},
      {"Alt, keypad 1 3 0, Alt up with e-acute",
       {{keyDown(altKey)},
        keypad(0x4F, VK_NUMPAD1),
        keypad(0x51, VK_NUMPAD3),
        keypad(0x52, VK_NUMPAD0),
        {altUp(L'\u00E9')}},
       {"{130, 0x00}"}},
      {"Alt held (repeating) through keypad 2 2 4: alpha, code 224 with scan code 0",
       {{keyDown(altKey)},
        keypad(0x50, VK_NUMPAD2),
        {keyDown(altKey)},
        keypad(0x50, VK_NUMPAD2),
        keypad(0x4B, VK_NUMPAD4),
        {altUp(L'\u03B1')}},
       {"{224, 0x00}"}},
      {"keypad number, then a letter: the number is abandoned",
       {{keyDown(altKey)},
        keypad(0x4F, VK_NUMPAD1),
        {keyDown({"q", 0x10, 'Q', L'q', alt, std::nullopt})},
        {altUp(L'q')}},
       {"{0, 0x10}"}},
      {"Alt alone", {{keyDown(altKey)}, {altUp(0)}}, {}},
      {"a number typed, then Alt+q: the number does not carry over",
       {{keyDown(altKey)},
        keypad(0x4F, VK_NUMPAD1),
        {altUp(1)},
        {keyDown(altKey)},
        {keyDown({"q", 0x10, 'Q', L'q', alt, std::nullopt})},
        {altUp(L'q')}},
       {"{1, 0x00}", "{0, 0x10}"}},
      {"AltGr+q (@ on a German layout), the character on AltGr's release too",
       {{keyDown({"AltGr", 0x38, VK_MENU, 0, ctrl | RIGHT_ALT_PRESSED | grey, std::nullopt})},
        {keyDown({"q", 0x10, 'Q', L'@', ctrl | RIGHT_ALT_PRESSED, std::nullopt})},
        {altUp(L'@')}},
       {"{64, 0x10}"}},
  };
  for (const Sequence& sequence : sequences) {
    // The decoder remembers earlier events, so each sequence gets a new one and cannot be affected
    // by an Alt or a number left from the one before.
    ConsoleKeyDecoder decoder;
    std::vector<std::string> keys;
    for (const auto& part : sequence.parts) {
      for (const KEY_EVENT_RECORD& event : part) {
        // The test is on the optional, not on the character, so keys with character 0 such as {0,
        // 0x10} are kept and just the events without a key drop out.
        if (const auto key = decoder.decode(event)) keys.push_back(shown(key));
      }
    }
    // Comparing whole lists also catches a key given twice or out of order, not merely a missing
    // one.
    EXPECT_EQ(keys, sequence.expected) << sequence.name;
  }
}

// Checks the conversion by itself at the edges of its range. -1 serves as "no code" because it
// lies outside the byte values 0 to 255.
TEST(ConsoleKeys, CharactersOutsideTheUpperHalfHaveNoCode) {
  EXPECT_EQ(cp437OfCharacter(L'A'), 'A');
  // The control character 1 keeps its value, while the smiling face, the glyph at that same code,
  // is refused in the table above.
  EXPECT_EQ(cp437OfCharacter(1), 1);
  // Zero is how an event says it has no character, so it must not come back as code 0.
  EXPECT_EQ(cp437OfCharacter(0), -1);
  // The first code of the upper half, where the code page and Unicode part ways: U+00C7 is 199 but
  // its code is 128.
  EXPECT_EQ(cp437OfCharacter(L'\u00C7'), 128);
  EXPECT_EQ(cp437OfCharacter(L'\u2554'), 0xC9);
  EXPECT_EQ(cp437OfCharacter(L'\u2302'), -1);  // the house: code page 437's 127, a glyph only
  EXPECT_EQ(cp437OfCharacter(L'\u20AC'), -1);
}

}  // namespace
}  // namespace pesalibra
