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
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "platform/ecma48/screen_sequences.h"
#include "platform/terminal/signal_handling.h"

#ifdef __linux__
#include <linux/kd.h>
#include <sys/prctl.h>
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
// undo() and remake() below hold each inverse; the set-up steps follow them.
//
// The main program appends with the handled signals blocked, filling a change
// before publishing it; a handler only reads published changes. Each change's
// state moves by atomic exchange, so whichever path takes it first undoes
// it, and nobody undoes it twice.
//
// The terminal's own changes (settings, screen, window) are held, not
// undone for good, by a stop: given back before it when this process is in
// the foreground, left to the shell when it is not. Nothing makes them again
// inside a signal handler; claim() does, in the foreground.

enum class Kind : std::uint8_t { disposition, descriptor, wakePipe, settings, screen, window };

enum State : std::uint8_t {
  inForce = 1,
  undone = 2,
  heldForStop = 3,  // given back for a stop (or taken by the shell meanwhile), to be made again
};

struct Change {
  Kind kind = Kind::disposition;
  std::atomic<std::uint8_t> state{0};
  int first = -1;   // the signal, the descriptor, the pipe's read end
  int second = -1;  // the pipe's write end
  struct sigaction previous {};
  termios found{};
  termios raw{};  // as the terminal reported it once set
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
  std::atomic<bool> held{false};  // some terminal change is heldForStop
  std::atomic<bool> resized{false};
  std::atomic<bool> resumed{false};
  std::atomic<bool> lost{false};             // the terminal given up for good (giveUpTerminal)
  std::atomic<std::uint32_t> continues{0};   // SIGCONTs and stops seen to end
  std::atomic<std::int64_t> resizeFirst{0};  // the first and the last SIGWINCH
  std::atomic<std::int64_t> resizeLast{0};   // not yet repainted, monotonic ns
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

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

bool isTerminalChange(Kind kind) noexcept {
  return kind == Kind::settings || kind == Kind::screen || kind == Kind::window;
}

// Whether this process's group is the terminal's foreground group: the one
// condition under which anything here touches the terminal. Async-signal-safe.
bool inForeground(int fd) noexcept {
  if (fd < 0) {
    return false;
  }
  const pid_t foreground = tcgetpgrp(fd);
  return foreground > 0 && foreground == getpgrp();
}

// Whether this group has the foreground by chance and not as a shell's job:
// the group is orphaned, so no shell can stop it and bring it forward again,
// while the session's leader (the shell that owns the terminal) lives in
// another group. That shell takes the foreground back as soon as it reaps
// the job this program was started in: a subshell that started it and ended
// (`(pesalibra </dev/tty & sleep 1)`), a wrapper that did not wait for it.
// The window's own process (`tmux new pesalibra`, `xterm -e`) leads its
// session and is never borrowing. Async-signal-safe.
bool foregroundBorrowed() noexcept {
  const pid_t leaderGroup = getpgid(getsid(0));
  return leaderGroup > 0 && leaderGroup != getpgrp() && !stopCanHappen();
}

std::int64_t monotonicNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + std::int64_t{now.tv_nsec};
}

// ---------------------------------------------------------------------------
// Writing to the terminal.

enum class Patience : std::uint8_t {
  wait,    // until the terminal takes everything (ending signals stay deliverable)
  atOnce,  // what it takes now; the rest is dropped (signal handlers)
};

enum class Gate : std::uint8_t {
  foreground,  // this process's group in the foreground
  claimed,     // and nothing held for a stop: the program's own frames
};

struct Written {
  std::size_t bytes = 0;
  bool wouldBlock = false;  // stopped because the terminal was full, not because it failed
};

// What the descriptor (non-blocking) takes now. Async-signal-safe.
Written writeSome(int fd, std::string_view bytes) noexcept {
  Written result;
  while (result.bytes < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + result.bytes, bytes.size() - result.bytes);
    if (written > 0) {
      result.bytes += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    result.wouldBlock = written < 0 && errno == EAGAIN;
    break;
  }
  return result;
}

// Writes while `gate` holds, checked with the handled signals blocked before
// every write, so that no stop comes between the check and the write.
// Async-signal-safe with Patience::atOnce.
std::size_t send(int fd, std::string_view bytes, Patience patience, Gate gate) noexcept {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    Written written;
    {
      const SignalBlock block;
      if ((gate == Gate::claimed && journal.held.load()) || !inForeground(fd)) {
        break;
      }
      written = writeSome(fd, bytes.substr(sent));
    }
    sent += written.bytes;
    if (sent == bytes.size() || !written.wouldBlock || patience == Patience::atOnce) {
      break;
    }
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
      break;
    }
  }
  return sent;
}

constexpr std::string_view enterSequence = enterScreenSequence;
constexpr std::string_view leaveSequence = leaveScreenSequence;
// CAN ends a sequence a cut frame left open, so the terminal reads what follows afresh.
constexpr std::string_view cancelSequence = "\x18";

// The xterm window operation that resizes the text area: CSI 8 ; rows ; columns t.
struct WindowRequest {
  std::array<char, 48> bytes{};  // room for two numbers of any size
  std::size_t length = 0;

  explicit WindowRequest(WindowSize size) noexcept {
    append("\x1b[8;");
    appendNumber(size.rows);
    append(";");
    appendNumber(size.columns);
    append("t");
  }
  [[nodiscard]] std::string_view text() const noexcept { return {bytes.data(), length}; }

 private:
  void append(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), bytes.size() - length);
    std::copy_n(text.data(), count, bytes.data() + length);
    length += count;
  }
  void appendNumber(int value) noexcept {
    if (value >= 0 && bytes.size() - length >= maxDecimalLength) {
      length = static_cast<std::size_t>(writeDecimal(bytes.data() + length, static_cast<std::uint64_t>(value)) -
                                        bytes.data());
    }
  }
};

bool setAttributes(int fd, const termios& settings) noexcept {
  // TCSANOW: never waits for output a stalled terminal is not taking.
  while (tcsetattr(fd, TCSANOW, &settings) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool sameSettings(const termios& a, const termios& b) noexcept {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

void closeDescriptor(int fd) noexcept {
  if (fd >= 0) {
    close(fd);
  }
}

// ---------------------------------------------------------------------------
// Each change's undo, and what makes it again after a stop.

// Async-signal-safe with Patience::atOnce. The terminal's changes are undone
// only in the foreground: in the background the terminal is the shell's.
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
      if (inForeground(fd)) {
        setAttributes(fd, change.found);
        tcflush(fd, TCIFLUSH);
      }
      break;
    case Kind::screen:
      if (journal.frameOpen.exchange(false)) {
        send(fd, cancelSequence, patience, Gate::foreground);
      }
      send(fd, leaveSequence, patience, Gate::foreground);
      break;
    case Kind::window:
      send(fd, WindowRequest(change.before).text(), patience, Gate::foreground);
      break;
  }
}

// Every held change made again, oldest first. The main program only.
void remake() noexcept {
  const int fd = journal.terminal.load();
  const std::size_t count = journal.count.load();
  for (std::size_t index = 0; index < count; ++index) {
    Change& change = journal.changes.at(index);
    std::uint8_t expected = heldForStop;
    if (!change.state.compare_exchange_strong(expected, inForce)) {
      continue;
    }
    switch (change.kind) {
      case Kind::settings:
        setAttributes(fd, change.raw);
        break;
      case Kind::screen:
        journal.frameOpen.store(true);
        send(fd, enterSequence, Patience::wait, Gate::claimed);
        journal.frameOpen.store(false);
        break;
      case Kind::window:
        send(fd, WindowRequest(change.after).text(), Patience::wait, Gate::claimed);
        break;
      default:
        break;
    }
  }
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

// The terminal's changes in force become held: undone first when `giveBack`
// (this process in the foreground, about to stop), left as they are when the
// shell has the terminal. A frame in progress is over either way.
// Async-signal-safe.
void hold(bool giveBack) noexcept {
  journal.held.store(true);
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    Change& change = journal.changes.at(index - 1);
    std::uint8_t expected = inForce;
    if (isTerminalChange(change.kind) && change.state.compare_exchange_strong(expected, heldForStop) && giveBack) {
      undo(change, Patience::atOnce);
    }
  }
  journal.frameOpen.store(false);
}

// The terminal is this program's no more, and never will be again (its
// group orphaned, the shell's foreground now or in a moment): what it still
// shows of this program's is put back at once, from the background too,
// since nobody else will. Raw mode only while the settings still read as
// set (a shell that has put its own keeps them); the screen and the window
// while still entered. With SIGTTOU blocked the kernel lets these through.
// Async-signal-safe.
void giveUpTerminal() noexcept {
  const SignalBlock block;
  journal.lost.store(true);
  const int fd = journal.terminal.load();
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    Change& change = journal.changes.at(index - 1);
    if (!isTerminalChange(change.kind) || change.state.exchange(undone) != inForce || fd < 0) {
      continue;
    }
    termios now{};
    switch (change.kind) {
      case Kind::settings:
        if (tcgetattr(fd, &now) == 0 && sameSettings(now, change.raw)) {
          setAttributes(fd, change.found);
        }
        break;
      case Kind::screen:
        if (journal.frameOpen.exchange(false)) {
          writeSome(fd, cancelSequence);
        }
        writeSome(fd, leaveSequence);
        break;
      case Kind::window:
        writeSome(fd, WindowRequest(change.before).text());
        break;
      default:
        break;
    }
  }
  journal.held.store(false);
  journal.frameOpen.store(false);
}

bool anyInForce() noexcept {
  for (std::size_t index = journal.count.load(); index > 0; --index) {
    const Change& change = journal.changes.at(index - 1);
    if (isTerminalChange(change.kind) && change.state.load() == inForce) {
      return true;
    }
  }
  return false;
}

// Raw mode is still what the terminal has.
bool settingsAsSet(int fd) noexcept {
  const Change* settings = find(Kind::settings);
  termios now{};
  if (settings == nullptr || settings->state.load() != inForce || tcgetattr(fd, &now) != 0) {
    return true;
  }
  return sameSettings(now, settings->raw);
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

// ---------------------------------------------------------------------------
// The signal handling's hooks. Async-signal-safe.

void giveBackAtOnce() noexcept { drain(Patience::atOnce); }

void beforeStop() noexcept { hold(inForeground(journal.terminal.load())); }

// After a stop of this program's own, the terminal is held and the program
// claims it when it next needs it. A SIGCONT with nothing held followed a
// stop this program did not see (SIGSTOP), or none at all: it changes
// nothing unless the shell took the terminal meanwhile (it is in the
// background now, or raw mode is gone).
//
// A parent's death sends SIGCONT too (the parent-death signal): if this
// group was left with the foreground it only borrowed, the terminal is
// given up at once, before the shell reads the settings as its own.
void continued() noexcept {
  journal.continues.fetch_add(1);
  if (!journal.lost.load() && anyInForce() && foregroundBorrowed()) {
    giveUpTerminal();
    wakeUp();
    return;
  }
  if (!journal.held.load()) {
    const int fd = journal.terminal.load();
    if (!anyInForce() || (inForeground(fd) && settingsAsSet(fd))) {
      return;
    }
    hold(false);
  }
  wakeUp();
}

void resized() noexcept {
  const std::int64_t now = monotonicNanoseconds();
  if (!journal.resized.load()) {
    journal.resizeFirst.store(now);
  }
  journal.resizeLast.store(now);
  journal.resized.store(true);
  wakeUp();
}

void recordDisposition(int signal, const struct sigaction& previous) noexcept {
  record(Kind::disposition, [&](Change& change) {
    change.first = signal;
    change.previous = previous;
  });
}

// ---------------------------------------------------------------------------

// A descriptor above 2, so the standard streams can never land on it.
int aboveStandard(int fd) noexcept {
  if (fd < 0 || fd > 2) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// The job stopped as one that needs its terminal, with SIGTTOU to its whole
// group (as the kernel does for a job writing from the background); returns
// once it runs again. False when no stop happened.
bool stopForTerminal() noexcept {
  const std::uint32_t before = journal.continues.load();
  kill(0, SIGTTOU);
  return journal.continues.load() != before;
}

constexpr auto windowStep = std::chrono::milliseconds(10);
constexpr int windowSteps = 20;  // at most 200 ms for a window to grow

constexpr std::int64_t millisecond = 1'000'000;

void writeError(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up, in order. Each step is recorded before the next, so whatever ends
// the process part-way gives back what was done.

TerminalSession::TerminalSession() noexcept {
  installSignalHandling({.giveBack = giveBackAtOnce,
                         .beforeStop = beforeStop,
                         .continued = continued,
                         .resized = resized,
                         .record = recordDisposition});

  const int fd = aboveStandard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0 || isatty(fd) == 0) {
    closeDescriptor(fd);
    absence_ = Absence::noTerminal;
    return;
  }
  // A job in the background that no shell can bring to the foreground, or
  // one that has the foreground only until its shell takes it back.
  if (startedAsAsynchronousList() || (inForeground(fd) ? foregroundBorrowed() : !stopCanHappen())) {
    close(fd);
    absence_ = Absence::background;
    return;
  }
  record(Kind::descriptor, [&](Change& change) { change.first = fd; });
  journal.terminal.store(fd);
  descriptor_ = fd;
#ifdef __linux__
  // The parent's death may leave this group with a foreground it only
  // borrowed: a SIGCONT then says so at once (see continued()). Nothing to
  // undo: it lasts until this process ends, and it execs nothing.
  prctl(PR_SET_PDEATHSIG, SIGCONT);
#endif
  parent_ = getppid();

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
}

TerminalSession::~TerminalSession() {
  giveBack();
  const SignalBlock block;
  journal.count.store(0);
  journal.frameOpen.store(false);
  journal.held.store(false);
  journal.resized.store(false);
  journal.resumed.store(false);
  journal.lost.store(false);
}

void TerminalSession::giveBack() noexcept { drain(Patience::wait); }

bool TerminalSession::claim() noexcept {
  if (!available() || lost_) {
    return false;
  }
  for (;;) {
    // Orphaned and in the background, or with a foreground only borrowed
    // (looked at again when the parent changed): never this program's again.
    const bool foreground = inForeground(descriptor_);
    const pid_t parent = getppid();
    if (journal.lost.load() ||
        ((!foreground || parent != parent_) && (foreground ? foregroundBorrowed() : !stopCanHappen()))) {
      giveUpTerminal();
      lost_ = true;
      absence_ = Absence::background;
      return false;
    }
    parent_ = parent;
    if (!foreground) {
      hold(false);  // whatever looked set up is the shell's now
      if (!stopForTerminal()) {
        lost_ = true;
        return false;
      }
      continue;  // runs again: in the foreground, or continued in the background
    }
    if (!journal.held.exchange(false)) {
      return true;
    }
    remake();  // a stop meanwhile holds again, and the loop makes it again
    journal.resumed.store(true);
  }
}

bool TerminalSession::held() const noexcept { return journal.held.load(); }

void TerminalSession::enterRawMode(SignalKeys keys) noexcept {
  if (!available() || find(Kind::settings) != nullptr || !claim()) {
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
  if (keys == SignalKeys::kept) {
    raw.c_lflag |= ISIG;
  }
  record(Kind::settings, [&](Change& change) {
    change.found = found;
    change.raw = raw;
    setAttributes(descriptor_, raw);
    // As the terminal took them: what a later look compares with.
    tcgetattr(descriptor_, &change.raw);
  });
}

void TerminalSession::restoreMode() noexcept { undoOne(find(Kind::settings), Patience::wait); }

void TerminalSession::enterScreen() noexcept {
  if (!available() || find(Kind::screen) != nullptr || !claim()) {
    return;
  }
  std::size_t sent = 0;
  record(Kind::screen, [&](Change& /*change*/) {
    journal.frameOpen.store(true);
    sent = send(descriptor_, enterSequence, Patience::atOnce, Gate::claimed);
  });
  send(descriptor_, enterSequence.substr(sent), Patience::wait, Gate::claimed);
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
  if (!before || (before->cells.columns >= columns && before->cells.rows >= rows) || !claim()) {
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
  send(descriptor_, WindowRequest(wanted).text(), Patience::wait, Gate::claimed);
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
  return available() ? send(descriptor_, bytes, Patience::atOnce, Gate::claimed) : 0;
}

bool TerminalSession::writeAll(std::string_view bytes) noexcept {
  return available() && send(descriptor_, bytes, Patience::wait, Gate::claimed) == bytes.size();
}

void TerminalSession::setFrameOpen(bool open) noexcept { journal.frameOpen.store(open); }
bool TerminalSession::frameOpen() const noexcept { return journal.frameOpen.load(); }

void TerminalSession::discardInput() noexcept {
  if (claim()) {
    tcflush(descriptor_, TCIFLUSH);
  }
}

void TerminalSession::drainWake() noexcept {
  std::array<char, 64> bytes{};
  while (wakeRead_ >= 0 && read(wakeRead_, bytes.data(), bytes.size()) > 0) {
  }
}

bool TerminalSession::resizePending() const noexcept { return journal.resized.load(); }

bool TerminalSession::takeResizeWhenDue() noexcept {
  if (!journal.resized.load() || millisecondsUntilResize() > 0) {
    return false;
  }
  return journal.resized.exchange(false);
}

int TerminalSession::millisecondsUntilResize() const noexcept {
  if (!journal.resized.load()) {
    return -1;
  }
  const std::int64_t due = std::min(journal.resizeLast.load() + resizeQuietMilliseconds * millisecond,
                                    journal.resizeFirst.load() + resizeLongestMilliseconds * millisecond);
  const std::int64_t left = due - monotonicNanoseconds();
  return left <= 0 ? -1 : static_cast<int>((left + millisecond - 1) / millisecond);
}

bool TerminalSession::resumePending() const noexcept { return journal.resumed.load(); }
bool TerminalSession::takeResume() noexcept { return journal.resumed.exchange(false); }

// ---------------------------------------------------------------------------
// Telling a person why.

void TerminalSession::explain() noexcept {
  if (explained_ || screenEntered()) {
    return;
  }
  std::string_view reason;
  std::string tooSmallLine;
  if (absence_ == Absence::noTerminal) {
    reason = "pesalibra: the form needs a terminal, and this process has none";
  } else if (absence_ == Absence::background) {
    reason =
        "pesalibra: the form needs the terminal, and this process runs in the background where no shell can "
        "bring it to the foreground";
  } else if (tooSmall_ && isatty(STDERR_FILENO) == 1) {
    tooSmallLine = tooSmall_->line();
    reason = tooSmallLine;
  } else {
    return;
  }
  explained_ = true;
  writeError(reason);
  // A terminal in raw mode does not turn a line feed into a new line.
  termios error{};
  const bool translated =
      tcgetattr(STDERR_FILENO, &error) != 0 || ((error.c_oflag & OPOST) != 0 && (error.c_oflag & ONLCR) != 0);
  writeError(translated ? "\n" : "\r\n");
}

}  // namespace pesalibra
