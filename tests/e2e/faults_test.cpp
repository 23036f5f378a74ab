// The program under faults, on real terminals.
//
// - What reaches the terminal: every byte but Esc is typed into the name
//   field through redirected standard input, with the program on a
//   pseudo-terminal of the test's own, and every byte it sends is read by a
//   strict reader that accepts only the program's own sequences, the bell
//   and the UTF-8 of code page 437 glyphs.
// - The terminal closed under the program (the pty's master closed, the tmux
//   pane or server killed): it ends at once, without spinning.
// - Every end path in tmux: Esc, the end of input, the error report in a
//   window too small, termination and crash signals from outside, suspend and
//   resume. After each, the terminal must be as it was: the same settings
//   (stty -g), the cursor shown, the normal screen back, and the exit status
//   the shell expects.
// - Junk typed at the form (unknown or malformed sequences, invalid UTF-8)
//   never arrives as characters.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/error_report.h"
#include "e2e/terminal_stream.h"
#include "support/code_page_437.h"
#include "support/form_in_tmux.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

// Every byte value but Esc (which would end the program), in order.
std::string everyByteButEsc() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    if (value != 27) bytes += static_cast<char>(value);
  }
  return bytes;
}

// The code page 437 glyphs of 246-255: the name field after every byte.
const std::u32string lastTenGlyphs = U"\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0";

// ---------------------------------------------------------------------------
// What reaches the terminal

class ControlBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
    ASSERT_FALSE(directory_.path().empty());
    errors_ = open((directory_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(errors_, 0);
    // Only the glyphs of code page 437 may reach the screen.
    stream_.allowOnly(codePage437Glyphs());
  }

  void TearDown() override {
    if (errors_ >= 0) close(errors_);
  }

  std::string standardError() const { return readFile(directory_.path() / "stderr").value_or(""); }

  // The program ended at the end of its input, and what it sent was only its
  // own sequences and glyphs, ending with the terminal given back; its last
  // frame showed every key typed.
  void expectCleanRun(const PtyRun::End& end) {
    stream_.finish();
    ASSERT_TRUE(end.ended) << "still running";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(stream_.ok()) << stream_.error();
    EXPECT_EQ(standardError(), "");
    EXPECT_TRUE(stream_.enteredAlternateScreen());
    EXPECT_FALSE(stream_.alternateScreen()) << "alternate screen not left";
    EXPECT_TRUE(stream_.cursorShown()) << "cursor left hidden";
    EXPECT_TRUE(stream_.autowrap()) << "autowrap left off";
    EXPECT_GT(stream_.bells(), 0) << "code 7 in the name rings the bell";
    const std::string shown = TerminalStream::utf8(TerminalStream::rowText(stream_.lastFrame(), 6));
    EXPECT_EQ(shown.substr(0, nameLine(lastTenGlyphs).size()), nameLine(lastTenGlyphs))
        << "the last frame's name line: " << shown;
  }

  PtyRun::Sink sink() {
    return [this](std::string_view bytes) { stream_.feed(bytes); };
  }

  const std::string program_ = programPath();
  const ScratchDirectory directory_{"pesalibra-bytes"};
  int errors_ = -1;
  TerminalStream stream_{80, 43};
};

// One byte at a time through a pipe, each sent only once the program waits
// for the next: then the program sends a frame for every key, so every byte
// is drawn while it is in the name field.
TEST_F(ControlBytesTest, EveryTypedByteReachesTheTerminalOnlyAsAGlyph) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  PtyRun run;
  ASSERT_TRUE(run.start({program_}, 80, 43, ends[0], false, errors_));
  close(ends[0]);
  for (const char byte : everyByteButEsc()) {
    ASSERT_EQ(write(ends[1], &byte, 1), 1);
    // Taken and waiting for the next: the pipe is empty and the program asleep.
    const bool waiting = waitUntil(
        [&] {
          run.readOnce(1, sink());
          int unread = -1;
          return ioctl(ends[1], FIONREAD, &unread) == 0 && unread == 0 && processState(run.pid()) == 'S';
        },
        5000ms, 0ms);
    ASSERT_TRUE(waiting) << "byte " << int{static_cast<unsigned char>(byte)} << " not taken";
    ASSERT_TRUE(stream_.ok()) << stream_.error() << " after byte " << int{static_cast<unsigned char>(byte)};
  }
  close(ends[1]);
  expectCleanRun(run.waitForEnd(10000ms, sink()));
  // Every byte typed that the screen draws (all but the bell and the cursor
  // and clearing controls, which act instead, and a-z, which the form takes
  // as A-Z) reached the terminal as its glyph.
  for (int code = 0; code < 256; ++code) {
    const bool acts = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
    if (code == 27 || (code >= 'a' && code <= 'z')) continue;
    const char32_t glyph = pesalibra::testing::referenceGlyph(static_cast<std::uint8_t>(code));
    if (!acts) {
      EXPECT_TRUE(stream_.drew(glyph)) << "code " << code << " never drawn";
    }
  }
}

// `pesalibra < file`: the same bytes as fast as the program takes them.
TEST_F(ControlBytesTest, EveryByteFromARedirectedFileReachesTheTerminalOnlyAsAGlyph) {
  const std::filesystem::path keys = directory_.path() / "keys";
  std::ofstream(keys, std::ios::binary) << everyByteButEsc();
  const int input = open(keys.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  PtyRun run;
  ASSERT_TRUE(run.start({program_}, 80, 43, input, false, errors_));
  close(input);
  expectCleanRun(run.waitForEnd(10000ms, sink()));
}

// ---------------------------------------------------------------------------
// The terminal closed under the program, on a pty of the test's own

struct ClosedCase {
  std::string name;
  int rows;              // 43: the form runs; 24: the error report waits for a key
  std::string shown;     // what shows the program is where it should be
  bool ignoreHangup;     // as under nohup
  bool redirectedInput;  // keys from a pipe that stays open, none coming
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class TerminalClosedTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(TerminalClosedTest, ProgramEndsAtOnceWithoutSpinning) {
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  const ClosedCase& c = GetParam();
  int ends[2] = {-1, -1};
  if (c.redirectedInput) {
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  }
  PtyRun run;
  ASSERT_TRUE(run.start({program}, 80, c.rows, ends[0], c.ignoreHangup));
  if (ends[0] >= 0) close(ends[0]);
  std::string seen;
  const auto collect = [&](std::string_view bytes) { seen.append(bytes); };
  ASSERT_TRUE(waitUntil([&] { return run.readOnce(10, collect) && seen.find(c.shown) != std::string::npos; })) << seen;
  run.closeMaster();
  // Ends within a second, and has used no more than a fraction of one.
  const PtyRun::End end = run.waitForEnd(1000ms, collect);
  ASSERT_TRUE(end.ended) << "still running a second after the terminal closed, CPU so far " << end.cpuMicroseconds
                         << " us";
  EXPECT_LT(end.cpuMicroseconds, 500000) << "CPU used in the whole run";
  if (c.ignoreHangup) {
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
  } else {
    EXPECT_EQ(end.signal, SIGHUP) << "exit status " << end.status;
  }
  if (ends[1] >= 0) close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, TerminalClosedTest,
    ::testing::Values(ClosedCase{"FormHangUp", 43, "Nome:", false, false},
                      ClosedCase{"FormHangUpIgnored", 43, "Nome:", true, false},
                      ClosedCase{"RedirectedInputHangUp", 43, "Nome:", false, true},
                      ClosedCase{"RedirectedInputHangUpIgnored", 43, "Nome:", true, true},
                      ClosedCase{"ErrorReportHangUp", 24, "Hit any key to return to system", false, false},
                      ClosedCase{"ErrorReportHangUpIgnored", 24, "Hit any key to return to system", true, false}),
    [](const ::testing::TestParamInfo<ClosedCase>& c) { return c.param.name; });

// ---------------------------------------------------------------------------
// End paths in tmux

class FaultTest : public FormInTmux {
 protected:
  // The program in a window of this size, its input redirected as given.
  void start(int columns, int rows, const std::string& redirection = "") {
    ASSERT_TRUE(tmux_.start(columns, rows, TmuxSession::recordedRun(quoted(program_) + " " + redirection)));
  }

  // The form running, with one key typed into the name field, so it is
  // known to be drawn and taking keys.
  void startForm() {
    start(80, 43);
    expectFormTakingKeys();
  }
};

TEST_F(FaultTest, EscEndsWithStatusZero) {
  startForm();
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

struct InputCase {
  std::string name;
  std::string keys;  // written to the file keys
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class EndOfInputTest : public FaultTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(EndOfInputTest, EndsWithStatusZero) {
  std::ofstream(tmux_.path("keys"), std::ios::binary) << GetParam().keys;
  start(80, 43, "< keys");
  EXPECT_EQ(tmux_.waitForFile("status"), "0") << screen();
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(RedirectedInput, EndOfInputTest,
                         ::testing::Values(InputCase{"Empty", ""}, InputCase{"Keys", "mario\x0d\x01\x7f\x00P12"},
                                           InputCase{"EveryByteButEsc", everyByteButEsc()}),
                         [](const ::testing::TestParamInfo<InputCase>& c) { return c.param.name; });

struct SmallWindow {
  int columns;
  int rows;
};

void PrintTo(const SmallWindow& w, std::ostream* out) { *out << w.columns << "x" << w.rows; }

class ErrorReportTest : public FaultTest, public ::testing::WithParamInterface<SmallWindow> {};

TEST_P(ErrorReportTest, WindowTooSmallReportsErrorFiveAndEndsAfterAKey) {
  start(GetParam().columns, GetParam().rows);
  ASSERT_TRUE(tmux_.waitForScreen("Hit any key to return to system")) << screen();
  ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux_.capture(), windowReason(GetParam().columns, GetParam().rows)));
  EXPECT_EQ(tmux_.modes().substr(0, 1), "0") << "the report is on the normal screen";

  EXPECT_FALSE(waitUntil([&] { return tmux_.readFile("status").has_value(); }, 300ms)) << "ended without a key";
  // Keys typed before the wait begins are discarded: type until one is taken.
  EXPECT_TRUE(tmux_.typeUntilFile("x", "status"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  ASSERT_TRUE(tmux_.waitForFile("after").has_value());
  EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
  EXPECT_EQ(tmux_.modes(), "0 1");
  EXPECT_TRUE(std::regex_match(tmux_.row(reportRow), reportLine)) << "the report stays readable:\n" << screen();
}

INSTANTIATE_TEST_SUITE_P(Windows, ErrorReportTest, ::testing::Values(SmallWindow{80, 24}, SmallWindow{79, 43}),
                         [](const ::testing::TestParamInfo<SmallWindow>& w) {
                           return std::to_string(w.param.columns) + "x" + std::to_string(w.param.rows);
                         });

TEST_F(FaultTest, TerminationDuringTheErrorReportWaitGivesTheTerminalBack) {
  start(80, 24);
  ASSERT_TRUE(tmux_.waitForScreen("Hit any key to return to system")) << screen();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(tmux_.waitForFile("status"), "143");
  ASSERT_TRUE(tmux_.waitForFile("after").has_value());
  EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
  EXPECT_EQ(tmux_.modes(), "0 1");
  EXPECT_TRUE(std::regex_match(tmux_.row(reportRow), reportLine)) << screen();
}

struct SignalCase {
  std::string name;
  int signal;
  std::string status;  // as the shell reports it: 128 + the signal
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public FaultTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, GivesTheTerminalBackAndEndsByTheSignal) {
  startForm();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  EXPECT_EQ(tmux_.waitForFile("status"), GetParam().status);
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(FromOutside, SignalTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, "143"}, SignalCase{"HangUp", SIGHUP, "129"},
                                           SignalCase{"Interrupt", SIGINT, "130"}, SignalCase{"Quit", SIGQUIT, "131"},
                                           SignalCase{"SegmentationFault", SIGSEGV, "139"},
                                           SignalCase{"Abort", SIGABRT, "134"}, SignalCase{"BusError", SIGBUS, "135"},
                                           SignalCase{"FloatingPoint", SIGFPE, "136"},
                                           SignalCase{"IllegalInstruction", SIGILL, "132"}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) { return c.param.name; });

struct SuspendCase {
  std::string name;
  bool redirectedInput;  // keys from a FIFO instead of the terminal
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

class SuspendTest : public FaultTest, public ::testing::WithParamInterface<SuspendCase> {
 protected:
  void TearDown() override {
    if (fifo_ >= 0) close(fifo_);
  }

  bool type(const std::string& keys) {
    if (!GetParam().redirectedInput) return tmux_.sendLiteral(keys);
    return write(fifo_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  int fifo_ = -1;
};

TEST_P(SuspendTest, SuspendGivesTheTerminalBackAndResumeRepaintsAndGoesOn) {
  const bool redirected = GetParam().redirectedInput;
  if (redirected) {
    ASSERT_TRUE(tmux_.makeFifo("keys"));
  }
  // Job control in the pane's shell, so the stopped program is a job the
  // shell can bring back (a stop in an orphaned process group is dropped).
  ASSERT_TRUE(tmux_.start(80, 43,
                          "set -m\n"
                          "stty -g > before\n"
                          "sh -c 'echo $$ > pid; exec \"$0\"' " +
                              quoted(program_) + (redirected ? " < keys" : "") +
                              "\n"
                              "echo $? > stopped\n"
                              "while [ ! -f resume ]; do sleep 0.02; done\n"
                              "fg\n"
                              "status=$?\n"
                              "stty -g > after\n"
                              "echo $status > status\n"
                              "exec sleep 600\n"));
  if (redirected) {
    // Open once the shell is opening it for reading.
    fifo_ = tmux_.openFifo("keys");
    ASSERT_GE(fifo_, 0);
  }
  ASSERT_TRUE(tmux_.waitForScreen("Pesalibra")) << screen();
  ASSERT_TRUE(type("a"));
  ASSERT_TRUE(waitForName(U"         A")) << screen();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_EQ(tmux_.waitForFile("stopped"), "148") << "stopped, as the shell sees it";
  EXPECT_EQ(processState(pid), 'T');
  // While stopped the terminal is the user's again.
  EXPECT_EQ(tmux_.modes(), "0 1");
  EXPECT_EQ(tmux_.paneSettings("-g"), tmux_.readFile("before"));
  const std::string settings = tmux_.paneFlags();
  for (const std::string flag : {" echo ", " icanon ", " isig "}) {
    EXPECT_NE(settings.find(flag), std::string::npos) << flag << " in " << settings;
  }
  EXPECT_FALSE(tmux_.screenShows("Nome:")) << screen();

  // fg sends SIGCONT with the program back in the foreground.
  std::ofstream(tmux_.path("resume")) << "\n";
  EXPECT_TRUE(waitUntil([&] { return tmux_.modes() == "1 0"; })) << tmux_.modes();
  EXPECT_TRUE(waitForName(U"         A")) << "repainted:\n" << screen();
  EXPECT_EQ(tmux_.row(1), " * Pesalibra *");
  // With redirected input the terminal keeps its signal keys.
  const std::string raw = tmux_.paneFlags();
  for (const std::string flag : {" -echo ", " -icanon ", redirected ? " isig " : " -isig "}) {
    EXPECT_NE(raw.find(flag), std::string::npos) << flag << " in " << raw;
  }
  ASSERT_TRUE(type("b"));
  EXPECT_TRUE(waitForName(U"        AB")) << "still taking keys:\n" << screen();

  if (redirected) {
    close(fifo_);  // the end of input ends it
    fifo_ = -1;
  } else {
    ASSERT_TRUE(tmux_.sendHex("1b"));
  }
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Keys, SuspendTest,
                         ::testing::Values(SuspendCase{"Typed", false}, SuspendCase{"Redirected", true}),
                         [](const ::testing::TestParamInfo<SuspendCase>& c) { return c.param.name; });

struct GoneCase {
  std::string name;
  bool ignoreHangup;
  bool wholeServer;  // kill-server rather than kill-pane
};

void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

class TerminalGoneTest : public FaultTest, public ::testing::WithParamInterface<GoneCase> {};

// Seconds in `times` output ("0m0.010000s 0m0.004000s"), user + system.
std::optional<double> childrenSeconds(const std::string& times) {
  // The second line holds the children's times.
  const std::size_t lineEnd = times.find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  const std::regex figure("([0-9]+)m([0-9.]+)s");
  const std::string line = times.substr(lineEnd + 1);
  double total = 0;
  int found = 0;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), figure); it != std::sregex_iterator(); ++it) {
    total += std::stod((*it)[1]) * 60 + std::stod((*it)[2]);
    ++found;
  }
  return found == 2 ? std::optional<double>(total) : std::nullopt;
}

TEST_P(TerminalGoneTest, ProgramEndsAtOnceWithoutSpinning) {
  const GoneCase& c = GetParam();
  ASSERT_TRUE(tmux_.start(80, 43,
                          std::string(c.ignoreHangup ? "trap '' HUP\n" : "") + "sh -c 'echo $$ > pid; exec \"$0\"' " +
                              quoted(program_) +
                              "\n"
                              "echo $? > status\n"
                              "times > times\n"));
  ASSERT_TRUE(tmux_.waitForScreen("Nome:")) << screen();
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  if (c.wholeServer) {
    tmux_.killServer();
  } else {
    tmux_.killPane();
  }
  const bool ended = waitUntil([&] { return processEnded(pid); }, 1000ms);
  EXPECT_TRUE(ended) << "still running a second after the terminal went away, CPU so far "
                     << processCpuMicroseconds(pid) << " us";
  if (!ended) {
    kill(pid, SIGKILL);
    return;
  }
  if (c.ignoreHangup) {
    // The shell lives on to tell how it ended and what it cost.
    EXPECT_EQ(tmux_.waitForFile("status"), "0");
    const std::optional<std::string> times = tmux_.waitForFile("times");
    ASSERT_TRUE(times.has_value());
    const std::optional<double> seconds = childrenSeconds(*times);
    ASSERT_TRUE(seconds.has_value()) << *times;
    EXPECT_LT(*seconds, 0.5) << "CPU used by the program in its whole run";
  }
}

INSTANTIATE_TEST_SUITE_P(Tmux, TerminalGoneTest,
                         ::testing::Values(GoneCase{"PaneKilled", false, false},
                                           GoneCase{"PaneKilledHangUpIgnored", true, false},
                                           GoneCase{"ServerKilled", false, true},
                                           GoneCase{"ServerKilledHangUpIgnored", true, true}),
                         [](const ::testing::TestParamInfo<GoneCase>& c) { return c.param.name; });

// ---------------------------------------------------------------------------
// Junk typed at the form

TEST_F(FaultTest, UnknownAndMalformedSequencesNeverArriveAsCharacters) {
  startForm();
  // Each sent in one piece, so none is left waiting for its end.
  const std::vector<std::string> junk = {
      "1b 5b 39 39 39 7e",                    // CSI 999 ~: no such key
      "1b 5b 31 3b 32 3b 33 3b 34 3b 35 41",  // CSI 1;2;3;4;5 A: too many parameters
      "1b 5b 31 3b 39 39 41",                 // CSI 1;99 A: no such modifier
      "1b 5b 31 3a 32 41",                    // CSI 1:2 A
      "1b 5b 3f 31 3b 32 63",                 // CSI ? 1;2 c: a device attributes reply
      "1b 5b 31 32 3b 34 30 52",              // CSI 12;40 R: a cursor position report
      "1b 5b 20 41",                          // CSI with an intermediate
      "1b 5b 32 30 30 7e 1b 5b 32 30 31 7e",  // empty bracketed paste
      "1b 5b 49 1b 5b 4f",                    // focus in and out
      "1b 5b 3c 30 3b 31 30 3b 35 4d",        // SGR mouse press
      "1b 5b 4d 20 21 21",                    // X10 mouse report
      "1b 4f 7a",                             // SS3 z
      "1b 5b 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 "
      "7e",           // an over-long CSI
      "80",           // a lone continuation byte
      "bf bf",        // two more
      "ff",           // never valid in UTF-8
      "c0 af",        // an overlong '/'
      "ed a0 80",     // a surrogate
      "c2 80",        // U+0080, a C1 control
      "c2 9b",        // U+009B, the C1 CSI
      "e2 86 90",     // a pasted arrow glyph, with no code page 437 code
      "f0 9f 98 80",  // an emoji
  };
  for (const std::string& bytes : junk) ASSERT_TRUE(tmux_.sendHex(bytes)) << bytes;
  // Keys keep their order: once x shows, every piece of junk before it was read.
  ASSERT_TRUE(tmux_.sendLiteral("x"));
  EXPECT_TRUE(waitForName(U"        AX")) << screen();
  EXPECT_EQ(tmux_.row(8).substr(0, 10), " Cognome: ");
  EXPECT_FALSE(tmux_.readFile("status").has_value()) << "the program ended";
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

}  // namespace
