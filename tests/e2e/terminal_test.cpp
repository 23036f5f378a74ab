// The console on a real terminal: the console driver runs in a tmux pane
// (tmux makes its own pseudo-terminals, so no terminal is needed around the
// test), and what the pane shows, its modes and the exit status are read back.
// Without a terminal at all the driver runs under setsid.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/error_report.h"
#include "support/process.h"
#include "support/support.h"
#include "support/tmux_session.h"

#ifndef PESALIBRA_CONSOLE_DRIVER
#error "PESALIBRA_CONSOLE_DRIVER must name the console driver executable"
#endif

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

const std::string driver = PESALIBRA_CONSOLE_DRIVER;

// One cell of a captured line: its glyph and the SGR colours in force.
struct ShownCell {
  std::string glyph;
  int foreground = 39;
  int background = 49;
};

// The SGR state carries from line to line: capture-pane -e writes one stream.
std::vector<std::vector<ShownCell>> parseCapture(const std::vector<std::string>& lines) {
  std::vector<std::vector<ShownCell>> screen;
  int foreground = 39;
  int background = 49;
  for (const std::string& line : lines) {
    std::vector<ShownCell>& cells = screen.emplace_back();
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        const std::size_t end = line.find('m', i + 2);
        if (end == std::string::npos) break;
        std::stringstream parameters(line.substr(i + 2, end - i - 2));
        std::string parameter;
        while (std::getline(parameters, parameter, ';')) {
          const int code = parameter.empty() ? 0 : std::stoi(parameter);
          if (code == 0) {
            foreground = 39;
            background = 49;
          } else if ((code >= 30 && code <= 39) || (code >= 90 && code <= 97)) {
            foreground = code;
          } else if ((code >= 40 && code <= 49) || (code >= 100 && code <= 107)) {
            background = code;
          }
        }
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(line[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      cells.push_back({line.substr(i, length), foreground, background});
      i += length;
    }
  }
  return screen;
}

std::string textOf(const std::vector<ShownCell>& cells) {
  std::string text;
  for (const ShownCell& cell : cells) text += cell.glyph;
  return text;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
    ASSERT_FALSE(tmux_.directory().empty());
  }

  // Starts a pane of this size running `script` with sh, with no key delay.
  // The script runs in the session's directory, with $driver naming the driver.
  void startPane(int columns, int rows, const std::string& script) {
    ASSERT_TRUE(tmux_.start(columns, rows, "export driver=" + quoted(driver) + "\n" + script));
  }

  // The usual run: the settings before and after, the driver's pid and its
  // exit status.
  void startDriver(int columns, int rows, const std::string& redirection = "") {
    startPane(columns, rows, TmuxSession::recordedRun("\"$driver\" " + redirection));
  }

  void expectTerminalGivenBack() {
    EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
    EXPECT_EQ(tmux_.modes(), "0 1") << "alternate screen still on or cursor hidden";
  }

  TmuxSession tmux_;
};

TEST_F(TerminalTest, DrawsColoursAndGlyphsWithTheCursorHiddenAndGivesTheTerminalBackOnEsc) {
  startDriver(80, 43);
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  EXPECT_EQ(tmux_.modes(), "1 0");

  struct RowCase {
    int row;
    std::string text;
    int foreground;
  };
  const std::vector<RowCase> rows = {
      {1, "Console driver ready", 37},
      {2, "\u2554\u2550\u2550\u2550\u2557 light red box \u2591\u2592\u2593\u2588", 91},
      {3, "light blue \u00DF\u00B5\u03B5\u2219\u00B7\u263A\u2190\u2302", 94},
      {4, "red \u255A\u2550\u2550\u2550\u255D", 31},
      {43, "bottom row", 37},
  };
  const std::vector<std::vector<ShownCell>> screen = parseCapture(tmux_.capture(true));
  ASSERT_EQ(screen.size(), 43U);
  for (const RowCase& c : rows) {
    const std::vector<ShownCell>& cells = screen[static_cast<std::size_t>(c.row - 1)];
    EXPECT_EQ(textOf(cells).substr(0, c.text.size()), c.text) << "row " << c.row;
    for (const ShownCell& cell : cells) {
      if (cell.glyph == " ") continue;
      EXPECT_EQ(cell.foreground, c.foreground) << "row " << c.row << " glyph " << cell.glyph;
      EXPECT_EQ(cell.background, 40) << "row " << c.row << " glyph " << cell.glyph;
    }
  }

  tmux_.sendHex("1b");  // Esc alone, then nothing: the Esc key once its timeout has passed
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, KeysArriveAsPcKeyStringsAndCtrlCDoesNotEndTheProgram) {
  startDriver(80, 43);
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  struct KeyCase {
    std::string bytes;  // as typed on the terminal
    std::string shown;  // the key string in hexadecimal
  };
  const std::vector<KeyCase> keys = {
      {"1b 5b 41", "00 48"},           // Up
      {"03", "03"},                    // Ctrl+C
      {"1b 4f 50", "00 3B"},           // F1
      {"1b 5b 31 3b 33 50", "00 68"},  // Alt+F1
      {"7f", "08"},                    // Backspace
      {"c3 a9", "82"},                 // e acute, code page 437 0x82
      {"1a", "1A"},                    // Ctrl+Z
  };
  int count = 0;
  for (const KeyCase& key : keys) {
    tmux_.sendHex(key.bytes);
    ++count;
    EXPECT_TRUE(tmux_.waitForScreen("Keys: " + std::to_string(count))) << key.bytes;
    EXPECT_EQ(tmux_.row(12).substr(0, 5 + key.shown.size()), "Key: " + key.shown) << key.bytes;
  }
  EXPECT_FALSE(tmux_.readFile("status").has_value());
  tmux_.sendHex("1b");
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, KeysTypedBeforeStartAreReturnedFirst) {
  ASSERT_TRUE(tmux_.makeFifo("go"));
  // The shell waits on the fifo, not the terminal, so typed keys stay queued.
  startPane(80, 43,
            "head -c 1 go > /dev/null\n"
            "\"$driver\"\n"
            "echo $? > status\n"
            "exec sleep 600\n");
  tmux_.sendHex("61 1b 5b 41 62");             // a, Up, b
  ASSERT_TRUE(tmux_.waitForScreen("a^[[Ab"));  // echoed by the terminal before the program starts
  const int go = tmux_.openFifo("go");
  ASSERT_GE(go, 0);
  ASSERT_EQ(write(go, "g", 1), 1);
  close(go);
  EXPECT_TRUE(tmux_.waitForScreen("Keys: 3"));
  EXPECT_EQ(tmux_.row(12).substr(0, 7), "Key: 62");
  tmux_.sendHex("1b");
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
}

TEST_F(TerminalTest, WindowTooSmallReportsErrorFiveThenWaitsForAKey) {
  startDriver(80, 24);
  ASSERT_TRUE(tmux_.waitForScreen("Hit any key to return to system"));
  // Off the alternate screen already, so the report stays readable.
  EXPECT_EQ(tmux_.modes(), "0 1");
  ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux_.capture(), windowReason(80, 24)));

  // It waits: no end without a key.
  EXPECT_FALSE(waitUntil([&] { return tmux_.readFile("status").has_value(); }, 300ms));
  // Keys before the wait begins are discarded, so keep typing until one is taken.
  EXPECT_TRUE(tmux_.typeUntilFile("x", "status"));
  EXPECT_EQ(tmux_.readFile("status"), "0");
  expectTerminalGivenBack();
  EXPECT_TRUE(std::regex_match(tmux_.row(reportRow), reportLine));
}

TEST_F(TerminalTest, PipedInputIsReadOneByteAtATimeWhileTheTerminalStaysRaw) {
  ASSERT_TRUE(tmux_.makeFifo("fifo"));
  startDriver(80, 43, "< fifo");
  const int writer = tmux_.openFifo("fifo");
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "1", 1), 1);
  // The frame goes out before the read that waits for the next byte.
  EXPECT_TRUE(tmux_.waitForScreen("Key: 31"));
  // The terminal is raw and silent even though the keys come from the pipe;
  // its signal keys stay, since its keys are not the program's.
  const std::string settings = tmux_.paneFlags();
  for (const std::string flag : {" -echo ", " -icanon ", " isig ", " -ixon ", " -icrnl "}) {
    EXPECT_NE(settings.find(flag), std::string::npos) << flag << " in " << settings;
  }
  ASSERT_EQ(write(writer, "\x1b[A", 3), 3);  // no decoding: three keys, the first of them Esc
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
  close(writer);
}

TEST_F(TerminalTest, PipedInputEndingExitsWithStatusZero) {
  ASSERT_TRUE(tmux_.makeFifo("fifo"));
  startDriver(80, 43, "< fifo");
  const int writer = tmux_.openFifo("fifo");
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "ab", 2), 2);
  EXPECT_TRUE(tmux_.waitForScreen("Keys: 2"));
  EXPECT_FALSE(tmux_.readFile("status").has_value());
  close(writer);
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, ShortPipedInputEndsWithStatusZero) {
  startPane(80, 43, TmuxSession::recordedScript("printf 12 | \"$driver\""));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, TerminationSignalGivesTheTerminalBackAndEndsByTheSignal) {
  startDriver(80, 43);
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(tmux_.waitForFile("status"), "143");
  expectTerminalGivenBack();
}

struct CrashCase {
  std::string name;
  std::string key;     // as the terminal sends it
  std::string status;  // as the shell reports it
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.name; }

class CrashTest : public TerminalTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, GivesTheTerminalBackAndEndsByTheSignal) {
  startDriver(80, 43);
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  tmux_.sendHex(GetParam().key);
  EXPECT_EQ(tmux_.waitForFile("status"), GetParam().status);
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(HardEnds, CrashTest,
                         ::testing::Values(CrashCase{"CrashSignal", "1b 5b 32 31 7e", "139"},       // F10
                                           CrashCase{"Abort", "1b 5b 32 33 7e", "134"},             // F11
                                           CrashCase{"UncaughtException", "1b 5b 32 34 7e", "134"}  // F12
                                           ),
                         [](const ::testing::TestParamInfo<CrashCase>& crash) { return crash.param.name; });

TEST_F(TerminalTest, FailedAllocationGivesTheTerminalBackAndSaysSoOnStandardError) {
  startDriver(80, 43, "2> errors");
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  tmux_.sendHex("1b 5b 32 30 7e");  // F9
  EXPECT_EQ(tmux_.waitForFile("status"), "1");
  expectTerminalGivenBack();
  EXPECT_EQ(readFile(tmux_.directory() / "errors"), "pesalibra: out of memory\n") << "one line on standard error";
}

TEST_F(TerminalTest, ResizedWindowIsRepaintedWholeWhenLargeEnoughAgain) {
  startDriver(80, 43);
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  ASSERT_TRUE(tmux_.resize(60, 20));
  ASSERT_TRUE(waitUntil([&] { return tmux_.capture().size() == 20U; }));
  EXPECT_TRUE(tmux_.waitForScreen("Console driver ready"));
  ASSERT_TRUE(tmux_.resize(80, 43));
  EXPECT_TRUE(waitUntil([&] { return tmux_.row(43).rfind("bottom row", 0) == 0; })) << tmux_.row(43);
  EXPECT_EQ(tmux_.row(2).rfind("\u2554\u2550\u2550\u2550\u2557 light red box", 0), 0U) << tmux_.row(2);
  tmux_.sendHex("1b");
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
}

TEST_F(TerminalTest, SuspendGivesTheTerminalBackAndResumeRepaints) {
  // An interactive shell with job control, so the driver can be stopped and
  // brought back with fg.
  startPane(80, 43, "PS1='$ ' exec sh -i\n");
  ASSERT_TRUE(tmux_.waitForScreen("$"));
  tmux_.sendLiteral("stty -g > before; sh -c 'echo $$ > pid; exec \"$0\"' \"$driver\"; echo $? > stopped");
  tmux_.sendKeys("Enter");
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  tmux_.sendHex("61");
  ASSERT_TRUE(tmux_.waitForScreen("Keys: 1"));
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_EQ(tmux_.waitForFile("stopped"), "148");
  EXPECT_EQ(tmux_.modes(), "0 1");
  EXPECT_NE(tmux_.paneFlags().find(" icanon "), std::string::npos);

  tmux_.sendLiteral("fg; echo $? > status; stty -g > after");
  tmux_.sendKeys("Enter");
  EXPECT_TRUE(waitUntil([&] { return tmux_.modes() == "1 0"; }));
  EXPECT_TRUE(tmux_.waitForScreen("Console driver ready"));
  EXPECT_TRUE(tmux_.waitForScreen("Keys: 1"));
  tmux_.sendHex("62");
  EXPECT_TRUE(tmux_.waitForScreen("Keys: 2"));
  tmux_.sendHex("1b");
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  ASSERT_TRUE(tmux_.waitForFile("after").has_value());
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, TerminalThatGoesAwayEndsTheProgramWithStatusZero) {
  // Hang-ups ignored, as under nohup: the driver has to notice the lost terminal itself.
  startPane(80, 43,
            "trap '' HUP\n"
            "sh -c 'echo $$ > pid; exec \"$0\"' \"$driver\"\n"
            "echo $? > status\n");
  ASSERT_TRUE(tmux_.waitForScreen("Console driver ready"));
  ASSERT_GT(tmux_.waitForPid(), 0);
  tmux_.killPane();
  EXPECT_EQ(tmux_.waitForFile("status", 2000ms), "0");
}

TEST(NoTerminalTest, ReportGoesToStandardOutputWithoutWaitingAndExitsZero) {
  if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
  const ScratchDirectory directory("pesalibra-e2e");
  ASSERT_FALSE(directory.path().empty());
  const std::string out = (directory.path() / "out").string();
  const std::string err = (directory.path() / "err").string();

  for (const std::string input : {"</dev/null", "< /dev/zero"}) {
    const CommandResult result = runCommand("setsid -w " + driver + " " + input + " >" + out + " 2>" + err);
    EXPECT_EQ(result.status, 0) << input;
    const std::string report = readFile(out).value_or("");
    ASSERT_GE(report.size(), 4U) << input;
    EXPECT_EQ(report.substr(0, 2), "\r\n");
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
    EXPECT_TRUE(std::regex_match(report.substr(2, report.size() - 4), reportLine)) << report;
    EXPECT_EQ(readFile(err), "pesalibra: the form needs a terminal, and this process has none\n") << input;
  }
}

TEST(NoTerminalTest, ClosedStandardOutputIsNotFatal) {
  if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // nobody will read the report
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(ends[1], 1);
    setsid();
    execl(driver.c_str(), driver.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TerminalTest, FormProgramIgnoresItsArgumentsAndEndsOnEsc) {
  const std::string binary = programPath();
  if (binary.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the form program";
  startPane(80, 43, TmuxSession::recordedScript(quoted(binary) + " --help extra"));
  ASSERT_TRUE(tmux_.waitForScreen("Pesalibra"));
  EXPECT_EQ(tmux_.modes(), "1 0");
  tmux_.sendHex("1b");
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  expectTerminalGivenBack();
}

}  // namespace
