// Terminal bytes and time steps through KeyDecoder. Byte 0 picks a mode:
//   0: raw. The rest is (byte, control) pairs; the control's bit 0 calls
//      expire() first, bit 1 takes every waiting key, bits 2-7 advance the
//      clock by 0-124 ms (around the Esc timeout), or by more than the long
//      pause when all are set; bytes at a new time come in a new read. Checks
//      that the decoder keeps its capacity promise and its bounds, that a
//      typed ASCII or CP437 character only ever comes from the byte just fed
//      (never from the replay of a held sequence), that the timeout yields no
//      character but Esc, and that every partial sequence is gone after it.
//   1: the same with every byte moved into 0x80-0xFF. Bytes that can never
//      be UTF-8 (continuation bytes, C0 C1 F5-FF) yield no key at all; others
//      only CP437 characters, at most one per lead byte.
//   2: bytes that can never form a character, at any pace: no key at all.
//   3: escape sequences only: units of ESC, an optional Alt ESC, then CSI
//      (parameters, intermediates, a final byte, mouse report bytes), SS3,
//      the Linux console's ESC [ [, or one Alt byte, each unit sent with less
//      than the timeout between its bytes. No key may be a printable
//      character except the space of ESC SP and the character of a bare SS3
//      keypad letter (ESC O p for keypad 0, ...), and Esc only from a lone ESC.
//   4: known keys with control strings, terminal replies and mouse reports
//      between them: strings complete, cut (then a long pause) or over-long,
//      7-bit or C1, in reads of their own or glued to the next key. The keys
//      that come out must be exactly those of the known keys decoded alone:
//      no byte of a string or reply ever becomes a key.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ecma48/key_decoder.h"

namespace {

using pesalibra::KeyDecoder;
using pesalibra::KeyEvent;
using std::chrono::milliseconds;

void check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool empty() const { return position_ >= size_; }
  std::uint8_t next() { return empty() ? 0 : data_[position_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Checks shared by every mode on the keys one step produced.
struct Tally {
  std::size_t printable = 0;  // characters 0x21-0x7E
  std::size_t spaces = 0;
  std::size_t escapes = 0;
  std::size_t high = 0;  // characters 0x80-0xFF
  std::size_t total = 0;
};

void takeAll(KeyDecoder& decoder, Tally& tally) {
  while (decoder.hasKey()) {
    const KeyEvent key = decoder.takeKey();
    ++tally.total;
    check(key.character != 0 || key.scanCode != 0);  // never a Ctrl+Break event
    if (key.character > 0x20 && key.character < 0x7F) ++tally.printable;
    if (key.character == 0x20) ++tally.spaces;
    if (key.character == 27) ++tally.escapes;
    if (key.character >= 0x80) {
      check(key.scanCode == 0);
      ++tally.high;
    }
  }
}

void checkSettled(KeyDecoder& decoder, KeyDecoder::TimePoint now) {
  decoder.expire(now + KeyDecoder::stringTimeout);
  check(!decoder.deadline());
  check(decoder.pendingBytes() == 0);
}

bool neverUtf8(std::uint8_t byte) { return byte < 0xC2 || byte > 0xF4; }

void fuzzBytes(Input& input, bool highOnly) {
  KeyDecoder decoder;
  KeyDecoder::TimePoint now{};
  Tally all;
  std::size_t leads = 0;
  while (!input.empty()) {
    std::uint8_t byte = input.next();
    const std::uint8_t control = input.next();
    if (highOnly) byte = static_cast<std::uint8_t>(byte | 0x80U);
    const unsigned step = control >> 2U;
    if (step != 0) {
      decoder.endRead();
      now += step == 63 ? KeyDecoder::stringTimeout + milliseconds(1) : milliseconds(2 * step);
    }
    if ((control & 1U) != 0) {
      if (decoder.hasKey()) {
        decoder.expire(now);
      } else {
        decoder.expire(now);
        Tally expired;
        takeAll(decoder, expired);
        check(expired.printable == 0 && expired.spaces == 0 && expired.high == 0 && expired.total <= 2);
      }
    }
    if ((control & 2U) != 0) takeAll(decoder, all);
    const bool promised = decoder.capacityForBytes() > 0;
    const bool wasEmpty = !decoder.hasKey();
    const bool taken = decoder.feed(byte, now);
    check(taken || !promised);
    check(decoder.pendingBytes() <= KeyDecoder::sequenceLimit);
    if (!taken) continue;
    if (!highOnly && byte >= 0xC2 && byte <= 0xF4) ++leads;
    if (highOnly && !neverUtf8(byte)) ++leads;
    if (wasEmpty) {
      // What this byte (and the timeout before it) produced.
      Tally made;
      takeAll(decoder, made);
      check(made.total <= 4);
      if (made.printable > 0) check(made.printable == 1 && byte > 0x20 && byte < 0x7F);
      if (made.high > 0) check(made.high == 1 && byte >= 0x80 && byte <= 0xBF);
      all.printable += made.printable;
      all.high += made.high;
      all.total += made.total;
    }
  }
  checkSettled(decoder, now);
  takeAll(decoder, all);
  if (highOnly) {
    check(all.total == all.high);
    check(all.high <= leads);
  }
}

// Mode 1 narrowed to bytes that can never form a character.
void fuzzInvalidUtf8(Input& input) {
  KeyDecoder decoder;
  KeyDecoder::TimePoint now{};
  while (!input.empty()) {
    auto byte = static_cast<std::uint8_t>(input.next() | 0x80U);
    if (!neverUtf8(byte)) byte = static_cast<std::uint8_t>(0x80U | (byte & 0x3FU));
    now += milliseconds(input.next());
    check(decoder.feed(byte, now));
    check(!decoder.hasKey());
  }
  checkSettled(decoder, now);
  check(!decoder.hasKey());
}

std::uint8_t inRange(std::uint8_t byte, unsigned low, unsigned high) {
  return static_cast<std::uint8_t>(low + byte % (high - low + 1));
}

void fuzzSequences(Input& input) {
  KeyDecoder decoder;
  KeyDecoder::TimePoint now{};
  Tally all;
  std::size_t loneEscapes = 0;
  std::size_t altSpaces = 0;
  std::size_t keypadCharacters = 0;
  std::uint8_t unit[160];
  while (!input.empty()) {
    std::size_t length = 0;
    const std::uint8_t kind = input.next();
    unit[length++] = 0x1B;
    bool lone = false;
    switch (kind & 7U) {
      case 0:
        lone = true;
        break;
      case 1: {  // Alt + one byte, never one that starts a sequence
        std::uint8_t byte = input.next();
        byte = static_cast<std::uint8_t>(byte & 0x7FU);
        // Never one that starts a sequence or a string: mode 4 has those.
        if (byte == '[' || byte == 'O' || byte == 0x1B || byte == 'P' || byte == 'X' || byte == ']' || byte == '^' ||
            byte == '_') {
          byte = 'x';
        }
        if (byte == ' ') ++altSpaces;
        unit[length++] = byte;
        break;
      }
      default: {
        if ((kind & 8U) != 0) unit[length++] = 0x1B;  // Alt with a sequence
        const bool ss3 = (kind & 7U) == 2;
        unit[length++] = ss3 ? 'O' : '[';
        const std::size_t parameters = input.next() % 48U;
        for (std::size_t i = 0; i < parameters; ++i) {
          unit[length++] = inRange(input.next(), 0x30, 0x3F);
        }
        const std::size_t intermediates = ss3 ? 0 : (kind >> 4U) % 3U;
        for (std::size_t i = 0; i < intermediates; ++i) {
          std::uint8_t byte = inRange(input.next(), 0x20, 0x2F);
          if (byte == '$') byte = '%';  // rxvt's '$' ends a sequence
          unit[length++] = byte;
        }
        const std::uint8_t final = inRange(input.next(), 0x40, 0x7E);
        unit[length++] = final;
        // The application keypad's digits and signs: ESC O and the letter alone.
        constexpr std::string_view keypadLetters = "pqrstuvwxyjklmnoX";
        if (ss3 && parameters == 0 && (kind & 8U) == 0 &&
            keypadLetters.find(static_cast<char>(final)) != std::string_view::npos) {
          ++keypadCharacters;
        }
        if (!ss3 && parameters == 0 && intermediates == 0) {
          if (final == 'M') {
            for (int i = 0; i < 3; ++i) unit[length++] = inRange(input.next(), 0x20, 0xFF);
          } else if (final == '[') {
            unit[length++] = inRange(input.next(), 0x20, 0x7E);
          }
        }
        break;
      }
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (i > 0) now += milliseconds(input.next() % 100U);
      if (!decoder.feed(unit[i], now)) {
        takeAll(decoder, all);
        check(decoder.feed(unit[i], now));
      }
    }
    if (lone) ++loneEscapes;
    // A lone ESC needs the timeout before the next unit; others need nothing.
    now += milliseconds((lone ? 100U : 0U) + input.next());
  }
  checkSettled(decoder, now);
  takeAll(decoder, all);
  check(all.printable == keypadCharacters && all.high == 0);
  check(all.spaces == altSpaces);
  check(all.escapes == loneEscapes);
}

// Keys that decode alone without waiting for a timeout, one of each family.
constexpr std::string_view knownKeys[] = {
    "a",
    "Z",
    "\r",
    "\x7f",
    std::string_view("\0", 1),
    "\t",
    "\033[A",
    "\033OP",
    "\033[1;5D",
    "\033[3~",
    "\033[23$",
    "\033[11^",
    "\033Od",
    "\033\033[A",
    "\033[[A",
    "\033a",
    "\033 ",
    "\033\t",
    "\033[P",
    "\033[4h",
    "\033[2J",
    "\033[K",
    "\xc3\xa9",
    "\033O3P",
    "\033[Z",
    "\033[1;3P",
    "\033\033[11~",
    "\033[20;3~",
    "\033[7$",
    "\033[a",
};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void takeInto(KeyDecoder& decoder, std::vector<KeyEvent>& keys) {
  while (decoder.hasKey()) keys.push_back(decoder.takeKey());
}

std::vector<KeyEvent> alone(std::string_view key) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  decoder.feed(bytesOf(key), KeyDecoder::TimePoint{});
  decoder.expire(KeyDecoder::TimePoint{} + KeyDecoder::stringTimeout);
  takeInto(decoder, keys);
  return keys;
}

// A control string, reply or report from the input; whether it was cut.
bool controlString(Input& input, std::string& out) {
  const std::uint8_t kind = input.next();
  if ((kind & 0xC0U) == 0xC0U) {
    // A terminal reply: CSI with a private marker (never a key), 7-bit or C1.
    out += (kind & 1U) != 0 ? std::string("\x9b") : std::string("\033[");
    out += "?><"[input.next() % 3U];
    const std::size_t parameters = input.next() % 24U;
    for (std::size_t i = 0; i < parameters; ++i) out += static_cast<char>(inRange(input.next(), 0x30, 0x3F));
    if ((kind & 2U) != 0) out += static_cast<char>(inRange(input.next(), 0x20, 0x2F));
    if ((kind & 4U) != 0) return true;  // cut
    out += static_cast<char>(inRange(input.next(), 0x40, 0x7E));
    return false;
  }
  constexpr std::string_view introducers = "]PX^_";
  constexpr std::uint8_t c1[] = {0x9D, 0x90, 0x98, 0x9E, 0x9F};
  const std::size_t which = (kind >> 1U) % introducers.size();
  const bool osc = which == 0;
  if ((kind & 1U) != 0) {
    out += static_cast<char>(c1[which]);
  } else {
    out += '\033';
    out += introducers[which];
  }
  std::size_t length = input.next();
  if ((kind & 0x20U) != 0) length *= 64;  // over-long
  const std::size_t offset = out.size();
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t byte = input.next();
    if (byte == 0x1B) byte = 'e';         // an ESC would end it
    if (byte == 0x9C) byte = 0x9D;        // so would ST
    if (byte == 0x07 && osc) byte = 'b';  // and BEL an OSC
    out += static_cast<char>(byte);
  }
  switch ((kind >> 4U) & 3U) {
    case 0:
      out += "\033\\";
      return false;
    case 1:
      if (osc) {
        out += '\a';
      } else {
        out += "z\x9c";  // ASCII first: a 0x9C inside a UTF-8 character is no ST
      }
      return false;
    case 2:
      out += "\033\\";
      return false;
    default:
      if (out.size() == offset || (kind & 0x40U) != 0) out += '\033';  // cut inside ST, or before any body
      return true;
  }
}

void fuzzKeysAroundStrings(Input& input) {
  KeyDecoder decoder;
  KeyDecoder::TimePoint now{};
  std::vector<KeyEvent> expected;
  std::vector<KeyEvent> got;
  std::string read;
  const auto send = [&]() {
    std::size_t sent = 0;
    while (sent < read.size()) {
      const auto rest = bytesOf(read).subspan(sent);
      const std::size_t room = std::min(decoder.capacityForBytes(), rest.size());
      check(room > 0 || decoder.hasKey());
      const std::size_t taken = decoder.feed(rest.first(room), now);
      check(taken == room);
      sent += taken;
      takeInto(decoder, got);
    }
    read.clear();
  };
  while (!input.empty()) {
    const std::uint8_t piece = input.next();
    if ((piece & 3U) == 0) {
      // A mouse report in a read of its own.
      send();
      read = "\033[M";
      for (int i = 0; i < 3; ++i) read += static_cast<char>(inRange(input.next(), 0x20, 0xFF));
      send();
    } else if ((piece & 3U) == 1) {
      const bool cut = controlString(input, read);
      if (cut) {
        send();
        now += KeyDecoder::stringTimeout + milliseconds(input.next());
      }
    } else {
      const std::string_view key = knownKeys[input.next() % std::size(knownKeys)];
      const std::vector<KeyEvent> keys = alone(key);
      expected.insert(expected.end(), keys.begin(), keys.end());
      read += key;
    }
    // The read goes on with the next piece, or ends after a short gap.
    if ((piece & 4U) != 0) {
      send();
      now += milliseconds(input.next() % 100U);
    }
  }
  send();
  decoder.expire(now + KeyDecoder::stringTimeout);
  takeInto(decoder, got);
  check(got == expected);
  check(!decoder.deadline());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input input(data + 1, size - 1);
  switch (data[0] % 5U) {
    case 0:
      fuzzBytes(input, false);
      break;
    case 1:
      fuzzBytes(input, true);
      break;
    case 2:
      fuzzInvalidUtf8(input);
      break;
    case 3:
      fuzzSequences(input);
      break;
    default:
      fuzzKeysAroundStrings(input);
      break;
  }
  return 0;
}
