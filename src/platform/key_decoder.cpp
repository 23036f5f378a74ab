#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"

namespace pesalibra {
namespace {

constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint16_t parameterCeiling = 9999;

constexpr KeyEvent escKey{27, 0x01};
constexpr KeyEvent backspaceKey{8, 0x0E};
constexpr KeyEvent ctrl2Key{0, 0x03};
constexpr KeyEvent altSpaceKey{32, 0x39};
constexpr KeyEvent altEscKey{0, 0x01};
constexpr KeyEvent altBackspaceKey{0, 0x0E};
constexpr KeyEvent altEnterKey{0, 0x1C};
constexpr KeyEvent altBracketKey{0, 0x1A};  // Alt+[
constexpr KeyEvent altOKey{0, 0x18};        // Alt+O

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The cursor and editing block: PC scan codes plain (and with Shift), with
// Ctrl and with Alt; 0 where the PC keyboard has no code.
enum CursorKey : std::uint8_t { up, down, right, left, home, end, pageUp, pageDown, insert, del, begin };
struct CursorCodes {
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr std::array<CursorCodes, 11> cursorCodes = {{
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
    {0x4C, 0x8F, 0x00},  // keypad 5
}};

// Alt beats Ctrl beats Shift; Shift leaves a cursor key as it is.
std::uint8_t cursorCode(CursorKey key, Modifiers modifiers) {
  const CursorCodes& codes = cursorCodes[key];
  if (modifiers.alt) return codes.alt;
  if (modifiers.ctrl) return codes.ctrl;
  return codes.plain;
}

// F1-F12, index 0-11: F1-F10 run in blocks of ten, F11 and F12 in pairs
// after Ctrl+Left ... Ctrl+PgUp.
std::uint8_t functionCode(std::uint8_t index, Modifiers modifiers) {
  const bool high = index >= 10;
  const auto offset = static_cast<std::uint8_t>(high ? index - 10 : index);
  std::uint8_t first = high ? 0x85 : 0x3B;
  if (modifiers.alt) {
    first = high ? 0x8B : 0x68;
  } else if (modifiers.ctrl) {
    first = high ? 0x89 : 0x5E;
  } else if (modifiers.shift) {
    first = high ? 0x87 : 0x54;
  }
  return static_cast<std::uint8_t>(first + offset);
}

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, where
// Meta counts as Alt. 0 means the parameter was left out.
std::optional<Modifiers> decodeModifiers(std::uint16_t parameter) {
  if (parameter <= 1) return Modifiers{};
  if (parameter > 16) return std::nullopt;
  const unsigned bits = parameter - 1U;
  return Modifiers{(bits & 1U) != 0, (bits & 10U) != 0, (bits & 4U) != 0};
}

// The PC scan code of Alt with a printable ASCII key of the US layout, or 0.
// Shifted symbols share their key's code, as capital letters do.
std::uint8_t altCode(std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
  switch (byte) {
    case 'q':
      return 0x10;
    case 'w':
      return 0x11;
    case 'e':
      return 0x12;
    case 'r':
      return 0x13;
    case 't':
      return 0x14;
    case 'y':
      return 0x15;
    case 'u':
      return 0x16;
    case 'i':
      return 0x17;
    case 'o':
      return 0x18;
    case 'p':
      return 0x19;
    case 'a':
      return 0x1E;
    case 's':
      return 0x1F;
    case 'd':
      return 0x20;
    case 'f':
      return 0x21;
    case 'g':
      return 0x22;
    case 'h':
      return 0x23;
    case 'j':
      return 0x24;
    case 'k':
      return 0x25;
    case 'l':
      return 0x26;
    case 'z':
      return 0x2C;
    case 'x':
      return 0x2D;
    case 'c':
      return 0x2E;
    case 'v':
      return 0x2F;
    case 'b':
      return 0x30;
    case 'n':
      return 0x31;
    case 'm':
      return 0x32;
    case '1':
    case '!':
      return 0x78;
    case '2':
    case '@':
      return 0x79;
    case '3':
    case '#':
      return 0x7A;
    case '4':
    case '$':
      return 0x7B;
    case '5':
    case '%':
      return 0x7C;
    case '6':
    case '^':
      return 0x7D;
    case '7':
    case '&':
      return 0x7E;
    case '8':
    case '*':
      return 0x7F;
    case '9':
    case '(':
      return 0x80;
    case '0':
    case ')':
      return 0x81;
    case '-':
    case '_':
      return 0x82;
    case '=':
    case '+':
      return 0x83;
    case '[':
    case '{':
      return 0x1A;
    case ']':
    case '}':
      return 0x1B;
    case ';':
    case ':':
      return 0x27;
    case '\'':
    case '"':
      return 0x28;
    case '`':
    case '~':
      return 0x29;
    case '\\':
    case '|':
      return 0x2B;
    case ',':
    case '<':
      return 0x33;
    case '.':
    case '>':
      return 0x34;
    case '/':
    case '?':
      return 0x35;
    default:
      return 0;
  }
}

// A key named by the number of a CSI n ~ sequence.
struct NumberedKey {
  bool function = false;  // F-key index, else a CursorKey
  std::uint8_t index = 0;
  bool shift = false;  // the number itself stands for a shifted key
};

std::optional<NumberedKey> numberedKey(std::uint16_t number, bool linuxConsole) {
  switch (number) {
    case 1:
    case 7:
      return NumberedKey{false, home};
    case 2:
      return NumberedKey{false, insert};
    case 3:
      return NumberedKey{false, del};
    case 4:
    case 8:
      return NumberedKey{false, end};
    case 5:
      return NumberedKey{false, pageUp};
    case 6:
      return NumberedKey{false, pageDown};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return NumberedKey{true, static_cast<std::uint8_t>(number - 11)};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return NumberedKey{true, static_cast<std::uint8_t>(number - 12)};
    case 23:
    case 24:
      return NumberedKey{true, static_cast<std::uint8_t>(number - 13)};
    default:
      break;
  }
  // F13-F20: Shift+F1-F8 on the Linux console, Shift+F3-F10 on rxvt.
  constexpr std::array<std::uint16_t, 8> shifted = {25, 26, 28, 29, 31, 32, 33, 34};
  const auto* found = std::find(shifted.begin(), shifted.end(), number);
  if (found == shifted.end()) return std::nullopt;
  const auto position = static_cast<std::uint8_t>(found - shifted.begin());
  return NumberedKey{true, static_cast<std::uint8_t>(linuxConsole ? position : position + 2), true};
}

// The cursor key or F1-F4 of a final byte shared by CSI and SS3.
std::optional<NumberedKey> letterKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return NumberedKey{false, up};
    case 'B':
      return NumberedKey{false, down};
    case 'C':
      return NumberedKey{false, right};
    case 'D':
      return NumberedKey{false, left};
    case 'H':
      return NumberedKey{false, home};
    case 'F':
      return NumberedKey{false, end};
    case 'E':
      return NumberedKey{false, begin};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return NumberedKey{true, static_cast<std::uint8_t>(final - 'P')};
    default:
      return std::nullopt;
  }
}

std::uint8_t keyCode(NumberedKey key, Modifiers modifiers) {
  modifiers.shift = modifiers.shift || key.shift;
  return key.function ? functionCode(key.index, modifiers) : cursorCode(static_cast<CursorKey>(key.index), modifiers);
}

constexpr bool isFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool isIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool isParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
// Bytes that can never be part of a sequence: they end it and count anew.
constexpr bool breaksSequence(std::uint8_t byte) { return byte < 0x20 || byte >= 0x7F; }

}  // namespace

KeyDecoder::KeyDecoder() noexcept = default;

bool KeyDecoder::feed(std::uint8_t byte, TimePoint now) {
  // A byte yields at most two keys (a pending Esc prefix it completes, then
  // itself), plus one when the timeout resolves what was pending before it.
  const std::size_t needed = timedOut(now) ? 3 : 2;
  if (keyCapacity - keyCount_ < needed) return false;
  expire(now);
  lastByte_ = now;
  process(byte);
  return true;
}

std::size_t KeyDecoder::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  std::size_t taken = 0;
  while (taken < bytes.size() && feed(bytes[taken], now)) ++taken;
  return taken;
}

std::size_t KeyDecoder::capacityForBytes() const noexcept {
  // Over a run of bytes, keys never outnumber bytes by more than one: only a
  // prefix fed earlier, or the timeout, adds one.
  const std::size_t free = keyCapacity - keyCount_;
  return free < 3 ? 0 : free - 2;
}

void KeyDecoder::expire(TimePoint now) {
  if (!timedOut(now) || keyCount_ == keyCapacity) return;
  switch (stage_) {
    case Stage::escape:
      push(escKey);
      break;
    case Stage::escapeEscape:
      push(altEscKey);
      break;
    case Stage::csi:
      if (sequenceBytes_ == 0) push(altBracketKey);
      break;
    case Stage::ss3:
      if (sequenceBytes_ == 0) push(altOKey);
      break;
    default:
      break;  // a partial sequence or character is dropped
  }
  reset();
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::deadline() const noexcept {
  if (stage_ == Stage::idle) return std::nullopt;
  return lastByte_ + escapeTimeout;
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
  return stage_ != Stage::idle && now - lastByte_ >= escapeTimeout;
}

void KeyDecoder::push(KeyEvent event) noexcept {
  keys_[(keyHead_ + keyCount_) % keyCapacity] = event;
  ++keyCount_;
}

void KeyDecoder::reset() noexcept {
  stage_ = Stage::idle;
  alt_ = false;
  malformed_ = false;
  intermediate_ = false;
  length_ = 0;
  sequenceBytes_ = 0;
  parameters_ = {};
  parameterCount_ = 0;
  mouseLeft_ = 0;
  utf8Left_ = 0;
  utf8Value_ = 0;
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
    case Stage::utf8:
      processUtf8(byte);
      return;
    default:
      if (!processSequence(byte)) processIdle(byte);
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
  } else {
    startUtf8(byte);
  }
}

void KeyDecoder::processEscape(std::uint8_t byte) {
  if (byte == '[') {
    startSequence(Stage::csi);
    return;
  }
  if (byte == 'O') {
    startSequence(Stage::ss3);
    return;
  }
  if (byte == escapeByte) {
    stage_ = Stage::escapeEscape;
    length_ = 2;
    return;
  }
  reset();
  if (byte == ' ') {
    push(altSpaceKey);
  } else if (byte > ' ' && byte < 0x7F) {
    const std::uint8_t code = altCode(byte);
    if (code != 0) push(KeyEvent{0, code});
  } else if (byte == '\t') {
    push(KeyEvent{0, 0x0F});  // Shift+Tab on the Linux console, Alt+Tab elsewhere
  } else if (byte == '\r') {
    push(altEnterKey);
  } else if (byte == 0x7F || byte == 0x08) {
    push(altBackspaceKey);
  }
  // Ctrl+Alt+key and Alt with a non-ASCII character have no PC code. A UTF-8
  // lead byte goes with the Esc; its continuation bytes are dropped alone.
}

void KeyDecoder::processEscapeEscape(std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    startSequence(byte == '[' ? Stage::csi : Stage::ss3);
    alt_ = true;
    return;
  }
  reset();
  push(altEscKey);
  process(byte);
}

void KeyDecoder::startSequence(Stage stage) {
  stage_ = stage;
  length_ = 2;  // ESC and the introducer; an Alt ESC in front does not count
  sequenceBytes_ = 0;
}

// The bytes of CSI, SS3 and the sequences beginning like them. Returns false
// when the byte broke the sequence off and must be processed anew.
bool KeyDecoder::processSequence(std::uint8_t byte) {
  if (stage_ == Stage::mouse) {
    if (byte < 0x20) {
      reset();
      return false;
    }
    if (--mouseLeft_ == 0) reset();
    return true;
  }
  if (breaksSequence(byte)) {
    // ESC [ or ESC O with nothing after it is Alt+[ or Alt+O.
    if ((stage_ == Stage::csi || stage_ == Stage::ss3) && sequenceBytes_ == 0) {
      push(stage_ == Stage::csi ? altBracketKey : altOKey);
    }
    reset();
    return false;
  }
  if (stage_ == Stage::skip || length_ >= sequenceLimit) {
    // Over-long: nothing of it is kept, and the rest is skipped up to its
    // final byte so no part of it can be typed.
    if (isFinal(byte)) {
      reset();
    } else {
      stage_ = Stage::skip;
    }
    return true;
  }
  ++length_;
  const bool first = sequenceBytes_ == 0;
  ++sequenceBytes_;
  switch (stage_) {
    case Stage::linuxFunction:
      if (byte >= 'A' && byte <= 'E') {
        push(KeyEvent{0, functionCode(static_cast<std::uint8_t>(byte - 'A'), Modifiers{false, alt_, false})});
      }
      reset();
      return true;
    case Stage::ss3:
      if (isParameter(byte)) break;
      finishSs3(byte);
      return true;
    default:
      if (first && byte == '[') {
        stage_ = Stage::linuxFunction;
        sequenceBytes_ = 0;
        return true;
      }
      if (first && byte == 'M') {
        stage_ = Stage::mouse;
        mouseLeft_ = 3;
        return true;
      }
      if (isFinal(byte)) {
        finishCsi(byte);
        return true;
      }
      if (isIntermediate(byte)) {
        // rxvt ends Shift+key with '$', an intermediate byte by ECMA-48.
        if (byte == '$' && parameterCount_ > 0 && !intermediate_ && !malformed_) {
          finishCsi(byte);
          return true;
        }
        intermediate_ = true;
        return true;
      }
      break;
  }
  // A parameter byte: digits and ';' of up to four numbers; private markers,
  // sub-parameters and parameters after an intermediate make it malformed.
  if (intermediate_ || byte == ':' || byte > ';') {
    malformed_ = true;
    return true;
  }
  if (parameterCount_ == 0) parameterCount_ = 1;
  if (byte == ';') {
    if (parameterCount_ == maxParameters) {
      malformed_ = true;
    } else {
      ++parameterCount_;
    }
    return true;
  }
  std::uint16_t& value = parameters_[parameterCount_ - 1U];
  value = static_cast<std::uint16_t>(std::min<unsigned>(value * 10U + (byte - '0'), parameterCeiling));
  return true;
}

void KeyDecoder::finishCsi(std::uint8_t final) {
  const bool alt = alt_;
  const bool malformed = malformed_ || intermediate_;
  const std::uint8_t count = parameterCount_;
  const std::uint16_t first = parameters_[0];
  const std::uint16_t second = parameters_[1];
  reset();
  if (malformed) return;

  std::optional<NumberedKey> key;
  std::optional<Modifiers> modifiers = Modifiers{};
  switch (final) {
    case '~':
      if (count == 0 || count > 2) return;
      key = numberedKey(first, linuxConsole_);
      modifiers = decodeModifiers(count == 2 ? second : 0);
      break;
    case '$':
    case '^':
    case '@':  // rxvt: Shift, Ctrl, Ctrl+Shift
      if (count != 1) return;
      key = numberedKey(first, linuxConsole_);
      modifiers = Modifiers{final != '^', false, final != '$'};
      break;
    case 'Z': {  // Shift+Tab
      if (count > 2 || (count == 2 && first > 1) || count == 1) return;
      modifiers = decodeModifiers(count == 2 ? second : 0);
      if (!modifiers) return;
      const std::uint8_t code = (alt || modifiers->alt) ? 0xA5 : modifiers->ctrl ? 0x94 : 0x0F;
      push(KeyEvent{0, code});
      return;
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift+arrows
      if (count != 0) return;
      key = letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
      modifiers = Modifiers{true, false, false};
      break;
    case 'G':  // keypad 5 on the Linux console
      if (count != 0) return;
      key = NumberedKey{false, begin};
      break;
    default:
      // Cursor keys and F1-F4: CSI X, CSI 1;m X, or an older CSI m X.
      if (count > 2 || (count == 2 && first > 1)) return;
      key = letterKey(final);
      modifiers = decodeModifiers(count == 2 ? second : first);
      break;
  }
  if (!key || !modifiers) return;
  modifiers->alt = modifiers->alt || alt;
  const std::uint8_t code = keyCode(*key, *modifiers);
  if (code != 0) push(KeyEvent{0, code});
}

void KeyDecoder::finishSs3(std::uint8_t final) {
  const bool alt = alt_;
  const bool malformed = malformed_;
  const std::uint8_t count = parameterCount_;
  const std::uint16_t first = parameters_[0];
  const std::uint16_t second = parameters_[1];
  reset();
  if (malformed) return;

  std::optional<NumberedKey> key;
  std::optional<Modifiers> modifiers = Modifiers{};
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrows
    if (count != 0) return;
    key = letterKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
    modifiers = Modifiers{false, false, true};
  } else {
    if (count > 2 || (count == 2 && first > 1)) return;
    key = letterKey(final);
    modifiers = decodeModifiers(count == 2 ? second : first);
  }
  if (!key || !modifiers) return;
  modifiers->alt = modifiers->alt || alt;
  const std::uint8_t code = keyCode(*key, *modifiers);
  if (code != 0) push(KeyEvent{0, code});
}

void KeyDecoder::startUtf8(std::uint8_t lead) {
  // Well-formed UTF-8 only: the first continuation byte's range rules out
  // overlong forms, surrogates and code points above U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Left_ = 1;
    utf8Value_ = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Left_ = 2;
    utf8Value_ = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Left_ = 3;
    utf8Value_ = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return;  // a continuation byte or a lead byte no character starts with
  }
  stage_ = Stage::utf8;
  length_ = 1;
  utf8Low_ = low;
  utf8High_ = high;
}

void KeyDecoder::processUtf8(std::uint8_t byte) {
  if (byte < utf8Low_ || byte > utf8High_) {
    reset();
    processIdle(byte);
    return;
  }
  utf8Value_ = (utf8Value_ << 6U) | (byte & 0x3FU);
  ++length_;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (--utf8Left_ != 0) return;
  const char32_t codePoint = utf8Value_;
  reset();
  if (codePoint < 0xA0) return;  // C1 controls
  const int code = codeForCodePoint(codePoint);
  if (code >= 0x80 && code <= 0xFF) push(KeyEvent{static_cast<std::uint8_t>(code), 0});
}

}  // namespace pesalibra
