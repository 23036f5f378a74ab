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
//   const Grid shown = typeSession(terminal, *expected, dir);
//   EXPECT_TRUE(noProblems(screenDifferences(*expected, shown)));

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ansi_screen.h"
#include "support/support.h"

namespace pesalibra::e2e {

namespace fs = std::filesystem;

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
  [[nodiscard]] virtual Grid gridOf(std::string_view reading) const { return parseAnsiScreen(reading); }
  // How blank cells read back (see Blanks).
  [[nodiscard]] virtual Blanks blanks() const { return Blanks::kBlackOrDefault; }
};

// Reads the screen back until it shows `expected` or `limit` has passed;
// returns the last reading's cells (the reading kept in `dir` as
// `name`.ans, the cells as `name`.txt).
inline Grid awaitScreen(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir,
                        const std::string& name, std::chrono::milliseconds limit) {
  std::string last;
  waitFor(
      [&] {
        last = terminal.readScreen().value_or("");
        return screenDifferences(expected, terminal.gridOf(last), terminal.blanks()).empty();
      },
      limit);
  writeFile(dir / (name + ".ans"), last);
  const Grid grid = terminal.gridOf(last);
  writeFile(dir / (name + ".txt"), formatGrid(grid));
  return grid;
}

// Waits for the form, types the session, and returns the screen then.
inline Grid typeSession(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir) {
  const bool formShown = waitFor(
      [&] {
        const Grid grid = terminal.gridOf(terminal.readScreen().value_or(""));
        return rowText(grid, 0) == " * Pesalibra *" && rowText(grid, 5).find("Nome:") != std::string::npos;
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
  EXPECT_EQ(trimmed(readFile(dir / "status").value_or("none")), "0") << "exit status";
  const auto before = readFile(dir / "stty-before");
  const auto after = readFile(dir / "stty-after");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(trimmed(*after), trimmed(*before)) << "terminal settings (stty -g) before and after the program";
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
  auto expected = loadExpectedScreen(helperDir() / "expected_screen.txt", problem);
  if (!expected) ADD_FAILURE() << problem;
  return expected;
}

}  // namespace pesalibra::e2e
