// A test program for the test main itself: one test that runs, one that
// skips for want of a tool, the way the terminal tests skip.

#include <gtest/gtest.h>

TEST(Probe, Runs) { EXPECT_EQ(1 + 1, 2); }

TEST(Probe, Skips) { GTEST_SKIP() << "probe-tool is not installed"; }
