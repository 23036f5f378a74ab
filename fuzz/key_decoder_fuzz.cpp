// Terminal bytes and time steps through KeyDecoder. Byte 0 picks a mode:
//   0: raw. The rest is (byte, control) pairs; the control's bit 0 calls
//      expire() first, bit 1 takes every waiting key, bits 2-7 advance the
//      clock by 0-126 ms (around the Esc timeout). Checks that the decoder
//      keeps its capacity promise and its bounds, that a typed ASCII or CP437
//      character only ever comes from the byte just fed (never from the
//      replay of a held sequence), that the timeout yields no character but
//      Esc, and that every partial sequence is gone after the timeout.
//   1: the same with every byte moved into 0x80-0xFF. Bytes that can never
//      be UTF-8 (continuation bytes, C0 C1 F5-FF) yield no key at all; others
//      only CP437 characters, at most one per lead byte.
//   2: escape sequences only: units of ESC, an optional Alt ESC, then CSI
//      (parameters, intermediates, a final byte, mouse report bytes), SS3,
//      the Linux console's ESC [ [, or one Alt byte, each unit sent with less
//      than the timeout between its bytes. No key may be a printable
//      character except the space of ESC SP, and Esc only from a lone ESC.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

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
  decoder.expire(now + KeyDecoder::escapeTimeout);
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
    now += milliseconds(2 * (control >> 2U));
    if ((control & 1U) != 0) {
      if (decoder.hasKey()) {
        decoder.expire(now);
      } else {
        decoder.expire(now);
        Tally expired;
        takeAll(decoder, expired);
        check(expired.printable == 0 && expired.spaces == 0 && expired.high == 0 && expired.total <= 1);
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
      Tally step;
      takeAll(decoder, step);
      check(step.total <= 3);
      if (step.printable > 0) check(step.printable == 1 && byte > 0x20 && byte < 0x7F);
      if (step.high > 0) check(step.high == 1 && byte >= 0x80 && byte <= 0xBF);
      all.printable += step.printable;
      all.high += step.high;
      all.total += step.total;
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
        if (byte == '[' || byte == 'O' || byte == 0x1B) byte = 'x';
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
  check(all.printable == 0 && all.high == 0);
  check(all.spaces == altSpaces);
  check(all.escapes == loneEscapes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input input(data + 1, size - 1);
  switch (data[0] % 4U) {
    case 0:
      fuzzBytes(input, false);
      break;
    case 1:
      fuzzBytes(input, true);
      break;
    case 2:
      fuzzInvalidUtf8(input);
      break;
    default:
      fuzzSequences(input);
      break;
  }
  return 0;
}
