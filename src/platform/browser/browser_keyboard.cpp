#include "platform/browser/browser_keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>

#include "platform/browser/browser_host.h"

namespace pesalibra {

bool BrowserKeyboard::keyWaiting() {
  // A lone Esc is "no byte typed and waiting, and 100 ms since the last
  // one": bytes typed while the page was stalled still finish their
  // sequence, and while the slice is over bytes may wait unread.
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
  if (handBack_) {
    // One turn of the browser's event loop, then the next slice.
    handBack_ = false;
    browser::waitForTyping(0);
    sliceStart_ = KeyDecoder::Clock::now();
    return;
  }
  const int timeout = decoder_.millisecondsToDeadline(KeyDecoder::Clock::now());
  if (timeout == 0) {
    return;
  }
  browser::waitForTyping(timeout);
  sliceStart_ = KeyDecoder::Clock::now();
}

void BrowserKeyboard::discardTyped() {
  browser::discardTyped();
  decoder_.clear();
}

// Takes every typed byte as far as the decoder has room; the rest stays with
// the page for the next poll. Once the module has run for sliceLength since
// it last gave control back, nothing more is read until it has (see
// waitForInput): a long paste is taken a slice at a time. False when the
// room or the slice ran out before a look found nothing more.
bool BrowserKeyboard::drain() {
  for (;;) {
    const std::size_t room = std::min(decoder_.capacityForBytes(), buffer_.size());
    if (room == 0) {
      return false;
    }
    const KeyDecoder::TimePoint now = KeyDecoder::Clock::now();
    if (now - sliceStart_ >= sliceLength) {
      handBack_ = true;
      return false;
    }
    const std::size_t got = browser::readTyped(buffer_.data(), room);
    if (got == 0) {
      // Nothing more is typed: the last read is over, also one that filled its room.
      decoder_.endRead();
      return true;
    }
    decoder_.feedReadable(std::span<const std::uint8_t>(buffer_.data(), got), now);
    if (browser::readEndedKey()) {
      // The page types each key press in one piece: a sequence its last
      // bytes leave unfinished (a lone ESC, ESC [ of Alt+[) has nothing
      // more on its way, so it is decided at once.
      decoder_.expire(now + KeyDecoder::escapeTimeout);
    }
    if (got < room) {
      return true;
    }
  }
}

}  // namespace pesalibra
