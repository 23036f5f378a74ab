// Reasons a person can read, in tmux, where the form cannot run:
// - a window too small: the run-time error report stays exactly as it is
//   (the report, the prompt, the key wait, exit status 0), and when standard
//   error is the terminal one line says why, on the screen before the key
//   wait begins: "pesalibra: the window is C x R; the form needs at least
//   80 x 43", with the window's size. Standard error that is not a terminal
//   gets nothing.
// - no terminal at all (setsid): the report as it is on standard output, and
//   one plain line on standard error saying the form needs a terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/error_report.h"
#include "support/process.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

struct WindowCase {
  std::string name;
  int columns;
  int rows;
  std::string redirection;  // of the program's standard output or error
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowReportTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
    const WindowCase& window = GetParam();
    ASSERT_TRUE(tmux_.start(window.columns, window.rows,
                            TmuxSession::recordedRun(quoted(program_) + " " + window.redirection)));
  }

  std::string screen() const {
    std::string text;
    for (const std::string& line : tmux_.capture()) text += line + "\n";
    return text;
  }

  // The terminal as it was before the run, and the exit status 0.
  void expectEndedWell() {
    EXPECT_EQ(tmux_.waitForFile("status"), "0") << screen();
    ASSERT_TRUE(tmux_.waitForFile("after").has_value());
    EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
    EXPECT_EQ(tmux_.modes(), "0 1") << "alternate screen still on or cursor hidden";
  }

  // The report and its prompt on the screen (after `reason`, when not
  // empty), the key wait, and the end.
  void answerTheReport(const std::string& reason) {
    ASSERT_TRUE(tmux_.waitForScreen("Hit any key to return to system")) << screen();
    // Before any key: the wait has begun and the reason is there to read.
    ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux_.capture(), reason));
    EXPECT_FALSE(waitUntil([&] { return tmux_.readFile("status").has_value(); }, 300ms)) << "ended without a key";
    EXPECT_TRUE(tmux_.typeUntilFile("x", "status"));
    expectEndedWell();
  }

  const std::string program_ = programPath();
  TmuxSession tmux_;
};

class ExplainedTest : public WindowReportTest {};

// Standard error is the pane: the reason first, then the report, the
// prompt, and after the key nothing more.
TEST_P(ExplainedTest, TheWindowsSizeThenTheReportThenTheKey) {
  const std::string reason = windowReason(GetParam().columns, GetParam().rows);
  ASSERT_NO_FATAL_FAILURE(answerTheReport(reason));
  const std::vector<std::string> lines = tmux_.capture();
  ASSERT_GE(lines.size(), 7U);
  EXPECT_EQ(lines[0], reason) << screen();
  EXPECT_TRUE(std::regex_match(lines[reportRow - 1], reportLine)) << screen();
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_EQ(lines[5], "") << screen();
  EXPECT_EQ(lines[6], "") << screen();
}

INSTANTIATE_TEST_SUITE_P(Windows, ExplainedTest,
                         ::testing::Values(WindowCase{"Small", 70, 24, ""}, WindowCase{"Standard", 80, 24, ""},
                                           WindowCase{"OneColumnShort", 79, 43, ""},
                                           WindowCase{"OneRowShort", 80, 42, ""}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

class StandardErrorElsewhereTest : public WindowReportTest {};

// Standard error to a file: the same report and wait, and nothing more
// anywhere.
TEST_P(StandardErrorElsewhereTest, ReportAndKeyWaitOnly) {
  ASSERT_NO_FATAL_FAILURE(answerTheReport(""));
  EXPECT_FALSE(tmux_.screenShows("pesalibra:")) << screen();
  EXPECT_EQ(tmux_.readFile("errors"), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, StandardErrorElsewhereTest,
                         ::testing::Values(WindowCase{"ToAFile", 70, 24, "2> errors"}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

class ReportToAFileTest : public WindowReportTest {};

// Standard output to a file: the report goes there byte for byte, with no
// prompt and no wait; the reason still goes to the terminal, once the
// alternate screen that would hide it is left.
TEST_P(ReportToAFileTest, ReportInTheFileReasonOnTheTerminal) {
  expectEndedWell();
  const std::optional<std::string> report = readFile(tmux_.path("out"));
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(std::regex_match(*report, std::regex("\r\nIllegal function call in module PESALIB  at address "
                                                   "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << *report;
  EXPECT_EQ(tmux_.row(1), windowReason(GetParam().columns, GetParam().rows)) << screen();
}

INSTANTIATE_TEST_SUITE_P(Windows, ReportToAFileTest, ::testing::Values(WindowCase{"Small", 70, 24, "> out"}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

// No terminal at all: `setsid -w` in a pane, so that the pane still shows
// standard output and standard error. The reason, then the report, with no
// prompt and no wait; the terminal untouched.
TEST(NoTerminalReasonTest, TheFormNeedsATerminalThenTheReport) {
  if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
  if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
  const std::string program = programPath();
  if (program.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(80, 24, TmuxSession::recordedScript("setsid -w " + quoted(program) + " </dev/null")));
  EXPECT_EQ(tmux.waitForFile("status"), "0");
  ASSERT_TRUE(tmux.waitForFile("after").has_value());
  EXPECT_EQ(tmux.readFile("after"), tmux.readFile("before"));
  const std::vector<std::string> lines = tmux.capture();
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines[0], "pesalibra: the form needs a terminal, and this process has none");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(std::regex_match(lines[2], reportLine)) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(tmux.modes(), "0 1");
}

}  // namespace
