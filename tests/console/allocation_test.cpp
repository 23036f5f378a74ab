// The keyboard poll runs in a tight loop, so an empty poll must not allocate.
// With the counting operator new of allocation_counter.h, many polls with no
// key waiting: on the in-memory platform, and on the terminal keyboard over a
// pseudo-terminal that a forked child takes as its controlling terminal.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "allocation_counter.h"
#include "console/text_console.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_session.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

constexpr int emptyPolls = 100000;

// Allocations made while the object lived.
using AllocationCount = testing::CountedAllocations;

TEST(EmptyPoll, AllocatesNothingOnTheMemoryPlatform) {
  MemoryDisplay display;
  MemoryKeyboard keyboard;
  MemorySystem system;
  TextConsole console(display, keyboard, system);
  console.startProgram();
  console.screen().writeText("A");
  // The first empty poll sends the changed screen (the memory display
  // records it, which allocates); the frame is then up to date.
  ASSERT_EQ(console.pollKey(), "");
  ASSERT_EQ(display.showCount, 1);

  const Text* first = &console.pollKey();
  const AllocationCount count;
  bool allEmptyAndShared = true;
  for (int i = 0; i < emptyPolls; ++i) {
    const Text& key = console.pollKey();
    allEmptyAndShared = allEmptyAndShared && key.empty() && &key == first;
  }
  EXPECT_EQ(static_cast<long>(count.count()), 0);
  EXPECT_TRUE(allEmptyAndShared);
  EXPECT_EQ(display.showCount, 1);

  // The counter does count, and a typed key still comes through.
  keyboard.press('x', 0x2D);
  EXPECT_EQ(console.pollKey(), "x");
  EXPECT_EQ(console.pollKey(), "");
  const AllocationCount control;
  ::operator delete(::operator new(64));
  EXPECT_EQ(static_cast<long>(control.count()), 1);
}

// What the child reports through the pipe.
struct PtyReport {
  int stage = 0;  // how far the child got; 4 is all the way
  long idleAllocations = -1;
  long pendingAllocations = -1;
  long consoleAllocations = -1;
  long controlAllocations = -1;  // one new and delete: the count works in the child
  bool idleEmpty = false;
  bool consoleEmpty = false;
  bool upArrived = false;
};

// Pipes between the test and its child, one byte a notice.
struct Signals {
  std::array<int, 2> report{-1, -1};  // child -> test: the PtyReport
  std::array<int, 2> ready{-1, -1};   // child -> test: "done with this stage"
  std::array<int, 2> go{-1, -1};      // test -> child: "the bytes are typed"
};

bool notify(int fd) {
  const char byte = 's';
  return write(fd, &byte, 1) == 1;
}

bool awaitNotice(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

// In the forked child: takes the pty as its controlling terminal, opens the
// terminal keyboard on it and counts allocations over empty polls. Never
// returns.
[[noreturn]] void sendReport(int fd, const PtyReport& report) {
  const ssize_t written = write(fd, &report, sizeof report);
  _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
}

[[noreturn]] void pollOnPty(const std::string& slaveName, const Signals& pipes) {
  PtyReport report;
  const auto finish = [&] { sendReport(pipes.report[1], report); };
  if (setsid() < 0) finish();
  // A session leader's first terminal opened becomes its controlling terminal.
  const int slave = open(slaveName.c_str(), O_RDWR);
  if (slave < 0) finish();
  {
    TerminalSession session;
    if (!session.available()) finish();
    session.enterRawMode();
    TerminalKeyboard keyboard(session);
    report.stage = 1;
    {
      const AllocationCount count;
      ::operator delete(::operator new(8));
      report.controlAllocations = static_cast<long>(count.count());
    }

    // Nothing typed.
    bool empty = !keyboard.keyWaiting();
    {
      const AllocationCount count;
      for (int i = 0; i < emptyPolls; ++i) empty = !keyboard.keyWaiting() && empty;
      report.idleAllocations = static_cast<long>(count.count());
    }
    report.idleEmpty = empty;

    // The start of a sequence typed: the decoder holds it until the lone-Esc
    // timeout, which may pass during these polls (then Alt+[ waits).
    if (!notify(pipes.ready[1]) || !awaitNotice(pipes.go[0])) finish();
    report.stage = 2;
    {
      const AllocationCount count;
      for (int i = 0; i < emptyPolls / 10; ++i) static_cast<void>(keyboard.keyWaiting());
      report.pendingAllocations = static_cast<long>(count.count());
    }

    // The console's poll over the terminal keyboard. Alt+[ is not a key the
    // poll hands on, so every poll is empty whether the timeout has passed or not.
    MemoryDisplay display;
    MemorySystem system;
    TextConsole console(display, keyboard, system);
    console.startProgram();
    static_cast<void>(console.pollKey());  // sends the first frame to the memory display
    empty = true;
    {
      const AllocationCount count;
      for (int i = 0; i < emptyPolls / 10; ++i) empty = console.pollKey().empty() && empty;
      report.consoleAllocations = static_cast<long>(count.count());
    }
    report.consoleEmpty = empty;
    report.stage = 3;

    // Past the timeout the partial sequence is gone; a whole Up then arrives
    // as Up: the keyboard really reads the pty.
    usleep(150000);
    empty = console.pollKey().empty() && empty;
    report.consoleEmpty = empty;
    if (!notify(pipes.ready[1]) || !awaitNotice(pipes.go[0])) finish();
    for (int tries = 0; tries < 4000 && !report.upArrived; ++tries) {
      report.upArrived = console.pollKey() == Text("\0H", 2);
      if (!report.upArrived) usleep(500);
    }
    report.stage = 4;
  }
  close(slave);
  sendReport(pipes.report[1], report);
}

TEST(EmptyPoll, AllocatesNothingOnTheTerminalKeyboardOverAPty) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const char* name = ptsname(master);
  ASSERT_NE(name, nullptr);
  const std::string slaveName = name;
  Signals pipes;
  ASSERT_EQ(pipe(pipes.report.data()), 0);
  ASSERT_EQ(pipe(pipes.ready.data()), 0);
  ASSERT_EQ(pipe(pipes.go.data()), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    pollOnPty(slaveName, pipes);
  }
  close(pipes.report[1]);
  close(pipes.ready[1]);
  close(pipes.go[0]);
  // Each step waits for the child, so a child that stopped early ends the
  // waits with end of file instead of hanging.
  if (awaitNotice(pipes.ready[0])) {
    EXPECT_EQ(write(master, "\x1b[", 2), 2);
    notify(pipes.go[1]);
  }
  if (awaitNotice(pipes.ready[0])) {
    EXPECT_EQ(write(master, "\x1b[A", 3), 3);
    notify(pipes.go[1]);
  }
  PtyReport report;
  std::size_t filled = 0;
  auto* bytes = reinterpret_cast<char*>(&report);
  ssize_t got = 0;
  while (filled < sizeof report && (got = read(pipes.report[0], bytes + filled, sizeof report - filled)) > 0) {
    filled += static_cast<std::size_t>(got);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(pipes.report[0]);
  close(pipes.ready[0]);
  close(pipes.go[1]);
  close(master);

  ASSERT_EQ(filled, sizeof report);
  EXPECT_EQ(report.stage, 4);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report.controlAllocations, 1);
  EXPECT_EQ(report.idleAllocations, 0);
  EXPECT_TRUE(report.idleEmpty);
  EXPECT_EQ(report.pendingAllocations, 0);
  EXPECT_EQ(report.consoleAllocations, 0);
  EXPECT_TRUE(report.consoleEmpty);
  EXPECT_TRUE(report.upArrived);
}

}  // namespace
}  // namespace pesalibra
