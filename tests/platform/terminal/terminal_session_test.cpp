// The terminal session's journal on a pseudo-terminal that a forked child
// takes as its controlling terminal: every change undone in reverse, once,
// whichever way the give-back comes; a stop undoes the terminal's changes and
// a resume makes them again; the signal dispositions come back as found;
// writes and frames a slow terminal takes in small pieces arrive whole.
// The test reads what the child sent from the master and the settings from
// the slave, and the child reports what it saw of itself through its exit status.

#include <dirent.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_session.h"
#include "support/code_page_437.h"
#include "support/support.h"
#include "support/terminal_model.h"

namespace pesalibra {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view enter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m\x1b[?1l\x1b>";
constexpr std::string_view leave = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h\x1b[?1l\x1b>";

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
// `answer` plays the terminal: it sees everything the child sent so far and
// may act on the master.
ChildRun runOnPty(const std::function<int(int slave)>& body,
                  const std::function<void(int master, const std::string& sent)>& answer = {},
                  const winsize& size = {}) {
  ChildRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  if (size.ws_row != 0) ioctl(master, TIOCSWINSZ, &size);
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
    if (answer) answer(master, run.output);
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
      // A second end path finds nothing left to undo, and neither does the
      // session's own end.
      session.giveBack();
    }
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, repeated({enter, leave})) << ::testing::PrintToString(run.output);
}

// ---------------------------------------------------------------------------
// Job control. The test's child is a shell with job control on a fresh pty:
// the session leader, it runs the job in a process group of its own with the
// terminal's foreground, then acts on it as a shell does (takes the terminal
// back when the job stops, `bg` is SIGCONT with the terminal kept, `fg` is
// the terminal handed over and SIGCONT). The job's and the shell's checks
// come back as the child's exit status.

// The signal that stopped `job`, or 0 when it ended (or the wait failed).
int stopOf(pid_t job) {
  int status = 0;
  if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 0;
  return WSTOPSIG(status);
}

// The job's exit status; 90 when it did not end normally.
int endOf(pid_t job) {
  int status = 0;
  if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) return 90;
  return WEXITSTATUS(status);
}

// What the job and the shell share: the job says it is ready by ready().
struct Job {
  pid_t pid = -1;
  int readyRead = -1;
  int readyWrite = -1;
  void ready() const {
    if (write(readyWrite, "r", 1) != 1) _exit(83);
  }
  bool awaitReady() const {
    char byte = 0;
    return read(readyRead, &byte, 1) == 1;
  }
};

enum class Start : std::uint8_t { foreground, background };

ChildRun runJob(const std::function<int(int slave, const Job& job)>& job,
                const std::function<int(int slave, const Job& job)>& shell, Start start = Start::foreground) {
  return runOnPty([&](int slave) {
    // A shell changes the foreground while in the background itself.
    signal(SIGTTOU, SIG_IGN);
    std::array<int, 2> go{};
    std::array<int, 2> ready{};
    if (pipe(go.data()) != 0 || pipe(ready.data()) != 0) return 80;
    Job shared{-1, ready[0], ready[1]};
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_DFL);  // as a shell sets its jobs' signals
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(81);
      _exit(job(slave, shared));
    }
    shared.pid = child;
    setpgid(child, child);
    if ((start == Start::foreground && tcsetpgrp(slave, child) != 0) || write(go[1], "g", 1) != 1) return 82;
    return shell(slave, shared);
  });
}

// The settings as found, raw mode, and the terminal's foreground handed around.
bool rawMode(int slave) {
  termios now{};
  return tcgetattr(slave, &now) == 0 && (now.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

bool foregroundTo(int slave, pid_t group) { return tcsetpgrp(slave, group) == 0; }

// A stop gives the terminal back; continued in the background the job
// changes nothing and stops again as one that needs its terminal (SIGTTOU);
// in the foreground it sets everything up again and the display repaints.
TEST(JobControlTest, StopGivesTheTerminalBackAndOnlyTheForegroundTakesItAgain) {
  const ChildRun run = runJob(
      [](int slave, const Job& /*job*/) {
        TerminalSession session;
        if (!session.available()) return 1;
        session.enterRawMode();
        session.enterScreen();
        if (!rawMode(slave) || !session.claim()) return 2;
        raise(SIGTSTP);  // stopped until the shell's fg
        if (!session.held()) return 3;
        if (!session.claim()) return 4;  // stops again while continued in the background
        if (!rawMode(slave) || !session.screenEntered() || !session.takeResume()) return 5;
        session.giveBack();
        return 0;
      },
      [](int slave, const Job& job) {
        termios found{};
        tcgetattr(slave, &found);
        if (stopOf(job.pid) != SIGTSTP || !foregroundTo(slave, getpgrp())) return 10;
        termios stopped{};
        tcgetattr(slave, &stopped);
        if (!sameSettings(stopped, found)) return 11;
        kill(job.pid, SIGCONT);  // bg
        if (stopOf(job.pid) != SIGTTOU) return 12;
        tcgetattr(slave, &stopped);
        if (!sameSettings(stopped, found)) return 13;
        if (!foregroundTo(slave, job.pid) || kill(job.pid, SIGCONT) != 0) return 14;  // fg
        return endOf(job.pid);
      });
  EXPECT_EQ(run.status, 0) << "1-5: the job, 10-14: the shell";
  // Nothing at all while the job ran in the background.
  EXPECT_EQ(run.output, repeated({enter, leave, enter, leave})) << ::testing::PrintToString(run.output);
}

// Started in the background, the job stops before it changes anything, and
// again after bg; fg lets it start.
TEST(JobControlTest, StartedInTheBackgroundStopsBeforeItChangesAnything) {
  const ChildRun run = runJob(
      [](int slave, const Job& /*job*/) {
        TerminalSession session;
        if (!session.available()) return 1;
        session.enterRawMode();
        session.enterScreen();
        if (!rawMode(slave) || !session.screenEntered()) return 2;
        session.giveBack();
        return 0;
      },
      [](int slave, const Job& job) {
        termios found{};
        tcgetattr(slave, &found);
        if (stopOf(job.pid) != SIGTTOU) return 11;
        kill(job.pid, SIGCONT);  // bg
        if (stopOf(job.pid) != SIGTTOU) return 12;
        termios now{};
        tcgetattr(slave, &now);
        if (!sameSettings(now, found)) return 13;
        if (!foregroundTo(slave, job.pid) || kill(job.pid, SIGCONT) != 0) return 14;  // fg
        return endOf(job.pid);
      },
      Start::background);
  EXPECT_EQ(run.status, 0) << "1-2: the job, 11-14: the shell";
  EXPECT_EQ(run.output, repeated({enter, leave})) << ::testing::PrintToString(run.output);
}

// A stop the job cannot see (SIGSTOP), after which the shell takes the
// terminal and puts its own settings back: continued in the background the
// job writes nothing, not even to give back what the shell now owns; in the
// foreground again it sets up and repaints.
TEST(JobControlTest, AfterAStopItCouldNotSeeTheShellsTerminalIsLeftAlone) {
  const ChildRun run = runJob(
      [](int slave, const Job& job) {
        TerminalSession session;
        if (!session.available()) return 1;
        session.enterRawMode();
        session.enterScreen();
        if (!session.writeAll("ready")) return 2;
        job.ready();
        // Stopped in here; the SIGCONT wakes the wait as it wakes the program's.
        pollfd wake{session.wakeDescriptor(), POLLIN, 0};
        while (!session.held()) poll(&wake, 1, 100);
        if (!session.claim()) return 3;
        if (!rawMode(slave) || !session.takeResume()) return 4;
        session.giveBack();
        return 0;
      },
      [](int slave, const Job& job) {
        termios found{};
        tcgetattr(slave, &found);
        if (!job.awaitReady()) return 10;
        kill(job.pid, SIGSTOP);
        if (stopOf(job.pid) != SIGSTOP || !foregroundTo(slave, getpgrp())) return 11;
        tcsetattr(slave, TCSANOW, &found);
        kill(job.pid, SIGCONT);  // bg
        if (stopOf(job.pid) != SIGTTOU) return 12;
        termios now{};
        tcgetattr(slave, &now);
        if (!sameSettings(now, found)) return 13;
        if (!foregroundTo(slave, job.pid) || kill(job.pid, SIGCONT) != 0) return 14;  // fg
        return endOf(job.pid);
      });
  EXPECT_EQ(run.status, 0) << "1-4: the job, 10-14: the shell";
  EXPECT_EQ(run.output, repeated({enter, "ready", enter, leave})) << ::testing::PrintToString(run.output);
}

// A SIGCONT that follows no stop changes nothing; one after which raw mode
// is gone (a stop not seen, the shell's settings put back) sets it up again.
TEST(JobControlTest, ContinueSetsUpAgainOnlyWhatAStopTook) {
  const ChildRun run = runOnPty([](int slave) {
    TerminalSession session;
    if (!session.available()) return 1;
    termios found{};
    tcgetattr(slave, &found);
    session.enterRawMode();
    session.enterScreen();
    for (int n = 0; n < 100; ++n) raise(SIGCONT);
    if (session.held() || !session.claim() || session.takeResume()) return 2;
    tcsetattr(slave, TCSANOW, &found);
    raise(SIGCONT);
    if (!session.held() || !session.claim() || !session.takeResume() || !rawMode(slave)) return 3;
    session.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, repeated({enter, enter, leave})) << ::testing::PrintToString(run.output);
}

// In an orphaned process group no stop can happen: the stop signals change
// nothing, the terminal stays set up.
TEST(JobControlTest, StopSignalsChangeNothingInAnOrphanedGroup) {
  const ChildRun run = runOnPty([](int slave) {
    TerminalSession session;
    if (!session.available()) return 1;
    session.enterRawMode();
    session.enterScreen();
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) raise(stop);
    if (session.held() || !session.screenEntered() || !rawMode(slave)) return 2;
    session.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, repeated({enter, leave})) << ::testing::PrintToString(run.output);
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

// A read on the terminal's own blocking descriptor comes back at once with
// nothing typed. The alarm only ends a child whose read waits.
TEST(TerminalSessionTest, InRawModeAReadWithNothingTypedReturnsAtOnce) {
  const ChildRun run = runOnPty([](int slave) {
    TerminalSession session;
    if (!session.available()) return 1;
    session.enterRawMode();
    alarm(10);
    char byte = 0;
    if (read(slave, &byte, 1) != 0) return 2;
    session.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
}

// ---------------------------------------------------------------------------
// The session's own descriptors: the terminal and the two ends of the wake-up
// pipe, all above the standard ones, all closed when given back.

std::set<int> openDescriptors() {
  std::set<int> open;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
    if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
  }
  open.erase(dirfd(listing));
  closedir(listing);
  return open;
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(TerminalSessionTest, GiveBackClosesTheTerminalAndBothEndsOfTheWakePipe) {
  const ChildRun run = runOnPty([](int /*slave*/) {
    const std::set<int> before = openDescriptors();
    {
      TerminalSession session;
      if (!session.available() || session.wakeDescriptor() < 0) return 1;
      const std::set<int> during = openDescriptors();
      if (during.size() != before.size() + 3) return 2;  // the terminal, the pipe's two ends
      if (during.count(session.descriptor()) != 1 || during.count(session.wakeDescriptor()) != 1) return 3;
      session.giveBack();
      if (openDescriptors() != before) return 4;
    }
    return openDescriptors() == before ? 0 : 5;
  });
  EXPECT_EQ(run.status, 0);
}

// Started with standard input, output and error closed, the terminal and the
// pipe would land on 0, 1 and 2: they are moved above, and those stay free.
TEST(TerminalSessionTest, WithTheStandardDescriptorsClosedItsOwnGoAboveThem) {
  const ChildRun run = runOnPty([](int slave) {
    if (slave <= 2) return 1;
    close(0);
    close(1);
    close(2);
    TerminalSession session;
    if (!session.available() || session.wakeDescriptor() < 0) return 2;
    if (session.descriptor() <= 2 || session.wakeDescriptor() <= 2) return 3;
    if (isOpen(0) || isOpen(1) || isOpen(2)) return 4;
    session.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
}

// With nothing open and room for five descriptors, the terminal goes to 3
// and the pipe's read end to 4, and its write end finds no place above 2 and
// is closed: a read end without a writer reads as ended, and draining it
// stops there. The alarm only ends a child whose drain does not stop.
TEST(TerminalSessionTest, DrainingAWakePipeWithoutItsWriteEndStops) {
  const ChildRun run = runOnPty([](int /*slave*/) {
    for (int fd = 0; fd < 1024; ++fd) close(fd);  // the pty stays the controlling terminal
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 5;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    TerminalSession session;
    if (session.descriptor() != 3 || session.wakeDescriptor() != 4) return 2;
    alarm(10);
    session.drainWake();
    session.giveBack();
    return isOpen(3) || isOpen(4) ? 3 : 0;
  });
  EXPECT_EQ(run.status, 0);
}

// A stop can happen in a job whose process group holds the program's parent
// too (a shell job that runs the program from a script): the first parent
// outside the group, the job's shell, is in the same session. Here the test's
// child is that shell, the session leader, with the job's group in the foreground.
TEST(TerminalSessionTest, SuspendStopsAJobWhoseGroupHoldsTheParentToo) {
  const ChildRun run = runOnPty([](int slave) {
    std::array<int, 2> foreground{};
    if (pipe(foreground.data()) != 0) return 1;
    const pid_t job = fork();  // the job's first process, which starts the program
    if (job == 0) {
      setpgid(0, 0);
      char byte = 0;
      if (read(foreground[0], &byte, 1) != 1) _exit(2);  // the group is in the foreground now
      const pid_t program = fork();
      if (program == 0) {
        TerminalSession session;
        if (!session.available()) _exit(3);
        raise(SIGTSTP);  // stops here until SIGCONT
        _exit(0);
      }
      int status = 0;
      if (waitpid(program, &status, WUNTRACED) != program) _exit(4);
      if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTSTP) _exit(5);  // went on without a stop
      kill(program, SIGCONT);
      if (waitpid(program, &status, 0) != program) _exit(6);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
    }
    setpgid(job, job);
    if (tcsetpgrp(slave, job) != 0 || write(foreground[1], "f", 1) != 1) return 8;
    int status = 0;
    if (waitpid(job, &status, 0) != job) return 9;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 10;
  });
  EXPECT_EQ(run.status, 0);
}

// ---------------------------------------------------------------------------
// A terminal that falls behind: the pty is not read until the child says so
// (a byte on its `go` pipe), so the child's writes fill it up, and from then
// on it is read in pieces of a few bytes.

ChildRun runOnSlowPty(const std::function<int(int go)>& body, std::size_t piece) {
  ChildRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 43;
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slaveName = ptsname(master);
  std::array<int, 2> go{};
  if (pipe(go.data()) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    close(go[0]);
    if (setsid() < 0) _exit(100);
    if (open(slaveName.c_str(), O_RDWR) < 0) _exit(101);  // becomes the controlling terminal
    _exit(body(go[1]));
  }
  close(go[1]);
  pollfd said{go[0], POLLIN, 0};
  poll(&said, 1, 30000);  // the byte, or the pipe closed by the child's end
  close(go[0]);
  std::string buffer(piece, '\0');
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t got = read(master, buffer.data(), piece);
    if (got <= 0) break;
    run.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  close(master);
  return run;
}

// Numbered records ("a000000 a000001 ..."): a piece lost, repeated or out of
// order shows as a wrong record.
std::string records(char tag, int count) {
  std::string out;
  std::array<char, 16> record{};
  for (int n = 0; n < count; ++n) {
    std::snprintf(record.data(), record.size(), "%c%06d ", tag, n);
    out += record.data();
  }
  return out;
}

bool waitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  return poll(&ready, 1, 10000) > 0;
}

TEST(TerminalSessionTest, WritesATerminalTakesInPiecesArriveWholeAndInOrder) {
  const std::string first = records('a', 25000);  // 200 000 bytes: more than a pty holds
  const std::string second = records('b', 25000);
  const ChildRun run = runOnSlowPty(
      [&](int go) {
        TerminalSession session;
        if (!session.available()) return 1;
        std::size_t sent = session.writeNow(first);
        if (sent == 0 || sent >= first.size()) return 2;  // only part fits while nobody reads
        if (write(go, "g", 1) != 1) return 3;
        while (sent < first.size()) {
          if (!waitWritable(session.descriptor())) return 4;
          sent += session.writeNow(std::string_view(first).substr(sent));
        }
        if (sent != first.size()) return 5;
        if (!session.writeAll(second)) return 6;
        return 0;
      },
      7);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.output.size(), first.size() + second.size());
  EXPECT_TRUE(run.output == first + second);  // not printed: 400 kB
}

// Grids that differ in every cell, glyph and colours, so each frame is a
// whole screen of runs; the upper half of the code page is several bytes a
// glyph, so pieces cut characters as well as sequences.
CellGrid busyGrid(int n) {
  CellGrid grid;
  grid.columns = 80;
  grid.rows = 43;
  for (int r = 1; r <= 43; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const int k = r * 80 + c + n * 37;
      grid.at(r, c) = Cell{static_cast<std::uint8_t>(k % 256), static_cast<std::uint8_t>((k / 3 + n) % 256)};
    }
  }
  return grid;
}

// Whether the model shows the grid: each cell's glyph, its background and
// blink, and its foreground where a glyph shows it.
::testing::AssertionResult shows(const testing::TerminalModel& model, const CellGrid& grid) {
  int differ = 0;
  std::string first;
  for (int r = 1; r <= grid.rows; ++r) {
    for (int c = 1; c <= grid.columns; ++c) {
      const Cell want = grid.at(r, c);
      const testing::TerminalCell& got = model.at(r, c);
      const char32_t glyph = testing::referenceGlyph(want.character);
      const bool ok = got.glyph == glyph && got.background == ((want.attribute >> 4) & 7) &&
                      got.blink == ((want.attribute & 0x80) != 0) &&
                      (glyph == U' ' || got.foreground == (want.attribute & 0x0F));
      if (!ok && differ++ == 0) first = "(" + std::to_string(r) + "," + std::to_string(c) + ")";
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " cells differ, the first at " << first;
}

// Runs `body` with a display of 80 x 43 taken over, on a terminal that
// reads 16 bytes at a time once `go` is written to (1: no display).
ChildRun runDisplayOnSlowPty(const std::function<int(TerminalSession&, TerminalDisplay&, int go)>& body) {
  return runOnSlowPty(
      [&](int go) {
        TerminalSession session;
        TerminalDisplay display(session);
        if (!display.canShowText(80, 43)) return 1;
        display.takeOver();
        return body(session, display, go);
      },
      16);
}

// The display never waits: a frame the terminal cannot take is finished
// when it reads again, and then the newest grid is shown.
TEST(TerminalDisplayTest, FramesATerminalTakesInPiecesEndShowingTheNewestGrid) {
  constexpr int maxGrids = 200;
  const ChildRun run = runDisplayOnSlowPty([](TerminalSession& session, TerminalDisplay& display, int go) {
    CellGrid grid;
    int n = 0;
    bool behind = false;
    while (!behind && n < maxGrids) {
      grid = busyGrid(n++);
      display.show(grid);
      behind = display.needsRepaint();  // the frame is not all sent
    }
    if (!behind) return 2;
    grid = busyGrid(maxGrids);  // the newest grid, while a frame is still unfinished
    display.show(grid);
    if (write(go, "g", 1) != 1) return 3;
    while (display.needsRepaint()) {
      if (!waitWritable(session.descriptor())) return 4;
      display.show(grid);
    }
    display.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.output.size() >= leave.size() &&
              run.output.compare(run.output.size() - leave.size(), leave.size(), leave) == 0);
  testing::TerminalByteStream terminal(80, 43);
  const std::string_view sent = std::string_view(run.output).substr(0, run.output.size() - leave.size());
  for (std::size_t at = 0; at < sent.size(); at += 16) {
    ASSERT_TRUE(terminal.feed(sent.substr(at, 16))) << terminal.error();
  }
  EXPECT_TRUE(terminal.alternateScreen());
  EXPECT_TRUE(shows(terminal.model(), busyGrid(maxGrids)));
  terminal.feed(leave);
  terminal.finish();
  EXPECT_TRUE(terminal.ok()) << terminal.error();
  EXPECT_FALSE(terminal.alternateScreen());
  EXPECT_TRUE(terminal.cursorShown());
  EXPECT_TRUE(terminal.autowrap());
}

// What a session sent, up to its closing sequence, read by a terminal of
// 80 x 43 cells: whether it ends on the alternate screen showing `grid`.
::testing::AssertionResult endsShowing(const ChildRun& run, const CellGrid& grid) {
  if (run.output.size() < leave.size() ||
      run.output.compare(run.output.size() - leave.size(), leave.size(), leave) != 0) {
    return ::testing::AssertionFailure() << "the output does not end leaving the screen";
  }
  testing::TerminalByteStream terminal(80, 43);
  if (!terminal.feed(std::string_view(run.output).substr(0, run.output.size() - leave.size()))) {
    return ::testing::AssertionFailure() << terminal.error();
  }
  if (!terminal.alternateScreen()) return ::testing::AssertionFailure() << "not on the alternate screen";
  return shows(terminal.model(), grid);
}

// Given back while a frame is unfinished and a newer grid waits: the frame
// is finished and that grid shown before the screen is left.
TEST(TerminalDisplayTest, GiveBackWhileBehindShowsTheGridThatWaited) {
  constexpr int maxGrids = 200;
  const ChildRun run = runDisplayOnSlowPty([](TerminalSession& /*session*/, TerminalDisplay& display, int go) {
    CellGrid grid;
    CellGrid waiting;
    for (int n = 0;; ++n) {
      if (n == maxGrids) return 2;
      grid = busyGrid(n);
      display.show(grid);
      if (!display.needsRepaint()) continue;  // all sent
      // The same grid again has nothing to draw: it is left waiting
      // exactly when the frame before it is still unfinished.
      waiting = grid;
      display.show(waiting);
      if (display.needsRepaint()) break;
    }
    waiting = busyGrid(maxGrids);  // the waiting grid changes meanwhile
    if (write(go, "g", 1) != 1) return 3;
    display.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(endsShowing(run, busyGrid(maxGrids)));
}

// A window that cannot be measured (a pty left at 0 x 0) is drawn as 80 x 43
// when the screen is taken without asking for a text size first, as entering
// a graphics mode does: the last column and the last row are drawn too.
TEST(TerminalDisplayTest, AnUnmeasuredWindowTakenOverIsDrawnAsEightyByFortyThree) {
  const ChildRun run = runOnPty([](int /*slave*/) {
    TerminalSession session;
    if (!session.available()) return 1;
    if (session.windowSize().has_value()) return 2;
    TerminalDisplay display(session);
    display.takeOver();
    const CellGrid grid = busyGrid(1);
    display.show(grid);
    display.giveBack();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(endsShowing(run, busyGrid(1)));
}

// ---------------------------------------------------------------------------
// Keys that arrive in a burst larger than one read takes: one look reads them
// all, so a sequence cut at the edge of the first read is whole however long
// the program takes before it looks again (longer than the Esc timeout here).

// Types the burst into a keyboard over a pty in raw mode, waits until all of
// it is ready to read, lets the keyboard look once, then hands it to `rest`,
// whose status the child ends with (1-4: the set-up failed).
int afterOneLookAtBurst(const std::string& burst, const std::function<int(TerminalKeyboard&)>& rest) {
  bool typed = false;
  const auto answer = [&](int master, const std::string& sent) {
    if (typed || sent.find("ready") == std::string::npos) return;
    typed = write(master, burst.data(), burst.size()) == static_cast<ssize_t>(burst.size());
  };
  const ChildRun run = runOnPty(
      [&](int slave) {
        TerminalSession session;
        if (!session.available()) return 1;
        TerminalKeyboard keyboard(session);
        session.enterRawMode();
        if (!session.writeAll("ready")) return 2;
        int waiting = 0;
        const bool arrived = e2e::waitUntil(
            [&] { return ioctl(slave, FIONREAD, &waiting) == 0 && waiting == static_cast<int>(burst.size()); }, 10000ms,
            1ms);
        if (!arrived) return 3;
        if (!keyboard.keyWaiting()) return 4;
        const int status = rest(keyboard);
        session.giveBack();
        return status;
      },
      answer);
  return typed ? run.status : -1;
}

TEST(TerminalKeyboardTest, BurstLargerThanOneReadIsReadWholeAtOneLook) {
  constexpr int ups = 100;  // ESC [ A each: 300 bytes, more than a read for a ring of 256 keys takes
  std::string burst;
  for (int n = 0; n < ups; ++n) burst += "\x1b[A";
  const int status = afterOneLookAtBurst(burst, [&](TerminalKeyboard& keyboard) {
    std::this_thread::sleep_for(2 * KeyDecoder::escapeTimeout);
    int taken = 0;
    while (keyboard.keyWaiting()) {
      if (keyboard.takeKey() != KeyEvent{0, 0x48}) return 5;  // anything but Up
      ++taken;
    }
    return taken == ups ? 0 : 6;
  });
  EXPECT_EQ(status, 0);
}

// A terminal writes a mouse report in one go, so CSI M that ends what is
// waiting is st's Ctrl+Delete, also when its read filled all the room the
// decoder had: one look gives it with the keys before it, without waiting
// for the Esc timeout (keys typed in that time would be taken for a report).
TEST(TerminalKeyboardTest, CsiMEndingAReadThatFillsTheRoomIsCtrlDeleteAtOnce) {
  constexpr int letters = 250;  // with ESC [ M, the 253 bytes an empty ring of 256 keys takes in one read
  const int status = afterOneLookAtBurst(std::string(letters, 'b') + "\x1b[M", [&](TerminalKeyboard& keyboard) {
    // Taken without another look, so no timeout can resolve the CSI M.
    for (int n = 0; n < letters; ++n) {
      if (keyboard.takeKey() != KeyEvent{'b', 0}) return 5;  // a typed character has no scan code
    }
    return keyboard.takeKey() == KeyEvent{0, 0x93} ? 0 : 6;  // Ctrl+Delete
  });
  EXPECT_EQ(status, 0);
}

// A process stopped between the bytes of a key (by a job stop, a debugger,
// paging): ESC is read, the process stops, and the rest of the key arrives
// while it is stopped and waits there longer than the Esc timeout. Resumed,
// the keyboard reads what is waiting before it judges the timeout, so the
// key is Down, not Esc with "[B" typed after it. The child stops itself
// (SIGSTOP) once it holds the ESC; the test types the rest, lets the stop
// last past the timeout and continues it (SIGCONT).
TEST(TerminalKeyboardTest, KeyWhoseRestArrivedWhileStoppedIsWholeAfterTheStop) {
  pid_t child = -1;
  bool escTyped = false;
  bool continued = false;
  const auto answer = [&](int master, const std::string& sent) {
    if (!escTyped && sent.find("ready") != std::string::npos) {
      escTyped = write(master, "\x1b", 1) == 1;
    }
    const std::size_t stop = sent.find("stopping ");
    if (continued || stop == std::string::npos || sent.find(';', stop) == std::string::npos) return;
    child = static_cast<pid_t>(std::stol(sent.substr(stop + 9)));
    continued = true;
    if (!e2e::waitUntil([&] { return e2e::processState(child) == 'T'; })) return;
    if (write(master, "[B", 2) != 2) return;
    std::this_thread::sleep_for(2 * KeyDecoder::escapeTimeout);  // how long the stop lasts
    kill(child, SIGCONT);
  };
  const ChildRun run = runOnPty(
      [&](int slave) {
        TerminalSession session;
        if (!session.available()) return 1;
        TerminalKeyboard keyboard(session);
        session.enterRawMode();
        if (!session.writeAll("ready")) return 2;
        int waiting = 0;
        const auto readable = [&](int count) {
          return e2e::waitUntil([&] { return ioctl(slave, FIONREAD, &waiting) == 0 && waiting == count; }, 10000ms,
                                1ms);
        };
        if (!readable(1)) return 3;
        if (keyboard.keyWaiting()) return 4;  // ESC alone: still waiting for what follows
        const std::string stopping = "stopping " + std::to_string(getpid()) + ";";
        if (!session.writeAll(stopping)) return 2;
        raise(SIGSTOP);
        if (!readable(2)) return 5;  // the rest came while it was stopped
        int status = 0;
        if (!keyboard.keyWaiting()) {
          status = 6;
        } else if (const KeyEvent key = keyboard.takeKey(); key != KeyEvent{0, 0x50}) {
          status = key == KeyEvent{27, 0x01} ? 7 : 8;
        } else if (keyboard.keyWaiting()) {
          status = 9;  // more than the one key
        }
        session.giveBack();
        return status;
      },
      answer);
  EXPECT_TRUE(continued);
  EXPECT_EQ(run.status, 0) << "1-5: the set-up failed; 6: no key; 7: Esc; 8: another key; 9: more keys";
}

// On a Linux virtual console CSI 25~ to 34~ are its Shift+F1 to F8 (rxvt,
// on any other terminal, sends them for Shift+F3 to F10): the keyboard asks
// the session what its terminal is. The keys are typed into a console of
// its own (the last one, which nothing else uses) with TIOCSTI.
TEST(TerminalKeyboardTest, OnALinuxVirtualConsoleTheNumberedKeysAreItsShiftedFunctionKeys) {
  constexpr const char* console = "/dev/tty63";
  if (geteuid() != 0) GTEST_SKIP() << "not on this machine: typing into a Linux virtual console needs root";
  const int probe = open(console, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int type = 0;
  if (probe < 0 || ioctl(probe, KDGKBTYPE, &type) != 0) {
    if (probe >= 0) close(probe);
    GTEST_SKIP() << "not on this machine: no Linux virtual console " << console;
  }
  flock(probe, LOCK_EX);  // one test program at a time on that console
  const char typed = ' ';
  if (ioctl(probe, TIOCSTI, &typed) != 0) {
    close(probe);
    GTEST_SKIP() << "not on this machine: the kernel does not let keys be typed (TIOCSTI) into " << console;
  }
  tcflush(probe, TCIFLUSH);

  struct Case {
    const char* bytes;
    KeyEvent key;
  };
  static constexpr std::array<Case, 3> cases{{
      {"\x1b[25~", {0, 0x54}},  // Shift+F1
      {"\x1b[28~", {0, 0x56}},  // Shift+F3
      {"\x1b[34~", {0, 0x5B}},  // Shift+F8
  }};
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // only ends a child that waits for ever
    if (setsid() < 0) _exit(100);
    const int terminal = open(console, O_RDWR);  // becomes the controlling terminal
    if (terminal < 0) _exit(101);
    int status = 0;
    {
      TerminalSession session;
      if (!session.available() || !session.linuxConsole()) _exit(102);
      TerminalKeyboard keyboard(session);
      session.enterRawMode();
      tcflush(terminal, TCIFLUSH);
      for (std::size_t n = 0; n < cases.size() && status == 0; ++n) {
        const std::string_view bytes = cases[n].bytes;
        for (const char byte : bytes) {
          if (ioctl(terminal, TIOCSTI, &byte) != 0) _exit(103);
        }
        int waiting = 0;
        const bool arrived = e2e::waitUntil(
            [&] { return ioctl(terminal, FIONREAD, &waiting) == 0 && waiting == static_cast<int>(bytes.size()); },
            5000ms, 1ms);
        if (!arrived || !keyboard.keyWaiting()) {
          status = 110 + static_cast<int>(n);
        } else if (keyboard.takeKey() != cases[n].key) {
          status = 120 + static_cast<int>(n);
        }
      }
      session.giveBack();
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  tcflush(probe, TCIFLUSH);
  close(probe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100-103: no console session; 110+n: case n gave no key; 120+n: another key";
}

// ---------------------------------------------------------------------------
// The size a window shows after the program's request to grow it, in the
// measurements real terminals gave for a request of 80 x 43 from 80 x 24
// (the pixels after the request as measured; those before worked out from
// each terminal's cell size: xterm 6 x 13 with a 2-pixel border, urxvt 6 x 13,
// mlterm 10 x 19, Konsole 8.025 x 17).

struct GrowCase {
  const char* name;
  WindowMeasure before;
  WindowMeasure after;
  WindowSize shown;
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.name; }

class ShownAfterGrowTest : public ::testing::TestWithParam<GrowCase> {};

TEST_P(ShownAfterGrowTest, TrustsThePixelsOnlyWhereTheyStayed) {
  const GrowCase& c = GetParam();
  EXPECT_EQ(shownAfterGrow(c.before, c.after), c.shown);
}

INSTANTIATE_TEST_SUITE_P(MeasuredTerminals, ShownAfterGrowTest,
                         ::testing::Values(
                             // The pty grows, the window keeps 24 rows of 17 pixels.
                             GrowCase{"Konsole", {{80, 24}, 642, 408}, {{80, 43}, 642, 408}, {80, 24}},
                             // The pty grows, the window gets a little smaller: still no more than fits.
                             GrowCase{"PixelsShrank", {{80, 24}, 642, 408}, {{80, 43}, 642, 400}, {80, 23}},
                             // The window really grows: its pixels grow with the rows.
                             GrowCase{"Xterm", {{80, 24}, 484, 316}, {{80, 43}, 484, 563}, {80, 43}},
                             GrowCase{"Urxvt", {{80, 24}, 480, 312}, {{80, 43}, 480, 559}, {80, 43}},
                             GrowCase{"Mlterm", {{80, 24}, 800, 456}, {{80, 43}, 800, 817}, {80, 43}},
                             // One pixel across is still a pixel size: the rows are those that fit.
                             GrowCase{"OnePixelWide", {{80, 24}, 1, 408}, {{80, 43}, 1, 408}, {80, 24}},
                             // Columns the same way: pty 100 columns, window still 80 of 8 pixels.
                             GrowCase{"ColumnsOnlyInThePty", {{80, 43}, 640, 731}, {{100, 43}, 640, 731}, {80, 43}},
                             // No pixels reported (tmux), before or after: the cells as measured.
                             GrowCase{"Tmux", {{80, 24}, 0, 0}, {{80, 43}, 0, 0}, {80, 43}},
                             GrowCase{"PixelsOnlyBefore", {{80, 24}, 642, 408}, {{80, 43}, 0, 0}, {80, 43}},
                             GrowCase{"PixelsOnlyAfter", {{80, 24}, 0, 0}, {{80, 43}, 642, 408}, {80, 43}},
                             // The request ignored (st, kitty, alacritty; lxterminal without pixels).
                             GrowCase{"Ignored", {{80, 24}, 642, 408}, {{80, 24}, 642, 408}, {80, 24}},
                             GrowCase{"IgnoredWithoutPixels", {{80, 24}, 0, 0}, {{80, 24}, 0, 0}, {80, 24}}),
                         [](const ::testing::TestParamInfo<GrowCase>& c) { return std::string(c.param.name); });

// The test is a terminal that answers the grow request as Konsole does: the
// pty set to 80 x 43 with the pixels of the 24 rows the window keeps.
TEST(TerminalSessionTest, GrowAnsweredOnlyByThePtyLeavesTheWindowTooSmall) {
  winsize start{};
  start.ws_col = 80;
  start.ws_row = 24;
  start.ws_xpixel = 642;
  start.ws_ypixel = 408;
  bool answered = false;
  const auto answer = [&](int master, const std::string& sent) {
    if (answered || sent.find("\x1b[8;43;80t") == std::string::npos) return;
    winsize grown = start;
    grown.ws_row = 43;
    ioctl(master, TIOCSWINSZ, &grown);
    answered = true;
  };
  const ChildRun run = runOnPty(
      [](int slave) {
        TerminalSession session;
        if (!session.available()) return 1;
        const std::optional<WindowSize> shown = session.growWindow(80, 43);
        if (!shown || *shown != WindowSize{80, 24}) return 2;
        winsize pty{};
        ioctl(slave, TIOCGWINSZ, &pty);
        if (pty.ws_row != 43) return 3;  // the pty itself did grow
        return 0;
      },
      answer, start);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(answered);
  // The pty's size is put back at the end all the same.
  EXPECT_EQ(run.output, "\x1b[8;43;80t\x1b[8;24;80t") << ::testing::PrintToString(run.output);
}

// A window one column wide is measured and asked to grow (it does not here,
// so nothing is put back); one that reads 0 columns cannot be measured and
// is not asked.
struct NarrowCase {
  const char* name;
  unsigned short columns;
  std::optional<WindowSize> shown;
  std::string sent;
};

void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }

class NarrowWindowGrowTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowWindowGrowTest, IsAskedToGrowOnlyWhenItHasColumns) {
  const NarrowCase& c = GetParam();
  winsize start{};
  start.ws_col = c.columns;
  start.ws_row = 24;
  const ChildRun run = runOnPty(
      [&](int /*slave*/) {
        TerminalSession session;
        if (!session.available()) return 1;
        return session.growWindow(80, 43) == c.shown ? 0 : 2;
      },
      {}, start);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, c.sent) << ::testing::PrintToString(run.output);
}

INSTANTIATE_TEST_SUITE_P(Windows, NarrowWindowGrowTest,
                         ::testing::Values(NarrowCase{"OneColumn", 1, WindowSize{1, 24}, "\x1b[8;43;80t"},
                                           NarrowCase{"NoColumns", 0, std::nullopt, ""}),
                         [](const ::testing::TestParamInfo<NarrowCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pesalibra
