// The program where an outside tester pushes it, one table per class of fault:
// - every signal whose default action ends a process, sent from outside or
//   by the kernel: the terminal given back, then the end by that signal
//   (unless the signal was ignored at start: then it changes nothing);
// - a terminal that stops reading: ending signals still end the program at
//   once, and frames are dropped rather than queued;
// - SIGTSTP where a stop cannot happen (an orphaned process group), mixed
//   with typed Ctrl+C and Ctrl+\: nothing changes, they stay keys;
// - standard inputs that cannot deliver bytes: the end of input;
// - storms of resize signals: a burst folded into a few repaints, the right
//   screen at the end whether the size changes or not; a window that shrank
//   and grew back unseen is repainted; a SIGCONT after no stop sends nothing.
// - a grow request the pty follows while the window does not (its pixels
//   stay): the window too small, as it is.
// After each end the terminal must be as it was: the same settings
// (stty -g), the cursor shown, the normal screen back, autowrap on.

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/terminal_stream.h"
#include "support/form_in_tmux.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

// Bytes the process has written so far (its wchar); -1 when unknown.
long bytesWritten(pid_t pid) {
  const std::optional<std::string> io = readFile("/proc/" + std::to_string(pid) + "/io");
  const std::size_t at = io ? io->find("wchar: ") : std::string::npos;
  return at == std::string::npos ? -1 : std::stol(io->substr(at + 7));
}

class HardeningTest : public FormInTmux {
 protected:
  // The program in an 80 x 43 window, started by `script` (a recorded run).
  void start(const std::string& script, int columns = 80, int rows = 43) {
    ASSERT_TRUE(tmux_.start(columns, rows, script));
  }
};

// ---------------------------------------------------------------------------
// Every ending signal

struct SignalCase {
  std::string name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignalTest : public HardeningTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingSignalTest, GivesTheTerminalBackAndEndsByTheSignal) {
  start(TmuxSession::recordedRun(quoted(program_)));
  expectFormTakingKeys();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  EXPECT_EQ(tmux_.waitForFile("status"), std::to_string(128 + GetParam().signal));
  expectTerminalGivenBack();
}

// The signals the terminal-closing and crash tests do not already send.
INSTANTIATE_TEST_SUITE_P(FromOutside, EndingSignalTest,
                         ::testing::Values(SignalCase{"User1", SIGUSR1}, SignalCase{"User2", SIGUSR2},
                                           SignalCase{"Alarm", SIGALRM}, SignalCase{"VirtualAlarm", SIGVTALRM},
                                           SignalCase{"ProfilingAlarm", SIGPROF}, SignalCase{"CpuLimit", SIGXCPU},
                                           SignalCase{"FileSizeLimit", SIGXFSZ}, SignalCase{"BadSystemCall", SIGSYS},
                                           SignalCase{"Trap", SIGTRAP}, SignalCase{"InputOutput", SIGIO},
                                           SignalCase{"PowerFailure", SIGPWR}, SignalCase{"StackFault", SIGSTKFLT},
                                           SignalCase{"RealTimeFirst", SIGRTMIN},
                                           SignalCase{"RealTimeMiddle", SIGRTMIN + 7},
                                           SignalCase{"RealTimeLast", SIGRTMAX}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) { return c.param.name; });

class IgnoredSignalTest : public HardeningTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(IgnoredSignalTest, SignalIgnoredAtStartChangesNothing) {
  const std::string number = std::to_string(GetParam().signal);
  start(
      TmuxSession::recordedScript("sh -c 'trap \"\" " + number + "; echo $$ > pid; exec \"$0\"' " + quoted(program_)));
  expectFormTakingKeys();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  ASSERT_TRUE(tmux_.sendLiteral("b"));
  EXPECT_TRUE(waitForName(U"        AB")) << "still taking keys:\n" << screen();
  EXPECT_FALSE(tmux_.readFile("status").has_value());
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Ignored, IgnoredSignalTest,
                         ::testing::Values(SignalCase{"User1", SIGUSR1}, SignalCase{"Alarm", SIGALRM},
                                           SignalCase{"RealTimeFirst", SIGRTMIN}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) { return c.param.name; });

struct LimitCase {
  std::string name;
  std::string script;  // the command line, PROGRAM standing for the program
  int columns;
  int rows;
  int signal;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class KernelSignalTest : public HardeningTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(KernelSignalTest, GivesTheTerminalBackAndEndsByTheSignal) {
  std::string line = GetParam().script;
  line.replace(line.find("PROGRAM"), 7, quoted(program_));
  start(TmuxSession::recordedScript(line), GetParam().columns, GetParam().rows);
  EXPECT_EQ(tmux_.waitForFile("status", 30s), std::to_string(128 + GetParam().signal)) << screen();
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, KernelSignalTest,
    ::testing::Values(
        // The error report, written to a file no byte may be added to.
        LimitCase{"ReportBeyondTheFileSizeLimit", "(ulimit -f 0; exec PROGRAM > report)", 80, 24, SIGXFSZ},
        // Keys without end from redirected input until the processor time runs out.
        LimitCase{"KeysBeyondTheCpuLimit", "(ulimit -St 1; exec PROGRAM < /dev/zero)", 80, 43, SIGXCPU}),
    [](const ::testing::TestParamInfo<LimitCase>& c) { return c.param.name; });

// ---------------------------------------------------------------------------
// A terminal that stops reading

class StalledTerminalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  }

  PtyRun::Sink sink() {
    return [this](std::string_view bytes) { received_ += bytes.size(); };
  }

  const std::string program_ = programPath();
  std::size_t received_ = 0;
};

// Window sizes that differ, so each one makes the program repaint everything;
// never wider than the form, which the byte-stream checker models.
void resizeWindow(int master, int columns) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 43;
  ioctl(master, TIOCSWINSZ, &size);
}

// With nobody reading, whole repaints until the program's writes stop
// getting through: three resizes in a row after which it has written no
// more than its own one-byte signal wake-ups. Types `key` every tenth
// resize. True when that point came.
bool fillTerminal(const PtyRun& run, const std::string& key) {
  int stuck = 0;
  for (int round = 0; round < 2000 && stuck < 3; ++round) {
    const long before = bytesWritten(run.pid());
    if (before < 0) return false;
    resizeWindow(run.master(), 79 + round % 2);
    if (round % 10 == 0 && !run.typeWithoutReading(key)) return false;
    stuck = waitUntil([&] { return bytesWritten(run.pid()) > before + 64; }, 200ms) ? 0 : stuck + 1;
  }
  return stuck == 3;
}

TEST_P(StalledTerminalTest, EndingSignalEndsTheProgramAtOnce) {
  PtyRun run;
  ASSERT_TRUE(run.start({program_}, 80, 43));
  ASSERT_TRUE(waitUntil([&] { return run.readFor(20ms, sink()) && received_ > 1000; })) << received_;

  // The test stops reading; the program must keep taking signals all the same.
  ASSERT_TRUE(fillTerminal(run, "x"));
  EXPECT_NE(processState(run.pid()), 'Z');

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(run.pid(), GetParam().signal), 0);
  // Within a second, without a byte read.
  EXPECT_TRUE(waitUntil([&] { return processEnded(run.pid()); }, 1000ms)) << "still running after a second";
  const PtyRun::End end = run.waitForEnd(5s, sink());
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(end.ended);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, GetParam().signal);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(run.settingsKept()) << "terminal settings not restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminalTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM}, SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) { return c.param.name; });

TEST(StalledTerminalFramesTest, TerminalReadingAgainGetsTheNewestScreenNotABacklog) {
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  TerminalStream stream(80, 43);
  std::size_t received = 0;
  const PtyRun::Sink sink = [&](std::string_view bytes) {
    received += bytes.size();
    stream.feed(bytes);
  };
  PtyRun run;
  ASSERT_TRUE(run.start({program}, 80, 43));
  ASSERT_TRUE(waitUntil([&] { return run.readFor(20ms, sink) && received > 1000; }));
  const std::size_t firstScreen = received;

  // Whole repaints while nobody reads, then more resizes and keys into the full buffer.
  ASSERT_TRUE(fillTerminal(run, "m"));
  constexpr int repaints = 100;
  for (int round = 0; round < repaints; ++round) {
    resizeWindow(run.master(), round % 2 == 0 ? 79 : 80);
    ASSERT_TRUE(run.typeWithoutReading("m"));
  }
  // Reading again: the newest screen arrives, and far less than a repaint per resize.
  const std::string name = TerminalStream::utf8(U"    Nome: ") + "MMMMMMMMMM";
  EXPECT_TRUE(waitUntil([&] {
    run.readFor(20ms, sink);
    return TerminalStream::utf8(TerminalStream::rowText(stream.screen(), 6)).substr(0, name.size()) == name;
  })) << TerminalStream::utf8(TerminalStream::rowText(stream.screen(), 6))
      << stream.error();
  run.readFor(200ms, sink);
  EXPECT_LT(received - firstScreen, firstScreen * repaints / 4) << "frames were queued, not dropped";
  ASSERT_TRUE(run.type("\x1b"));
  const PtyRun::End end = run.waitForEnd(5s, sink);
  EXPECT_TRUE(end.ended && end.exited && end.status == 0);
  EXPECT_TRUE(run.settingsKept());
  EXPECT_TRUE(stream.ok()) << stream.error();
  EXPECT_FALSE(stream.alternateScreen());
  EXPECT_TRUE(stream.cursorShown());
  EXPECT_TRUE(stream.autowrap());
}

// ---------------------------------------------------------------------------
// SIGTSTP where no stop can happen

TEST_F(HardeningTest, SuspendInAnOrphanedGroupChangesNothingAndCtrlCStaysAKey) {
  // The pane's shell runs without job control: the program's process group
  // is the pane's own, orphaned, and a stop cannot happen there.
  start(TmuxSession::recordedRun(quoted(program_)));
  expectFormTakingKeys();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  // Suspend signals alone write nothing: no giving back, no taking again, no repaint.
  const long before = bytesWritten(pid);
  ASSERT_GE(before, 0);
  for (int signal = 0; signal < 50; ++signal) ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(tmux_.sendLiteral("b"));
  ASSERT_TRUE(waitForName(U"        AB")) << screen();
  EXPECT_LT(bytesWritten(pid) - before, 200) << "more than the frame of one key";

  // Bursts of suspend signals with Ctrl+C typed among them.
  for (int round = 0; round < 20; ++round) {
    for (int signal = 0; signal < 50; ++signal) ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(tmux_.sendHex("03 03 03 03 03"));
  }
  ASSERT_TRUE(tmux_.sendLiteral("z"));
  // The last ten keys in the name field: Ctrl+C shows as its glyph, U+2665.
  EXPECT_TRUE(waitForName(U"\u2665\u2665\u2665\u2665\u2665\u2665\u2665\u2665\u2665Z")) << screen();
  EXPECT_FALSE(tmux_.screenShows("^C")) << "echoed:\n" << screen();
  EXPECT_FALSE(tmux_.readFile("status").has_value()) << "the program ended";
  EXPECT_EQ(tmux_.modes(), "1 0");
  const std::string flags = tmux_.paneFlags();
  for (const std::string flag : {" -echo ", " -icanon ", " -isig "}) {
    EXPECT_NE(flags.find(flag), std::string::npos) << flag << " in " << flags;
  }
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

// Where a stop can happen (a job of a shell with job control), the window the
// program grew at start is put back for the stop and grown again on resume.
// The test is the terminal: it resizes the window as each request asks.
TEST(SuspendResumeTest, WindowGrownAtStartIsGrownAgainOnResume) {
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  const ScratchDirectory directory{"pesalibra-grow"};
  ASSERT_FALSE(directory.path().empty());
  const std::string grow = "\x1b[8;43;80t";
  const std::string shrink = "\x1b[8;24;80t";
  std::string sent;
  PtyRun run;
  const auto count = [&](const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = sent.find(what); at != std::string::npos; at = sent.find(what, at + 1)) ++found;
    return found;
  };
  std::size_t grows = 0;
  std::size_t shrinks = 0;
  const PtyRun::Sink sink = [&](std::string_view bytes) {
    sent += bytes;
    // Answer each request as a terminal that allows it.
    for (; grows < count(grow); ++grows) {
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 43;
      ioctl(run.master(), TIOCSWINSZ, &size);
    }
    for (; shrinks < count(shrink); ++shrinks) {
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 24;
      ioctl(run.master(), TIOCSWINSZ, &size);
    }
  };
  const std::string script = "cd " + quoted(directory.path().string()) +
                             "\n"
                             "set -m\n"
                             "sh -c 'echo $$ > pid; exec \"$0\"' \"$0\"\n"
                             "echo $? > stopped\n"
                             "while [ ! -f resume ]; do sleep 0.02; done\n"
                             "fg\n"
                             "echo $? > status\n";
  ASSERT_TRUE(run.start({"/bin/sh", "-c", script, program}, 80, 24));
  const auto read = [&](const std::function<bool()>& until) {
    return waitUntil([&] {
      run.readFor(20ms, sink);
      return until();
    });
  };
  const auto file = [&](const std::string& name) { return readFile(directory.path() / name); };
  ASSERT_TRUE(read([&] { return sent.find("Pesalibra") != std::string::npos; })) << "the form in the grown window";
  EXPECT_EQ(count(grow), 1U);
  ASSERT_TRUE(read([&] { return file("pid").has_value(); }));
  const pid_t pid = static_cast<pid_t>(std::stol(*file("pid")));

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(read([&] { return file("stopped").has_value(); })) << "not stopped";
  EXPECT_EQ(count(shrink), 1U) << "the window put back for the stop";

  const std::size_t beforeResume = sent.size();
  std::ofstream(directory.path() / "resume") << "\n";
  ASSERT_TRUE(read([&] { return count(grow) == 2 && sent.find("Pesalibra", beforeResume) != std::string::npos; }))
      << "grown again and repainted on resume";
  ASSERT_TRUE(run.type("\x1b"));
  ASSERT_TRUE(read([&] { return file("status").has_value(); }));
  EXPECT_EQ(file("status"), "0\n");
  EXPECT_EQ(count(shrink), 2U) << "the window put back at the end";
  EXPECT_TRUE(run.settingsKept());
}

// A terminal that answers the grow request by resizing the pty alone (as
// Konsole does): the pty says 80 x 43, its pixels still say the window's 24
// rows. The window is too small, so the text size fails with error 5.
// The test is the terminal.
TEST(GrowRequestTest, PtyGrownWithoutTheWindowIsTooSmall) {
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  const ScratchDirectory directory{"pesalibra-pixels"};
  ASSERT_FALSE(directory.path().empty());
  const std::string grow = "\x1b[8;43;80t";
  winsize window{};
  window.ws_col = 80;
  window.ws_row = 24;
  window.ws_xpixel = 642;
  window.ws_ypixel = 408;  // 24 rows of 17 pixels
  std::string sent;
  bool answered = false;
  PtyRun run;
  const PtyRun::Sink sink = [&](std::string_view bytes) {
    sent += bytes;
    if (!answered && sent.find(grow) != std::string::npos) {
      winsize grown = window;
      grown.ws_row = 43;
      ioctl(run.master(), TIOCSWINSZ, &grown);
      answered = true;
    }
  };
  // The program starts once the window has its pixels.
  const std::string script = "cd " + quoted(directory.path().string()) +
                             "\n"
                             "while [ ! -f go ]; do sleep 0.02; done\n"
                             "\"$0\"\n"
                             "echo $? > status\n";
  ASSERT_TRUE(run.start({"/bin/sh", "-c", script, program}, 80, 24));
  ASSERT_EQ(ioctl(run.master(), TIOCSWINSZ, &window), 0);
  std::ofstream(directory.path() / "go") << "\n";
  const auto read = [&](const std::function<bool()>& until) {
    return waitUntil([&] {
      run.readFor(20ms, sink);
      return until();
    });
  };
  ASSERT_TRUE(read([&] { return sent.find("Hit any key to return to system") != std::string::npos; }))
      << "the report, not the form";
  EXPECT_TRUE(answered) << "the program asked the window to grow";
  EXPECT_NE(sent.find("Illegal function call in module PESALIB"), std::string::npos);
  EXPECT_EQ(sent.find("Pesalibra"), std::string::npos) << "no form drawn in a window too small";
  ASSERT_TRUE(run.type("x"));
  ASSERT_TRUE(read([&] { return readFile(directory.path() / "status").has_value(); }));
  EXPECT_EQ(readFile(directory.path() / "status"), "0\n");
  EXPECT_NE(sent.find("\x1b[8;24;80t"), std::string::npos) << "the pty's size put back";
  EXPECT_TRUE(run.settingsKept());
}

// ---------------------------------------------------------------------------
// Standard inputs that cannot deliver bytes

struct InputCase {
  std::string name;
  std::string redirection;  // after the program on its command line
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class UselessInputTest : public HardeningTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(UselessInputTest, IsTheEndOfInput) {
  start(TmuxSession::recordedScript("mkfifo fifo; exec 3<>fifo; touch written; sh -c 'echo $$ > pid; exec \"$@\"' sh " +
                                    quoted(program_) + " " + GetParam().redirection));
  EXPECT_EQ(tmux_.waitForFile("status"), "0") << screen();
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(StandardInput, UselessInputTest,
                         ::testing::Values(InputCase{"WriteOnlyDevice", "0>/dev/null"},
                                           InputCase{"WriteOnlyFile", "0>>written"},
                                           InputCase{"WriteOnlyPipeEnd", "0>fifo"}, InputCase{"Directory", "<."}),
                         [](const ::testing::TestParamInfo<InputCase>& c) { return c.param.name; });

// ---------------------------------------------------------------------------
// Resize storms

// Well past the longest a burst of window changes defers its repaint.
constexpr auto settled = 700ms;

// The program on an 80 x 43 pty, its bytes read into a terminal model: a
// terminal that keeps, loses and shows what a real one does.
class ModelTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
    ASSERT_TRUE(run_.start({program_}, 80, 43));
    // The first screen, all of it: the form's title, and quiet after it.
    ASSERT_TRUE(readUntil([&] { return row(1).find("Pesalibra") != std::string::npos; }));
    run_.readFor(100ms, sink_);
    form_ = stream_.screen();
    firstScreen_ = received_;
  }

  void TearDown() override {
    if (program_.empty() || HasFatalFailure()) return;
    ASSERT_TRUE(run_.type("\x1b"));
    const PtyRun::End end = run_.waitForEnd(5s, sink_);
    EXPECT_TRUE(end.ended && end.exited && end.status == 0);
    EXPECT_TRUE(run_.settingsKept());
    EXPECT_TRUE(stream_.ok()) << stream_.error();
  }

  bool readUntil(const std::function<bool()>& condition) {
    return waitUntil([&] {
      run_.readFor(20ms, sink_);
      return condition();
    });
  }

  std::string row(int number) const { return TerminalStream::utf8(TerminalStream::rowText(stream_.screen(), number)); }

  // The window resized, by the pty and in the model alike.
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(run_.master(), TIOCSWINSZ, &size), 0);
    stream_.model().resize(columns, rows, pesalibra::testing::TerminalCell{});
  }

  const std::string program_ = programPath();
  TerminalStream stream_{80, 43};
  std::size_t received_ = 0;
  const PtyRun::Sink sink_ = [this](std::string_view bytes) {
    received_ += bytes.size();
    stream_.feed(bytes);
  };
  PtyRun run_;
  TerminalStream::Screen form_;  // the first screen
  std::size_t firstScreen_ = 0;  // its bytes
};

// Every SIGWINCH may mean the window lost what it showed, so a burst with
// the size unchanged is repainted, folded: 5000 signals back to back are
// one repaint. Here the terminal did lose it (the model cleared): right
// after the burst it shows the form again.
TEST_F(ModelTerminalTest, BurstOfUnchangedResizesFoldsIntoOneRepaint) {
  stream_.model().clear();
  for (int signal = 0; signal < 5000; ++signal) {
    ASSERT_EQ(kill(run_.pid(), SIGWINCH), 0);
    if (signal % 100 == 0) run_.readFor(0ms, sink_);
  }
  EXPECT_TRUE(readUntil([&] { return stream_.screen() == form_; })) << "not repainted after the burst";
  run_.readFor(settled, sink_);
  const std::size_t burst = received_ - firstScreen_;
  RecordProperty("burstBytes", std::to_string(burst));
  RecordProperty("firstScreenBytes", std::to_string(firstScreen_));
  EXPECT_LT(burst, 2 * firstScreen_) << "more than one repaint for one burst";
  EXPECT_EQ(stream_.screen(), form_);
}

struct SpacedBurst {
  const char* name;
  int signals;
  std::chrono::milliseconds spacing;
};

void PrintTo(const SpacedBurst& c, std::ostream* out) { *out << c.name; }

class SpacedResizeTest : public ModelTerminalTest, public ::testing::WithParamInterface<SpacedBurst> {};

// A burst that goes on (a window dragged: a signal each frame at 60 Hz, or
// faster) costs a few repaints a second at most, not one a signal; the
// screen is whole right after it. At most four a second of burst, and the
// one after it.
TEST_P(SpacedResizeTest, CostsAFewRepaintsASecond) {
  const SpacedBurst& burst = GetParam();
  stream_.model().clear();
  const auto start = std::chrono::steady_clock::now();
  for (int signal = 0; signal < burst.signals; ++signal) {
    std::this_thread::sleep_until(start + signal * burst.spacing);
    ASSERT_EQ(kill(run_.pid(), SIGWINCH), 0);
    run_.readFor(0ms, sink_);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(readUntil([&] { return stream_.screen() == form_; })) << "not repainted after the burst";
  run_.readFor(settled, sink_);
  const std::size_t bytes = received_ - firstScreen_;
  RecordProperty("burstBytes", std::to_string(bytes));
  RecordProperty("firstScreenBytes", std::to_string(firstScreen_));
  const auto repaints = static_cast<std::size_t>(4 * seconds) + 2;
  EXPECT_LE(bytes, repaints * firstScreen_) << "over " << seconds << " s: more than " << repaints << " repaints";
  EXPECT_EQ(stream_.screen(), form_);
}

INSTANTIATE_TEST_SUITE_P(Bursts, SpacedResizeTest,
                         ::testing::Values(SpacedBurst{"DraggedAt60Hz", 187, 16ms}, SpacedBurst{"Every10ms", 100, 10ms},
                                           SpacedBurst{"Every1ms", 2778, 1ms}),
                         [](const ::testing::TestParamInfo<SpacedBurst>& c) { return std::string(c.param.name); });

// A window that shrank and grew back before the program looked: the size
// reads as before, and the rows the terminal lost while small are blank. One
// repaint brings them back. Made while the program is stopped, and back to
// back while it runs (the two signals then fold into one, as a tester saw).
TEST_F(ModelTerminalTest, WindowShrunkAndGrownBackUnseenIsRepainted) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "while stopped" : "back to back");
    if (stopped) {
      ASSERT_EQ(kill(run_.pid(), SIGSTOP), 0);
      ASSERT_TRUE(waitUntil([&] { return processState(run_.pid()) == 'T'; }));
    }
    const std::size_t before = received_;
    resize(80, 24);
    resize(80, 43);
    ASSERT_NE(stream_.screen(), form_) << "the model lost nothing";
    if (stopped) {
      ASSERT_EQ(kill(run_.pid(), SIGCONT), 0);
    }
    EXPECT_TRUE(readUntil([&] { return stream_.screen() == form_; })) << "rows lost while small stayed blank";
    run_.readFor(settled, sink_);
    RecordProperty(stopped ? "repaintBytesStopped" : "repaintBytesBackToBack", std::to_string(received_ - before));
    EXPECT_LE(received_ - before, 2 * firstScreen_) << "more than one repaint";
  }
}

// A SIGCONT that follows no stop changes nothing: no setting up again, no
// repaint. A key after them shows the program still runs: its frame alone.
TEST_F(ModelTerminalTest, ContinueWithoutAStopSendsNothing) {
  for (int signal = 0; signal < 100; ++signal) ASSERT_EQ(kill(run_.pid(), SIGCONT), 0);
  run_.readFor(100ms, sink_);
  const std::size_t continues = received_ - firstScreen_;
  RecordProperty("continueBytes", std::to_string(continues));
  EXPECT_EQ(continues, 0U);
  ASSERT_TRUE(run_.type("q"));
  EXPECT_TRUE(readUntil([&] { return row(6).find("Q") != std::string::npos; })) << row(6);
  EXPECT_LT(received_ - firstScreen_, 200U) << "more than the frame of one key";
}

// The screen before the storm, as the first 43 rows of a capture.
std::vector<std::string> formRows(const TmuxSession& tmux) {
  std::vector<std::string> rows = tmux.capture();
  rows.resize(43);
  return rows;
}

TEST_F(HardeningTest, ResizeStormWithTheSizeChangingEndsOnTheRightScreen) {
  start(TmuxSession::recordedRun(quoted(program_)));
  expectFormTakingKeys();
  const std::vector<std::string> before = formRows(tmux_);
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(tmux_.resize(70 + round % 17, 30 + round % 19));
    for (int signal = 0; signal < 20; ++signal) kill(pid, SIGWINCH);
  }
  ASSERT_TRUE(tmux_.resize(90, 45));
  EXPECT_TRUE(waitUntil([&] { return formRows(tmux_) == before; })) << "after the storm:\n" << screen();
  ASSERT_TRUE(tmux_.sendLiteral("b"));
  EXPECT_TRUE(waitForName(U"        AB")) << screen();
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

}  // namespace
