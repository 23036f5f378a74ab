#include "platform/terminal/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <span>

namespace pesalibra {

TerminalKeyboard::TerminalKeyboard(TerminalSession& session) noexcept : session_(session), gone_(!session.available()) {
  decoder_.setLinuxConsole(session.linuxConsole());
}

bool TerminalKeyboard::keyWaiting() {
  // The terminal is claimed first: after a stop, or when the foreground
  // went elsewhere (the job stops while it is in the background); one never
  // to be had again is gone, and the program ends as at the end of input.
  if (!session_.claim()) {
    gone_ = true;
  }
  // A lone Esc is "no byte readable, and 100 ms since the last one": bytes
  // that waited while the program was stopped still finish their sequence.
  if (drain()) {
    decoder_.expire(KeyDecoder::Clock::now());
  }
  return decoder_.hasKey();
}

KeyEvent TerminalKeyboard::takeKey() { return decoder_.takeKey(); }

void TerminalKeyboard::waitForInput() {
  if (gone_ || decoder_.hasKey()) {
    return;
  }
  int timeout = decoder_.millisecondsToDeadline(KeyDecoder::Clock::now());
  if (timeout == 0) {
    return;
  }
  // A resize repaints once its burst is over: wake then too.
  const int resize = session_.millisecondsUntilResize();
  if (resize >= 0 && (timeout < 0 || resize < timeout)) {
    timeout = resize;
  }
  // An unfinished frame wakes the wait too when the terminal has room for it.
  const auto terminalEvents = static_cast<short>(POLLIN | (session_.frameOpen() ? POLLOUT : 0));
  pollfd waits[2] = {{session_.descriptor(), terminalEvents, 0}, {session_.wakeDescriptor(), POLLIN, 0}};
  if (poll(waits, 2, timeout) > 0 && (waits[1].revents & POLLIN) != 0) {
    session_.drainWake();
  }
}

void TerminalKeyboard::discardTyped() {
  session_.discardInput();
  decoder_.clear();
}

// Reads every byte the terminal has ready, as far as the decoder has room,
// and notices a terminal that has gone away: a hang-up, an error, EIO.
// False when the decoder's room ran out before a look found nothing more.
bool TerminalKeyboard::drain() {
  while (!gone_) {
    const std::size_t room = std::min(decoder_.capacityForBytes(), buffer_.size());
    if (room == 0) {
      return false;
    }
    pollfd ready{session_.descriptor(), POLLIN, 0};
    const int count = poll(&ready, 1, 0);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count == 0) {
      // Nothing more is waiting: the last read is over, also one that filled
      // its room, so CSI M at its end is a key and not the start of a report.
      decoder_.endRead();
      return true;
    }
    if (count < 0) {
      return true;
    }
    if ((ready.revents & POLLIN) != 0) {
      const ssize_t got = read(session_.descriptor(), buffer_.data(), room);
      if (got > 0) {
        const auto bytes = std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got));
        decoder_.feedReadable(bytes, KeyDecoder::Clock::now());
        if (static_cast<std::size_t>(got) < room) {
          return true;
        }
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (got == 0 && (ready.revents & POLLHUP) == 0) {
        return true;  // someone else took the bytes
      }
      gone_ = true;
      return true;
    }
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_ = true;
    }
    return true;
  }
  return true;
}

}  // namespace pesalibra
