#include "platform/browser/browser_keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>

#include "platform/browser/browser_host.h"

namespace pesalibra {

bool BrowserKeyboard::keyWaiting() {
  // A lone Esc is "no byte typed and waiting, and 100 ms since the last
  // one": bytes typed while the page was stalled still finish their sequence.
  if (drain()) {
    decoder_.expire(KeyDecoder::Clock::now());
  }
  return decoder_.hasKey();
}

KeyEvent BrowserKeyboard::takeKey() { return decoder_.takeKey(); }

void BrowserKeyboard::waitForInput() {
  if (decoder_.hasKey()) {
    return;
  }
  const int timeout = decoder_.millisecondsToDeadline(KeyDecoder::Clock::now());
  if (timeout == 0) {
    return;
  }
  browser::waitForTyping(timeout);
}

void BrowserKeyboard::discardTyped() {
  browser::discardTyped();
  decoder_.clear();
}

// Takes every typed byte as far as the decoder has room; the rest stays with
// the page for the next poll. False when the room ran out before a look found
// nothing more.
bool BrowserKeyboard::drain() {
  for (;;) {
    const std::size_t room = std::min(decoder_.capacityForBytes(), buffer_.size());
    if (room == 0) {
      return false;
    }
    const std::size_t got = browser::readTyped(buffer_.data(), room);
    if (got == 0) {
      // Nothing more is typed: the last read is over, also one that filled its room.
      decoder_.endRead();
      return true;
    }
    decoder_.feedReadable(std::span<const std::uint8_t>(buffer_.data(), got), KeyDecoder::Clock::now());
    if (got < room) {
      return true;
    }
  }
}

}  // namespace pesalibra
