// A window too small for the form, in tmux: the run-time error report stays
// exactly as it is (the report, the prompt, the key wait, exit status 0), and
// after it, when standard error is the terminal, one line says why:
// "pesalibra: the window is C x R; the form needs at least 80 x 43", with the
// window's size. Standard error that is not a terminal gets nothing.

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

std::string explanation(int columns, int rows) {
  return "pesalibra: the window is " + std::to_string(columns) + " x " + std::to_string(rows) +
         "; the form needs at least 80 x 43";
}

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

  // The report and its prompt on the screen, the key wait, and the end.
  void answerTheReport() {
    ASSERT_TRUE(tmux_.waitForScreen("Hit any key to return to system")) << screen();
    ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux_.capture()));
    EXPECT_FALSE(tmux_.screenShows("pesalibra:")) << "the explanation comes after the key:\n" << screen();
    EXPECT_FALSE(waitUntil([&] { return tmux_.readFile("status").has_value(); }, 300ms)) << "ended without a key";
    EXPECT_TRUE(tmux_.typeUntilFile("x", "status"));
    expectEndedWell();
  }

  const std::string program_ = programPath();
  TmuxSession tmux_;
};

class ExplainedTest : public WindowReportTest {};

// Standard error is the pane: the line follows the prompt, on the next row.
TEST_P(ExplainedTest, ReportThenKeyThenTheWindowsSize) {
  ASSERT_NO_FATAL_FAILURE(answerTheReport());
  const std::vector<std::string> lines = tmux_.capture();
  ASSERT_GE(lines.size(), 6U);
  EXPECT_TRUE(std::regex_match(lines[1], reportLine)) << screen();
  EXPECT_EQ(lines[3], "Hit any key to return to system");
  EXPECT_EQ(lines[4], explanation(GetParam().columns, GetParam().rows)) << screen();
  EXPECT_EQ(lines[5], "") << screen();
}

INSTANTIATE_TEST_SUITE_P(Windows, ExplainedTest,
                         ::testing::Values(WindowCase{"Small", 70, 24, ""}, WindowCase{"OneColumnShort", 79, 43, ""},
                                           WindowCase{"OneRowShort", 80, 42, ""}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

class StandardErrorElsewhereTest : public WindowReportTest {};

// Standard error to a file: the same report and wait, and nothing more
// anywhere.
TEST_P(StandardErrorElsewhereTest, ReportAndKeyWaitOnly) {
  ASSERT_NO_FATAL_FAILURE(answerTheReport());
  EXPECT_FALSE(tmux_.screenShows("pesalibra:")) << screen();
  EXPECT_EQ(tmux_.readFile("errors"), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, StandardErrorElsewhereTest,
                         ::testing::Values(WindowCase{"ToAFile", 70, 24, "2> errors"}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

class ReportToAFileTest : public WindowReportTest {};

// Standard output to a file: the report goes there byte for byte, with no
// prompt and no wait; the explanation still goes to the terminal.
TEST_P(ReportToAFileTest, ReportInTheFileExplanationOnTheTerminal) {
  expectEndedWell();
  const std::optional<std::string> report = readFile(tmux_.path("out"));
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(std::regex_match(*report, std::regex("\r\nIllegal function call in module PESALIB  at address "
                                                   "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << *report;
  EXPECT_EQ(tmux_.row(1), explanation(GetParam().columns, GetParam().rows)) << screen();
}

INSTANTIATE_TEST_SUITE_P(Windows, ReportToAFileTest, ::testing::Values(WindowCase{"Small", 70, 24, "> out"}),
                         [](const ::testing::TestParamInfo<WindowCase>& c) { return c.param.name; });

}  // namespace
