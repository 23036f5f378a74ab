#include "platform/ecma48/key_decoder.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "base/cp437.h"

namespace pesalibra {
namespace {

constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint8_t bellByte = 0x07;
constexpr std::uint16_t parameterCeiling = 9999;

// C1 controls that begin something (their 7-bit forms are ESC and the byte
// less 0x40) and the string terminator.
constexpr std::uint8_t c1Dcs = 0x90;
constexpr std::uint8_t c1Sos = 0x98;
constexpr std::uint8_t c1Csi = 0x9B;
constexpr std::uint8_t c1St = 0x9C;
constexpr std::uint8_t c1Osc = 0x9D;
constexpr std::uint8_t c1Pm = 0x9E;
constexpr std::uint8_t c1Apc = 0x9F;
constexpr std::uint8_t c1Ss3 = 0x8F;

constexpr KeyEvent escKey{27, 0x01};
constexpr KeyEvent backspaceKey{8, 0x0E};
constexpr KeyEvent ctrl2Key{0, 0x03};
constexpr KeyEvent altSpaceKey{32, 0x39};
constexpr KeyEvent altBackspaceKey{0, 0x0E};
constexpr KeyEvent altEnterKey{0, 0x1C};
constexpr KeyEvent altTabKey{0, 0x0F};  // Shift+Tab on the Linux console, Alt+Tab elsewhere

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};
constexpr Modifiers withShift{true, false, false};
constexpr Modifiers withCtrl{false, false, true};
constexpr Modifiers withCtrlShift{true, false, true};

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
constexpr std::array<KeyCodes, keyCount> keyCodes = {{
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

std::uint8_t scanCode(Key key, Modifiers modifiers) {
  const KeyCodes& codes = keyCodes[key];
  if (modifiers.alt) return codes.alt;
  if (modifiers.ctrl) return codes.ctrl;
  if (modifiers.shift) return codes.shift;
  return codes.plain;
}

constexpr Key functionKey(unsigned index) { return static_cast<Key>(f1 + index); }

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, where
// Meta counts as Alt. 0 means the parameter was left out.
std::optional<Modifiers> decodeModifiers(std::uint16_t parameter) {
  if (parameter <= 1) return Modifiers{};
  if (parameter > 16) return std::nullopt;
  const unsigned bits = parameter - 1U;
  return Modifiers{(bits & 1U) != 0, (bits & 10U) != 0, (bits & 4U) != 0};
}

// Alt with a printable key of the US layout: the PC scan codes run along the
// keyboard's rows (Alt with the digit row has codes of its own). A shifted
// symbol shares its key's code, as a capital letter does.
struct AltRow {
  std::string_view keys;
  std::string_view shifted;
  std::uint8_t first;
};
constexpr std::array<AltRow, 4> altRows = {{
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
constexpr std::array<std::uint8_t, 128> altCodes = buildAltCodes();

// CSI n ~ and rxvt's CSI n $ / ^ / @: the key of each number.
struct NumberedKey {
  std::uint16_t number;
  Key key;
};
constexpr std::array<NumberedKey, 20> numberedKeys = {{
    {1, home}, {2, insert}, {3, del}, {4, end}, {5, pageUp}, {6, pageDown}, {7, home}, {8, end},  {11, f1},  {12, f2},
    {13, f3},  {14, f4},    {15, f5}, {17, f6}, {18, f7},    {19, f8},      {20, f9},  {21, f10}, {23, f11}, {24, f12},
}};
// F13-F20: Shift+F1-F8 on the Linux console, Shift+F3-F10 on rxvt.
constexpr std::array<std::uint16_t, 8> shiftedNumbers = {25, 26, 28, 29, 31, 32, 33, 34};

struct Named {
  Key key;
  Modifiers modifiers;
};

std::optional<Named> numberedKey(std::uint16_t number, bool linuxConsole) {
  for (const NumberedKey& entry : numberedKeys) {
    if (entry.number == number) return Named{entry.key, {}};
  }
  const auto* found = std::find(shiftedNumbers.begin(), shiftedNumbers.end(), number);
  if (found == shiftedNumbers.end()) return std::nullopt;
  const auto position = static_cast<unsigned>(found - shiftedNumbers.begin());
  return Named{functionKey(linuxConsole ? position : position + 2), withShift};
}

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
constexpr std::array<LetterKey, 30> letterKeys = {{
    {'A', either, Form::modifiable, up, {}},
    {'B', either, Form::modifiable, down, {}},
    {'C', either, Form::modifiable, right, {}},
    {'D', either, Form::modifiable, left, {}},
    {'H', either, Form::modifiable, home, {}},
    {'F', either, Form::modifiable, end, {}},
    {'E', either, Form::modifiable, begin, {}},  // xterm's keypad 5
    {'G', csiOnly, Form::bare, begin, {}},       // the Linux console's keypad 5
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

// The modifiers a letter key's parameters give, if they fit its form.
std::optional<Modifiers> letterModifiers(Form form, std::uint8_t count, std::uint16_t first, std::uint16_t second) {
  switch (form) {
    case Form::bare:
      if (count == 0) return Modifiers{};
      return std::nullopt;
    case Form::two:
    case Form::four:
      if (count == 1 && first == (form == Form::two ? 2 : 4)) return Modifiers{};
      return std::nullopt;
    case Form::modifiable:
      if (count == 1) return decodeModifiers(first);
      [[fallthrough]];
    case Form::prefixed:
      if (count == 0) return Modifiers{};
      if (count == 2 && first <= 1) return decodeModifiers(second);
      return std::nullopt;
  }
  return std::nullopt;
}

Modifiers combined(Modifiers a, Modifiers b) { return {a.shift || b.shift, a.alt || b.alt, a.ctrl || b.ctrl}; }

constexpr bool isFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool isIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool isContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }
constexpr bool isUtf8Lead(std::uint8_t byte) { return byte >= 0xC2 && byte <= 0xF4; }
constexpr std::uint8_t continuationsAfter(std::uint8_t lead) { return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1; }

}  // namespace

KeyDecoder::KeyDecoder() noexcept = default;

bool KeyDecoder::feed(std::uint8_t byte, TimePoint now) {
  // A byte yields at most two keys (what a pending prefix it ends makes, then
  // itself), and the timeout before it at most two more.
  const std::size_t needed = timedOut(now) ? 4 : 2;
  if (keyCapacity - keyCount_ < needed) return false;
  expire(now);
  lastByte_ = now;
  process(byte);
  return true;
}

std::size_t KeyDecoder::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  // A read as long as the room offered may have been cut by that room, and
  // more of it is waiting: its end is no read boundary.
  const bool roomFilled = bytes.size() >= capacityForBytes();
  std::size_t taken = 0;
  while (taken < bytes.size() && feed(bytes[taken], now)) ++taken;
  if (taken == bytes.size() && !roomFilled) endRead();
  return taken;
}

void KeyDecoder::endRead() noexcept {
  if (stage_ != Stage::mouse) return;
  if (sequenceBytes_ == 0) push(KeyEvent{0, scanCode(del, Modifiers{false, alt_, true})});
  reset();
}

std::size_t KeyDecoder::capacityForBytes() const noexcept {
  // Over a run of bytes, keys never outnumber bytes by more than two: only a
  // prefix fed earlier and the timeout add any.
  const std::size_t free = keyCapacity - keyCount_;
  return free < 4 ? 0 : free - 3;
}

void KeyDecoder::expire(TimePoint now) {
  if (!timedOut(now) || keyCapacity - keyCount_ < 2) return;
  switch (stage_) {
    case Stage::escape:
    case Stage::escapeEscape:  // Esc pressed twice: the first one counts
      push(escKey);
      break;
    case Stage::csi:
    case Stage::ss3:
    case Stage::string:
      if (sequenceBytes_ == 0 && !stringEscape_) pushAltIntroducer();
      break;
    case Stage::mouse:
      endRead();
      break;
    default:
      break;  // a partial sequence or character is dropped
  }
  reset();
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::deadline() const noexcept {
  if (stage_ == Stage::idle) return std::nullopt;
  const bool stringBegun = stage_ == Stage::string && (sequenceBytes_ != 0 || stringEscape_);
  return lastByte_ + (stringBegun ? stringTimeout : escapeTimeout);
}

int KeyDecoder::millisecondsToDeadline(TimePoint now) const noexcept {
  const auto due = deadline();
  if (!due) return -1;
  if (*due <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count());
}

bool KeyDecoder::hasKey() const noexcept { return keyCount_ != 0; }

KeyEvent KeyDecoder::takeKey() noexcept {
  if (keyCount_ == 0) return KeyEvent{};
  const KeyEvent key = keys_[keyHead_];
  keyHead_ = (keyHead_ + 1) % keyCapacity;
  --keyCount_;
  return key;
}

void KeyDecoder::clear() noexcept {
  keyHead_ = 0;
  keyCount_ = 0;
  reset();
}

void KeyDecoder::setLinuxConsole(bool linuxConsole) noexcept { linuxConsole_ = linuxConsole; }

std::size_t KeyDecoder::pendingBytes() const noexcept { return stage_ == Stage::idle ? 0 : length_; }

bool KeyDecoder::timedOut(TimePoint now) const noexcept {
  const std::optional<TimePoint> due = deadline();
  return due && now >= *due;
}

void KeyDecoder::push(KeyEvent event) noexcept {
  keys_[(keyHead_ + keyCount_) % keyCapacity] = event;
  ++keyCount_;
}

void KeyDecoder::reset() noexcept {
  stage_ = Stage::idle;
  introducer_ = 0;
  alt_ = false;
  malformed_ = false;
  intermediate_ = false;
  length_ = 0;
  sequenceBytes_ = 0;
  parameters_ = {};
  parameterCount_ = 0;
  mouseLeft_ = 0;
  stringEscape_ = false;
  stringOsc_ = false;
  utf8Left_ = 0;
  utf8WellFormed_ = true;
  utf8Value_ = 0;
}

// ESC and one introducer with nothing after it was Alt with that key; after
// ESC ESC, the first ESC was Esc.
void KeyDecoder::pushAltIntroducer() {
  if (alt_) push(escKey);
  if (introducer_ == 0) return;  // a C1 control alone is dropped
  const std::uint8_t code = altCodes[introducer_];
  if (code != 0) push(KeyEvent{0, code});
}

void KeyDecoder::process(std::uint8_t byte) {
  switch (stage_) {
    case Stage::idle:
      processIdle(byte);
      return;
    case Stage::escape:
      processEscape(byte);
      return;
    case Stage::escapeEscape:
      processEscapeEscape(byte);
      return;
    case Stage::mouse:
      processMouse(byte);
      return;
    case Stage::string:
      processString(byte);
      return;
    case Stage::utf8:
      processUtf8(byte);
      return;
    default:
      processSequence(byte);
      return;
  }
}

void KeyDecoder::processIdle(std::uint8_t byte) {
  if (byte == escapeByte) {
    stage_ = Stage::escape;
    length_ = 1;
  } else if (byte == 0x7F || byte == 0x08) {
    push(backspaceKey);
  } else if (byte == 0x00) {
    push(ctrl2Key);
  } else if (byte < 0x80) {
    push(KeyEvent{byte, 0});
  } else if (byte < 0xA0) {
    startC1(byte);  // no UTF-8 character starts with it: a C1 control
  } else {
    startUtf8(byte, false);
  }
}

// A raw C1 control (a byte 0x80-0x9F where no UTF-8 character is under
// way): the ones that begin a sequence or a string are followed to their
// end; the rest are dropped.
void KeyDecoder::startC1(std::uint8_t control) {
  switch (control) {
    case c1Csi:
      startSequence(Stage::csi, 0);
      break;
    case c1Ss3:
      startSequence(Stage::ss3, 0);
      break;
    case c1Dcs:
    case c1Sos:
    case c1Osc:
    case c1Pm:
    case c1Apc:
      startString(0);
      stringOsc_ = control == c1Osc;
      break;
    default:
      break;
  }
}

void KeyDecoder::processEscape(std::uint8_t byte) {
  switch (byte) {
    case '[':
      startSequence(Stage::csi, byte);
      return;
    case 'O':
      startSequence(Stage::ss3, byte);
      return;
    case 'P':
    case 'X':
    case ']':
    case '^':
    case '_':
      startString(byte);
      stringOsc_ = byte == ']';
      return;
    case escapeByte:
      stage_ = Stage::escapeEscape;
      length_ = 2;
      return;
    default:
      break;
  }
  reset();
  if (byte == ' ') {
    push(altSpaceKey);
  } else if (byte > ' ' && byte < 0x7F) {
    const std::uint8_t code = altCodes[byte];
    if (code != 0) push(KeyEvent{0, code});
  } else if (byte == '\t') {
    push(altTabKey);
  } else if (byte == '\r') {
    push(altEnterKey);
  } else if (byte == 0x7F || byte == 0x08) {
    push(altBackspaceKey);
  } else if (byte >= 0xA0) {
    startUtf8(byte, true);  // Alt with a non-ASCII character has no PC code
  } else if (byte >= 0x80) {
    push(escKey);  // Esc, then a C1 control
    processIdle(byte);
  }
  // Ctrl+Alt+key has no PC code either.
}

// ESC ESC: an Alt sequence when a sequence follows; otherwise the first ESC
// was Esc and the second goes on with this byte.
void KeyDecoder::processEscapeEscape(std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    startSequence(byte == '[' ? Stage::csi : Stage::ss3, byte);
    alt_ = true;
    return;
  }
  reset();
  push(escKey);
  stage_ = Stage::escape;
  length_ = 1;
  processEscape(byte);
}

void KeyDecoder::startSequence(Stage stage, std::uint8_t introducer) {
  stage_ = stage;
  introducer_ = introducer;
  length_ = introducer == 0 ? 1 : 2;  // an Alt ESC in front does not count
  sequenceBytes_ = 0;
}

void KeyDecoder::startString(std::uint8_t introducer) {
  stage_ = Stage::string;
  introducer_ = introducer;
  length_ = introducer == 0 ? 1 : 2;  // the body is never held
  sequenceBytes_ = 0;
}

// The bytes of CSI and SS3 sequences, up to the final byte.
void KeyDecoder::processSequence(std::uint8_t byte) {
  if (byte == escapeByte) {
    // Breaks the sequence off; ESC [ with nothing after it was Alt+[.
    if (stage_ != Stage::skip && stage_ != Stage::linuxFunction && sequenceBytes_ == 0) pushAltIntroducer();
    reset();
    processIdle(byte);
    return;
  }
  if (stage_ == Stage::skip || length_ >= sequenceLimit) {
    // Over-long: nothing of it is kept, and the rest is skipped up to its
    // final byte so no part of it can be typed.
    if (isFinal(byte)) {
      reset();
    } else {
      stage_ = Stage::skip;
    }
    return;
  }
  ++length_;
  const bool first = sequenceBytes_ == 0;
  ++sequenceBytes_;
  if (stage_ == Stage::linuxFunction) {
    if (byte >= 'A' && byte <= 'E') {
      push(KeyEvent{0, scanCode(functionKey(byte - 'A'), Modifiers{false, alt_, false})});
      reset();
    } else if (isFinal(byte)) {
      reset();
    } else {
      stage_ = Stage::csi;  // not a Linux key: a malformed CSI, up to its final byte
      malformed_ = true;
    }
    return;
  }
  if (byte < 0x20 || byte >= 0x7F) {
    malformed_ = true;  // C0, DEL or non-ASCII inside: no key, and nothing typed
    return;
  }
  if (stage_ == Stage::csi && first && byte == '[') {
    stage_ = Stage::linuxFunction;
    sequenceBytes_ = 0;
    return;
  }
  if (stage_ == Stage::csi && first && byte == 'M') {
    stage_ = Stage::mouse;  // an X10 report, or st's Ctrl+Delete alone
    mouseLeft_ = 3;
    sequenceBytes_ = 0;
    return;
  }
  if (isFinal(byte)) {
    finishSequence(byte);
  } else if (isIntermediate(byte)) {
    // rxvt ends Shift+key with '$' after one number, an intermediate byte
    // by ECMA-48.
    if (byte == '$' && stage_ == Stage::csi && parameterCount_ == 1 && !intermediate_ && !malformed_) {
      finishSequence(byte);
    } else {
      intermediate_ = true;
    }
  } else {
    processParameter(byte);
  }
}

// Digits and ';' of up to four numbers; private markers, sub-parameters and
// parameters after an intermediate make the sequence malformed.
void KeyDecoder::processParameter(std::uint8_t byte) {
  if (intermediate_ || byte == ':' || byte > ';') {
    malformed_ = true;
    return;
  }
  if (parameterCount_ == 0) parameterCount_ = 1;
  if (byte == ';') {
    if (parameterCount_ == maxParameters) {
      malformed_ = true;
    } else {
      ++parameterCount_;
    }
    return;
  }
  std::uint16_t& value = parameters_[parameterCount_ - 1U];
  value = static_cast<std::uint16_t>(std::min<unsigned>(value * 10U + (byte - '0'), parameterCeiling));
}

void KeyDecoder::finishSequence(std::uint8_t final) {
  const bool alt = alt_;
  const bool malformed = malformed_ || intermediate_;
  const bool ss3 = stage_ == Stage::ss3;
  const std::uint8_t count = parameterCount_;
  const std::uint16_t first = parameters_[0];
  const std::uint16_t second = parameters_[1];
  reset();
  if (malformed) return;

  std::optional<Named> named;
  std::optional<Modifiers> modifiers;
  if (!ss3 && (final == '~' || final == '$' || final == '^' || final == '@')) {
    // CSI n ~ and CSI n;m ~; rxvt's Shift, Ctrl and Ctrl+Shift forms.
    if (count == 0 || count > (final == '~' ? 2 : 1)) return;
    named = numberedKey(first, linuxConsole_);
    modifiers = final == '~'   ? decodeModifiers(count == 2 ? second : 0)
                : final == '$' ? withShift
                : final == '^' ? withCtrl
                               : withCtrlShift;
  } else {
    const Introducer introducer = ss3 ? ss3Only : csiOnly;
    for (const LetterKey& letter : letterKeys) {
      if (letter.final != static_cast<char>(final) || (letter.introducers & introducer) == 0) continue;
      modifiers = letterModifiers(letter.form, count, first, second);
      if (!modifiers) continue;
      named = Named{letter.key, letter.modifiers};
      break;
    }
  }
  if (!named || !modifiers) return;
  Modifiers all = combined(named->modifiers, *modifiers);
  all.alt = all.alt || alt;
  const std::uint8_t code = scanCode(named->key, all);
  if (code != 0) push(KeyEvent{0, code});
}

// An X10 mouse report: three characters after CSI M, each one byte, or one
// UTF-8 character in the extended encoding. A C0 byte cannot be part of it.
void KeyDecoder::processMouse(std::uint8_t byte) {
  if (byte < 0x20) {
    endRead();
    processIdle(byte);
    return;
  }
  sequenceBytes_ = 1;
  if (utf8Left_ > 0) {
    if (isContinuation(byte)) {
      if (--utf8Left_ == 0 && --mouseLeft_ == 0) reset();
      return;
    }
    // The byte before was a value of its own, not the start of a character.
    utf8Left_ = 0;
    if (--mouseLeft_ == 0) {
      reset();
      processIdle(byte);
      return;
    }
  }
  utf8Left_ = isUtf8Lead(byte) ? continuationsAfter(byte) : 0;
  if (utf8Left_ == 0 && --mouseLeft_ == 0) reset();
}

// A control string's body, up to ST or (for OSC) BEL. UTF-8 characters of
// the body are followed so that a 0x9C inside one is not taken for ST.
void KeyDecoder::processString(std::uint8_t byte) {
  if (stringEscape_) {
    const bool empty = sequenceBytes_ == 0;
    const std::uint8_t introducer = introducer_;
    reset();
    if (byte == '\\') return;  // ST
    // Not ST: the string is over and the ESC begins something new. An
    // introducer with nothing after it was Alt with that key.
    if (empty && introducer != 0) {
      const std::uint8_t code = altCodes[introducer];
      if (code != 0) push(KeyEvent{0, code});
    }
    stage_ = Stage::escape;
    length_ = 1;
    processEscape(byte);
    return;
  }
  if (byte == escapeByte) {
    stringEscape_ = true;
    return;
  }
  if ((byte == bellByte && stringOsc_) || (byte == c1St && utf8Left_ == 0)) {
    reset();
    return;
  }
  sequenceBytes_ = 1;
  if (utf8Left_ > 0 && isContinuation(byte)) {
    --utf8Left_;
    return;
  }
  utf8Left_ = isUtf8Lead(byte) ? continuationsAfter(byte) : 0;
}

void KeyDecoder::startUtf8(std::uint8_t lead, bool alt) {
  // Well-formed UTF-8 only: the first continuation byte's range rules out
  // overlong forms, surrogates and code points above U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Value_ = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Value_ = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Value_ = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A byte no character starts with: it and the continuation bytes after
    // it (up to the longest old form) are dropped together.
    stage_ = Stage::utf8;
    length_ = 1;
    utf8Left_ = 5;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    utf8WellFormed_ = false;
    return;
  }
  stage_ = Stage::utf8;
  length_ = 1;
  utf8Left_ = continuationsAfter(lead);
  utf8Low_ = low;
  utf8High_ = high;
  alt_ = alt;
}

void KeyDecoder::processUtf8(std::uint8_t byte) {
  if (byte < utf8Low_ || byte > utf8High_) {
    if (!isContinuation(byte)) {
      reset();
      processIdle(byte);
      return;
    }
    utf8WellFormed_ = false;  // its bytes go with it, dropped
  }
  utf8Value_ = (utf8Value_ << 6U) | (byte & 0x3FU);
  ++length_;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (--utf8Left_ != 0) return;
  const char32_t codePoint = utf8Value_;
  const bool typed = utf8WellFormed_ && !alt_;
  reset();
  // U+0080-U+009F decoded from UTF-8 are characters, not C1 controls: none
  // has a code page 437 code, so they are dropped like any such character.
  const int code = codeForCodePoint(codePoint);
  if (typed && codePoint >= 0xA0 && code >= 0x80 && code <= 0xFF) push(KeyEvent{static_cast<std::uint8_t>(code), 0});
}

}  // namespace pesalibra
