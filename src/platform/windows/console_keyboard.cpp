#include "platform/windows/console_keyboard.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/windows/console_keys.h"

namespace pesalibra {

ConsoleKeyboard::ConsoleKeyboard(ConsoleSession& session) noexcept : session_(session), gone_(!session.hasInput()) {}

bool ConsoleKeyboard::keyWaiting() {
  drain();
  return count_ > 0;
}

KeyEvent ConsoleKeyboard::takeKey() {
  const KeyEvent key = keys_[head_];
  head_ = (head_ + 1) % keyCapacity;
  --count_;
  return key;
}

void ConsoleKeyboard::waitForInput() {
  if (gone_ || count_ > 0) {
    return;
  }
  // The input handle is signalled while the console holds an event; the
  // events that are no keys are taken off by the next poll.
  for (;;) {
    const DWORD waited = WaitForSingleObject(session_.input(), session_.millisecondsUntilCursorCheck());
    if (waited != WAIT_TIMEOUT) {
      gone_ = waited == WAIT_FAILED;  // else an event came
      return;
    }
    session_.checkCursor();
  }
}

void ConsoleKeyboard::discardTyped() {
  if (!gone_) {
    FlushConsoleInputBuffer(session_.input());
  }
  head_ = 0;
  count_ = 0;
}

void ConsoleKeyboard::drain() {
  while (!gone_ && count_ < keyCapacity) {
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(session_.input(), &waiting) == FALSE) {
      gone_ = true;
      return;
    }
    if (waiting == 0) {
      return;
    }
    // One event makes one key (or its repeats): never more records than room.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>({waiting, records_.size(), keyCapacity - count_}));
    DWORD read = 0;
    if (ReadConsoleInputW(session_.input(), records_.data(), wanted, &read) == FALSE) {
      gone_ = true;
      return;
    }
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& record = records_[i];
      if (record.EventType == KEY_EVENT) {
        if (const std::optional<KeyEvent> key = decoder_.decode(record.Event.KeyEvent)) {
          push(*key, std::max<int>(1, record.Event.KeyEvent.wRepeatCount));
        }
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        session_.noteResize();
      }
    }
    if (read < wanted) {
      return;
    }
  }
}

// A key held down comes once with its repeat count: as many keys, as far as
// the queue has room.
void ConsoleKeyboard::push(KeyEvent key, int times) noexcept {
  for (int i = 0; i < times && count_ < keyCapacity; ++i) {
    keys_[(head_ + count_) % keyCapacity] = key;
    ++count_;
  }
}

}  // namespace pesalibra
