#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string_view>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace pesalibra {
namespace {

// Room for the sequence that gives the screen back, window restore included.
using SequenceBuffer = std::array<char, 96>;

// What the signal handlers need, kept where they can reach it without locks.
// The main program changes it only with the terminal's signals blocked.
struct SharedState {
  std::atomic<int> terminal{-1};
  std::atomic<int> wake{-1};  // write end of the self-pipe
  std::atomic<bool> raw{false};
  std::atomic<bool> screen{false};
  std::atomic<bool> resized{false};
  std::atomic<bool> resumed{false};
  termios saved{};
  termios rawSettings{};
  SequenceBuffer leave{};
  std::atomic<std::size_t> leaveLength{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

constinit SharedState shared;

constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m";
// Cursor home before the erase, so a terminal without an alternate screen
// ends cleared with the cursor in the top-left corner.
constexpr std::string_view leaveSequence = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h";

constexpr std::array terminationSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Everything whose handler writes to the terminal or changes its state.
constexpr std::array asynchronousSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

constexpr auto windowStep = std::chrono::milliseconds(10);
constexpr int windowSteps = 20;  // at most 200 ms for a window to grow

sigset_t asynchronousSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : asynchronousSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

// Blocks the terminal's signals for the lifetime of the object.
class SignalBlock {
 public:
  SignalBlock() noexcept {
    const sigset_t set = asynchronousSet();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_{};
};

// Async-signal-safe: write() until done, repeating after EINTR.
bool writeAll(int fd, const char* data, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool setAttributes(int fd, int when, const termios& settings) noexcept {
  while (tcsetattr(fd, when, &settings) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Gives the terminal back, async-signal-safely: what is still taken is given
// back once, so calling it again (from a later handler, the terminate or the
// exit handler) writes nothing more.
void giveBackNow() noexcept {
  const int fd = shared.terminal.load();
  if (fd < 0) {
    return;
  }
  if (shared.screen.exchange(false)) {
    writeAll(fd, shared.leave.data(), shared.leaveLength.load());
  }
  if (shared.raw.exchange(false)) {
    setAttributes(fd, TCSAFLUSH, shared.saved);
  }
}

void wakeUp() noexcept {
  const int fd = shared.wake.load();
  if (fd >= 0) {
    const char byte = 0;
    if (::write(fd, &byte, 1) < 0) {
      // A full pipe already wakes the wait.
    }
  }
}

// Ends the process by `signal` with its default action.
void reraise(int signal) noexcept {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  static_cast<void>(raise(signal));
}

// SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash signals: the terminal back,
// then the end the signal would have brought (the shell sees 128 + n).
void onEndingSignal(int signal) {
  giveBackNow();
  reraise(signal);
}

// SIGTSTP: the terminal back while stopped, taken again on resuming.
void onSuspend(int /*signal*/) {
  const int savedErrno = errno;
  const bool wasRaw = shared.raw.load();
  const bool wasScreen = shared.screen.load();
  giveBackNow();

  struct sigaction ours {};
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(SIGTSTP, &defaultAction, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  static_cast<void>(raise(SIGTSTP));  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);

  const int fd = shared.terminal.load();
  if (fd >= 0) {
    if (wasRaw && setAttributes(fd, TCSANOW, shared.rawSettings)) {
      shared.raw.store(true);
    }
    if (wasScreen) {
      writeAll(fd, enterSequence.data(), enterSequence.size());
      shared.screen.store(true);
    }
  }
  shared.resumed.store(true);
  wakeUp();
  errno = savedErrno;
}

void onContinue(int /*signal*/) {
  const int savedErrno = errno;
  // A stop this program did not see (SIGSTOP) may have left the shell's
  // settings in force.
  const int fd = shared.terminal.load();
  if (fd >= 0 && shared.raw.load()) {
    setAttributes(fd, TCSANOW, shared.rawSettings);
  }
  shared.resumed.store(true);
  wakeUp();
  errno = savedErrno;
}

void onResize(int /*signal*/) {
  const int savedErrno = errno;
  shared.resized.store(true);
  wakeUp();
  errno = savedErrno;
}

[[noreturn]] void onTerminate() noexcept {
  giveBackNow();
  std::abort();
}

void atExit() noexcept { giveBackNow(); }

// Dispositions found before install(), put back by uninstall().
struct SavedAction {
  int signal = 0;
  struct sigaction action {};
};
constexpr std::size_t otherHandledSignals = 3;  // SIGTSTP, SIGCONT, SIGWINCH
std::array<SavedAction, terminationSignals.size() + crashSignals.size() + otherHandledSignals> savedActions{};
std::size_t savedActionCount = 0;

void installHandler(int signal, void (*handler)(int), int flags, bool keepIgnored) noexcept {
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  if (keepIgnored && previous.sa_handler == SIG_IGN) {
    // Ignored by whoever started the program (nohup, a background job).
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = asynchronousSet();
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
  savedActions.at(savedActionCount++) = {signal, previous};
}

void install() noexcept {
  for (const int signal : terminationSignals) {
    installHandler(signal, onEndingSignal, SA_RESTART, true);
  }
  for (const int signal : crashSignals) {
    installHandler(signal, onEndingSignal, static_cast<int>(SA_RESETHAND), false);
  }
  installHandler(SIGTSTP, onSuspend, SA_RESTART, true);
  installHandler(SIGCONT, onContinue, SA_RESTART, false);
  installHandler(SIGWINCH, onResize, SA_RESTART, false);

  static bool processHandlersSet = false;
  if (!processHandlersSet) {
    processHandlersSet = true;
    std::set_terminate(onTerminate);
    static_cast<void>(std::atexit(atExit));
  }
}

void uninstall() noexcept {
  while (savedActionCount > 0) {
    const SavedAction& saved = savedActions.at(--savedActionCount);
    sigaction(saved.signal, &saved.action, nullptr);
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

void appendNumber(SequenceBuffer& buffer, std::size_t& length, int value) noexcept {
  const auto result = std::to_chars(buffer.data() + length, buffer.data() + buffer.size(), value);
  length = static_cast<std::size_t>(result.ptr - buffer.data());
}

void append(SequenceBuffer& buffer, std::size_t& length, std::string_view text) noexcept {
  const std::size_t count = std::min(text.size(), buffer.size() - length);
  std::copy_n(text.data(), count, buffer.data() + length);
  length += count;
}

// The xterm window operation that resizes the text area: CSI 8 ; rows ; columns t.
void appendWindowRequest(SequenceBuffer& buffer, std::size_t& length, WindowSize size) noexcept {
  append(buffer, length, "\x1b[8;");
  appendNumber(buffer, length, size.rows);
  append(buffer, length, ";");
  appendNumber(buffer, length, size.columns);
  append(buffer, length, "t");
}

}  // namespace

Terminal::Terminal() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  const int fd = aboveStandard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) {
    return;
  }
  if (isatty(fd) == 0) {
    close(fd);
    return;
  }
  int pipeEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return;
  }
  descriptor_ = fd;
  wakeRead_ = aboveStandard(pipeEnds[0]);
  const int wakeWrite = aboveStandard(pipeEnds[1]);
#ifdef __linux__
  char keyboardType = 0;
  linuxConsole_ = ioctl(fd, KDGKBTYPE, &keyboardType) == 0;
#endif
  {
    const SignalBlock block;
    shared.terminal.store(fd);
    shared.wake.store(wakeWrite);
  }
  updateLeaveSequence();
  install();
}

Terminal::~Terminal() {
  if (!available()) {
    return;
  }
  leaveScreen();
  restoreMode();
  int wakeWrite = -1;
  {
    const SignalBlock block;
    shared.terminal.store(-1);
    wakeWrite = shared.wake.exchange(-1);
  }
  uninstall();
  close(wakeWrite);
  close(wakeRead_);
  close(descriptor_);
}

bool Terminal::isSameDevice(int fd) const noexcept {
  // /dev/tty reports its own device number, not the terminal's, so the
  // comparison goes through the session: only the controlling terminal
  // answers with this process's session.
  if (!available() || isatty(fd) == 0) {
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
    return false;
  }
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0) && tcgetsid(descriptor_) == session;
}

void Terminal::enterRawMode() noexcept {
  if (!available()) {
    return;
  }
  const SignalBlock block;
  if (!settingsSaved_) {
    if (tcgetattr(descriptor_, &shared.saved) != 0) {
      return;
    }
    settingsSaved_ = true;
    shared.rawSettings = shared.saved;
    cfmakeraw(&shared.rawSettings);
    shared.rawSettings.c_cc[VMIN] = 0;
    shared.rawSettings.c_cc[VTIME] = 0;
  }
  if (setAttributes(descriptor_, TCSANOW, shared.rawSettings)) {
    shared.raw.store(true);
  }
}

void Terminal::restoreMode() noexcept {
  if (!available()) {
    return;
  }
  const SignalBlock block;
  if (shared.raw.exchange(false)) {
    setAttributes(descriptor_, TCSAFLUSH, shared.saved);
  }
}

void Terminal::enterScreen() noexcept {
  if (!available()) {
    return;
  }
  const SignalBlock block;
  writeAll(descriptor_, enterSequence.data(), enterSequence.size());
  shared.screen.store(true);
}

void Terminal::leaveScreen() noexcept {
  if (!available()) {
    return;
  }
  const SignalBlock block;
  if (shared.screen.exchange(false)) {
    writeAll(descriptor_, shared.leave.data(), shared.leaveLength.load());
  }
}

bool Terminal::screenEntered() const noexcept { return shared.screen.load(); }

std::optional<WindowSize> Terminal::windowSize() const noexcept {
  winsize size{};
  if (!available() || ioctl(descriptor_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

std::optional<WindowSize> Terminal::growWindow(int columns, int rows) noexcept {
  const std::optional<WindowSize> before = windowSize();
  if (!before || (before->columns >= columns && before->rows >= rows)) {
    return before;
  }
  const auto fits = [&](const std::optional<WindowSize>& size) {
    return size && size->columns >= columns && size->rows >= rows;
  };
  SequenceBuffer request{};
  std::size_t length = 0;
  appendWindowRequest(request, length, {std::max(columns, before->columns), std::max(rows, before->rows)});
  write({request.data(), length});
  std::optional<WindowSize> after = before;
  for (int step = 0; step < windowSteps && !fits(after); ++step) {
    const timespec pause{0, std::chrono::nanoseconds(windowStep).count()};
    nanosleep(&pause, nullptr);
    after = windowSize();
  }
  if (after != before && !originalSize_) {
    originalSize_ = before;
    updateLeaveSequence();
  }
  return after;
}

bool Terminal::write(std::string_view bytes) noexcept {
  if (!available()) {
    return false;
  }
  const SignalBlock block;
  return writeAll(descriptor_, bytes.data(), bytes.size());
}

void Terminal::discardInput() noexcept {
  if (available()) {
    tcflush(descriptor_, TCIFLUSH);
  }
}

void Terminal::drainWake() noexcept {
  std::array<char, 64> bytes{};
  while (wakeRead_ >= 0 && read(wakeRead_, bytes.data(), bytes.size()) > 0) {
  }
}

bool Terminal::resizePending() const noexcept { return shared.resized.load(); }
bool Terminal::resumePending() const noexcept { return shared.resumed.load(); }
bool Terminal::takeResize() noexcept { return shared.resized.exchange(false); }
bool Terminal::takeResume() noexcept { return shared.resumed.exchange(false); }

void Terminal::updateLeaveSequence() noexcept {
  SequenceBuffer buffer{};
  std::size_t length = 0;
  append(buffer, length, leaveSequence);
  if (originalSize_) {
    appendWindowRequest(buffer, length, *originalSize_);
  }
  const SignalBlock block;
  shared.leave = buffer;
  shared.leaveLength.store(length);
}

}  // namespace pesalibra
