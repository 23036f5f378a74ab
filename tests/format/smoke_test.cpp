/*
 * Pins the exact text errorMessage returns for error numbers 5, 6 and 13.
 */
#include <gtest/gtest.h>

#include "format/run_time_error.h"

TEST(RunTimeError, MessagesByNumber) {
  EXPECT_EQ(pesalibra::errorMessage(5), "Illegal function call");
  EXPECT_EQ(pesalibra::errorMessage(6), "Overflow");
  EXPECT_EQ(pesalibra::errorMessage(13), "Type mismatch");
}
