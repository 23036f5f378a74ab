#pragma once
// The run-time error report shown when the window is too small for the form,
// by the console driver and by the program alike, on the normal screen: the
// reason (on standard error, the terminal here, written first so that it is
// read first), a blank line, the report, a blank line and the prompt.
//
// Example:
//   ASSERT_TRUE(tmux.waitForScreen("Hit any key to return to system"));
//   ASSERT_NO_FATAL_FAILURE(expectErrorReport(tmux.capture(), windowReason(80, 24)));
//   EXPECT_TRUE(std::regex_match(tmux.row(reportRow), reportLine));

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace pesalibra::e2e {

inline const std::regex reportLine("Illegal function call in module PESALIB  at address [0-9A-F]{4}:[0-9A-F]{4}");

// The screen row (from 1) of the report line.
inline constexpr int reportRow = 3;

// The reason a window of columns x rows gives.
inline std::string windowReason(int columns, int rows) {
  return "pesalibra: the window is " + std::to_string(columns) + " x " + std::to_string(rows) +
         "; the form needs at least 80 x 43";
}

// The reason and the report at the top of `lines` (the screen's rows, from
// row 1); with `reason` empty (standard error elsewhere), the report alone.
inline void expectErrorReport(const std::vector<std::string>& lines, const std::string& reason) {
  const std::size_t first = reason.empty() ? 0 : 1;
  ASSERT_GE(lines.size(), first + 4);
  if (!reason.empty()) {
    EXPECT_EQ(lines[0], reason);
  }
  EXPECT_EQ(lines[first], "");
  EXPECT_TRUE(std::regex_match(lines[first + 1], reportLine)) << lines[first + 1];
  EXPECT_EQ(lines[first + 2], "");
  EXPECT_EQ(lines[first + 3], "Hit any key to return to system");
}

}  // namespace pesalibra::e2e
