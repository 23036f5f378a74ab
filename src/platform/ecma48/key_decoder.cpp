#include "platform/ecma48/key_decoder.h"

#include <algorithm>
#include <chrono>

#include "base/cp437.h"
#include "platform/ecma48/key_tables.h"

namespace pesalibra {
namespace {

using namespace key_tables;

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

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, where
// Meta counts as Alt. 0 means the parameter was left out.
std::optional<Modifiers> decodeModifiers(std::uint16_t parameter) {
  if (parameter <= 1) return Modifiers{};
  if (parameter > 16) return std::nullopt;
  const unsigned bits = parameter - 1U;
  return Modifiers{(bits & 1U) != 0, (bits & 10U) != 0, (bits & 4U) != 0};
}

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

// The key of a bare SS3 letter from the keypad in application mode, if it
// is one: the Linux console's own letters first there.
const KeypadKey* keypadKey(std::uint8_t final, bool linuxConsole) {
  const auto fits = [&](const KeypadKey& key) { return key.final == static_cast<char>(final); };
  if (linuxConsole) {
    const auto* found = std::find_if(linuxKeypadKeys.begin(), linuxKeypadKeys.end(), fits);
    if (found != linuxKeypadKeys.end()) return found;
  }
  const auto* found = std::find_if(keypadKeys.begin(), keypadKeys.end(), fits);
  return found == keypadKeys.end() ? nullptr : found;
}

constexpr bool isFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool isIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }

}  // namespace

KeyDecoder::KeyDecoder() noexcept = default;

bool KeyDecoder::feed(std::uint8_t byte, TimePoint now) {
  // A byte yields at most two keys (what a pending prefix it ends makes, then
  // itself), and the timeout before it at most two more.
  const std::size_t needed = timedOut(now) ? 4 : 2;
  if (keys_.room() < needed) return false;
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

std::size_t KeyDecoder::feedReadable(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (!bytes.empty()) lastByte_ = now;  // a byte is here: nothing pending is late
  return feed(bytes, now);
}

void KeyDecoder::endRead() noexcept {
  if (auto* mouse = std::get_if<Mouse>(&state_)) endMouse(*mouse);
}

std::size_t KeyDecoder::capacityForBytes() const noexcept {
  // Over a run of bytes, keys never outnumber bytes by more than two: only a
  // prefix fed earlier and the timeout add any.
  const std::size_t room = keys_.room();
  return room < 4 ? 0 : room - 3;
}

void KeyDecoder::expire(TimePoint now) {
  if (!timedOut(now) || keys_.room() < 2) return;
  if (std::holds_alternative<Escape>(state_) || std::holds_alternative<EscapeEscape>(state_)) {
    keys_.push(escKey);  // after ESC ESC, Esc pressed twice: the first one counts
  } else if (const auto* sequence = std::get_if<Sequence>(&state_)) {
    if (sequence->introducerOnly()) pushAltIntroducer(*sequence);
  } else if (const auto* string = std::get_if<String>(&state_)) {
    if (!string->begun && !string->escape) pushAltCode(string->introducer);
  } else if (const auto* mouse = std::get_if<Mouse>(&state_)) {
    endMouse(*mouse);
  }
  // Anything else partial (a character, a sequence with parameters) is dropped.
  reset();
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::deadline() const noexcept {
  if (std::holds_alternative<Idle>(state_)) return std::nullopt;
  const auto* string = std::get_if<String>(&state_);
  const bool stringBegun = string != nullptr && (string->begun || string->escape);
  return lastByte_ + (stringBegun ? stringTimeout : escapeTimeout);
}

int KeyDecoder::millisecondsToDeadline(TimePoint now) const noexcept {
  const auto due = deadline();
  if (!due) return -1;
  if (*due <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count());
}

bool KeyDecoder::hasKey() const noexcept { return keys_.count() != 0; }

KeyEvent KeyDecoder::takeKey() noexcept { return keys_.take(); }

void KeyDecoder::clear() noexcept {
  keys_.clear();
  reset();
}

void KeyDecoder::setLinuxConsole(bool linuxConsole) noexcept { linuxConsole_ = linuxConsole; }

std::size_t KeyDecoder::pendingBytes() const noexcept {
  struct Length {
    std::size_t operator()(const Idle& /*idle*/) const { return 0; }
    std::size_t operator()(const Escape& /*escape*/) const { return 1; }
    std::size_t operator()(const EscapeEscape& /*escape*/) const { return 2; }
    std::size_t operator()(const Sequence& sequence) const { return sequence.length; }
    std::size_t operator()(const Mouse& mouse) const { return mouse.length; }
    std::size_t operator()(const String& string) const { return string.length; }
    std::size_t operator()(const Character& character) const { return character.utf8.length(); }
  };
  return std::visit(Length{}, state_);
}

bool KeyDecoder::timedOut(TimePoint now) const noexcept {
  const std::optional<TimePoint> due = deadline();
  return due && now >= *due;
}

void KeyDecoder::KeyRing::push(KeyEvent event) noexcept {
  keys_[(head_ + count_) % keyCapacity] = event;
  ++count_;
}

KeyEvent KeyDecoder::KeyRing::take() noexcept {
  if (count_ == 0) return KeyEvent{};
  const KeyEvent key = keys_[head_];
  head_ = (head_ + 1) % keyCapacity;
  --count_;
  return key;
}

void KeyDecoder::KeyRing::clear() noexcept {
  head_ = 0;
  count_ = 0;
}

// Alt with one printable byte, where the PC has a code for it.
void KeyDecoder::pushAltCode(std::uint8_t byte) noexcept {
  if (byte == 0) return;  // a C1 control alone is dropped
  const std::uint8_t code = altCodes[byte];
  if (code != 0) keys_.push(KeyEvent{0, code});
}

// ESC and one introducer with nothing after it was Alt with that key; after
// ESC ESC, the first ESC was Esc.
void KeyDecoder::pushAltIntroducer(const Sequence& sequence) {
  if (sequence.alt) keys_.push(escKey);
  pushAltCode(sequence.introducer);
}

// Every stage's step may end its own stage: each reads what it needs of its
// state before it moves to another.
void KeyDecoder::process(std::uint8_t byte) {
  if (auto* sequence = std::get_if<Sequence>(&state_)) {
    processSequence(*sequence, byte);
  } else if (auto* character = std::get_if<Character>(&state_)) {
    processCharacter(*character, byte);
  } else if (auto* string = std::get_if<String>(&state_)) {
    processString(*string, byte);
  } else if (auto* mouse = std::get_if<Mouse>(&state_)) {
    processMouse(*mouse, byte);
  } else if (std::holds_alternative<Escape>(state_)) {
    processEscape(byte);
  } else if (std::holds_alternative<EscapeEscape>(state_)) {
    processEscapeEscape(byte);
  } else {
    processIdle(byte);
  }
}

void KeyDecoder::processIdle(std::uint8_t byte) {
  if (byte == escapeByte) {
    state_ = Escape{};
  } else if (byte == 0x7F || byte == 0x08) {
    keys_.push(backspaceKey);
  } else if (byte == 0x00) {
    keys_.push(ctrl2Key);
  } else if (byte < 0x80) {
    keys_.push(KeyEvent{byte, 0});
  } else if (byte < 0xA0) {
    startC1(byte);  // no UTF-8 character starts with it: a C1 control
  } else {
    startCharacter(byte, false);
  }
}

// A raw C1 control (a byte 0x80-0x9F where no UTF-8 character is under
// way): the ones that begin a sequence or a string are followed to their
// end; the rest are dropped.
void KeyDecoder::startC1(std::uint8_t control) {
  switch (control) {
    case c1Csi:
      startSequence(Sequence::Kind::csi, 0);
      break;
    case c1Ss3:
      startSequence(Sequence::Kind::ss3, 0);
      break;
    case c1Dcs:
    case c1Sos:
    case c1Osc:
    case c1Pm:
    case c1Apc:
      startString(0, control == c1Osc);
      break;
    default:
      break;
  }
}

void KeyDecoder::processEscape(std::uint8_t byte) {
  switch (byte) {
    case '[':
      startSequence(Sequence::Kind::csi, byte);
      return;
    case 'O':
      startSequence(Sequence::Kind::ss3, byte);
      return;
    case 'P':
    case 'X':
    case ']':
    case '^':
    case '_':
      startString(byte, byte == ']');
      return;
    case escapeByte:
      state_ = EscapeEscape{};
      return;
    default:
      break;
  }
  reset();
  if (byte == ' ') {
    keys_.push(altSpaceKey);
  } else if (byte > ' ' && byte < 0x7F) {
    pushAltCode(byte);
  } else if (byte == '\t') {
    keys_.push(altTabKey);
  } else if (byte == '\r') {
    keys_.push(altEnterKey);
  } else if (byte == 0x7F || byte == 0x08) {
    keys_.push(altBackspaceKey);
  } else if (byte >= 0xA0) {
    startCharacter(byte, true);  // Alt with a non-ASCII character has no PC code
  } else if (byte >= 0x80) {
    keys_.push(escKey);  // Esc, then a C1 control
    processIdle(byte);
  }
  // Ctrl+Alt+key has no PC code either.
}

// ESC ESC: an Alt sequence when a sequence follows; otherwise the first ESC
// was Esc and the second goes on with this byte.
void KeyDecoder::processEscapeEscape(std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    startSequence(byte == '[' ? Sequence::Kind::csi : Sequence::Kind::ss3, byte, true);
    return;
  }
  keys_.push(escKey);
  state_ = Escape{};
  processEscape(byte);
}

void KeyDecoder::startSequence(Sequence::Kind kind, std::uint8_t introducer, bool alt) {
  Sequence sequence;
  sequence.kind = kind;
  sequence.introducer = introducer;
  sequence.alt = alt;
  sequence.length = introducer == 0 ? 1 : 2;  // an Alt ESC in front does not count
  state_ = sequence;
}

void KeyDecoder::startString(std::uint8_t introducer, bool osc) {
  String string;
  string.introducer = introducer;
  string.length = introducer == 0 ? 1 : 2;  // the body is never held
  string.osc = osc;
  state_ = string;
}

// The bytes of CSI and SS3 sequences, up to the final byte.
void KeyDecoder::processSequence(Sequence& sequence, std::uint8_t byte) {
  using Kind = Sequence::Kind;
  if (byte == escapeByte) {
    // Breaks the sequence off; ESC [ with nothing after it was Alt+[.
    if (sequence.introducerOnly()) pushAltIntroducer(sequence);
    reset();
    processIdle(byte);
    return;
  }
  if (sequence.kind == Kind::skip || sequence.length >= sequenceLimit) {
    // Over-long: nothing of it is kept, and the rest is skipped up to its
    // final byte so no part of it can be typed.
    if (isFinal(byte)) {
      reset();
    } else {
      sequence.kind = Kind::skip;
    }
    return;
  }
  ++sequence.length;
  const bool first = sequence.bytes == 0;
  ++sequence.bytes;
  if (sequence.kind == Kind::linuxFunction) {
    if (byte >= 'A' && byte <= 'E') {
      keys_.push(KeyEvent{0, scanCode(functionKey(byte - 'A'), Modifiers{false, sequence.alt, false})});
      reset();
    } else if (isFinal(byte)) {
      reset();
    } else {
      sequence.kind = Kind::csi;  // not a Linux key: a malformed CSI, up to its final byte
      sequence.malformed = true;
    }
    return;
  }
  if (byte < 0x20 || byte >= 0x7F) {
    sequence.malformed = true;  // C0, DEL or non-ASCII inside: no key, and nothing typed
    return;
  }
  if (sequence.kind == Kind::csi && first && byte == '[') {
    sequence.kind = Kind::linuxFunction;
    sequence.bytes = 0;
    return;
  }
  if (sequence.kind == Kind::csi && first && byte == 'M') {
    Mouse mouse;  // an X10 report, or st's Ctrl+Delete alone
    mouse.alt = sequence.alt;
    mouse.length = sequence.length;
    state_ = mouse;
    return;
  }
  if (isFinal(byte)) {
    finishSequence(sequence, byte);
  } else if (isIntermediate(byte)) {
    // rxvt ends Shift+key with '$' after one number, an intermediate byte
    // by ECMA-48.
    if (byte == '$' && sequence.kind == Kind::csi && sequence.parameterCount == 1 && !sequence.intermediate &&
        !sequence.malformed) {
      finishSequence(sequence, byte);
    } else {
      sequence.intermediate = true;
    }
  } else {
    processParameter(sequence, byte);
  }
}

// Digits and ';' of up to four numbers; private markers, sub-parameters and
// parameters after an intermediate make the sequence malformed.
void KeyDecoder::processParameter(Sequence& sequence, std::uint8_t byte) {
  if (sequence.intermediate || byte == ':' || byte > ';') {
    sequence.malformed = true;
    return;
  }
  if (sequence.parameterCount == 0) sequence.parameterCount = 1;
  if (byte == ';') {
    if (sequence.parameterCount == maxParameters) {
      sequence.malformed = true;
    } else {
      ++sequence.parameterCount;
    }
    return;
  }
  std::uint16_t& value = sequence.parameters[sequence.parameterCount - 1U];
  value = static_cast<std::uint16_t>(std::min<unsigned>(value * 10U + (byte - '0'), parameterCeiling));
}

void KeyDecoder::finishSequence(const Sequence& sequence, std::uint8_t final) {
  const Sequence done = sequence;
  reset();
  if (done.malformed || done.intermediate) return;

  const bool ss3 = done.kind == Sequence::Kind::ss3;
  const std::uint8_t count = done.parameterCount;
  const std::uint16_t first = done.parameters[0];
  const std::uint16_t second = done.parameters[1];
  if (ss3 && count == 0 && !done.alt) {
    if (const KeypadKey* keypad = keypadKey(final, linuxConsole_)) {
      if (keypad->key != KeyEvent{}) keys_.push(keypad->key);
      return;
    }
  }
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
  all.alt = all.alt || done.alt;
  const std::uint8_t code = scanCode(named->key, all);
  if (code != 0) keys_.push(KeyEvent{0, code});
}

// CSI M with no report character after it was st's Ctrl+Delete.
void KeyDecoder::endMouse(const Mouse& mouse) noexcept {
  const bool ctrlDelete = !mouse.begun;
  const bool alt = mouse.alt;
  reset();
  if (ctrlDelete) keys_.push(KeyEvent{0, scanCode(del, Modifiers{false, alt, true})});
}

// An X10 mouse report: three characters after CSI M, each one byte, or one
// UTF-8 character in the extended encoding. A C0 byte cannot be part of it.
void KeyDecoder::processMouse(Mouse& mouse, std::uint8_t byte) {
  if (byte < 0x20) {
    endMouse(mouse);
    processIdle(byte);
    return;
  }
  mouse.begun = true;
  if (mouse.character.underWay()) {
    switch (mouse.character.step(byte)) {
      case Utf8Stepper::Step::more:
        return;
      case Utf8Stepper::Step::done:
        if (--mouse.left == 0) reset();
        return;
      case Utf8Stepper::Step::notContinuation:
        // The byte before was a value of its own, not the start of a character.
        if (--mouse.left == 0) {
          reset();
          processIdle(byte);
          return;
        }
        break;
    }
  }
  if (!mouse.character.start(byte) && --mouse.left == 0) reset();
}

// A control string's body, up to ST or (for OSC) BEL. UTF-8 characters of
// the body are followed so that a 0x9C inside one is not taken for ST.
void KeyDecoder::processString(String& string, std::uint8_t byte) {
  if (string.escape) {
    const bool empty = !string.begun;
    const std::uint8_t introducer = string.introducer;
    reset();
    if (byte == '\\') return;  // ST
    // Not ST: the string is over and the ESC begins something new. An
    // introducer with nothing after it was Alt with that key.
    if (empty) pushAltCode(introducer);
    state_ = Escape{};
    processEscape(byte);
    return;
  }
  if (byte == escapeByte) {
    string.escape = true;
    return;
  }
  if ((byte == bellByte && string.osc) || (byte == c1St && !string.character.underWay())) {
    reset();
    return;
  }
  string.begun = true;
  if (string.character.underWay() && string.character.step(byte) != Utf8Stepper::Step::notContinuation) return;
  string.character.start(byte);
}

void KeyDecoder::startCharacter(std::uint8_t lead, bool alt) {
  // Well-formed UTF-8 only. A byte no character starts with goes with the
  // continuation bytes after it, all dropped.
  Character character;
  if (character.utf8.start(lead)) {
    character.alt = alt;
  } else {
    character.utf8.startIllFormed();
  }
  state_ = character;
}

void KeyDecoder::processCharacter(Character& character, std::uint8_t byte) {
  switch (character.utf8.step(byte)) {
    case Utf8Stepper::Step::more:
      return;
    case Utf8Stepper::Step::notContinuation:
      reset();
      processIdle(byte);
      return;
    case Utf8Stepper::Step::done:
      break;
  }
  const char32_t codePoint = character.utf8.codePoint();
  const bool typed = character.utf8.wellFormed() && !character.alt;
  reset();
  // U+0080-U+009F decoded from UTF-8 are characters, not C1 controls: none
  // has a code page 437 code, so they are dropped like any such character.
  const int code = codeForCodePoint(codePoint);
  if (typed && codePoint >= 0xA0 && code >= 0x80 && code <= 0xFF)
    keys_.push(KeyEvent{static_cast<std::uint8_t>(code), 0});
}

}  // namespace pesalibra
