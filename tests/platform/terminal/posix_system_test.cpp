// Standard output that takes bytes in pieces: a non-blocking pipe, read a few
// bytes at a time, gets every byte of the report once and in order. Standard
// input read while signals arrive, or left non-blocking, still gives its byte;
// a wait woken by a signal sleeps again until input comes; the process end
// gives the terminal back before it says the window was too small.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal/posix_system.h"
#include "platform/terminal/terminal_session.h"
#include "support/support.h"

namespace pesalibra {
namespace {

// Numbered records ("r000000 r000001 ..."): a piece lost, repeated or out of
// order shows as a wrong record.
std::string records(int count) {
  std::string out;
  std::array<char, 16> record{};
  for (int n = 0; n < count; ++n) {
    std::snprintf(record.data(), record.size(), "r%06d ", n);
    out += record.data();
  }
  return out;
}

TEST(PosixSystemTest, StandardOutputTakingPiecesGetsEveryByteInOrder) {
  // 200 000 bytes: more than a pipe holds, so a non-blocking write takes only part.
  const std::string report = records(25000);
  std::array<int, 2> pipeEnds{};
  ASSERT_EQ(pipe(pipeEnds.data()), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    setsid();  // no controlling terminal: the session has none to open
    if (dup2(pipeEnds[1], 1) < 0) _exit(101);
    close(pipeEnds[1]);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);  // as another program may leave it
    TerminalSession session;
    PosixSystem system(session);
    system.writeStandardOutput(report);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string got;
  std::array<char, 13> piece{};
  for (;;) {
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    const ssize_t count = read(pipeEnds[0], piece.data(), piece.size());
    if (count <= 0) break;
    got.append(piece.data(), static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.size(), report.size());
  EXPECT_TRUE(got == report);  // not printed: 200 kB
}

// ---------------------------------------------------------------------------
// A child whose standard input is a pipe the test writes to, in a session of
// its own: without a terminal, or with a fresh pty as its controlling
// terminal and standard error.

using namespace std::chrono_literals;

struct ChildSetup {
  bool terminal = false;          // a pty as controlling terminal and standard error
  bool nonBlockingInput = false;  // standard input left non-blocking, as another program may leave it
};

struct ChildRun {
  int status = -1;     // the exit status; -1 when it was still running after 10 s (then killed)
  std::string output;  // what it sent to the pty
};

// Runs `body` in the child (its result is the exit status) and `feed` here,
// given the child's pid and the write end of its standard input.
ChildRun runChild(const ChildSetup& setup, const std::function<int()>& body,
                  const std::function<void(pid_t child, int input)>& feed = {}) {
  ChildRun run;
  int master = -1;
  std::string slaveName;
  if (setup.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    slaveName = ptsname(master);
  }
  std::array<int, 2> input{};
  if (pipe(input.data()) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(input[1]);
    if (dup2(input[0], 0) < 0) _exit(100);
    close(input[0]);
    if (setup.nonBlockingInput) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (setsid() < 0) _exit(101);
    if (setup.terminal) {
      close(master);
      const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      if (slave < 0 || dup2(slave, 2) < 0) _exit(102);
    }
    _exit(body());
  }
  close(input[0]);
  if (feed) feed(child, input[1]);
  close(input[1]);
  if (master >= 0) {
    std::array<char, 4096> buffer{};
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got <= 0) break;  // EIO: the child's side is closed
      run.output.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  int status = 0;
  if (e2e::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000ms, 1ms)) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  } else {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (master >= 0) close(master);
  return run;
}

// Until the child sleeps in the kernel (in the read or wait the test is
// about), or has ended; whether it sleeps.
bool waitUntilAsleep(pid_t child) {
  e2e::waitUntil([&] { return e2e::processState(child) == 'S' || e2e::processEnded(child); }, 10000ms, 1ms);
  return e2e::processState(child) == 'S';
}

// A handler installed without SA_RESTART, as a library or an embedding
// program may install one: a blocking read or poll fails with EINTR.
void interruptingHandler(int /*signal*/) {}

void interruptReadsOn(int signal) {
  struct sigaction action {};
  action.sa_handler = interruptingHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

struct ReadCase {
  const char* name;
  bool nonBlocking;
  bool interrupted;  // a signal arrives while the read waits
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class StandardInputByteTest : public ::testing::TestWithParam<ReadCase> {};

// The byte comes only once the child is asleep waiting for it, so the wait
// (and the signal, where there is one) happens before it: neither is the end of input.
TEST_P(StandardInputByteTest, ByteWrittenWhileTheReadWaitsIsRead) {
  const ReadCase& c = GetParam();
  const ChildRun run = runChild(
      {.nonBlockingInput = c.nonBlocking},
      [] {
        TerminalSession session;
        PosixSystem system(session);
        interruptReadsOn(SIGUSR1);
        std::uint8_t byte = 0;
        if (!system.readStandardInputByte(byte)) return 1;  // taken for the end of input
        return byte == 'k' ? 0 : 2;
      },
      [&](pid_t child, int input) {
        ASSERT_TRUE(waitUntilAsleep(child));
        if (c.interrupted) {
          ASSERT_EQ(kill(child, SIGUSR1), 0);
          // Time for the handler to run; then the child sleeps in the read again.
          std::this_thread::sleep_for(20ms);
          ASSERT_TRUE(waitUntilAsleep(child));
        }
        ASSERT_EQ(write(input, "k", 1), 1);
      });
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, StandardInputByteTest,
                         ::testing::Values(ReadCase{"Blocking", false, false},
                                           ReadCase{"BlockingInterrupted", false, true},
                                           ReadCase{"NonBlocking", true, false},
                                           ReadCase{"NonBlockingInterrupted", true, true}),
                         [](const ::testing::TestParamInfo<ReadCase>& c) { return std::string(c.param.name); });

// A resize wakes the wait for piped input, and a wait while its burst is
// not yet over ends when it is (the display repaints then); after that the
// wait sleeps until a byte comes, rather than returning at once for a
// wake-up already taken: a handful of wake-ups in all, not a spin.
TEST(PosixSystemTest, WaitWokenByAResizeSleepsAgainUntilInputComes) {
  const ChildRun run = runChild(
      {.terminal = true},
      [] {
        TerminalSession session;
        if (!session.available()) return 1;
        PosixSystem system(session);
        if (system.standardInputReady()) return 2;
        raise(SIGWINCH);
        if (!session.resizePending()) return 3;
        for (int wakes = 0; !system.standardInputReady(); ++wakes) {
          if (wakes == 3) return 4;
          if (!system.waitForStandardInput()) return 5;  // the terminal is still there
        }
        return 0;
      },
      [](pid_t child, int input) {
        // Long past the end of the burst: the child sleeps in its last wait.
        std::this_thread::sleep_for(4 * std::chrono::milliseconds(TerminalSession::resizeLongestMilliseconds));
        ASSERT_TRUE(waitUntilAsleep(child));
        ASSERT_EQ(write(input, "k", 1), 1);
      });
  EXPECT_EQ(run.status, 0) << "4: woken again and again";
}

// The line for a window too small comes after the terminal is back: off the
// alternate screen, with the settings found (so its line end is CR LF).
TEST(PosixSystemTest, ExitGivesTheTerminalBackBeforeTheWindowTooSmallLine) {
  const ChildRun run = runChild({.terminal = true}, [] {
    TerminalSession session;
    if (!session.available()) return 1;
    PosixSystem system(session);
    system.enterRawInput();
    session.enterScreen();
    session.noteTooSmall({70, 24, 80, 43});
    system.exitProcess(3);
  });
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output,
            "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b(B\x1b[0m\x1b[?1l\x1b>"         // the screen taken
            "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[?7h\x1b[?25h\x1b[?1l\x1b>"  // and given back
            "pesalibra: the window is 70 x 24; the form needs at least 80 x 43\r\n")
      << ::testing::PrintToString(run.output);
}

}  // namespace
}  // namespace pesalibra
