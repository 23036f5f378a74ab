// Keys as the program meets them on real terminals, where the terminal or
// the process is not as the program would have it:
// - the process stopped between the bytes of a key, the rest of the key
//   arriving while it is stopped: the key still counts, it is not Esc;
// - the keypad and cursor keys left in application mode by another
//   program: keys typed before the start still type digits, the program
//   sets the normal modes, and leaves them normal at the end.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "e2e/terminal_stream.h"
#include "support/form_in_tmux.h"
#include "support/pty_run.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

// The program's Esc timeout: a lone ESC is the Esc key once this has passed
// with nothing after it.
constexpr auto escTimeout = 100ms;

// Bytes the process has read so far (its rchar); -1 when unknown.
long bytesRead(pid_t pid) {
  const std::optional<std::string> io = readFile("/proc/" + std::to_string(pid) + "/io");
  const std::size_t at = io ? io->find("rchar: ") : std::string::npos;
  return at == std::string::npos ? -1 : std::stol(io->substr(at + 7));
}

std::string row(const TerminalStream& stream, int number) {
  return TerminalStream::utf8(TerminalStream::rowText(stream.screen(), number));
}

// ---------------------------------------------------------------------------
// A stop between the bytes of a key

// The program on a pty of the test's own: ESC typed, the program stopped by
// SIGSTOP as soon as it has read it, "[B" typed while it is stopped, the
// stop lasting longer than the Esc timeout, then SIGCONT. Resumed, the
// program finds "[B" waiting and reads it before it judges the timeout:
// the key is Down, and the next key goes into the surname.
//
// The stop must land before the program's own timeout: when the test was
// too slow to stop it in time (a loaded machine), the attempt does not count
// and is made again.
TEST(StoppedProgramTest, KeyWhoseRestArrivedWhileStoppedIsTheKey) {
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  bool tried = false;
  for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    PtyRun run;
    TerminalStream stream(80, 43);
    const PtyRun::Sink sink = [&](std::string_view bytes) { stream.feed(bytes); };
    ASSERT_TRUE(run.start({program}, 80, 43));
    // The test's own look at the terminal's input: what waits for the program.
    const int slave = open(ptsname(run.master()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const auto waiting = [&] {
      int count = -1;
      return ioctl(slave, FIONREAD, &count) == 0 ? count : -1;
    };
    ASSERT_TRUE(waitUntil([&] {
      run.readOnce(10, sink);
      return row(stream, 6).rfind("    Nome:", 0) == 0;
    })) << "the form was not drawn";

    const long before = bytesRead(run.pid());
    ASSERT_GE(before, 0);
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.type("\x1b"));
    ASSERT_TRUE(waitUntil([&] { return bytesRead(run.pid()) > before; }, 5000ms, 0ms))
        << "the program did not read the ESC";
    kill(run.pid(), SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return processState(run.pid()) == 'T'; }, 5000ms, 0ms));
    const bool inTime = std::chrono::steady_clock::now() - typed < escTimeout - 10ms;
    if (inTime) {
      tried = true;
      ASSERT_TRUE(run.type("[B"));
      ASSERT_TRUE(waitUntil([&] { return waiting() == 2; }));
      std::this_thread::sleep_for(2 * escTimeout);  // how long the stop lasts
    }
    kill(run.pid(), SIGCONT);
    close(slave);
    if (!inTime) {
      run.waitForEnd(5000ms, sink);  // it took the ESC for the Esc key
      continue;
    }
    ASSERT_TRUE(run.type("x"));
    EXPECT_TRUE(waitUntil([&] {
      run.readOnce(10, sink);
      return row(stream, 8).rfind(" Cognome:          X", 0) == 0;
    })) << "the surname did not get the key after Down: the program took Esc\n"
        << row(stream, 8);
    EXPECT_FALSE(processEnded(run.pid())) << "the program ended";
    ASSERT_TRUE(run.type("\x1b"));
    const PtyRun::End end = run.waitForEnd(5000ms, sink);
    EXPECT_TRUE(end.ended && end.exited && end.status == 0);
    EXPECT_TRUE(stream.ok()) << stream.error();
    EXPECT_TRUE(run.settingsKept());
  }
  EXPECT_TRUE(tried) << "never stopped the program within its Esc timeout";
}

// ---------------------------------------------------------------------------
// Keypad and cursor keys left in application mode

class KeyModesTest : public FormInTmux {
 protected:
  std::string modes() const { return tmux_.format("#{keypad_flag} #{keypad_cursor_flag}"); }
};

// The shell sets both modes (as a program that crashed in them leaves
// them), then waits for the file go. Keys typed meanwhile are in those
// modes' forms (Down as SS3 B, KP4 as SS3 t) and wait for the program,
// which starts once go is there. Down Down Down selects the age, KP4 KP5
// give 45. The program then has the normal modes set, so KP6 typed now
// comes as the digit, and leaves them normal after the end.
TEST_F(KeyModesTest, KeypadLeftInApplicationModeTypesDigitsAndTheModesEndNormal) {
  const std::string script =
      "printf '\\033=\\033[?1h'\nwhile [ ! -e go ]; do sleep 0.01; done\n" + TmuxSession::recordedRun(quoted(program_));
  ASSERT_TRUE(tmux_.start(80, 43, script));
  ASSERT_TRUE(waitUntil([&] { return modes() == "1 1"; })) << modes();
  ASSERT_TRUE(tmux_.sendKeys("Down Down Down KP4 KP5"));
  ASSERT_TRUE(writeFile(tmux_.path("go"), ""));
  ASSERT_TRUE(tmux_.waitForScreen("Pesalibra")) << screen();
  const std::string age = pesalibra::testing::utf8(U"     Età:  45 anni");
  EXPECT_TRUE(waitUntil([&] { return tmux_.row(12).substr(0, age.size()) == age; })) << screen();
  EXPECT_EQ(modes(), "0 0") << "keypad and cursor-key modes while the form runs";
  ASSERT_TRUE(tmux_.sendKeys("KP6"));
  const std::string then = pesalibra::testing::utf8(U"     Età: 456 anni");
  EXPECT_TRUE(waitUntil([&] { return tmux_.row(12).substr(0, then.size()) == then; })) << screen();
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
  EXPECT_EQ(modes(), "0 0") << "keypad and cursor-key modes after the end";
}

}  // namespace
