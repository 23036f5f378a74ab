#pragma once
// The scripted session every terminal of the end-to-end tests is put
// through (tests/e2e/terminals): where its files are, its keys, typing them
// into a terminal and reading the screen back until it is the expected one,
// and what session.sh leaves behind once the program has ended.
//
// Example:
//   const auto expected = expectedOrFail();
//   ASSERT_TRUE(expected);
//   const fs::path dir = artifactDir("tmux");
//   ... start sessionCommand(dir, {"--hold"}, {}) in a terminal ...
//   const TerminalModel shown = typeSession(terminal, *expected, dir);
//   EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::blackOrDefault)));

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/code_page_437.h"
#include "support/expected_screen.h"
#include "support/support.h"
#include "support/terminal_model.h"

namespace pesalibra::e2e {

namespace fs = std::filesystem;
using testing::Blanks;
using testing::ExpectedScreen;
using testing::formatScreen;
using testing::screenDifferences;
using testing::TerminalByteStream;
using testing::TerminalModel;

constexpr int kRows = 43;
constexpr int kColumns = 80;

// A row as UTF-8, without the blanks at its end; rows from 1.
inline std::string shownRow(const TerminalModel& shown, int row) {
  std::string text = testing::utf8(shown.rowText(row));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A screen read back as text with SGR colours, one line a row.
inline TerminalModel screenFromCapture(std::string_view capture) {
  return testing::readScreenCapture(capture, kColumns, kRows);
}

// After the program has ended: the normal screen as the session script left
// it, its two lines one under the other and nothing of the form.
inline std::string normalScreenProblems(const TerminalModel& shown) {
  std::ostringstream out;
  if (shownRow(shown, 1) != "before pesalibra" || shownRow(shown, 2) != "after pesalibra") {
    out << "rows 1 and 2 show '" << shownRow(shown, 1) << "' and '" << shownRow(shown, 2)
        << "', not the lines the shell wrote before and after the program\n";
  }
  for (int r = 3; r <= kRows; ++r) {
    if (!shownRow(shown, r).empty()) out << "row " << r << " is not blank: '" << shownRow(shown, r) << "'\n";
  }
  return out.str();
}

// A list of problems as a test result: success when there are none.
inline ::testing::AssertionResult noProblems(const std::string& problems) {
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

// The source tree: from PESALIBRA_SOURCE_DIR, or else from where this file
// was compiled (tests/support/ inside it).
inline fs::path sourceDir() {
  const char* fromEnvironment = std::getenv("PESALIBRA_SOURCE_DIR");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}
inline fs::path helperDir() { return sourceDir() / "tests" / "e2e" / "terminals"; }

// A fresh directory for one test's evidence, kept after the test, under
// terminals-artifacts/ in the directory the test runs in.
inline fs::path artifactDir(const std::string& name) {
  const fs::path dir = fs::absolute(fs::current_path() / "terminals-artifacts" / name);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// The terminals are read back through other programs: polled less often.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return waitUntil(condition, limit, std::chrono::milliseconds(20));
}

struct SessionKey {
  bool text = false;  // characters to type, else one named key
  std::string value;
};

inline std::vector<SessionKey> sessionKeys() {
  std::vector<SessionKey> keys;
  std::stringstream in(readFile(helperDir() / "session-keys.txt").value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text ", 0) == 0) keys.push_back({true, line.substr(5)});
    if (line.rfind("key ", 0) == 0) keys.push_back({false, line.substr(4)});
  }
  return keys;
}

// A terminal with the program running in it.
class TerminalUnderTest {
 public:
  virtual ~TerminalUnderTest() = default;
  virtual void type(const std::string& text) = 0;
  virtual void press(const std::string& keyName) = 0;  // "Up", "Down", "Escape"
  // One reading of the screen, as the terminal gives it: by default text
  // with SGR colours, one line a row.
  virtual std::optional<std::string> readScreen() = 0;
  // The cells a reading shows.
  [[nodiscard]] virtual TerminalModel gridOf(std::string_view reading) const { return screenFromCapture(reading); }
  // How blank cells read back. Where a terminal's read-back gives every
  // cell, a blank must be black. tmux's capture-pane and xterm's print leave
  // out the blanks at the end of a row, which then read as the default
  // background; GNU screen erases in its default background (its "bce" is
  // off), so blanks the program never rewrites stay in that.
  [[nodiscard]] virtual Blanks blanks() const { return Blanks::blackOrDefault; }
};

// Reads the screen back until it shows `expected` or `limit` has passed;
// returns the last reading's cells (the reading kept in `dir` as
// `name`.ans, the cells as `name`.txt).
inline TerminalModel awaitScreen(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir,
                                 const std::string& name, std::chrono::milliseconds limit) {
  std::string last;
  waitFor(
      [&] {
        last = terminal.readScreen().value_or("");
        return screenDifferences(expected, terminal.gridOf(last), terminal.blanks()).empty();
      },
      limit);
  writeFile(dir / (name + ".ans"), last);
  const TerminalModel shown = terminal.gridOf(last);
  writeFile(dir / (name + ".txt"), testing::formatScreen(shown));
  return shown;
}

// Waits for the form, types the session, and returns the screen then.
inline TerminalModel typeSession(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir) {
  const bool formShown = waitFor(
      [&] {
        const TerminalModel shown = terminal.gridOf(terminal.readScreen().value_or(""));
        return shownRow(shown, 1) == " * Pesalibra *" && shownRow(shown, 6).find("Nome:") != std::string::npos;
      },
      15s);
  EXPECT_TRUE(formShown) << "the form did not appear";
  for (const auto& key : sessionKeys()) {
    if (key.text) {
      terminal.type(key.value);
    } else {
      terminal.press(key.value);
    }
  }
  return awaitScreen(terminal, expected, dir, "final-screen", 15s);
}

// What session.sh left behind once the program had ended.
inline void expectProgramEndedCleanly(const fs::path& dir) {
  EXPECT_EQ(trimmedLineEnds(readFile(dir / "status").value_or("none")), "0") << "exit status";
  const auto before = readFile(dir / "stty-before");
  const auto after = readFile(dir / "stty-after");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(trimmedLineEnds(*after), trimmedLineEnds(*before))
      << "terminal settings (stty -g) before and after the program";
}

inline bool statusWritten(const fs::path& dir) { return fs::exists(dir / "status"); }

inline std::vector<std::string> sessionCommand(const fs::path& dir, const std::vector<std::string>& options,
                                               const std::vector<std::string>& programArguments) {
  std::vector<std::string> command{"sh", (helperDir() / "session.sh").string()};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(dir.string());
  command.push_back(programPath());
  command.insert(command.end(), programArguments.begin(), programArguments.end());
  return command;
}

inline std::optional<ExpectedScreen> expectedOrFail() {
  std::string problem;
  auto expected = testing::loadExpectedScreen(helperDir() / "expected_screen.txt", problem);
  if (!expected) ADD_FAILURE() << problem;
  return expected;
}

}  // namespace pesalibra::e2e
