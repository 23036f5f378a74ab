#include "platform/terminal/signal_handling.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "base/decimal.h"

namespace pesalibra {
namespace {

// Written with every handled signal blocked, before any handler that reads them is installed.
constinit SignalHooks hooks{};

// Signals the kernel sends for a fault in this program: handled even when
// ignored at start, since the kernel ends the process by them regardless.
constexpr std::array crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool isCrashSignal(int signal) noexcept {
  for (const int crash : crashSignals) {
    if (crash == signal) {
      return true;
    }
  }
  return false;
}

// Signals whose default action does not end the process, or that are ours
// for something else.
bool endsByDefault(int signal) noexcept {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGPIPE:
      return false;
    default:
      return true;
  }
}

void setDefault(int signal) noexcept {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
}

void unblock(int signal) noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The terminal back, then the end the signal would have brought.
void onEndingSignal(int signal) {
  hooks.giveBack();
  setDefault(signal);
  unblock(signal);
  static_cast<void>(raise(signal));
  _exit(128 + signal);  // not reached: the default action ends the process
}

// The parent of `pid` as /proc tells it; -1 when it cannot be read.
// Async-signal-safe: open, read and close only.
pid_t parentOf(pid_t pid) noexcept {
  std::array<char, 32> path{};
  constexpr std::string_view prefix = "/proc/";
  std::size_t length = 0;
  for (const char c : prefix) {
    path[length++] = c;
  }
  length = static_cast<std::size_t>(writeDecimal(path.data() + length, static_cast<std::uint64_t>(pid)) - path.data());
  for (const char c : std::string_view("/stat")) {
    path[length++] = c;
  }
  const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  std::array<char, 512> stat{};
  const ssize_t got = read(fd, stat.data(), stat.size() - 1);
  close(fd);
  if (got <= 0) {
    return -1;
  }
  // "pid (name) state ppid ...": the name may hold anything, so from the last ')'.
  std::size_t at = static_cast<std::size_t>(got);
  while (at > 0 && stat[at - 1] != ')') {
    --at;
  }
  if (at == 0) {
    return -1;
  }
  at += 3;  // " S "
  pid_t parent = 0;
  bool any = false;
  for (; at < static_cast<std::size_t>(got) && stat[at] >= '0' && stat[at] <= '9'; ++at) {
    parent = parent * 10 + (stat[at] - '0');
    any = true;
  }
  return any ? parent : -1;
}

}  // namespace

bool stopCanHappen() noexcept {
  // Looked at through this process's ancestors in its group: a shell job's
  // group holds the job's processes, whose first parent outside it is the shell.
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t parent = getppid();
  for (int depth = 0; depth < 64 && parent > 0; ++depth) {
    const pid_t parentGroup = getpgid(parent);
    if (parentGroup < 0) {
      return false;
    }
    if (parentGroup != group) {
      return getsid(parent) == session;
    }
    parent = parentOf(parent);
  }
  return false;
}

bool startedAsAsynchronousList() noexcept {
  // The dispositions found at start: an ignored SIGINT or SIGQUIT is kept.
  const auto ignored = [](int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
  };
  return getpgrp() != getpid() && ignored(SIGINT) && ignored(SIGQUIT);
}

namespace {

// SIGTSTP, SIGTTIN, SIGTTOU: where a stop cannot happen nothing changes
// (Ctrl+C stays a key); otherwise the terminal is given back for the stop
// itself. Nothing is set up again here: the handler runs with every signal
// blocked, and the kernel lets a process that blocks SIGTTOU change the
// terminal from the background. The program does it when it next needs the
// terminal, and only in the foreground.
void onStop(int signal) {
  const int savedErrno = errno;
  if (stopCanHappen()) {
    hooks.beforeStop();
    struct sigaction ours {};
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, &ours);
    unblock(signal);
    // Stops here until SIGCONT; the kernel drops it if the group has been orphaned meanwhile.
    static_cast<void>(raise(signal));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(signal, &ours, nullptr);
    hooks.continued();
  }
  errno = savedErrno;
}

void onContinue(int /*signal*/) {
  const int savedErrno = errno;
  hooks.continued();
  errno = savedErrno;
}

void onResize(int /*signal*/) {
  const int savedErrno = errno;
  hooks.resized();
  errno = savedErrno;
}

void writeError(std::string_view line) noexcept {
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere left to say it.
  }
}

[[noreturn]] void onTerminate() noexcept {
  hooks.giveBack();
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      writeError("pesalibra: out of memory\n");
    } catch (...) {
      // Any other exception ends the program by abort() alone.
    }
  }
  std::abort();
}

void atExit() noexcept { hooks.giveBack(); }

void install(int signal, void (*handler)(int), int flags, bool keepIgnored, DispositionRecorder record) noexcept {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0) {
    return;  // reserved by the C library
  }
  if (keepIgnored && previous.sa_handler == SIG_IGN) {
    return;  // ignored by whoever started the program (nohup, a background job)
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handledSignals();
  action.sa_flags = flags;
  if (sigaction(signal, &action, nullptr) == 0) {
    record(signal, previous);
  }
}

}  // namespace

sigset_t handledSignals() noexcept {
  sigset_t set;
  sigfillset(&set);
  return set;
}

SignalBlock::SignalBlock() noexcept {
  const sigset_t set = handledSignals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void installSignalHandling(const SignalHooks& given) noexcept {
  {
    const SignalBlock block;
    hooks = given;
  }
  const DispositionRecorder record = hooks.record;
  {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, &previous) == 0) {
      record(SIGPIPE, previous);
    }
  }
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (!endsByDefault(signal)) {
      continue;
    }
    const bool crash = isCrashSignal(signal);
    install(signal, onEndingSignal, crash ? static_cast<int>(SA_RESETHAND) : SA_RESTART, !crash, record);
  }
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    install(stop, onStop, SA_RESTART, true, record);
  }
  install(SIGCONT, onContinue, SA_RESTART, false, record);
  install(SIGWINCH, onResize, SA_RESTART, false, record);

  static bool processHandlersSet = false;
  if (!processHandlersSet) {
    processHandlersSet = true;
    std::set_terminate(onTerminate);
    static_cast<void>(std::atexit(atExit));
  }
}

}  // namespace pesalibra
