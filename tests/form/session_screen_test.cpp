// The scripted session every terminal of the end-to-end tests types
// (tests/e2e/terminals/session-keys.txt), run through the form on the
// in-memory platform: the emulated screen must be the very golden file the
// terminals must show (expected_screen.txt), in the same format.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "form/form_harness.h"
#include "support/expected_screen.h"

namespace pesalibra {
namespace {

std::filesystem::path terminalsDir() {
  const char* source = std::getenv("PESALIBRA_SOURCE_DIR");
  const std::filesystem::path root = source != nullptr && *source != '\0'
                                         ? std::filesystem::path(source)
                                         : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  return root / "tests" / "e2e" / "terminals";
}

// "text abc" types its characters, "key Up" / "key Down" presses the key.
std::vector<KeyEvent> sessionKeys() {
  std::vector<KeyEvent> events;
  std::ifstream in(terminalsDir() / "session-keys.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text ", 0) == 0) {
      for (const KeyEvent& key : testing::typed(line.substr(5))) events.push_back(key);
    } else if (line == "key Up") {
      events.push_back(testing::up);
    } else if (line == "key Down") {
      events.push_back(testing::down);
    } else if (line.rfind("key ", 0) == 0) {
      ADD_FAILURE() << "unknown key in session-keys.txt: " << line;
    }
  }
  return events;
}

TEST(SessionScreen, TheFormShowsTheGoldenScreenOfTheTerminalTests) {
  std::string problem;
  const auto expected = testing::loadExpectedScreen(terminalsDir() / "expected_screen.txt", problem);
  ASSERT_TRUE(expected) << problem;
  const std::vector<KeyEvent> keys = sessionKeys();
  ASSERT_FALSE(keys.empty());
  testing::FormRun run(keys);
  run.run();
  const testing::TerminalModel shown = testing::modelFromGrid(run.last().grid);
  EXPECT_EQ(testing::screenDifferences(*expected, shown), "") << testing::formatScreen(shown);
}

}  // namespace
}  // namespace pesalibra
