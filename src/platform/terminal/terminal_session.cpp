#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/decimal.h"
#include "platform/ecma48/screen_sequences.h"
#include "platform/terminal/signal_handling.h"

#ifdef __linux__
#include <linux/kd.h>
#include <sys/sysmacros.h>
#endif

namespace pesalibra {
namespace {

// ---------------------------------------------------------------------------
// The journal: what has been changed, with what it takes to undo it.
//
//   change        made by                      undone by            after a stop
//   disposition   installSignalHandling        the one found        -
//   descriptor    the constructor: /dev/tty    closed               -
//   wakePipe      the constructor: a pipe      both ends closed     -
//   settings      enterRawMode: raw mode       the settings found   raw again
//   screen        enterScreen: alternate       left, cursor shown   entered again
//   window        growWindow: a larger size    the size found       grown again
//
// undo() and redo() below hold each inverse; the set-up steps follow them.
//
// The main program appends with the handled signals blocked, filling a change
// before publishing it; a handler only reads published changes. Each change's
// state moves by atomic exchange, so whichever path takes it first undoes
// it, and nobody undoes it twice.

enum class Kind : std::uint8_t { disposition, descriptor, wakePipe, settings, screen, window };

enum State : std::uint8_t {
  inForce = 1,
  undone = 2,
  heldForStop = 3,  // undone for a stop, to be made again on resume
};

struct Change {
  Kind kind = Kind::disposition;
  std::atomic<std::uint8_t> state{0};
  int first = -1;   // the signal, the descriptor, the pipe's read end
  int second = -1;  // the pipe's write end
  struct sigaction previous {};
  termios found{};
  termios raw{};
  WindowSize before;
  WindowSize after;
};

// Every disposition (at most 64 signals and SIGPIPE) and the terminal's changes.
constexpr std::size_t journalCapacity = 80;

struct Journal {
  std::array<Change, journalCapacity> changes{};
  std::atomic<std::size_t> count{0};
  std::atomic<int> terminal{-1};
  std::atomic<int> wake{-1};  // the wake-up pipe's write end
  std::atomic<bool> frameOpen{false};
  std::atomic<bool> resized{false};
  std::atomic<bool> resumed{false};
  std::atomic<std::uint32_t> lastSize{0};  // columns << 16 | rows, as last measured
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

constinit Journal journal;

// Appends a change; `fill` sets its data. Returns it, or nullptr when full.
template <typename Fill>
Change* record(Kind kind, Fill fill) noexcept {
  const SignalBlock block;
  const std::size_t index = journal.count.load();
  if (index == journalCapacity) {
    return nullptr;
  }
  Change& change = journal.changes.at(index);
  change.kind = kind;
  fill(change);
  change.state.store(inForce);
  journal.count.store(index + 1);
  return &change;
}

Change* find(Kind kind) noexcept {
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    Change& change = journal.changes.at(index - 1);
    if (change.kind == kind) {
      return &change;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writing to the terminal.

enum class Patience : std::uint8_t {
  wait,    // until the terminal takes everything (ending signals stay deliverable)
  atOnce,  // what it takes now; the rest is dropped (signal handlers)
};

// Async-signal-safe. The descriptor is non-blocking.
std::size_t writeBytes(int fd, std::string_view bytes, Patience patience) noexcept {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EAGAIN && patience == Patience::wait) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    break;
  }
  return sent;
}

constexpr std::string_view enterSequence = enterScreenSequence;
constexpr std::string_view leaveSequence = leaveScreenSequence;
// CAN ends a sequence a cut frame left open, so the terminal reads what follows afresh.
constexpr std::string_view cancelSequence = "\x18";

// The xterm window operation that resizes the text area: CSI 8 ; rows ; columns t.
void requestWindow(int fd, WindowSize size, Patience patience) noexcept {
  std::array<char, 48> request{};  // room for two numbers of any size
  std::size_t length = 0;
  const auto append = [&](std::string_view text) {
    const std::size_t count = std::min(text.size(), request.size() - length);
    std::copy_n(text.data(), count, request.data() + length);
    length += count;
  };
  const auto appendNumber = [&](int value) {
    if (value >= 0 && request.size() - length >= maxDecimalLength) {
      length = static_cast<std::size_t>(writeDecimal(request.data() + length, static_cast<std::uint64_t>(value)) -
                                        request.data());
    }
  };
  append("\x1b[8;");
  appendNumber(size.rows);
  append(";");
  appendNumber(size.columns);
  append("t");
  writeBytes(fd, {request.data(), length}, patience);
}

bool setAttributes(int fd, const termios& settings) noexcept {
  // TCSANOW: never waits for output a stalled terminal is not taking.
  while (tcsetattr(fd, TCSANOW, &settings) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

void closeDescriptor(int fd) noexcept {
  if (fd >= 0) {
    close(fd);
  }
}

std::uint32_t packed(const winsize& size) noexcept {
  return static_cast<std::uint32_t>(size.ws_col) << 16U | size.ws_row;
}

// ---------------------------------------------------------------------------
// Each change's undo, and what makes it again after a stop. Async-signal-safe.

void undo(Change& change, Patience patience) noexcept {
  const int fd = journal.terminal.load();
  switch (change.kind) {
    case Kind::disposition:
      sigaction(change.first, &change.previous, nullptr);
      break;
    case Kind::descriptor:
      journal.terminal.store(-1);
      closeDescriptor(change.first);
      break;
    case Kind::wakePipe:
      journal.wake.store(-1);
      closeDescriptor(change.second);
      closeDescriptor(change.first);
      break;
    case Kind::settings:
      if (fd >= 0) {
        setAttributes(fd, change.found);
        tcflush(fd, TCIFLUSH);
      }
      break;
    case Kind::screen:
      if (fd >= 0) {
        if (journal.frameOpen.exchange(false)) {
          writeBytes(fd, cancelSequence, patience);
        }
        writeBytes(fd, leaveSequence, patience);
      }
      break;
    case Kind::window:
      if (fd >= 0) {
        requestWindow(fd, change.before, patience);
      }
      break;
  }
}

void redo(const Change& change) noexcept {
  const int fd = journal.terminal.load();
  if (fd < 0) {
    return;
  }
  switch (change.kind) {
    case Kind::settings:
      setAttributes(fd, change.raw);
      break;
    case Kind::screen:
      writeBytes(fd, enterSequence, Patience::atOnce);
      break;
    case Kind::window:
      requestWindow(fd, change.after, Patience::atOnce);
      break;
    default:
      break;
  }
}

bool undoneForStop(Kind kind) noexcept {
  return kind == Kind::settings || kind == Kind::screen || kind == Kind::window;
}

// Every change still in force undone, newest first.
void drain(Patience patience) noexcept {
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    Change& change = journal.changes.at(index - 1);
    if (change.state.exchange(undone) == inForce) {
      undo(change, patience);
    }
  }
}

void undoOne(Change* change, Patience patience) noexcept {
  if (change != nullptr && change->state.exchange(undone) == inForce) {
    undo(*change, patience);
  }
}

void wakeUp() noexcept {
  const int fd = journal.wake.load();
  if (fd >= 0) {
    const char byte = 0;
    if (::write(fd, &byte, 1) < 0) {
      // A full pipe already wakes the wait.
    }
  }
}

// A descriptor above 2, so the standard streams can never land on it.
int aboveStandard(int fd) noexcept {
  if (fd < 0 || fd > 2) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void recordDisposition(int signal, const struct sigaction& previous) noexcept {
  record(Kind::disposition, [&](Change& change) {
    change.first = signal;
    change.previous = previous;
  });
}

constexpr auto windowStep = std::chrono::milliseconds(10);
constexpr int windowSteps = 20;  // at most 200 ms for a window to grow

}  // namespace

// ---------------------------------------------------------------------------
// Set-up, in order. Each step is recorded before the next, so whatever ends
// the process part-way gives back what was done.

TerminalSession::TerminalSession() noexcept {
  installSignalHandling(recordDisposition);

  const int fd = aboveStandard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) {
    return;
  }
  if (isatty(fd) == 0) {
    close(fd);
    return;
  }
  record(Kind::descriptor, [&](Change& change) { change.first = fd; });
  journal.terminal.store(fd);
  descriptor_ = fd;

  int pipeEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
    const int readEnd = aboveStandard(pipeEnds[0]);
    const int writeEnd = aboveStandard(pipeEnds[1]);
    record(Kind::wakePipe, [&](Change& change) {
      change.first = readEnd;
      change.second = writeEnd;
    });
    journal.wake.store(writeEnd);
    wakeRead_ = readEnd;
  }
#ifdef __linux__
  char keyboardType = 0;
  linuxConsole_ = ioctl(fd, KDGKBTYPE, &keyboardType) == 0;
#endif
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    journal.lastSize.store(packed(size));
  }
}

TerminalSession::~TerminalSession() {
  giveBack();
  const SignalBlock block;
  journal.count.store(0);
  journal.frameOpen.store(false);
  journal.resized.store(false);
  journal.resumed.store(false);
}

void TerminalSession::giveBack() noexcept { drain(Patience::wait); }

void giveBackAtOnce() noexcept { drain(Patience::atOnce); }

void TerminalSession::enterRawMode() noexcept {
  if (!available() || find(Kind::settings) != nullptr) {
    return;
  }
  termios found{};
  if (tcgetattr(descriptor_, &found) != 0) {
    return;
  }
  termios raw = found;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  record(Kind::settings, [&](Change& change) {
    change.found = found;
    change.raw = raw;
  });
  setAttributes(descriptor_, raw);
}

void TerminalSession::restoreMode() noexcept { undoOne(find(Kind::settings), Patience::wait); }

void TerminalSession::enterScreen() noexcept {
  if (!available() || find(Kind::screen) != nullptr) {
    return;
  }
  std::size_t sent = 0;
  record(Kind::screen, [&](Change& /*change*/) {
    journal.frameOpen.store(true);
    sent = writeBytes(descriptor_, enterSequence, Patience::atOnce);
  });
  writeBytes(descriptor_, enterSequence.substr(sent), Patience::wait);
  journal.frameOpen.store(false);
}

void TerminalSession::leaveScreen() noexcept {
  undoOne(find(Kind::window), Patience::wait);
  undoOne(find(Kind::screen), Patience::wait);
}

bool TerminalSession::screenEntered() const noexcept {
  const Change* screen = find(Kind::screen);
  return screen != nullptr && screen->state.load() == inForce;
}

namespace {

// One pixel dimension's cells after a grow: the cells that fit in `pixels`
// at the cell size measured before, when the cells grew and the pixels did not.
int shownCells(int cellsBefore, int pixelsBefore, int cellsAfter, int pixelsAfter) noexcept {
  if (cellsBefore <= 0 || cellsAfter <= cellsBefore || pixelsAfter > pixelsBefore) {
    return cellsAfter;
  }
  const long long fit = static_cast<long long>(pixelsAfter) * cellsBefore / pixelsBefore;
  return static_cast<int>(std::min<long long>(fit, cellsAfter));
}

std::optional<WindowMeasure> measure(int fd) noexcept {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowMeasure{{size.ws_col, size.ws_row}, size.ws_xpixel, size.ws_ypixel};
}

}  // namespace

WindowSize shownAfterGrow(const WindowMeasure& before, const WindowMeasure& after) noexcept {
  const bool pixels = before.width > 0 && before.height > 0 && after.width > 0 && after.height > 0;
  if (!pixels) {
    return after.cells;
  }
  return {shownCells(before.cells.columns, before.width, after.cells.columns, after.width),
          shownCells(before.cells.rows, before.height, after.cells.rows, after.height)};
}

std::optional<WindowSize> TerminalSession::growWindow(int columns, int rows) noexcept {
  const std::optional<WindowMeasure> before = measure(descriptor_);
  if (!before || (before->cells.columns >= columns && before->cells.rows >= rows)) {
    return before ? std::optional(before->cells) : std::nullopt;
  }
  const auto fits = [&](const std::optional<WindowMeasure>& size) {
    return size && size->cells.columns >= columns && size->cells.rows >= rows;
  };
  const WindowSize wanted{std::max(columns, before->cells.columns), std::max(rows, before->cells.rows)};
  Change* const change = find(Kind::window) != nullptr ? nullptr : record(Kind::window, [&](Change& window) {
    window.before = before->cells;
    window.after = wanted;
  });
  requestWindow(descriptor_, wanted, Patience::wait);
  std::optional<WindowMeasure> after = before;
  for (int step = 0; step < windowSteps && !fits(after); ++step) {
    const timespec pause{0, std::chrono::nanoseconds(windowStep).count()};
    nanosleep(&pause, nullptr);
    after = measure(descriptor_);
  }
  if (!after) {
    return std::nullopt;
  }
  if (change != nullptr && after->cells == before->cells) {
    change->state.store(undone);  // nothing changed, nothing to put back
  }
  // The pty may have grown where the window did not: only the pixels tell.
  return shownAfterGrow(*before, *after);
}

// ---------------------------------------------------------------------------
// Stop and resume, resize: from the signal handlers.

void holdForStop() noexcept {
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    Change& change = journal.changes.at(index - 1);
    std::uint8_t expected = inForce;
    if (undoneForStop(change.kind) && change.state.compare_exchange_strong(expected, heldForStop)) {
      undo(change, Patience::atOnce);
    }
  }
}

void resumeAfterStop() noexcept {
  const std::size_t count = journal.count.load();
  for (std::size_t index = 0; index < count; ++index) {
    Change& change = journal.changes.at(index);
    std::uint8_t expected = heldForStop;
    const bool held = change.state.compare_exchange_strong(expected, inForce);
    // A stop not seen (SIGSTOP) may have left other settings in force.
    const bool settingsInForce = change.kind == Kind::settings && expected == inForce;
    if (held || settingsInForce) {
      redo(change);
    }
  }
}

void noteResize() noexcept {
  const int fd = journal.terminal.load();
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0) {
    return;
  }
  if (journal.lastSize.exchange(packed(size)) != packed(size)) {
    journal.resized.store(true);
    wakeUp();
  }
}

void noteResume() noexcept {
  journal.resumed.store(true);
  wakeUp();
}

// ---------------------------------------------------------------------------
// The device.

bool TerminalSession::isSameDevice(int fd) const noexcept {
  // Decided by device numbers, without the session ioctl (which emulators
  // and memory checkers do not model). /dev/tty reports a device of its own
  // (5, 0) rather than the terminal's: then the descriptor must be the
  // controlling terminal, which is the only one that tells this process its
  // foreground group.
  if (!available() || isatty(fd) == 0) {
    return false;
  }
  struct stat candidate {};
  struct stat display {};
  if (fstat(fd, &candidate) != 0 || !S_ISCHR(candidate.st_mode) || fstat(descriptor_, &display) != 0) {
    return false;
  }
#ifdef __linux__
  if (display.st_rdev == makedev(5, 0)) {
    return tcgetpgrp(fd) != -1;
  }
#endif
  return candidate.st_rdev == display.st_rdev;
}

std::optional<WindowSize> TerminalSession::windowSize() const noexcept {
  winsize size{};
  if (!available() || ioctl(descriptor_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

std::size_t TerminalSession::writeNow(std::string_view bytes) noexcept {
  return available() ? writeBytes(descriptor_, bytes, Patience::atOnce) : 0;
}

bool TerminalSession::writeAll(std::string_view bytes) noexcept {
  return available() && writeBytes(descriptor_, bytes, Patience::wait) == bytes.size();
}

void TerminalSession::setFrameOpen(bool open) noexcept { journal.frameOpen.store(open); }
bool TerminalSession::frameOpen() const noexcept { return journal.frameOpen.load(); }

void TerminalSession::discardInput() noexcept {
  if (available()) {
    tcflush(descriptor_, TCIFLUSH);
  }
}

void TerminalSession::drainWake() noexcept {
  std::array<char, 64> bytes{};
  while (wakeRead_ >= 0 && read(wakeRead_, bytes.data(), bytes.size()) > 0) {
  }
}

bool TerminalSession::resizePending() const noexcept { return journal.resized.load(); }
bool TerminalSession::resumePending() const noexcept { return journal.resumed.load(); }
bool TerminalSession::takeResize() noexcept { return journal.resized.exchange(false); }
bool TerminalSession::takeResume() noexcept { return journal.resumed.exchange(false); }

}  // namespace pesalibra
