#pragma once
// The run-time error report shown when the window is too small for the form,
// by the console driver and by the program alike, on the normal screen: a
// blank line, the report, a blank line and the prompt.
//
// Example:
//   ASSERT_TRUE(tmux.waitForScreen("Hit any key to return to system"));
//   ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux.capture()));

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace pesalibra::e2e {

inline const std::regex reportLine("Illegal function call in module PESALIB  at address [0-9A-F]{4}:[0-9A-F]{4}");

// The report at the top of `lines` (the screen's rows, from row 1).
inline void expectErrorReport(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(std::regex_match(lines[1], reportLine)) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Hit any key to return to system");
}

}  // namespace pesalibra::e2e
