// The terminal session's journal on a pseudo-terminal that a forked child
// takes as its controlling terminal: every change undone in reverse, once,
// whichever way the give-back comes; a stop undoes the terminal's changes and
// a resume makes them again; the signal dispositions come back as found.
// The test reads what the child sent from the master and the settings from
// the slave, and the child reports what it saw of itself through its exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/terminal_session.h"

namespace pesalibra {
namespace {

constexpr std::string_view enter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m";
constexpr std::string_view leave = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h";

std::string repeated(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

struct ChildRun {
  int status = -1;     // the child's exit status: 0 when all it checked held
  std::string output;  // everything it sent to the terminal
};

// Runs `body` in a child whose controlling terminal is a fresh pty, given
// the pty's descriptor; the body's result is the child's exit status.
ChildRun runOnPty(const std::function<int(int slave)>& body) {
  ChildRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    if (setsid() < 0) _exit(100);
    const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (slave < 0) _exit(101);
    _exit(body(slave));
  }
  // Read until the child has gone and its side is closed.
  std::array<char, 4096> buffer{};
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t got = read(master, buffer.data(), buffer.size());
    if (got <= 0) break;
    run.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  close(master);
  return run;
}

TEST(TerminalSessionTest, EveryGiveBackUndoesEachChangeOnceInReverse) {
  const ChildRun run = runOnPty([](int slave) {
    termios found{};
    {
      TerminalSession session;
      if (!session.available()) return 1;
      tcgetattr(slave, &found);
      session.enterRawMode();
      session.enterScreen();
      termios raw{};
      tcgetattr(slave, &raw);
      if ((raw.c_lflag & (ECHO | ICANON | ISIG)) != 0) return 2;
      session.giveBack();
      termios back{};
      tcgetattr(slave, &back);
      if (!sameSettings(back, found)) return 3;
      session.giveBack();  // a second end path finds nothing left to undo
      giveBackAtOnce();
    }  // and so does the session's own end
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, repeated({enter, leave})) << ::testing::PrintToString(run.output);
}

TEST(TerminalSessionTest, StopUndoesTheTerminalsChangesAndResumeMakesThemAgain) {
  const ChildRun run = runOnPty([](int slave) {
    TerminalSession session;
    if (!session.available()) return 1;
    termios found{};
    tcgetattr(slave, &found);
    session.enterRawMode();
    session.enterScreen();
    holdForStop();
    termios stopped{};
    tcgetattr(slave, &stopped);
    if (!sameSettings(stopped, found)) return 2;
    if (session.screenEntered()) return 3;  // not in force while stopped
    resumeAfterStop();
    termios resumed{};
    tcgetattr(slave, &resumed);
    if ((resumed.c_lflag & (ECHO | ICANON | ISIG)) != 0) return 4;
    if (!session.screenEntered()) return 5;
    session.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, repeated({enter, leave, enter, leave})) << ::testing::PrintToString(run.output);
}

TEST(TerminalSessionTest, SignalDispositionsComeBackAsFound) {
  const ChildRun run = runOnPty([](int /*slave*/) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGUSR2, &ignore, nullptr);  // ignored at start: left alone
    const auto handler = [](int signal) {
      struct sigaction now {};
      sigaction(signal, nullptr, &now);
      return now.sa_handler;
    };
    {
      TerminalSession session;
      if (handler(SIGUSR1) == SIG_DFL || handler(SIGRTMIN) == SIG_DFL || handler(SIGTERM) == SIG_DFL) return 1;
      if (handler(SIGPIPE) != SIG_IGN) return 2;
      if (handler(SIGUSR2) != SIG_IGN) return 3;
      session.giveBack();
      if (handler(SIGUSR1) != SIG_DFL || handler(SIGRTMIN) != SIG_DFL || handler(SIGTERM) != SIG_DFL) return 4;
      if (handler(SIGPIPE) != SIG_DFL) return 5;
      if (handler(SIGUSR2) != SIG_IGN) return 6;
    }
    return 0;
  });
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace pesalibra
